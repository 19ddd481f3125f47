#pragma once

#include <QString>

#include <functional>

namespace velune {

// What the group store needs of the windows, filled by the client's wiring: when a group
// leaves this client, its chat pane and its row go too.
class GroupsWiring {
public:
    static void setSessionLeft(std::function<void(const QString& sessionId)> hook);
    static void sessionLeft(const QString& sessionId);
};

} // namespace velune
