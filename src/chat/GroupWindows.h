#pragma once

#include "model/ModelServices.h"

#include <functional>

class QWidget;

// The windows a group chat opens beside itself, one of each kind at a time: the group's files
// and its notices. The subsystems behind them install how to open and close them; the chat pane,
// its head bar and the chat page only ask here. Main thread.
namespace velune::groupwindows {

enum class Kind { Files, Notices };

using Opener = std::function<void(QWidget* pane, const MTSessionEntityPtr& session)>;
void setOpener(Kind kind, Opener opener);
bool hasOpener(Kind kind);
// Nothing while no opener is installed.
void open(Kind kind, QWidget* pane, const MTSessionEntityPtr& session);

void setCloser(Kind kind, std::function<void()> close);
// Closes whichever of them is open: the chat's group went away or was blocked.
void closeAll();

} // namespace velune::groupwindows
