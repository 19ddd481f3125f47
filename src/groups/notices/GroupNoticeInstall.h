#pragma once

namespace velune::notices {

class VLGroupNoticeVC;

// Puts the group notices into the running client: the chat's notice button and the chat
// page's notice action open the one notices window, and the chat closes it with its group.
void installGroupNotices();

// The open notices window, or none.
VLGroupNoticeVC* currentNoticeWindow();
void closeNoticeWindow();

} // namespace velune::notices
