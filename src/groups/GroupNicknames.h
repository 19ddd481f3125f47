#pragma once

#include <QJsonArray>
#include <QString>
#include <QVariantMap>

namespace velune {

// The names members use inside a group: read from the user's database once per group, then
// brought up to date from the web back end each time the group's chat opens, from the time
// stamp the back end gave last. The group store keeps the map the views read.
class GroupNicknames {
public:
    // For a group session ("group_" + id); anything else does nothing.
    static void getGroupMembersNickname(const QString& sessionId);
    // The incremental fetch alone.
    static void reqGetGroupNicknameList(const QString& sessionId);
    // Records {"imid", "nickName"} as a map; a missing name or "null" is an empty name, a
    // record without "imid" is skipped.
    static QVariantMap addGroupMembersNickName(const QJsonArray& records);
};

} // namespace velune
