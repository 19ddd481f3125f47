#include "core/CrashLog.h"
#include "core/DeploymentSettings.h"
#include "core/Logging.h"

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velune;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, qint64 size)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray chunk(1 << 20, 'x');
    for (qint64 left = size; left > 0; left -= chunk.size())
        f.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
}

// A log "file" that is a pipe nobody reads yet: once the pipe's buffer is full, a write to it
// blocks, as on a stalled disk. read() then takes every byte until the log is shut.
class StalledLog {
public:
    StalledLog()
    {
        m_path = m_dir.filePath(QStringLiteral("velune_log.txt"));
        EXPECT_EQ(::mkfifo(QFile::encodeName(m_path).constData(), 0600), 0);
        // Held open so the log's own open does not wait for a reader.
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK);
        EXPECT_GE(m_fd, 0);
        Log::setup(m_dir.path());
    }
    ~StalledLog()
    {
        if (m_reader.joinable())
            m_reader.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Starts taking the bytes on a thread of its own, until the writer closes the pipe.
    void startReading()
    {
        m_reader = std::thread([this] {
            ::fcntl(m_fd, F_SETFL, 0);
            char buffer[1 << 16];
            for (;;) {
                const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
                if (n > 0)
                    m_text.append(buffer, n);
                else if (n == 0 || errno != EINTR)
                    break;
            }
        });
    }
    // What came through, once Log::shutdown() has closed the pipe.
    QList<QByteArray> lines()
    {
        m_reader.join();
        QList<QByteArray> lines = m_text.split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    int m_fd = -1;
    std::thread m_reader;
    QByteArray m_text;
};

QString numbered(int i)
{
    return QStringLiteral("line %1 ").arg(i, 5, 10, QLatin1Char('0')) + QString(1000, QLatin1Char('x'));
}

// Runs calls on a thread of its own; true when they all returned within the limit.
bool returnsSoon(std::thread& caller, std::atomic<bool>& done, const std::function<void()>& calls)
{
    caller = std::thread([&done, calls] {
        calls();
        done = true;
    });
    return test::waitUntil([&] { return done.load(); }, 10000);
}

} // namespace

TEST(Logging, LineFormatUsesTheCalendarYearAndLevelNames)
{
    struct Case {
        QDateTime time;
        LogLevel level;
        const char* expected;
    };
    const Case cases[] = {
        {QDateTime(QDate(2026, 3, 5), QTime(9, 12, 30, 417)), LogLevel::Info, "2026-03-05 09:12:30.417 - INFO - hello"},
        // 31 December 2024 lies in week 1 of 2025; the line keeps 2024.
        {QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 5)), LogLevel::Error, "2024-12-31 23:59:59.005 - ERROR - hello"},
        {QDateTime(QDate(2021, 1, 1), QTime(0, 0)), LogLevel::Warn, "2021-01-01 00:00:00.000 - WARN - hello"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Log::formatLine(c.time, c.level, QStringLiteral("hello")), QString::fromUtf8(c.expected));
    EXPECT_STREQ(logLevelName(LogLevel::Fatal), "FATAL");
    EXPECT_STREQ(logLevelName(LogLevel::Trace), "TRACE");
    EXPECT_STREQ(logLevelName(LogLevel::All), "ALL");
    EXPECT_STREQ(logLevelName(LogLevel::Off), "OFF");
}

TEST(Logging, CreatesTheFolderAndAppendsAcrossRuns)
{
    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral("app/nested"));
    Log::setup(folder);
    Log::info(QStringLiteral("first run {braces} 中文"));
    Log::shutdown();
    Log::setup(folder);
    Log::error(QStringLiteral("second run"));
    Log::shutdown();
    const QList<QByteArray> lines = readAll(QDir(folder).filePath(QStringLiteral("velune_log.txt"))).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(" - INFO - first run {braces} 中文")) << lines[0].constData();
    EXPECT_TRUE(lines[1].endsWith(" - ERROR - second run"));
    EXPECT_TRUE(lines[2].isEmpty());
}

