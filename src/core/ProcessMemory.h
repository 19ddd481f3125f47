#pragma once

#include <QList>

namespace velune {

// The allocator's share of the client's memory: few arenas, and free pages handed back once
// the login's burst of work is over.
namespace processmemory {

// Call at the start of main, before any thread exists: at most four malloc arenas. The client
// runs some seventy threads (most of them the web engine's); an arena each kept about 15 MB of
// free pages after the large company's login, while fewer than four make the login's parallel
// parsing wait on the allocator. Blocks of 4 MB and more are mapped of their own.
void limitArenas();

// Hands the heap's free pages back to the system (malloc_trim), on a pool thread.
void releaseFreeHeap();

// Seconds after a login at which the free heap goes back: the roster, the contacts tree and
// the search index finish at different times after the main window shows.
inline const QList<int> kReleaseAfterLoginSeconds{3, 8, 20, 60};

} // namespace processmemory
} // namespace velune
