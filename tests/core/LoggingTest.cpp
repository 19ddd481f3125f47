#include "core/DeploymentSettings.h"
#include "core/Logging.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
