// The store's message path at volume: N incoming messages through MTDatabaseUtil::insertMessages,
// one call each as the message hub makes them (from one thread, then from four at once, where
// the calls share commits), then paging one chat's whole history and a global search; beside a
// raw SQLCipher insert loop inside one transaction, and the same loop committing every row in
// the store's journal mode (the floor for a lone caller that waits for its commit), in the
// same run.
// Usage: store_bench [messages]   (default 100000)
#include "core/AppFolder.h"
#include "db/MTDatabaseUtil.h"
#include "model/MTMessageEntity.h"
#include "support/TestUtil.h"

#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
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

// Messages per second of a prepared insert straight on the C API: in one transaction, or
// committing each row in WAL mode with synchronous NORMAL as the store does.
double rawInsertRate(const QString& path, int count, bool commitEachRow = false)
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
        const QByteArray session = sessionOf(i).toUtf8();
        const QByteArray text = textOf(i).toUtf8();
        const QByteArray json = "{\"content\":\"" + text + "\"}";
        sqlite3_bind_int64(stmt, 1, i);
        sqlite3_bind_text(stmt, 2, session.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 3, session.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 4, "1001", -1, SQLITE_STATIC);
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
    MTDatabaseUtil store([&] { return account; });
    if (!store.currentQueue()) {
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
        if (!store.insertMessages({messages[i]})) {
            std::fprintf(stderr, "insert failed\n");
            return 1;
        }
    const double storeSeconds = timer.nsecsElapsed() / 1e9;
    const double storeRate = count / storeSeconds;

    // The second half from four threads at once, one call each.
    const auto groupsBefore = store.currentQueue()->groupStats();
    constexpr int kThreads = 4;
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    timer.restart();
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int i = count + t; i < count * 2; i += kThreads)
                if (!store.insertMessages({messages[i]}))
                    ++failures;
        });
    for (auto& w : writers)
        w.join();
    const double sharedRate = count / (timer.nsecsElapsed() / 1e9);
    const auto groupsAfter = store.currentQueue()->groupStats();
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
        store.loadMessageForSessionIDMessageID(sessionOf(0), from, false, 0, [&](QList<MTMessageEntityPtr> list) {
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
    store.searchHistory(QStringLiteral("number 42"), [&](QList<MTSearchHit> list) {
        hits = list;
        searched = true;
    });
    test::waitUntil([&] { return searched; }, 60000);
    const double searchSeconds = timer.nsecsElapsed() / 1e9;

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
    return paged == count * 2 / kSessions ? 0 : 1;
}
