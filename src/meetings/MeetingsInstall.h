#pragma once

namespace velune {

class GKAppDelegate;

// Puts the meetings into the client: the controller after the first IM login, with the web
// back end, the chat panes, the send manager and the stores around it; the media engine; the
// chat pane's meeting bar and meeting-room button; the member picker's meeting modes; the
// running-meeting question of logout and quit; the dock's reopen.
void installMeetings(GKAppDelegate& delegate);

} // namespace velune
