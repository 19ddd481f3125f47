#pragma once

#include "devserver/AccountBook.h"

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace google::protobuf {
class Message;
}

namespace velune::pb {
class IMMsgData;
}

namespace velune::test {
class LoopbackImPeer;
struct ImPacket;
} // namespace velune::test

namespace velune::devserver {

// The IM server: the framed protocol over the loopback IM peer, with logins checked against
// the account book, one message store per conversation (ids counted per session from 1),
// read marks, recent sessions with pins, presence, groups and peer-to-peer relaying.
class ImServer : public QObject {
    Q_OBJECT
public:
    ImServer(AccountBook& accounts, QObject* parent = nullptr);
    ~ImServer() override;

    bool listen(quint16 port, QString* error = nullptr);
    void stop();
    quint16 port() const;

    // Stores the fixture's history; call once before clients connect.
    void seedHistory();

    bool isOnline(quint32 imId) const { return m_userConnections.contains(imId); }
    // Closes the user's connections from the server side, as a dropped link does.
    void dropUser(quint32 imId);
    // While away, the user's logins get no answer and their connections are closed, as from a
    // desktop whose network is down; the user's other side goes on meanwhile.
    void setAway(quint32 imId, bool away);
    // Pushes a kick notice with the reason (2: logged out by the server) to the user's
    // connections and forgets them, as an administrator's forced logout does.
    void kickUser(quint32 imId, int reason);
    // Tells everyone online that each of these users' presence changed (1 online, 2 offline),
    // as their phones' sign-ins and sign-outs would.
    void announcePresence(const QList<quint32>& users, int status);
    // Logins of the user the server accepted.
    int acceptedLogins(quint32 imId) const { return m_acceptedLogins.value(imId); }
    // Logins refused, by the account name the client sent.
    int refusedLogins(const QString& userName) const { return m_refusedLogins.value(userName); }
    // Heartbeats received on any connection.
    int heartbeats() const { return m_heartbeats; }
    // The "time" of the latest query for the recalls a client missed, in seconds; 0 before one.
    qint64 lastMissedRecallWindow() const { return m_lastMissedRecallWindow; }
    // Each query for missed recalls: the newest message it named and the recalls answered.
    struct MissedRecallQuery {
        quint32 upTo = 0;
        QList<qint64> answered;
    };
    const QList<MissedRecallQuery>& missedRecallQueries() const { return m_missedRecallQueries; }
    int storedMessageCount() const;
    // While set, the answers to message sends and pins come back as bytes that do not parse,
    // as from a faulty link; the messages are still stored and delivered.
    void setGarbledReplies(bool garbled) { m_garbledReplies = garbled; }
    // While set, a recall is relayed to the conversation as its sender wrote it, without asking
    // whose message it names, as from a server that trusts its clients.
    void setRecallsUnchecked(bool unchecked) { m_recallsUnchecked = unchecked; }
    // A notice of a service account (ids up to 999) or of a file helper (the phone's way of
    // handing files to the desktop) to a user: stored in their conversation and pushed to the
    // user's connections, as the service's own notices are.
    static constexpr quint32 kFileHelper = 13373155;
    static constexpr quint32 kOtherFileHelper = 11209281;
    quint32 sendServiceMessage(quint32 serviceId, quint32 to, const QJsonObject& content);
    // A group text message written by the server on a member's behalf (meeting notices):
    // stored in the group's conversation and pushed to every member's connections.
    quint32 sendGroupMessage(quint32 groupId, quint32 from, const QJsonObject& content);
    // One-to-one text messages written by the server on a user's behalf, stored in order and
    // pushed to the receiver's connections; 0 when either is unknown, else the last one's id.
    quint32 sendUserMessages(quint32 from, quint32 to, const QList<QJsonObject>& contents);
    // While held, everything the server sends is kept, then written to each connection in one
    // go on release (a backlog that reaches a client at once).
    void holdOutput();
    void releaseOutput();
    // Bytes read from and written to the IM connections so far.
    quint64 bytesIn() const;
    quint64 bytesOut() const;
    // Messages of the one-to-one or group session the user has not acknowledged as read.
    quint32 unreadCount(quint32 user, int sessionType, quint32 sessionId) const;

    // ---- groups, as the web back end and the tests change them ----
    struct GroupView {
        quint32 groupId = 0;
        QString name;
        int type = 2;
        quint32 creator = 0;
        QList<quint32> members;
        quint32 version = 0;
    };
    // A live group (not dismissed).
    std::optional<GroupView> group(quint32 groupId) const;
    // A group made on the server side; its online members hear of it when notify is set.
    quint32 createGroup(const QString& name, quint32 creator, const QList<quint32>& members, bool notify, int type = 2);
    // The live groups of a kind that the user belongs to.
    QList<GroupView> groupsOfKind(quint32 user, int type) const;
    // Adds or removes members (known users only) and tells everybody concerned; false when
    // nothing changed.
    bool changeGroupMembers(quint32 groupId, quint32 by, const QList<quint32>& ids, bool add);
    bool renameGroup(quint32 groupId, quint32 by, const QString& name);
    bool dismissGroup(quint32 groupId, quint32 by);
    // Member nicknames per group.
    QHash<quint32, QString> nicknames(quint32 groupId) const { return m_nicknames.value(groupId); }
    void setNickname(quint32 groupId, quint32 user, const QString& nickname);
    // The nicknames set or dropped after a revision (dropped ones as empty names), and the
    // revision now.
    QHash<quint32, QString> nicknamesSince(quint32 groupId, quint32 since, quint32* now) const;
    // The group's avatar JSON ("ManagerInvite", "InternelGroupId").
    QJsonObject groupAvatar(quint32 groupId) const;

private:
    struct StoredMessage {
        quint32 msgId = 0;
        quint32 from = 0;
        quint32 createTime = 0;
        int msgType = 1;
        QByteArray msgData;
        quint32 recalledAt = 0;
    };
    struct Conversation {
        int type = 1; // 1 one-to-one, 2 group
        quint32 a = 0; // the lower user id, or the group id
        quint32 b = 0; // the higher user id
        QList<StoredMessage> messages;
        quint32 updated = 0;
    };
    struct SessionMark {
        quint32 lastRead = 0;
        quint32 removedAt = 0; // hidden from the recent list until a newer message
    };
    struct Group {
        quint32 groupId = 0;
        QString name;
        int type = 2;
        quint32 creator = 0;
        QList<quint32> members;
        quint32 version = 1;
        bool dismissed = false;
        // The group's avatar JSON: its switches ("ManagerInvite", "InternelGroupId").
        QJsonObject avatar;
    };
    struct Bundle {
        int type = 1;
        quint32 sessionId = 0; // as the record's maker saw it
        quint32 creator = 0;
        QList<quint32> ids;
    };
    using Packet = velune::test::ImPacket;
    using Key = quint64;

