#pragma once

#include <functional>

class QObject;

// GUI-thread work that may wait for a later turn of the event loop (windows made ahead of use,
// parts of a window shown without them). Jobs posted to the main queue at the same moment run
// back to back in one pass of it, with no paint, input or timer between them; these run one a
// pass, in posting order, each dropped when its context is gone by then. Main thread only.
namespace velune::LaterTurns {

void post(QObject* context, std::function<void()> fn);
// Queued work (the main queue, post above) runs ahead of the loop's timers: a chain of it, each
// part queuing the next, holds every timer until it ends.
// This runs as a timer, after those that came due before it, so a long action's next part lets
// them in first. Dropped when its context is gone.
void afterIdle(QObject* context, std::function<void()> fn);
// Jobs waiting.
int pending();

} // namespace velune::LaterTurns
