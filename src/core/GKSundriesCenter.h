#pragma once

#include "core/DispatchQueue.h"

#include <functional>

namespace velune {

// Two shared serial queues for small background jobs.
class GKSundriesCenter {
public:
    static GKSundriesCenter& instance();

    void pushTaskToSerialQueue(std::function<void()> block);
    void pushTaskToParallelQueue(std::function<void()> block); // serial too, despite the name
    // Returns after the block has run; never call it from a block on serialQueue.
    void pushTaskToSynchronizationSerialQUeue(const std::function<void()>& block,
                                              MainThreadWait::Site caller = MainThreadWait::Site::current());

    DispatchQueue& serialQueue() { return m_serialQueue; }
    DispatchQueue& parallelQueue() { return m_parallelQueue; }

private:
    GKSundriesCenter();
    DispatchQueue m_serialQueue;
    DispatchQueue m_parallelQueue;
};

} // namespace velune
