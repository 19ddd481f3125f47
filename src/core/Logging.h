#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <cstdint>

namespace velune {

// Levels and their ranks; a logger set to a level takes calls of that rank and above.
enum class LogLevel : int {
    All = 0,
    Trace = 10,
    Debug = 20,
    Info = 30,
    Warn = 40,
    Error = 50,
    Fatal = 60,
    Off = 99,
};

const char* logLevelName(LogLevel level);

// The client's log: "<time> - <LEVEL> - <message>" lines in the application folder's
// velune_log.txt, rolled to velune_log.1.txt when it reaches 10 MiB.
class Log {
public:
    static constexpr std::int64_t kMaxFileSize = 10 * 1024 * 1024;
    // Lines waiting for the file beyond this many bytes are dropped and counted, not waited for.
    static constexpr std::int64_t kMaxQueuedBytes = 4 * 1024 * 1024;

    // Opens (appending) fileName in folder, creating the folder when missing.
    static void setup(const QString& folder, const QString& fileName = QStringLiteral("velune_log.txt"),
                      std::int64_t maxFileSize = kMaxFileSize);
    static void shutdown();
    // Waits until every line logged so far is in the file.
    static void flush();
    static QString filePath();

    static void setLevel(LogLevel level);
    static bool isEnabled(LogLevel level);
    static void write(LogLevel level, const QString& message);

    static void info(const QString& message) { write(LogLevel::Info, message); }
    static void error(const QString& message) { write(LogLevel::Error, message); }
    static void warn(const QString& message) { write(LogLevel::Warn, message); }
    static void debug(const QString& message) { write(LogLevel::Debug, message); }

    // An address as it may stand in the log: queries, fragments and user info hold tokens,
    // tickets and passwords, so only scheme, host, port and path are kept; a local file is
    // its path.
    static QString loggableAddress(const QUrl& url);
    // The text with every web address in it made loggable; write() passes each line through it.
    static QString withLoggableAddresses(const QString& text);

    // The line without its line feed; exposed so the format is testable.
    static QString formatLine(const QDateTime& localTime, LogLevel level, const QString& message);
};

} // namespace velune
