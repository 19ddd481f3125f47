#pragma once

#include <QString>

#include <functional>

namespace velune {

// Fills the chat pane's information hook with the panel. privacy answers a group session's
// "isPrivate" as last read (unknown counts as private).
void installGroupPanel(std::function<qint64(const QString& sessionId)> privacy);

// What opening a group chat brings up to date: the member nicknames, and the managers with
// the page's manager flag.
void groupChatOpened(const QString& sessionId);

} // namespace velune
