/*
 * Copies files by the cheapest way that works and runs disk work on two background queues, one for
 * copies and one for looks. Results go back through the main queue, so callbacks run on the main
 * thread. The copy itself builds a temporary file beside the destination and renames it at the
 * end. A small cache of past looks answers at once on the main thread while a queued job refreshes
 * it and posts what changed. Both queues pass the test hold before each job.
 */
#include "core/util/FileCopy.h"

#include "core/DispatchQueue.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velune::FileCopy {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Owns one descriptor and closes it on every return path; copying is deleted because two owners
// would close the same number twice.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

bool isCancelled(const Options& options)
{
    return options.cancelled && options.cancelled->load();
}

// Bytes from in to out; copy_file_range lets the kernel move them (or share blocks), with
// read and write where it cannot.
bool copyBytes(int in, int out, qint64 total, const Options& options, QString* error)
{
    // At most 8 MiB moves per kernel call, so cancellation and progress get a turn between steps
    // of a large file.
    constexpr qint64 kStep = 8 * 1024 * 1024;
    qint64 done = 0;
    bool kernel = true;
    std::unique_ptr<char[]> buffer;
    // A total of 0 still enters the loop; an empty file then leaves it when the first step moves 0
    // bytes.
    while (done < total || total == 0) {
        if (isCancelled(options)) {
            *error = QStringLiteral("cancelled");
            return false;
        }
        ssize_t n = -1;
        if (kernel) {
            n = ::copy_file_range(in, nullptr, out, nullptr, size_t(kStep), 0);
            // Falls back to read and write only while nothing has been copied; the same errors
            // later on fail the copy.
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)
                && done == 0) {
                kernel = false;
                continue;
            }
        } else {
            if (!buffer)
                buffer.reset(new char[1 << 20]);
            n = ::read(in, buffer.get(), 1 << 20);
            // write may take only part of the buffer, so the rest is offered again from where it
            // stopped, and an interrupted call is repeated.
            for (ssize_t written = 0; n > 0 && written < n;) {
                const ssize_t w = ::write(out, buffer.get() + written, size_t(n - written));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    *error = errnoText(w < 0 ? errno : ENOSPC);
                    return false;
                }
                written += w;
            }
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = errnoText(errno);
            return false;
        }
        if (n == 0)
            break;
        done += n;
        if (options.progress)
            options.progress(done, total);
    }
    // The size was taken before copying. A source cut from 10 MiB to 6 MiB meanwhile ends the loop
    // early and must not pass as a complete copy.
    if (done < total) {
        *error = QStringLiteral("the file became shorter while it was copied");
        return false;
    }
    return true;
}

} // namespace

Result copy(const QString& source, const QString& destination, const Options& options)
{
    Result result;
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    Fd in(::open(from.constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        result.error = errnoText(errno);
        return result;
    }
    struct stat info {};
    if (::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        result.error = QStringLiteral("not a regular file");
        return result;
    }
    const QFileInfo target(destination);
    // The name sits in the destination's folder because rename cannot cross file systems. For
    // a.txt the template is .a.txt.XXXXXX.
    QByteArray temporary =
        QFile::encodeName(QDir(target.absolutePath()).filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));

    if (options.allowHardLink) {
        // A free temporary name for the link: made by mkstemp, then replaced by the link.
        QByteArray name = temporary;
        // mkstemp writes into its argument, so the link works on its own copy and the template
        // stays intact for mkostemp below. Any failure here falls through to a real copy.
        const int fd = ::mkstemp(name.data());
        if (fd >= 0) {
            ::close(fd);
            ::unlink(name.constData());
            if (::link(from.constData(), name.constData()) == 0) {
                if (::rename(name.constData(), to.constData()) == 0) {
                    result.ok = true;
                    result.method = Method::HardLink;
                    return result;
                }
                ::unlink(name.constData());
            }
        }
    }

    Fd out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (out.get() < 0) {
        result.error = errnoText(errno);
        return result;
    }
    // Removes the temporary file. Callers build the error text before the call, so unlink cannot
    // overwrite the errno they report.
    const auto fail = [&](const QString& error) {
        ::unlink(temporary.constData());
        result.ok = false;
        result.error = error;
        return result;
    };
    // A refused clone leaves the new file empty, so copyBytes can start from the beginning.
    if (::ioctl(out.get(), FICLONE, in.get()) == 0) {
        result.method = Method::Clone;
        if (options.progress)
            options.progress(qint64(info.st_size), qint64(info.st_size));
    } else {
        QString error;
        if (!copyBytes(in.get(), out.get(), qint64(info.st_size), options, &error))
            return fail(error);
        result.method = Method::Bytes;
    }
    ::fchmod(out.get(), info.st_mode & 07777 & ~0022);
    // Some write errors show only at close, so it is checked before the rename; release keeps the
    // destructor from closing the descriptor again.
    if (::close(out.release()) != 0)
        return fail(errnoText(errno));
    if (isCancelled(options))
        return fail(QStringLiteral("cancelled"));
    if (::rename(temporary.constData(), to.constData()) != 0)
        return fail(errnoText(errno));
    result.ok = true;
    return result;
}

namespace {
std::atomic<int> g_pending{0};

struct Hold {
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
};

Hold& hold()
{
    static Hold h;
    return h;
}

} // namespace