    static Key conversationKey(int type, quint32 a, quint32 b);
    Conversation* conversation(int type, quint32 user, quint32 sessionId, bool create);
    QList<quint32> participants(const Conversation& c) const;
    quint32 peerOf(const Conversation& c, quint32 user) const;
    bool mayUse(quint32 user, int type, quint32 sessionId) const;
    quint32 store(Conversation& c, quint32 from, int msgType, const QByteArray& msgData, quint32 createTime);
    // A text message the server itself writes (a service account's, a group notice): stored
    // in the conversation of the given type, answered with the push body and its id.
    QByteArray storeServerText(int type, quint32 from, quint32 to, const QJsonObject& content, quint32* id);

    void on(quint16 service, quint16 command, void (ImServer::*handler)(const Packet&, quint32 user), bool needsLogin = true);
    void reply(const Packet& request, quint16 service, quint16 command, const google::protobuf::Message& message);
    void pushTo(quint32 user, quint16 service, quint16 command, const QByteArray& body, int exceptConnection = 0);
    // A message-service push to every connection of the conversation's members but one.
    void pushToParticipants(const Conversation& c, quint16 command, const QByteArray& body, int exceptConnection = 0);
    void pushPresence(quint32 user, int status);
    void onDisconnected(int connection);

    void login(const Packet& p, quint32 user);
    void serverTime(const Packet& p, quint32 user);
    void sendMessage(const Packet& p, quint32 user);
    void readAck(const Packet& p, quint32 user);
    void unreadCounts(const Packet& p, quint32 user);
    void history(const Packet& p, quint32 user);
    void latestMessageId(const Packet& p, quint32 user);
    void messagesById(const Packet& p, quint32 user);
    // A chat record's messages by its bundle key.
    void bundleMessages(const Packet& p, quint32 user);
    // A chat record sent with its messages' ids (attach "boundle_info") is kept under its key;
    // a record without a key gets one, and the message data to store is returned.
    std::optional<QByteArray> registerBundle(const pb::IMMsgData& msg, quint32 user);
    void recentSessions(const Packet& p, quint32 user);
    void removeSession(const Packet& p, quint32 user);
    void presence(const Packet& p, quint32 user);
    void departments(const Packet& p, quint32 user);
    void changeAvatar(const Packet& p, quint32 user);
    void extendCommand(const Packet& p, quint32 user);
    void recall(const Packet& p, quint32 user);
    void groupList(const Packet& p, quint32 user);
    void groupInfo(const Packet& p, quint32 user);
    void createGroup(const Packet& p, quint32 user);
    void changeMembers(const Packet& p, quint32 user);
    void shieldGroup(const Packet& p, quint32 user);
    // Version up, and the member-change notice to the members before and after.
    void announceGroupChange(Group& g, quint32 by, const QList<quint32>& before, const QList<quint32>& changed,
                             bool add, int exceptConnection);
    void peerCommand(const Packet& p, quint32 user);

    AccountBook& m_accounts;
    std::unique_ptr<velune::test::LoopbackImPeer> m_peer;
    QSet<QPair<quint16, quint16>> m_known;
    QHash<int, quint32> m_connectionUser;
    QHash<int, int> m_connectionClientType;
    QMultiHash<quint32, int> m_userConnections;
    QHash<quint32, int> m_acceptedLogins;
    QHash<QString, int> m_refusedLogins;
    int m_heartbeats = 0;
    qint64 m_lastMissedRecallWindow = 0;
    QList<MissedRecallQuery> m_missedRecallQueries;
    bool m_garbledReplies = false;
    bool m_recallsUnchecked = false;
    // Messages taken per connection and number: a send again under its number (a client's
    // resend after a lost ack) is answered with the stored id and not delivered twice.
    struct Taken {
        int type = 1;
        quint32 sessionId = 0;
        quint32 msgId = 0;
    };
    QHash<QPair<int, quint16>, Taken> m_taken;
    QSet<quint32> m_away;
    std::map<Key, Conversation> m_conversations;
    QHash<QPair<quint32, Key>, SessionMark> m_marks; // (user, conversation)
    QHash<quint32, QMap<QString, qint64>> m_pins;     // user → session id text → pin time
    QHash<quint32, QSet<quint32>> m_shielded;          // user → groups
    std::map<quint32, Group> m_groups;
    QHash<quint32, QHash<quint32, QString>> m_nicknames; // group → member → nickname
    QHash<quint32, QHash<quint32, quint32>> m_nicknameRevisions; // group → member → revision
    quint32 m_nicknameClock = 0;
    QHash<QString, Bundle> m_bundles;
    quint32 m_bundleCounter = 0;
};

} // namespace velune::devserver
