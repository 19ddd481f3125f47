#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace velune::devserver {

class AccountBook;
class ImServer;
class WebBackend;

// The group meetings: one room per group with its meeting id, initiator, the members asked in
// and those who took a signature (in the room). Creating, joining, quitting and removals are
// announced in the group chat as meeting messages, as the real service does.
class MeetingRooms {
public:
    static constexpr int kHeartbeatSeconds = 30;

    struct Room {
        QString meetingId;
        QString name;
        quint32 initiator = 0;
        QList<quint32> members; // asked in, initiator first, in order
        QSet<quint32> joined;   // took a signature and did not quit
        int reportedOnline = -1;
    };

    MeetingRooms(ImServer& im, AccountBook& accounts, quint32 sdkAppId);
    void addRoutes(WebBackend& web);

    std::optional<Room> room(quint32 groupId) const;
    // How often a client asked for the meeting of the group's chat.
    int roomInfoAsks(quint32 groupId) const { return m_roomInfoAsks.value(groupId); }

private:
    // The meeting message of a state, written by `from` into the group.
    void announce(quint32 groupId, quint32 from, int state, const QList<quint32>& members, const QString& content);

    ImServer& m_im;
    AccountBook& m_accounts;
    quint32 m_sdkAppId;
    QMap<quint32, Room> m_rooms;
    QHash<quint32, int> m_roomInfoAsks;
    int m_nextMeeting = 1;
};

} // namespace velune::devserver