TEST(Logging, RollsOverExactlyAtTheSizeLimit)
{
    QTemporaryDir tmp;
    const QString log = tmp.filePath(QStringLiteral("velune_log.txt"));
    const QString backup = tmp.filePath(QStringLiteral("velune_log.1.txt"));

    // One byte under the limit: the line is taken, the next one rolls.
    writeBytes(log, Log::kMaxFileSize - 1);
    writeBytes(backup, 10); // an older backup is replaced
    Log::setup(tmp.path());
    Log::info(QStringLiteral("takes it"));
    Log::flush();
    EXPECT_FALSE(QFile(backup).size() > 10);
    EXPECT_GT(QFile(log).size(), Log::kMaxFileSize);
    Log::info(QStringLiteral("rolls"));
    Log::shutdown();
    EXPECT_GT(QFile(backup).size(), Log::kMaxFileSize);
    EXPECT_TRUE(readAll(log).endsWith(" - INFO - rolls\n"));
    EXPECT_EQ(readAll(log).count('\n'), 1);
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files).size(), 2);

    // Exactly at the limit: this very write rolls.
    writeBytes(log, Log::kMaxFileSize);
    Log::setup(tmp.path());
    Log::info(QStringLiteral("first of new file"));
    Log::shutdown();
    EXPECT_EQ(QFile(backup).size(), Log::kMaxFileSize);
    EXPECT_TRUE(readAll(log).endsWith(" - INFO - first of new file\n"));
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files).size(), 2);
}

// The backup cannot be replaced (here a folder has its name): the lines written so far stay, and
// the roll is tried again with the next line once it can be.
TEST(Logging, AFailedRollOverKeepsTheCurrentLinesAndRollsLater)
{
    QTemporaryDir tmp;
    const QString log = tmp.filePath(QStringLiteral("velune_log.txt"));
    const QString backup = tmp.filePath(QStringLiteral("velune_log.1.txt"));
    ASSERT_TRUE(QDir().mkdir(backup));
    QFile earlier(log);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write(QByteArray(200, 'e') + '\n');
    earlier.close();

    Log::setup(tmp.path(), QStringLiteral("velune_log.txt"), 100);
    Log::info(QStringLiteral("after a failed roll"));
    Log::flush();
    EXPECT_TRUE(readAll(log).startsWith(QByteArray(200, 'e') + '\n'));
    EXPECT_TRUE(readAll(log).endsWith(" - INFO - after a failed roll\n"));

    ASSERT_TRUE(QDir(backup).removeRecursively());
    Log::info(QStringLiteral("rolls now"));
    Log::shutdown();
    EXPECT_TRUE(readAll(backup).startsWith(QByteArray(200, 'e') + '\n'));
    EXPECT_TRUE(readAll(backup).endsWith(" - INFO - after a failed roll\n"));
    EXPECT_TRUE(readAll(log).endsWith(" - INFO - rolls now\n"));
    EXPECT_EQ(readAll(log).count('\n'), 1);
}

// The disk takes no bytes: the logging calls still return at once, and every line comes through,
// in order, once it takes them again.
TEST(Logging, ACallDoesNotWaitForTheFileWrite)
{
    StalledLog log;
    constexpr int kLines = 300; // far more than a pipe holds
    std::thread caller;
    std::atomic<bool> done = false;
    EXPECT_TRUE(returnsSoon(caller, done, [] {
        for (int i = 0; i < kLines; ++i)
            Log::info(numbered(i));
    }));
    log.startReading();
    caller.join();
    Log::shutdown();
    const QList<QByteArray> lines = log.lines();
    ASSERT_EQ(lines.size(), kLines);
    for (int i = 0; i < kLines; ++i)
        ASSERT_TRUE(lines[i].endsWith(" - INFO - " + numbered(i).toUtf8())) << i;
}

