// The contact search and the history search at volume: an index over 20,000 roster users and
// 2,000 groups is built as the client builds it, then one query of each search runs against it;
// beside them, the global history search over a store of 200,000 messages, each query of a table
// through the message search index and by reading the table, which must agree. Each query is
// printed beside the 16 ms of one frame.
// Usage: search_bench [users] [groups] [messages]   (default 20000 2000 200000)
#include "core/AppFolder.h"
#include "core/util/StringAddition.h"
#include "db/DbConnection.h"
#include "db/MTDatabaseUtil.h"
#include "db/MessageSearchIndex.h"
#include "db/MessageSearchMirror.h"
#include "db/StoreRows.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTUserEntity.h"
#include "model/SearchMatch.h"
#include "search/SearchIndex.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

using namespace velune;
using velune::search::SearchableUser;

namespace {

constexpr double kFrameMs = 16;

const QString kSurnames = QStringLiteral("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严覃武戴莫孔向汤");
const QString kGiven = QStringLiteral("伟芳娜秀敏静丽强磊军洋勇艳杰娟涛明超霞平刚桂英华玉兰萍红鹏飞辉建国文斌宇浩凯瑞琳晨欣怡雪梅波健俊峰龙雷");
const QString kGroupWords = QStringLiteral("研发产品市场运营客户服务测试设计财务行政项目周末羽毛球读书会技术支持架构平台数据安全");

QString pick(const QString& from, QRandomGenerator& random, int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += from.at(int(random.bounded(from.size())));
    return out;
}

QString capitalisedPinyin(const QString& name)
{
    QString out;
    for (const QString& s : StringAddition::transliterate(name).split(u' ', Qt::SkipEmptyParts))
        out += s.left(1).toUpper() + s.mid(1);
    return out;
}

double msSince(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e6; }

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QCoreApplication app(argc, argv);
    const int userCount = argc > 1 ? std::max(1, atoi(argv[1])) : 20000;
    const int groupCount = argc > 2 ? std::max(1, atoi(argv[2])) : 2000;
    const int messageCount = argc > 3 ? std::max(1, atoi(argv[3])) : 200000;
    QRandomGenerator random(20261217);

    QList<MTUserEntityPtr> users;
    users.reserve(userCount);
    for (int i = 0; i < userCount; ++i) {
        auto u = MTUserEntity::create();
        u->setID(QString::number(100000 + i));
        u->setUserId(QString::number(500000 + i));
        u->setRealName(pick(kSurnames, random, 1) + pick(kGiven, random, 1 + int(random.bounded(2))));
        u->setPyRealName(capitalisedPinyin(u->realName()));
        u->setTel(QStringLiteral("138%1").arg(10000000 + i));
        u->setEmpname(u->realName());
        if (i % 7 == 0)
            u->setRemarkName(pick(kGiven, random, 2));
        u->buildSimpPy();
        users << u;
    }
    QList<MTGroupEntityPtr> groups;
    groups.reserve(groupCount);
    for (int i = 0; i < groupCount; ++i) {
        auto g = MTGroupEntity::create();
        g->setID(QString::number(300000 + i));
        g->setName(i % 10 == 0 ? search::kDefaultGroupName : pick(kGroupWords, random, 2 + int(random.bounded(4))) + u'群');
        QStringList members;
        const int size = 3 + int(random.bounded(60));
        for (int m = 0; m < size; ++m)
            members << users[int(random.bounded(userCount))]->ID();
        g->setGroupUserIds(members);
        groups << g;
    }

