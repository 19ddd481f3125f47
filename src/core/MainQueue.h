#pragma once

#include <functional>

namespace velune {

// The main thread's queue: work posted here runs on the Qt event loop, in posting order.
class MainQueue {
public:
    // Queues fn to run on the main thread after the current event ends, even when called there.
    static void async(std::function<void()> fn);
    // Runs fn on the main thread and waits for it; runs it at once when already there.
    static void sync(const std::function<void()>& fn);
    static bool isCurrent();
};

} // namespace velune
