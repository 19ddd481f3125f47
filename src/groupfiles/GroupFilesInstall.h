#pragma once

#include <QString>

namespace velune {
class VLGroupFileWindowC;
}

namespace velune::groupfiles {

// Puts group files into the running client: the head bar's group-files button and its one
// window, the window's closing from the main window, and the transfers that quitting and
// logging out ask about and end.
void installGroupFiles();

// The one group files window: the open one is reused for the same group and replaced for
// another.
void openGroupFileWindow(const QString& sessionId);
VLGroupFileWindowC* openWindow();
void closeGroupFileWindow();

} // namespace velune::groupfiles
