#include "core/Logging.h"

#include "core/Clock.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

namespace velune {

namespace {

// spdlog sink with the client's exact roll-over rule: before each line, a file whose write
// offset is at the limit or beyond is renamed to its one backup and a new file started.
class RollingFileSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    RollingFileSink(QString path, std::int64_t maxSize) : m_path(std::move(path)), m_maxSize(maxSize)
    {
        open();
    }
    ~RollingFileSink() override
    {
        if (m_file)
            std::fclose(m_file);
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        if (!m_file)
            open();
        if (!m_file)
            return;
        if (std::ftell(m_file) >= m_maxSize)
            roll();
        if (!m_file)
            return;
        std::fwrite(msg.payload.data(), 1, msg.payload.size(), m_file);
        std::fputc('\n', m_file);
        std::fflush(m_file);
    }
    void flush_() override
    {
        if (m_file)
            std::fflush(m_file);
    }

private:
    QString backupPath() const
    {
        // velune_log.txt becomes velune_log.1.txt
        const QFileInfo info(m_path);
        const QString suffix = info.suffix();
        const QString stem = suffix.isEmpty() ? m_path : m_path.left(m_path.size() - suffix.size() - 1);
        return suffix.isEmpty() ? stem + QStringLiteral(".1") : QStringLiteral("%1.%2.%3").arg(stem).arg(1).arg(suffix);
    }

    void open()
    {
        m_file = std::fopen(QFile::encodeName(m_path).constData(), "ab");
        if (m_file)
            std::fseek(m_file, 0, SEEK_END);
    }

    void roll()
    {
        std::fclose(m_file);
        m_file = nullptr;
        const QString backup = backupPath();
        const bool cleared = !QFileInfo::exists(backup) || QFile::remove(backup);
        if (cleared && QFile::rename(m_path, backup)) {
            m_rollFailed = false;
            m_file = std::fopen(QFile::encodeName(m_path).constData(), "wb");
            return;
        }
        if (!m_rollFailed)
            std::fprintf(stderr, "velune: cannot roll %s over to %s\n", qPrintable(m_path), qPrintable(backup));
        m_rollFailed = true;
        // The log keeps its lines and grows on; the next line tries the roll again.
        open();
    }

    QString m_path;
    std::int64_t m_maxSize;
    std::FILE* m_file = nullptr;
    bool m_rollFailed = false; // reported once until a roll succeeds
};

struct LogState {
    std::mutex mutex;
    std::shared_ptr<spdlog::logger> logger;
    QString path;
};

LogState& state()
{
    static LogState s;
    return s;
}

std::atomic<int> g_level{int(LogLevel::All)};

} // namespace

const char* logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Off: return "OFF";
    case LogLevel::Fatal: return "FATAL";
    case LogLevel::Error: return "ERROR";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Info: return "INFO";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Trace: return "TRACE";
    case LogLevel::All: return "ALL";
    }
    return "ALL";
}

void Log::setup(const QString& folder, const QString& fileName, std::int64_t maxFileSize)
{
    if (!QFileInfo::exists(folder))
        QDir().mkpath(folder); // a failure shows as a missing log file, nothing more
    const QString path = QDir(folder).filePath(fileName);
    auto sink = std::make_shared<RollingFileSink>(path, maxFileSize);
    auto logger = std::make_shared<spdlog::logger>("velune", sink);
    logger->set_level(spdlog::level::trace);
    std::lock_guard lock(state().mutex);
    state().logger = std::move(logger);
    state().path = path;
    setLevel(LogLevel::All);
}

void Log::shutdown()
{
    std::lock_guard lock(state().mutex);
    state().logger.reset();
    state().path.clear();
}

QString Log::filePath()
{
    std::lock_guard lock(state().mutex);
    return state().path;
}

void Log::setLevel(LogLevel level)
{
    g_level.store(int(level));
}

bool Log::isEnabled(LogLevel level)
{
    return level != LogLevel::Off && int(level) >= g_level.load();
}

QString Log::formatLine(const QDateTime& localTime, LogLevel level, const QString& message)
{
    // Calendar year: a week-based year would stamp late-December lines with the next year.
    return QStringLiteral("%1 - %2 - %3")
        .arg(localTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), QLatin1String(logLevelName(level)), message);
}

void Log::write(LogLevel level, const QString& message)
{
    if (!isEnabled(level))
        return;
    std::shared_ptr<spdlog::logger> logger;
    {
        std::lock_guard lock(state().mutex);
        logger = state().logger;
    }
    if (!logger)
        return;
    const QByteArray line = formatLine(Clock::instance().now().toLocalTime(), level, message).toUtf8();
    logger->log(spdlog::level::info, std::string_view(line.constData(), size_t(line.size())));
}

} // namespace velune
