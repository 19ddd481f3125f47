/*
 * Hands blocks to two independent queues: blocks on one run in order among themselves, but may
 * overlap those on the other, so data shared between the two needs its own locking.
 */
#include "core/GKSundriesCenter.h"

namespace velune {

GKSundriesCenter& GKSundriesCenter::instance()
{
    // Never destroyed: waiting blocks are abandoned at exit instead of joined.
    static GKSundriesCenter* center = new GKSundriesCenter;
    return *center;
}

GKSundriesCenter::GKSundriesCenter()
    : m_serialQueue(QStringLiteral("com.orbane.SundriesSerial"))
    , m_parallelQueue(QStringLiteral("com.orbane.SundriesParallel"))
{
}

void GKSundriesCenter::pushTaskToSerialQueue(std::function<void()> block)
{
    m_serialQueue.async(std::move(block));
}

void GKSundriesCenter::pushTaskToParallelQueue(std::function<void()> block)
{
    m_parallelQueue.async(std::move(block));
}

void GKSundriesCenter::pushTaskToSynchronizationSerialQUeue(const std::function<void()>& block,
                                                            MainThreadWait::Site caller)
{
    // Passes the outer caller on; the default argument would name this line instead.
    m_serialQueue.sync(block, caller);
}

} // namespace velune
