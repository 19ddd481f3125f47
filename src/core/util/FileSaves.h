#pragma once

#include "core/MainThreadWait.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Saves of small files that must survive a power failure (settings, account lists, histories),
// made off the calling thread: the sync that makes a save durable can hold a GUI thread for
// a long time on a busy disk. Saves of one process run one at a time, in the order they were
// asked; until a save is on disk, reads through here get its bytes.
namespace velune::FileSaves {

// Queues bytes to be put at path whole (a temporary file beside it, synced, renamed over it).
// Without a running application (at exit, or in a tool) the save is made at once. what names
// the file in the log line of a save that fails.
void save(const QString& path, const QByteArray& bytes, const QString& what);
// Puts bytes whole at a path chosen on the saves' thread, after the saves asked before it: pick
// runs there (it may look at the disk and reserve a name) and gives the path; done(path, error)
// follows on the main queue, error empty when the bytes are on disk. An empty path is an error.
void saveAs(std::function<QString()> pick, const QByteArray& bytes,
            std::function<void(const QString& path, const QString& error)> done);
// The bytes of the newest save of path that is not on disk yet, else the file's; nothing
// when neither exists.
std::optional<QByteArray> read(const QString& path);
bool exists(const QString& path);
// Blocks until every save asked so far is on disk (or has failed). The application's end
// waits this way too.
void waitForSaves(MainThreadWait::Site caller = MainThreadWait::Site::current());

// Tests: while held, queued saves wait before they write.
void holdForTesting(bool held);
// Tests: how many saves are waiting for the hold to end.
int heldForTesting();

} // namespace velune::FileSaves