// Lines beyond the queue's bound while the disk is stalled are dropped, not waited for, and the
// log says how many at the place they would have been.
TEST(Logging, AStalledDiskDropsLinesBeyondTheBoundAndSaysHowMany)
{
    StalledLog log;
    const int lineBytes = int(Log::formatLine(QDateTime::currentDateTime(), LogLevel::Info, numbered(0)).toUtf8().size());
    const int kLines = int(2 * Log::kMaxQueuedBytes / lineBytes);
    std::thread caller;
    std::atomic<bool> done = false;
    EXPECT_TRUE(returnsSoon(caller, done, [kLines] {
        for (int i = 0; i < kLines; ++i)
            Log::info(numbered(i));
    }));
    log.startReading();
    caller.join();
    Log::flush();
    Log::info(QStringLiteral("after the stall"));
    Log::shutdown();

    const QList<QByteArray> lines = log.lines();
    ASSERT_GE(lines.size(), 3);
    const qsizetype kept = lines.size() - 2;
    EXPECT_GT(kept, Log::kMaxQueuedBytes / lineBytes / 2);
    EXPECT_LT(kept, kLines);
    for (qsizetype i = 0; i < kept; ++i)
        ASSERT_TRUE(lines[i].endsWith(" - INFO - " + numbered(int(i)).toUtf8())) << i;
    EXPECT_TRUE(lines[kept].endsWith(QStringLiteral(" - WARN - %1 log lines dropped: the log file took no writes")
                                         .arg(kLines - kept)
                                         .toUtf8()))
        << lines[kept].left(120).constData();
    EXPECT_TRUE(lines.last().endsWith(" - INFO - after the stall"));
}

// A flush, and a line from WARN up, are in the file when the call returns (with every line
// before them): what follows a warning may end the process.
TEST(Logging, FlushAndLinesFromWarnUpAreInTheFileWhenTheCallReturns)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("velune_log.txt"));
    Log::setup(tmp.path());
    Log::info(QStringLiteral("queued"));
    Log::flush();
    EXPECT_TRUE(readAll(path).endsWith(" - INFO - queued\n"));
    const struct {
        LogLevel level;
        const char* name;
    } levels[] = {{LogLevel::Warn, "WARN"}, {LogLevel::Error, "ERROR"}, {LogLevel::Fatal, "FATAL"}};
    for (const auto& l : levels) {
        Log::info(QStringLiteral("before %1").arg(QLatin1String(l.name)));
        Log::write(l.level, QStringLiteral("going down"));
        const QList<QByteArray> lines = readAll(path).trimmed().split('\n');
        ASSERT_GE(lines.size(), 2) << l.name;
        EXPECT_TRUE(lines.last().endsWith(" - " + QByteArray(l.name) + " - going down")) << lines.last().constData();
        EXPECT_TRUE(lines[lines.size() - 2].endsWith(" - INFO - before " + QByteArray(l.name)))
            << lines[lines.size() - 2].constData();
    }
    Log::shutdown();
}

