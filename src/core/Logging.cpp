#include "core/Logging.h"

#include "core/Clock.h"
#include "core/CrashLog.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <spdlog/logger.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace velune {

namespace {

// The log file with the client's exact roll-over rule: before each line, a file whose write
// offset is at the limit or beyond is renamed to its one backup and a new file started.
class RollingFile {
public:
    RollingFile(QString path, std::int64_t maxSize) : m_path(std::move(path)), m_maxSize(maxSize) { open(); }
    ~RollingFile()
    {
        if (m_file)
            std::fclose(m_file);
    }

    void write(const std::string& line)
    {
        if (!m_file)
            open();
        if (!m_file)
            return;
        if (std::ftell(m_file) >= m_maxSize)
            roll();
        if (!m_file)
            return;
        std::fwrite(line.data(), 1, line.size(), m_file);
        std::fputc('\n', m_file);
    }
    void flush()
    {
        if (m_file)
            std::fflush(m_file);
    }
    // At a crash: the line as it is, with no roll-over (which would allocate), then the file's
    // descriptor for what follows it, or -1.
    int writeAtCrash(const char* data, std::size_t size)
    {
        if (!m_file)
            return -1;
        std::fwrite(data, 1, size, m_file);
        std::fputc('\n', m_file);
        std::fflush(m_file);
        return fileno(m_file);
    }
    int descriptor() const { return m_file ? fileno(m_file) : -1; }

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

// spdlog sink that queues the line: a thread of its own writes the file, so a slow or stalled
// disk never holds the thread that logs an ordinary line. A line at WARN or above and a flush
// wait for the file, since what follows a warning may be the end of the process; at a crash the
// handler writes what is still queued (writeOutAtCrash).
class QueuedFileSink : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
public:
    QueuedFileSink(QString path, std::int64_t maxSize) : m_file(std::move(path), maxSize)
    {
        m_writer = std::thread([this] { run(); });
    }
    ~QueuedFileSink() override
    {
        {
            std::lock_guard lock(m_mutex);
            noteDropped();
            m_stop = true;
        }
        m_wake.notify_one();
        m_writer.join();
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        std::unique_lock lock(m_mutex);
        const bool through = msg.level >= spdlog::level::warn;
        if (!through && m_queuedBytes + std::int64_t(msg.payload.size()) > Log::kMaxQueuedBytes) {
            ++m_dropped;
            return;
        }
        noteDropped();
        push(std::string(msg.payload.data(), msg.payload.size()));
        if (through)
            waitWritten(lock);
    }
    void flush_() override
    {
        std::unique_lock lock(m_mutex);
        noteDropped();
        waitWritten(lock);
    }

private:
    void push(std::string line)
    {
        m_queuedBytes += std::int64_t(line.size());
        m_lines.push_back(std::move(line));
        ++m_queued;
        m_wake.notify_one();
    }
    // The count goes where the dropped lines would have been.
    void noteDropped()
    {
        if (!m_dropped)
            return;
        const QString note = QStringLiteral("%1 log lines dropped: the log file took no writes").arg(m_dropped);
        m_dropped = 0;
        push(Log::formatLine(Clock::instance().now().toLocalTime(), LogLevel::Warn, note).toStdString());
    }
    void waitWritten(std::unique_lock<std::mutex>& lock)
    {
        const std::uint64_t target = m_queued;
        m_written.wait(lock, [&] { return m_done >= target; });
    }

public:
    // From a fatal signal's handler, on whatever thread crashed: writes the queued lines and
    // then header, and returns the file's descriptor for the backtrace (-1: none). Waits a
    // little for the writer to end a batch it is writing; takes no lock it might wait on for
    // ever (the crash may have happened while a thread held it) and allocates nothing.
    int writeOutAtCrash(const char* header, std::size_t headerSize)
    {
        bool locked = false;
        for (int i = 0; i < 200 && !locked; ++i) {
            locked = m_mutex.try_lock();
            if (locked && m_writing.load()) {
                m_mutex.unlock(); // the writer is between batches soon
                locked = false;
            }
            if (!locked)
                pauseBriefly();
        }
        // Unlocked, the lines may be changing under us: the header alone is written then.
        if (locked) {
            for (const std::string& line : m_lines)
                m_file.writeAtCrash(line.data(), line.size());
        }
        const int fd = m_file.writeAtCrash(header, headerSize);
        // Left locked, so the writer takes none of those lines again while the process ends.
        return fd;
    }

private:
    static void pauseBriefly()
    {
        const timespec pause{0, 5'000'000};
        nanosleep(&pause, nullptr);
    }

    void run()
    {
        pthread_setname_np(pthread_self(), "velune-log");
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stop || !m_lines.empty(); });
            if (m_lines.empty())
                return;
            std::deque<std::string> batch;
            batch.swap(m_lines);
            m_writing = true;
            lock.unlock();
            std::int64_t bytes = 0;
            for (const std::string& line : batch) {
                m_file.write(line);
                bytes += std::int64_t(line.size());
            }
            m_file.flush();
            lock.lock();
            m_writing = false;
            // Lines count against the bound until they are written.
            m_queuedBytes -= bytes;
            m_done += batch.size();
            m_written.notify_all();
        }
    }

    RollingFile m_file; // the writer thread's alone
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    std::deque<std::string> m_lines;
    std::int64_t m_queuedBytes = 0;
    std::uint64_t m_queued = 0;  // lines taken so far
    std::uint64_t m_done = 0;    // of those, lines in the file
    std::uint64_t m_dropped = 0; // since the last note
    bool m_stop = false;
    std::atomic<bool> m_writing{false}; // the writer holds a batch, unlocked
    std::thread m_writer;
};

