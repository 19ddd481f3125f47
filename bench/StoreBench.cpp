// The store's message path at volume: N incoming messages through MTDatabaseUtil::insertMessages,
// one call each as the message hub makes them (from one thread, then from four at once, where
// the calls share commits), then paging one chat's whole history and a global search; beside a
// raw SQLCipher insert loop inside one transaction, and the same loop committing every row in
// the store's journal mode (the floor for a lone caller that waits for its commit), in the
// same run. Then what users meet: a burst of up to 10,000 messages that the development back
// end pushes over the IM connection in one go, timed from its first byte to the last message
// stored through the hub, beside the raw loop for the same rows.
// Usage: store_bench [messages]   (default 100000)
#include "core/AppFolder.h"
#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "db/MTDatabaseUtil.h"
#include "devserver/AccountBook.h"
#include "devserver/ImServer.h"
#include "im/ImLoginSequence.h"
#include "model/MTMessageEntity.h"
#include "model/MTUserEntity.h"
#include "sessions/MTMessageModule.h"
#include "sessions/SessionServices.h"
#include "support/TestUtil.h"

#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <atomic>
#include <thread>
#include <vector>

using namespace velune;

namespace {

constexpr int kSessions = 20;

QString sessionOf(int i)
{
    return QString::number(2000 + i % kSessions);
}

QString textOf(int i)
{
    return QStringLiteral("message number %1 about the quarterly report").arg(i);
}

// The columns of the raw loop's rows that are not the message's number or text.
struct RawRows {
    QByteArray session; // empty: one of kSessions, sent by its peer to 1001
    QByteArray from;
    QByteArray target = "1001";
};

// Messages per second of a prepared insert straight on the C API: in one transaction, or
// committing each row in WAL mode with synchronous NORMAL as the store does.
double rawInsertRate(const QString& path, int count, bool commitEachRow = false, const RawRows& shape = {})
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        return -1;
    const QByteArray key = MTDatabaseUtil::databaseKey();
    sqlite3_key(db, key.constData(), int(key.size()));
    if (commitEachRow)
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE Message (msgId INTEGER NOT NULL, sessionId TEXT NOT NULL, fromUserId TEXT, "
                     "targetId TEXT, content TEXT, messageType INTEGER, messageContentType integer, info text, "
                     "state INTEGER, msgtime INTEGER, jsonContent, searchContent TEXT, PRIMARY KEY (msgId,sessionId))",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO Message VALUES(?,?,?,?,?,?,?,?,?,?,?,?)", -1, &stmt, nullptr);
    QElapsedTimer timer;
    timer.start();
    if (!commitEachRow)
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 1; i <= count; ++i) {
        if (commitEachRow)
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        const QByteArray session = shape.session.isEmpty() ? sessionOf(i).toUtf8() : shape.session;
        const QByteArray from = shape.session.isEmpty() ? session : shape.from;
        const QByteArray text = textOf(i).toUtf8();
        const QByteArray json = "{\"content\":\"" + text + "\"}";
        sqlite3_bind_int64(stmt, 1, i);
        sqlite3_bind_text(stmt, 2, session.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 3, from.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 4, shape.target.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 5, text.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(stmt, 6, 1);
        sqlite3_bind_int(stmt, 7, 0);
        sqlite3_bind_text(stmt, 8, "{}", -1, SQLITE_STATIC);
        sqlite3_bind_int(stmt, 9, 1);
        sqlite3_bind_int64(stmt, 10, 1'700'000'000 + i);
        sqlite3_bind_text(stmt, 11, json.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 12, text.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
        if (commitEachRow)
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    if (!commitEachRow)
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double rate = count / (timer.nsecsElapsed() / 1e9);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rate;
}

// The one colleague who writes in the burst.
class BurstUsers : public SessionUsers {
public:
    BurstUsers()
    {
        m_sender = MTUserEntity::create();
        m_sender->setID(QStringLiteral("20002"));
        m_sender->setRealName(QStringLiteral("李静"));
    }
    MTUserEntityPtr getOriginEntityWithOriginID(const QString& id) const override { return known(id); }
    MTUserEntityPtr getOriginEntityWithOriginIDQuaryRobot(const QString& id, bool) const override { return known(id); }
    MTUserEntityPtr getLocalAllUserByOriginID(const QString& id) const override { return known(id); }

private:
    MTUserEntityPtr known(const QString& id) const { return id == m_sender->ID() ? m_sender : nullptr; }
    MTUserEntityPtr m_sender;
};

struct BurstResult {
    double seconds = -1;
    double writesPerCommit = 0;
};

// 王晓明 (20001) logs in over IM to the back end's IM server; 李静 (20002) has count messages
// waiting, which the server pushes in one write. Timed from that write to the commit of the
// last message's row; every row must be there, in order, and every message announced.
BurstResult imBurst(int count)
{
    BurstResult result;
    QString error;
    auto company = devserver::DemoCompany::load(QString::fromUtf8(VELUNE_DEMO_FIXTURE), &error);
    if (!company) {
        std::fprintf(stderr, "fixture: %s\n", qPrintable(error));
        return result;
    }
    devserver::AccountBook accounts(std::move(*company));
    devserver::ImServer server(accounts);
    if (!server.listen(0, &error)) {
        std::fprintf(stderr, "im server: %s\n", qPrintable(error));
        return result;
    }
    const auto* me = accounts.company().userByImId(20001);
    BurstUsers users;
    SessionServices::setUsers(&users);
    auto& state = GKClientState::shareInstance();
    state.setUserID(QStringLiteral("20001"));
    MTDatabaseUtil::instance().setAccountProvider([] {
        MTDatabaseAccount a;
        a.cUserId = QStringLiteral("100001");
        a.imId = QStringLiteral("20001");
        a.cRealName = QStringLiteral("王晓明");
        return a;
    });
    MTDatabaseUtil::instance().openCurrentUserDB();
    auto& hub = MTMessageModule::shareInstance();
    auto& login = ImLoginSequence::instance();
    login.setServer(QStringLiteral("127.0.0.1"), server.port());
    login.setCredentials({me->userId, accounts.imKey(me->userId), accounts.signIn(me->userId),
                          QStringLiteral("MAC/1.0.0-1,imversion=1")});
    int loggedIn = 0;
    login.loginWithIM([&](const MTUserEntityPtr&) { loggedIn = 1; }, [&](const QString&) { loggedIn = -1; });
    if (!test::waitUntil([&] { return loggedIn != 0; }, 15000) || loggedIn != 1) {
        std::fprintf(stderr, "IM login failed\n");
        return result;
    }
    // What the login sets off settles first.
    test::waitUntil([] { return false; }, 500);
    auto queue = MTDatabaseUtil::instance().currentQueue();

    QList<QJsonObject> contents;
    contents.reserve(count);
    for (int i = 1; i <= count; ++i)
        contents << QJsonObject{{QStringLiteral("content"), textOf(i)}};
    server.holdOutput();
    const quint32 lastId = server.sendUserMessages(20002, 20001, contents);
    qint64 storedAt = -1;
    QList<quint64> stored;
    QObject::connect(&MTDatabaseUtil::instance(), &MTDatabaseUtil::messagesStored,
                     [&](const QList<MTMessageEntityPtr>& list) {
                         for (const auto& m : list)
                             if (m->sessionID() == QLatin1String("20002"))
                                 stored << m->messageServerID();
                     });
    int announced = 0;
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(&owner, QStringLiteral("GKMessageModuleReceiveMessageNotification"),
                                                    [&](const Notification&) { ++announced; });
    QElapsedTimer timer;
    const auto groupsBefore = queue->groupStats();
    timer.start();
    server.releaseOutput();
    test::waitUntil([&] {
        if (storedAt < 0 && !stored.isEmpty() && stored.last() == lastId)
            storedAt = timer.nsecsElapsed();
        return storedAt >= 0 && announced >= count;
    }, 300000);
    const auto groupsAfter = queue->groupStats();
    QList<qint64> rows;
    queue->inDatabase([&](DbConnection& db) {
        auto rs = db.executeQuery(QStringLiteral("SELECT msgId FROM Message WHERE sessionId='20002' ORDER BY rowid"));
        while (rs.next())
            rows << rs.longLongIntForColumnIndex(0);
    });
    bool inOrder = rows.size() == count && stored.size() == count;
    for (int i = 0; inOrder && i < count; ++i)
        inOrder = rows[i] == qint64(lastId) - count + 1 + i && stored[i] == quint64(rows[i]);
    if (storedAt < 0 || announced != count || !inOrder) {
        std::fprintf(stderr, "burst: %d of %d stored, %d announced, rows %s\n", int(stored.size()), count, announced,
                     inOrder ? "in order" : "missing or out of order");
        return result;
    }
    (void)hub;
    SessionServices::setUsers(nullptr);
    result.seconds = storedAt / 1e9;
    result.writesPerCommit = double(groupsAfter.writes - groupsBefore.writes)
                             / std::max<quint64>(1, groupsAfter.groups - groupsBefore.groups);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    QTemporaryDir dir;
    setApplicationSupportDirectory(dir.path());
    MTDatabaseAccount account;
    account.cUserId = QStringLiteral("501");
    account.imId = QStringLiteral("1001");
    auto store = std::make_unique<MTDatabaseUtil>([&] { return account; });
    if (!store->currentQueue()) {
        std::fprintf(stderr, "store did not open\n");
        return 1;
    }

    QList<MTMessageEntityPtr> messages;
    messages.reserve(count * 2);
    for (int i = 1; i <= count * 2; ++i) {
        auto m = MTMessageEntity::initWithServerMessageIDLocalMessageID(quint64(i), 0, 1, 0, 1'700'000'000 + i,
                                                                        sessionOf(i), sessionOf(i), "1001", textOf(i), 1);
        m->setJsonMsgContent(QStringLiteral("{\"content\":\"%1\"}").arg(textOf(i)));
        messages << m;
    }

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        if (!store->insertMessages({messages[i]})) {
            std::fprintf(stderr, "insert failed\n");
            return 1;
        }
    const double storeSeconds = timer.nsecsElapsed() / 1e9;
    const double storeRate = count / storeSeconds;

    // The second half from four threads at once, one call each.
    const auto groupsBefore = store->currentQueue()->groupStats();
    constexpr int kThreads = 4;
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    timer.restart();
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int i = count + t; i < count * 2; i += kThreads)
                if (!store->insertMessages({messages[i]}))
                    ++failures;
        });
    for (auto& w : writers)
        w.join();
    const double sharedRate = count / (timer.nsecsElapsed() / 1e9);
    const auto groupsAfter = store->currentQueue()->groupStats();
    if (failures) {
        std::fprintf(stderr, "insert failed\n");
        return 1;
    }

    // Page one chat from its newest message back to its first, 15 at a time.
    timer.restart();
    qint64 from = count * 2 + 1;
    int pages = 0;
    int paged = 0;
    for (;;) {
        QList<MTMessageEntityPtr> page;
        bool done = false;
        store->loadMessageForSessionIDMessageID(sessionOf(0), from, false, 0, [&](QList<MTMessageEntityPtr> list) {
            page = list;
            done = true;
        });
        test::waitUntil([&] { return done; }, 60000);
        if (page.isEmpty())
            break;
        ++pages;
        paged += int(page.size());
        from = qint64(page.last()->messageServerID());
    }
    const double pageSeconds = timer.nsecsElapsed() / 1e9;

    timer.restart();
    QList<MTSearchHit> hits;
    bool searched = false;
    store->searchHistory(QStringLiteral("number 42"), [&](QList<MTSearchHit> list) {
        hits = list;
        searched = true;
    });
    test::waitUntil([&] { return searched; }, 60000);
    const double searchSeconds = timer.nsecsElapsed() / 1e9;
    // Its search index would catch up with the rows in the background, beside what follows.
    store.reset();

    const double rawRate = rawInsertRate(dir.filePath(QStringLiteral("raw.sqlite")), count);
    const double rawEachRate = rawInsertRate(dir.filePath(QStringLiteral("raw-each.sqlite")), count, true);

    std::printf("store insert: %d messages in %.2f s, %.0f msgs/s (one call each, one thread)\n", count, storeSeconds,
                storeRate);
    std::printf("store insert from %d threads: %.0f msgs/s (one call each; %.1f writes per commit)\n", kThreads,
                sharedRate, double(groupsAfter.writes - groupsBefore.writes) / std::max<quint64>(1, groupsAfter.groups - groupsBefore.groups));
    std::printf("raw SQLCipher insert loop, one transaction: %.0f msgs/s\n", rawRate);
    std::printf("raw loop committing every row (WAL, synchronous NORMAL): %.0f msgs/s\n", rawEachRate);
    std::printf("ratio store/raw: %.4f (one thread), %.4f (%d threads); floor of one commit per call: %.4f\n",
                storeRate / rawRate, sharedRate / rawRate, kThreads, rawEachRate / rawRate);
    std::printf("history pages: %d pages, %d messages in %.3f s (%.2f ms per page)\n", pages, paged, pageSeconds,
                pages ? pageSeconds * 1000 / pages : 0.0);
    std::printf("global search: %d sessions with hits in %.3f s\n", int(hits.size()), searchSeconds);
    if (paged != count * 2 / kSessions)
        return 1;

    const int burst = std::min(count, 10000);
    const BurstResult pushed = imBurst(burst);
    if (pushed.seconds <= 0)
        return 1;
    const double burstRaw = rawInsertRate(dir.filePath(QStringLiteral("raw-burst.sqlite")), burst, false,
                                          RawRows{"20002", "20002", "20001"});
    const double burstRate = burst / pushed.seconds;
    std::printf("burst ratio store/raw: %.4f (%d messages pushed over IM, first byte to last stored in %.3f s, "
                "%.0f msgs/s, %.1f writes per commit; raw loop for the same rows %.0f msgs/s)\n",
                burstRate / burstRaw, burst, pushed.seconds, burstRate, pushed.writesPerCommit, burstRaw);
    return 0;
}