    // What the main thread does (the snapshot), then what the search queue does (the build).
    // Each user's search copy was made with the user (above; in the client on the threads that
    // read the staff reply or the store), so the snapshot only checks and shares them.
    QElapsedTimer timer;
    timer.start();
    search::SearchIndexSource source = search::SearchIndexSource::snapshot(users, groups);
    const double snapshotMs = msSince(timer);
    timer.restart();
    const auto index = search::SearchIndex::build(std::move(source));
    const double buildMs = msSince(timer);
    // The work the copies take where the users are made.
    timer.restart();
    qsizetype copied = 0;
    for (const auto& u : users)
        copied += std::make_shared<SearchableUser>(SearchableUser::from(*u))->realName.size();
    const double copiesMs = msSince(timer);
    // A later rebuild: a remark changed on 1 user in 100 (on the main thread, as the client
    // changes them), then the snapshot and the build again.
    for (int i = 0; i < userCount; i += 100) {
        users[i]->setRemarkName(pick(kGiven, random, 2));
        users[i]->setPyRemark(capitalisedPinyin(users[i]->remarkName()));
    }
    timer.restart();
    search::SearchIndexSource changed = search::SearchIndexSource::snapshot(users, groups);
    const double changedSnapshotMs = msSince(timer);
    timer.restart();
    const auto rebuilt = search::SearchIndex::build(std::move(changed));
    const double rebuildMs = msSince(timer);

    struct Query {
        const char* key;
        double contentMs;
        double groupMs;
        int found;
    };
    Query queries[] = {{"li", 0, 0, 0}, {"zhangwei", 0, 0, 0}, {"zw", 0, 0, 0}, {"王", 0, 0, 0}, {"1380001", 0, 0, 0}};
    for (Query& q : queries) {
        const QString key = QString::fromUtf8(q.key);
        timer.restart();
        const auto found = index->searchContent(key);
        q.contentMs = msSince(timer);
        timer.restart();
        const auto foundGroups = index->searchGroup(key);
        q.groupMs = msSince(timer);
        q.found = int(found.users.size() + found.groups.size() + foundGroups.size());
    }