// Counts from the copyAsync call until its final step on the main thread, so a copy already
// finished on disk may still be included.
int pendingCopies()
{
    return g_pending.load();
}

void holdForTesting(bool held)
{
    Hold& h = hold();
    {
        const std::lock_guard lock(h.mutex);
        h.held = held;
    }
    h.released.notify_all();
}

namespace {

DispatchQueue& queueOf(Queue queue)
{
    static DispatchQueue copies(QStringLiteral("file-copy"));
    static DispatchQueue looks(QStringLiteral("file-look"));
    return queue == Queue::Copies ? copies : looks;
}

void waitWhileHeld()
{
    Hold& h = hold();
    std::unique_lock lock(h.mutex);
    h.released.wait(lock, [&] { return !h.held; });
}

} // namespace

void runAsync(Queue queue, std::function<void()> work, std::function<void()> done)
{
    queueOf(queue).async([work = std::move(work), done = std::move(done)] {
        waitWhileHeld();
        if (work)
            work();
        if (done)
            MainQueue::async(done);
    });
}

// The shared bool is written by the work and read only by done, which is queued after the work
// returns. An empty path answers false.
void isFileAsync(const QString& path, std::function<void(bool)> done)
{
    auto isFile = std::make_shared<bool>(false);
    runAsync(
        Queue::Looks, [path, isFile] { *isFile = !path.isEmpty() && QFileInfo(path).isFile(); },
        [isFile, done = std::move(done)] {
            if (done)
                done(*isFile);
        });
}

namespace {

struct LastLooks {
    QHash<QString, bool> known; // main thread
    bool jobQueued = false;     // main thread
    std::mutex mutex;
    // Under mutex: taken whole by the next job. A path asked again before that is asked once;
    // one asked after it is looked at again, since the file may have changed since.
    QStringList asked;
    // Holds the same paths as asked, for a quick duplicate check; the two are filled and emptied
    // together.
    QSet<QString> waiting;
};

LastLooks& lastLooks()
{
    static LastLooks l;
    return l;
}

// Runs on the main thread. jobQueued stays true until the job's second half runs there, so one
// look job is out at a time.
void queueLooks()
{
    LastLooks& l = lastLooks();
    l.jobQueued = true;
    auto found = std::make_shared<QList<std::pair<QString, bool>>>();
    runAsync(
        Queue::Looks,
        [found] {
            LastLooks& l = lastLooks();
            QStringList paths;
            {
                const std::lock_guard lock(l.mutex);
                // Taking the list by swap keeps the lock short; the disk is looked at without it,
                // so the main thread never waits for a slow look.
                paths.swap(l.asked);
                l.waiting.clear();
            }
            for (const QString& path : std::as_const(paths))
                found->append({path, QFileInfo(path).isFile()});
        },
        [found] {
            LastLooks& l = lastLooks();
            l.jobQueued = false;
            QStringList changed;
            for (const auto& [path, isFile] : std::as_const(*found)) {
                // The default matches what isFileAsLastLooked told for an unknown path: a first
                // look that finds the file reports nothing, one that finds it missing reports a
                // change.
                if (l.known.value(path, true) != isFile)
                    changed << path;
                l.known.insert(path, isFile);
            }
            bool more = false;
            {
                // Calls made while jobQueued was true added paths without queueing a job, so those
                // paths would otherwise wait for a later call.
                const std::lock_guard lock(l.mutex);
                more = !l.asked.isEmpty();
            }
            // Paths asked after this job took its list.
            if (more)
                queueLooks();
            // Posted after known is updated, so listeners read the new answers. Asking again from
            // a listener queues another look, but an unchanged answer posts nothing, which ends
            // the cycle.
            if (!changed.isEmpty())
                NotificationCenter::defaultCenter().post(kFileLooksChanged, nullptr,
                                                         {{QStringLiteral("paths"), changed}});
        });
}

} // namespace

bool isFileAsLastLooked(const QString& path)
{
    if (path.isEmpty())
        return false;
    LastLooks& l = lastLooks();
    {
        const std::lock_guard lock(l.mutex);
        if (!l.waiting.contains(path)) {
            l.waiting.insert(path);
            l.asked << path;
        }
    }
    if (!l.jobQueued)
        queueLooks();
    return l.known.value(path, true);
}

void copyAsync(const QString& source, const QString& destination, Options options,
               std::function<void(const Result&)> done, std::function<void(qint64, qint64)> progress)
{
    ++g_pending;
    queueOf(Queue::Copies).async([source, destination, options = std::move(options), done = std::move(done),
                                  progress = std::move(progress)]() mutable {
        waitWhileHeld();
        // Replaces options.progress only when a progress callback is given; otherwise the one in
        // options stays and runs on the copying thread.
        if (progress) {
            auto clock = std::make_shared<QElapsedTimer>();
            clock->start();
            options.progress = [progress, clock](qint64 at, qint64 total) {
                // A step 40 ms after the last report is dropped and one at 120 ms passes; the step
                // that reaches total always passes.
                if (clock->elapsed() < 100 && at < total)
                    return;
                clock->restart();
                MainQueue::async([progress, at, total] { progress(at, total); });
            };
        }
        const Result result = copy(source, destination, options);
        MainQueue::async([done, result] {
            // Lowered before done runs, so done sees a count without its own copy.
            --g_pending;
            if (done)
                done(result);
        });
    });
}

} // namespace velune::FileCopy
