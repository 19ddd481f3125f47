#pragma once

#include <functional>

class QObject;

namespace velune {

// Queues fn to run on target's thread, in posting order; dropped when target is gone by then.
// Use it instead of a queued invokeMethod across threads: the hand-off is visible to the race
// detector, which cannot see the locks of Qt's event queue.
void postToThreadOf(QObject* target, std::function<void()> fn);

} // namespace velune
