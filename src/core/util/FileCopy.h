#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace velune::FileCopy {

enum class Method { None, HardLink, Clone, Bytes };

struct Result {
    bool ok = false;
    Method method = Method::None;
    QString error; // for the user and the log when !ok
};

struct Options {
    // Only for files of the client's own that nobody edits in place: a link shares the bytes
    // with the source for good.
    bool allowHardLink = false;
    // Set from any thread; the copy stops at its next step and fails.
    std::shared_ptr<std::atomic<bool>> cancelled;
    // (bytes done, total), on the copying thread.
    std::function<void(qint64, qint64)> progress;
};

// Copies source to destination: a hard link when allowed, else a clone (FICLONE) where the
// file system shares blocks, else the bytes. Written under a temporary name in the
// destination's folder and moved into place, so the destination's name never shows part of a
// file; an existing destination (a name reserved by the caller) is replaced. Blocks: call it
// off the GUI thread.
Result copy(const QString& source, const QString& destination, const Options& options = {});

// copy() on the file-copy queue (one copy at a time, in order); done runs on the main thread,
// progress also, at most every 100 ms.
void copyAsync(const QString& source, const QString& destination, Options options,
               std::function<void(const Result&)> done, std::function<void(qint64, qint64)> progress = {});
// Copies queued or running.
int pendingCopies();

// Disk work that may wait (a look at a file, a folder made, a name picked), off the GUI
// thread: work runs on the queue's thread after what was asked of that queue before it, then
// done on the main thread, in the same order. Copies (and work about to copy) share the
// file-copy queue; looks have a queue of their own, so that none waits behind a long copy.
enum class Queue { Copies, Looks };
void runAsync(Queue queue, std::function<void()> work, std::function<void()> done = {});
// Whether path names a regular file, looked at on the looks' queue.
void isFileAsync(const QString& path, std::function<void(bool)> done);

// For what must be drawn at once (a file row's state): whether path was a regular file at its
// last look, never waiting for the disk; a path not looked at yet counts as one. Each call asks
// a new look (the paths asked before a job starts all go in that job, on the looks' queue), so
// a file gone or back since shows at the next answer. Main thread only.
bool isFileAsLastLooked(const QString& path);
// Posted on the main thread with {"paths": QStringList} when looks found paths other than
// isFileAsLastLooked told before.
inline const QString kFileLooksChanged = QStringLiteral("FileCopyFileLooksChanged");

// Tests: while held, queued copies and looks wait before they start.
void holdForTesting(bool held);

} // namespace velune::FileCopy
