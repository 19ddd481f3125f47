#pragma once

namespace velune {

// The web applications in the running client: the main window's web pane for service-account
// pages, the sign-on's progress and refusal, the chat page's sign-on into OA addresses, and
// the mail pane in the main window's "窗口" menu.
void installWebApps();

} // namespace velune
