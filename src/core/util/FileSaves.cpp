#include "core/util/FileSaves.h"

#include "core/DispatchQueue.h"
#include "core/Logging.h"
#include "core/MainQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <condition_variable>
#include <future>
#include <mutex>
#include <utility>

namespace velune::FileSaves {

namespace {

struct Saves {
    std::mutex mutex;
    std::condition_variable released;
    QHash<QString, std::pair<quint64, QByteArray>> pending; // path: the newest save and its number
    quint64 next = 0;
    bool held = false;
    int waiting = 0; // saves waiting for the hold to end
    bool ended = false; // the application has gone: saves are made at once
    DispatchQueue queue{QStringLiteral("file saves")};
};

Saves& saves()
{
    static Saves* s = [] {
        auto* made = new Saves; // never destroyed: a save asked during static destruction finds it
        qAddPostRoutine([] {
            // The application's end: the one wait here that the main thread may make.
            std::promise<void> done;
            saves().queue.async([&done] { done.set_value(); });
            done.get_future().wait();
            const std::lock_guard lock(saves().mutex);
            saves().ended = true;
        });
        return made;
    }();
    return *s;
}

// Empty when the bytes are on disk, else why not.
QString writeWhole(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return {};
    const QString error = file.errorString();
    return error.isEmpty() ? QStringLiteral("not written") : error;
}

bool write(const QString& path, const QByteArray& bytes, const QString& what)
{
    const QString error = writeWhole(path, bytes);
    if (error.isEmpty())
        return true;
    Log::warn(QStringLiteral("%1 not saved: %2 (%3)").arg(what, path, error));
    return false;
}

void waitWhileHeld(std::unique_lock<std::mutex>& lock)
{
    Saves& q = saves();
    ++q.waiting;
    q.released.wait(lock, [&] { return !q.held; });
    --q.waiting;
}

} // namespace

void save(const QString& path, const QByteArray& bytes, const QString& what)
{
    if (path.isEmpty())
        return;
    Saves& s = saves();
    quint64 number = 0;
    {
        const std::lock_guard lock(s.mutex);
        if (s.ended || !QCoreApplication::instance()) {
            s.pending.remove(path);
        } else {
            number = ++s.next;
            s.pending.insert(path, {number, bytes});
        }
    }
    if (number == 0) {
        // Nothing of ours can run later; a save still queued for path was waited for at the end.
        write(path, bytes, what);
        return;
    }
    s.queue.async([path, bytes, what, number] {
        Saves& q = saves();
        {
            std::unique_lock lock(q.mutex);
            waitWhileHeld(lock);
            // A newer save of the same path is queued behind this one; it alone need be written.
            if (q.pending.value(path).first != number)
                return;
        }
        write(path, bytes, what);
        const std::lock_guard lock(q.mutex);
        if (q.pending.value(path).first == number)
            q.pending.remove(path);
    });
}

void saveAs(std::function<QString()> pick, const QByteArray& bytes,
            std::function<void(const QString& path, const QString& error)> done)
{
    saves().queue.async([pick = std::move(pick), bytes, done = std::move(done)] {
        {
            std::unique_lock lock(saves().mutex);
            waitWhileHeld(lock);
        }
        const QString path = pick ? pick() : QString();
        const QString error = path.isEmpty() ? QStringLiteral("no place to save") : writeWhole(path, bytes);
        if (done)
            MainQueue::async([done, path, error] { done(path, error); });
    });
}

std::optional<QByteArray> read(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    {
        Saves& s = saves();
        const std::lock_guard lock(s.mutex);
        const auto it = s.pending.constFind(path);
        if (it != s.pending.constEnd())
            return it->second;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool exists(const QString& path)
{
    if (path.isEmpty())
        return false;
    {
        Saves& s = saves();
        const std::lock_guard lock(s.mutex);
        if (s.pending.contains(path))
            return true;
    }
    return QFileInfo::exists(path);
}

void waitForSaves(MainThreadWait::Site caller)
{
    Saves& s = saves();
    if (s.queue.isCurrent())
        return;
    s.queue.sync([] {}, caller);
}

int heldForTesting()
{
    const std::lock_guard lock(saves().mutex);
    return saves().waiting;
}

void holdForTesting(bool held)
{
    Saves& s = saves();
    {
        const std::lock_guard lock(s.mutex);
        s.held = held;
    }
    s.released.notify_all();
}

} // namespace velune::FileSaves