    // The store: messages in pages of 1,000, then one global history search.
    QTemporaryDir dir;
    setApplicationSupportDirectory(dir.path());
    MTDatabaseAccount account;
    account.cUserId = QStringLiteral("501");
    account.imId = QStringLiteral("1001");
    MTDatabaseUtil store([&] { return account; });
    if (!store.currentQueue()) {
        std::fprintf(stderr, "store did not open\n");
        return 1;
    }
    // Filled with the store's own rows in one transaction: only the search is measured here.
    timer.restart();
    bool filled = true;
    store.inTransaction([&](DbConnection& db, bool& rollback) {
        db.setShouldCacheStatements(true);
        for (int i = 1; i <= messageCount && filled; ++i) {
            const QString session = QString::number(100000 + i % 500);
            // Now and then a text with an emoji or LIKE's own characters.
            const QString extra = i % 97 == 0 ? QStringLiteral(" 😀") : i % 89 == 0 ? QStringLiteral(" 100%_'\"") : QString();
            const QString text = QStringLiteral("第%1条消息 关于%2的周报").arg(i).arg(pick(kGroupWords, random, 2)) + extra;
            auto m = MTMessageEntity::initWithServerMessageIDLocalMessageID(quint64(i), 0, 1, 0, 1'700'000'000 + i,
                                                                            session, session, "1001", text, 1);
            m->setJsonMsgContent(
                QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("content"), text}}).toJson(QJsonDocument::Compact)));
            filled = rows::insertMessage(db, MTDatabaseUtil::rowFromMessage(*m));
        }
        rollback = !filled;
    });
    if (!filled) {
        std::fprintf(stderr, "insert failed\n");
        return 1;
    }
    const double fillSeconds = msSince(timer) / 1000;
    // The index catches up with them in steps, as the store does once its writes pause.
    timer.restart();
    qint64 left = 1;
    store.inDatabase([&](DbConnection& db) {
        while (left > 0)
            left = rows::buildMessageSearchStep(db, 2000);
    });
    const double catchUpSeconds = msSince(timer) / 1000;
    if (left < 0) {
        std::fprintf(stderr, "index catch-up failed\n");
        return 1;
    }
    // The global search's copy of the rows in memory reads them in steps too.
    timer.restart();
    qint64 mirrorLeft = 1;
    rows::MessageSearchMirror::Stats mirror;
    store.inDatabase([&](DbConnection& db) {
        while (mirrorLeft > 0)
            mirrorLeft = rows::buildMessageSearchMirrorStep(db, 4000);
        if (auto* copy = db.messageSearchMirror())
            mirror = copy->stats();
    });
    const double mirrorSeconds = msSince(timer) / 1000;
    if (mirrorLeft < 0) {
        std::fprintf(stderr, "search mirror build failed\n");
        return 1;
    }
    timer.restart();
    QList<MTSearchHit> hits;
    bool searched = false;
    store.searchHistory(QStringLiteral("研发的周报"), [&](QList<MTSearchHit> list) {
        hits = list;
        searched = true;
    });
    test::waitUntil([&] { return searched; }, 120000);
    const double historyMs = msSince(timer);

    // Each query through the index and by reading the table, on the store's queue; the two
    // must give the same sessions, counts and rows in the same order.
    struct HistoryQuery {
        const char* text;
        double indexMs;
        double scanMs;
        int sessions;
        bool identical;
    };
    HistoryQuery historyQueries[] = {{"研发的周报", 0, 0, 0, false}, {"周报", 0, 0, 0, false}, {"第199999条", 0, 0, 0, false},
                                     {"研", 0, 0, 0, false},        {"1", 0, 0, 0, false},    {"4242", 0, 0, 0, false},
                                     {"%", 0, 0, 0, false},         {"_", 0, 0, 0, false},    {"'", 0, 0, 0, false},
                                     {"\"", 0, 0, 0, false},        {"😀", 0, 0, 0, false},   {"消息 关于", 0, 0, 0, false}};
    const auto describe = [](const QList<std::pair<int, rows::MessageRow>>& found) {
        QStringList out;
        for (const auto& [count, row] : found)
            out << QStringLiteral("%1:%2:%3").arg(row.sessionId).arg(count).arg(row.msgId);
        return out;
    };
    bool allIdentical = true;
    store.inDatabase([&](DbConnection& db) {
        for (HistoryQuery& q : historyQueries) {
            const QString text = QString::fromUtf8(q.text);
            timer.restart();
            const auto indexed = rows::searchHistory(db, text);
            q.indexMs = msSince(timer);
            timer.restart();
            const auto scanned = rows::searchHistory(db, text, rows::SearchPath::Scan);
            q.scanMs = msSince(timer);
            q.sessions = int(indexed.size());
            q.identical = describe(indexed) == describe(scanned);
            allIdentical = allIdentical && q.identical;
        }
    });

    std::printf("search index: %d users, %d groups (%d spelling keys)\n", index->userCount(), index->groupCount(),
                index->spellLibrary().keyCount());
    std::printf("  snapshot on the main thread: %.2f ms (limit %.0f ms)\n", snapshotMs, kFrameMs);
    std::printf("  build on the search queue:  %.2f ms\n", buildMs);
    std::printf("  search copies of %d users made where the users are made: %.2f ms (%lld characters)\n", userCount,
                copiesMs, qlonglong(copied));
    std::printf("  after a remark changed on %d users: snapshot on the main thread %.2f ms, build %.2f ms (%d users)\n",
                (userCount + 99) / 100, changedSnapshotMs, rebuildMs, rebuilt->userCount());
    for (const Query& q : queries)
        std::printf("  query \"%s\": roster %.2f ms, groups %.2f ms, %d found (limit %.0f ms)\n", q.key, q.contentMs,
                    q.groupMs, q.found, kFrameMs);
    std::printf("history store: %d messages stored in %.1f s\n", messageCount, fillSeconds);
    std::printf("  message search index caught up with them in %.1f s (steps of 2000 on the store's queue)\n",
                catchUpSeconds);
    std::printf("  search copy in memory read them in %.1f s (steps of 4000 on the store's queue): %lld rows, %.1f MB, "
                "%.0f bytes a row\n",
                mirrorSeconds, qlonglong(mirror.rows), mirror.bytes / 1e6, mirror.rows ? double(mirror.bytes) / mirror.rows : 0.0);
    std::printf("  global history search: %d sessions with hits in %.2f ms (limit %.0f ms)\n", int(hits.size()), historyMs,
                kFrameMs);
    for (const HistoryQuery& q : historyQueries)
        std::printf("  history query \"%s\": index %.2f ms, table scan %.2f ms, %d sessions, %s (limit %.0f ms)\n",
                    q.text, q.indexMs, q.scanMs, q.sessions, q.identical ? "identical" : "DIFFERENT", kFrameMs);
    return searched && allIdentical ? 0 : 1;
}
