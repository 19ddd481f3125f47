/*
 * Keeps one process-wide number of seconds in an atomic, so threads read and set it without a
 * lock.
 */
#include "core/RecallWindow.h"

#include <atomic>

namespace velune::recallwindow {

namespace {
std::atomic<qint64> g_seconds{kDefaultSeconds};
} // namespace

qint64 seconds()
{
    return g_seconds.load();
}

void setSeconds(qint64 value)
{
    g_seconds.store(value);
}

void reset()
{
    g_seconds.store(kDefaultSeconds);
}

} // namespace velune::recallwindow
