#include "core/ProcessMemory.h"

#include <QThreadPool>

#include <malloc.h>

namespace velune::processmemory {

void limitArenas()
{
#ifdef __GLIBC__
    // MALLOC_ARENA_MAX set outside wins. An arena for each thread: one that shares the GUI
    // thread's arena holds its lock while it allocates, and the GUI thread waits for it off the
    // CPU. glibc's own limit, eight for each core, is below the thread count on a small machine.
    if (qEnvironmentVariableIsEmpty("MALLOC_ARENA_MAX"))
        ::mallopt(M_ARENA_MAX, kArenas);
    // A fixed threshold: blocks of 4 MB and more (the roster's reply, its parse, the lists of
    // 20,000 users) are mapped of their own and unmapped when freed. glibc's own threshold grows
    // with the largest block freed, after which such blocks are carved from the arenas and hold
    // their free pages behind them.
    if (qEnvironmentVariableIsEmpty("MALLOC_MMAP_THRESHOLD_"))
        ::mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
#endif
}

void releaseFreeHeap()
{
#ifdef __GLIBC__
    QThreadPool::globalInstance()->start([] { ::malloc_trim(0); });
#endif
}

} // namespace velune::processmemory