// Users attach the log to their reports: an address keeps no query, fragment or user info,
// on any line, whoever wrote it.
TEST(Logging, AddressesReachTheLogWithoutTheirSecrets)
{
    const struct {
        const char* in;
        const char* out;
    } addresses[] = {
        {"https://oa.example/x?a=1&u_snap=SECRET", "https://oa.example/x"},
        {"https://me:pw@sso.example:8443/look#ticket=T", "https://sso.example:8443/look"},
        {"http://127.0.0.1:8080/files/IM/a.bin", "http://127.0.0.1:8080/files/IM/a.bin"},
    };
    for (const auto& c : addresses)
        EXPECT_EQ(Log::loggableAddress(QUrl(QString::fromUtf8(c.in))), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(Log::loggableAddress(QUrl::fromLocalFile(QStringLiteral("/tmp/a b/c.txt"))), QStringLiteral("/tmp/a b/c.txt"));

    QTemporaryDir dir;
    Log::setup(dir.path());
    Log::warn(QStringLiteral("Error transferring https://store.example/f.bin?Signature=SIG1&Expires=9 - server replied: Forbidden"));
    Log::info(QStringLiteral("two: 'https://a.example/p?token=TOK2' and <ftp://u:PW3@b.example/q#F4>, no address here?x=1"));
    Log::shutdown();
    const QString log = QString::fromUtf8(readAll(dir.filePath(QStringLiteral("velune_log.txt"))));
    EXPECT_TRUE(log.contains(QStringLiteral("Error transferring https://store.example/f.bin - server replied: Forbidden")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("'https://a.example/p' and <ftp://b.example/q>, no address here?x=1")))
        << log.toStdString();
    for (const char* secret : {"SIG1", "TOK2", "PW3", "F4"})
        EXPECT_FALSE(log.contains(QLatin1String(secret))) << secret;
}

// The process ends by an abort or a fault right after a burst of lines: every line is in the
// file, then the crash and the first frames of where it happened.
TEST(LoggingDeathTest, ACrashLeavesTheLastLinesAndABacktraceInTheLog)
{
    // Forked at the statement (the default style), so the child writes where the parent reads.
    const struct {
        const char* name;
        int signal;
    } crashes[] = {{"SIGABRT", SIGABRT}, {"SIGSEGV", SIGSEGV}};
    for (const auto& crash : crashes) {
        SCOPED_TRACE(crash.name);
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("velune_log.txt"));
        const auto die = [&] {
            Log::setup(tmp.path());
            CrashLog::install();
            for (int i = 0; i < 50; ++i)
                Log::info(numbered(i));
            if (crash.signal == SIGABRT)
                std::abort();
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        };
        EXPECT_EXIT(die(), testing::KilledBySignal(crash.signal), "");
        const QList<QByteArray> lines = readAll(path).split('\n');
        ASSERT_GT(lines.size(), 52) << readAll(path).right(2000).constData();
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(lines[i].endsWith(" - INFO - " + numbered(i).toUtf8())) << i;
        EXPECT_TRUE(lines[50].endsWith(QStringLiteral(" - FATAL - crashed: %1 (%2); backtrace:")
                                           .arg(QLatin1String(crash.name))
                                           .arg(crash.signal)
                                           .toUtf8()))
            << lines[50].constData();
        EXPECT_TRUE(QDateTime::fromString(QString::fromUtf8(lines[50].left(23)), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                        .isValid())
            << lines[50].constData();
        EXPECT_TRUE(lines[51].contains("[0x")) << "a frame: " << lines[51].constData();
    }
}

TEST(Logging, LevelFilterHonoursRanks)
{
    Log::setLevel(LogLevel::Warn);
    EXPECT_FALSE(Log::isEnabled(LogLevel::Info));
    EXPECT_TRUE(Log::isEnabled(LogLevel::Warn));
    EXPECT_TRUE(Log::isEnabled(LogLevel::Fatal));
    Log::setLevel(LogLevel::All);
    EXPECT_TRUE(Log::isEnabled(LogLevel::Trace));
}

TEST(DeploymentSettings, ReadsDottedPathsAndAnOverrideFile)
{
    auto& settings = DeploymentSettings::instance();
    ASSERT_TRUE(settings.load());
    EXPECT_EQ(settings.string(QStringLiteral("app.logFileName")), QStringLiteral("velune_log.txt"));
    QTemporaryDir tmp;
    QFile f(tmp.filePath(QStringLiteral("d.json")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"im":{"port":8000,"secure":true}})");
    f.close();
    QString error;
    ASSERT_TRUE(settings.load(f.fileName(), &error)) << error.toStdString();
    EXPECT_EQ(settings.integer(QStringLiteral("im.port")), 8000);
    EXPECT_TRUE(settings.boolean(QStringLiteral("im.secure")));
    EXPECT_FALSE(settings.contains(QStringLiteral("im.missing.deeper")));
    EXPECT_FALSE(settings.load(tmp.filePath(QStringLiteral("absent.json")), &error));
    EXPECT_FALSE(error.isEmpty());
    settings.load();
}
