#pragma once

#include <QList>

namespace velune {

// The allocator's share of the client's memory: an arena for each thread, and free pages handed
// back once the login's burst of work is over.
namespace processmemory {

// More than the client's threads (some seventy, most of them the web engine's).
inline constexpr int kArenas = 256;

// Call at the start of main, before any thread exists: a malloc arena for each thread, so that
// no worker shares the GUI thread's and holds its lock while the GUI thread allocates (four
// arenas, as before, left a quarter of the threads on the GUI thread's: at the sign-in the
// store's queue built the 20,000 colleagues in it while the GUI thread built the main window,
// a thousand waits for the lock in one gap). The arenas' free pages go back after a login
// (releaseFreeHeap). Blocks of 4 MB and more are mapped of their own.
void limitArenas();

// Hands the heap's free pages back to the system (malloc_trim), on a pool thread.
void releaseFreeHeap();

// Seconds after a login at which the free heap goes back: the roster, the contacts tree and
// the search index finish at different times after the main window shows.
inline const QList<int> kReleaseAfterLoginSeconds{3, 8, 20, 60};

} // namespace processmemory
} // namespace velune
