#include "core/ProcessMemory.h"

#include <QThreadPool>

#include <malloc.h>

namespace velune::processmemory {

void limitArenas()
{
#ifdef __GLIBC__
    // MALLOC_ARENA_MAX set outside wins.
    if (qEnvironmentVariableIsEmpty("MALLOC_ARENA_MAX"))
        ::mallopt(M_ARENA_MAX, 4);
#endif
}

void releaseFreeHeap()
{
#ifdef __GLIBC__
    QThreadPool::globalInstance()->start([] { ::malloc_trim(0); });
#endif
}

} // namespace velune::processmemory