struct LogState {
    std::mutex mutex;
    std::shared_ptr<spdlog::logger> logger;
    QString path;
};

// What the crash handler reaches without a lock: the sink of the open log (kept alive while
// it is set) and the local time's offset, taken when the log opens.
std::shared_ptr<QueuedFileSink> g_crashSinkOwner;
std::atomic<QueuedFileSink*> g_crashSink{nullptr};
std::atomic<int> g_utcOffsetSeconds{0};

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
    auto sink = std::make_shared<QueuedFileSink>(path, maxFileSize);
    auto logger = std::make_shared<spdlog::logger>("velune", sink);
    logger->set_level(spdlog::level::trace);
    std::lock_guard lock(state().mutex);
    state().logger = std::move(logger);
    state().path = path;
    g_utcOffsetSeconds = QDateTime::currentDateTime().offsetFromUtc();
    g_crashSink = sink.get();
    g_crashSinkOwner = sink;
    setLevel(LogLevel::All);
}

void Log::shutdown()
{
    std::shared_ptr<spdlog::logger> logger;
    std::shared_ptr<QueuedFileSink> sink;
    {
        std::lock_guard lock(state().mutex);
        logger.swap(state().logger);
        state().path.clear();
        g_crashSink = nullptr;
        sink.swap(g_crashSinkOwner);
    }
    // Every line so far is in the file when this returns, even while a call elsewhere still
    // holds the logger.
    if (logger)
        logger->flush();
}

void Log::flush()
{
    std::shared_ptr<spdlog::logger> logger;
    {
        std::lock_guard lock(state().mutex);
        logger = state().logger;
    }
    if (logger)
        logger->flush();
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

QString Log::loggableAddress(const QUrl& url)
{
    if (url.isLocalFile())
        return url.toLocalFile();
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

QString Log::withLoggableAddresses(const QString& text)
{
    if (!text.contains(QLatin1String("://")))
        return text;
    // scheme://… up to white space or a quote: what Qt's error texts and our lines embed.
    static const QRegularExpression address(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.\-]*://[^\s"'<>]+)"));
    QString out;
    qsizetype from = 0;
    for (auto it = address.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(from, m.capturedStart() - from);
        const QUrl url(m.captured(), QUrl::TolerantMode);
        // What does not read as an address loses everything after its host part.
        out += url.isValid() ? loggableAddress(url) : m.captured().section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
        from = m.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return out;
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
    const QByteArray line = formatLine(Clock::instance().now().toLocalTime(), level, withLoggableAddresses(message)).toUtf8();
    // From WARN on a line waits until it is in the file: what follows may end the process.
    const spdlog::level::level_enum rank = level >= LogLevel::Fatal ? spdlog::level::critical
                                           : level >= LogLevel::Error ? spdlog::level::err
                                           : level >= LogLevel::Warn  ? spdlog::level::warn
                                                                      : spdlog::level::info;
    logger->log(rank, std::string_view(line.constData(), size_t(line.size())));
}

namespace {

// A line's time stamp at a crash, without the (allocating, locking) calendar functions:
// "yyyy-MM-dd HH:mm:ss.zzz" of the local time, from the offset taken at setup.
std::size_t crashTimeStamp(char* out, std::size_t size)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long local = now.tv_sec + g_utcOffsetSeconds.load();
    long long days = local / 86400;
    long long secs = local % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    const int n = std::snprintf(out, size, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld.%03ld", year, month, day,
                                secs / 3600, secs / 60 % 60, secs % 60, now.tv_nsec / 1'000'000);
    return n > 0 ? std::min<std::size_t>(std::size_t(n), size - 1) : 0;
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous[NSIG];

void onCrash(int signal)
{
    if (QueuedFileSink* sink = g_crashSink.load()) {
        char header[160];
        std::size_t length = crashTimeStamp(header, sizeof header);
        const int n = std::snprintf(header + length, sizeof header - length, " - FATAL - crashed: %s (%d); backtrace:",
                                    signalName(signal), signal);
        length += n > 0 ? std::min<std::size_t>(std::size_t(n), sizeof header - length - 1) : 0;
        const int fd = sink->writeOutAtCrash(header, length);
        if (fd >= 0) {
            void* frames[32];
            backtrace_symbols_fd(frames, backtrace(frames, 32), fd);
            fsync(fd);
        }
    }
    // Then what would have happened without us: an earlier handler, or the default action.
    const struct sigaction& previous = g_previous[signal];
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN &&
        previous.sa_handler != nullptr) {
        previous.sa_handler(signal);
        return;
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal); // delivered as the handler returns
}

} // namespace

void CrashLog::install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The first backtrace loads the unwinder, which must not happen inside the handler.
        void* frame[1];
        backtrace(frame, 1);
        // A stack of its own, so that a stack overflow of this thread is logged too.
        static std::vector<char> alternate(std::max<std::size_t>(SIGSTKSZ, 64 * 1024));
        stack_t stack{};
        stack.ss_sp = alternate.data();
        stack.ss_size = alternate.size();
        sigaltstack(&stack, nullptr);
        for (const int signal : kCrashSignals) {
            struct sigaction action {};
            action.sa_handler = onCrash;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESETHAND | SA_ONSTACK;
            sigaction(signal, &action, &g_previous[signal]);
        }
    });
}

} // namespace velune
