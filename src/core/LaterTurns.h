#pragma once

#include <functional>

class QObject;

// GUI-thread work that may wait for a later turn of the event loop (windows made ahead of use,
// parts of a window shown without them). Jobs posted to the main queue at the same moment run
// back to back in one pass of it, with no paint, input or timer between them; these run one a
// pass, in posting order, each dropped when its context is gone by then. Main thread only.
namespace velune::LaterTurns {

void post(QObject* context, std::function<void()> fn);
// Jobs waiting.
int pending();

} // namespace velune::LaterTurns
