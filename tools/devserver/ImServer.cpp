/*
 * Routes each incoming packet by its service and command numbers to a member handler and keeps the
 * state behind the answers in memory: groups, conversations with their messages, and read marks
 * per member. A login ties a connection to a user in two maps, m_connectionUser for looking up who
 * sent a request and m_userConnections for finding where to push; they must change together.
 * Handlers registered as needing a login run only for a connection found in the first map, and
 * pushes travel through the second. Conversations are found by a key built from their type and
 * ids, and the read marks reuse that key.
 */
#include "devserver/ImServer.h"
#include "devserver/ImServerWire.h"

#include "core/Clock.h"
#include "core/Logging.h"
#include "core/crypto/CryptoTools.h"
#include "core/crypto/Digest.h"
#include "im/DataInputStream.h"
#include "proto/PbMessage.h"
#include "proto/base_define.pb.h"
#include "proto/buddy.pb.h"
#include "proto/login.pb.h"
#include "proto/message.pb.h"
#include "proto/switch_service.pb.h"
#include "support/LoopbackImPeer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace velune::devserver {

ImServer::ImServer(AccountBook& accounts, QObject* parent)
    : QObject(parent)
    , m_accounts(accounts)
    , m_peer(std::make_unique<velune::test::LoopbackImPeer>())
{
    // A working copy: membership and dismissal are read from m_groups afterwards, not from the
    // company data.
    for (const auto& g : m_accounts.company().groups)
        m_groups[g.groupId] = Group{g.groupId, g.name, g.type, g.creator, g.members, g.version, false, {}};

    // These two pass false, so they run before a login, with user 0; the rest keep the default and
    // are dropped until the connection has a user.
    on(kLoginService, kLogin, &ImServer::login, false);
    on(kMessageService, kTime, &ImServer::serverTime, false);
    on(kMessageService, kMsgData, &ImServer::sendMessage);
    on(kMessageService, kReadAck, &ImServer::readAck);
    on(kMessageService, kUnread, &ImServer::unreadCounts);
    on(kMessageService, kHistory, &ImServer::history);
    on(kMessageService, kLatest, &ImServer::latestMessageId);
    on(kMessageService, kById, &ImServer::messagesById);
    on(kMessageService, kBundle, &ImServer::bundleMessages);
    on(kMessageService, kExtend, &ImServer::extendCommand);
    on(kMessageService, kRecall, &ImServer::recall);
    on(kBuddyService, kRecent, &ImServer::recentSessions);
    on(kBuddyService, kRemoveSession, &ImServer::removeSession);
    on(kBuddyService, kUsersStat, &ImServer::presence);
    on(kBuddyService, kDepartments, &ImServer::departments);
    on(kBuddyService, kAvatar, &ImServer::changeAvatar);
    on(kGroupService, kGroupList, &ImServer::groupList);
    on(kGroupService, kGroupInfo, &ImServer::groupInfo);
    on(kGroupService, kGroupCreate, &ImServer::createGroup);
    on(kGroupService, kGroupChange, &ImServer::changeMembers);
    on(kGroupService, kGroupShield, &ImServer::shieldGroup);
    on(kSwitchService, kP2p, &ImServer::peerCommand);
    // Heartbeats bypass on(), so the pair is entered by hand; without it every beat would be
    // logged as unanswered.
    m_known.insert({kHeartbeatService, kHeartbeat}); // answered by the peer itself

    // This slot only counts and logs; the answers come from the callbacks that on() registers.
    connect(m_peer.get(), &velune::test::LoopbackImPeer::packetReceived, this, [this](const Packet& p) {
        if (p.serviceId == kHeartbeatService && p.commandId == kHeartbeat)
            ++m_heartbeats;
        if (!m_known.contains({p.serviceId, p.commandId}))
            Log::info(QStringLiteral("devserver im: unanswered request %1/%2 on connection %3")
                          .arg(p.serviceId).arg(p.commandId).arg(p.connection));
        m_peer->clearReceived(); // a long-running server keeps no record of traffic
    });
    connect(m_peer.get(), &velune::test::LoopbackImPeer::clientDisconnected, this, &ImServer::onDisconnected);
}

// Defaulted here, where LoopbackImPeer is a complete type, as a std::unique_ptr needs to delete
// it.
ImServer::~ImServer() = default;

bool ImServer::listen(quint16 port, QString* error)
{
    // The error pointer may be null; it is written only on failure.
    if (!m_peer->listen(port)) {
        if (error)
            *error = QStringLiteral("IM server on 127.0.0.1:%1 cannot listen").arg(port);
        return false;
    }
    return true;
}

void ImServer::stop()
{
    m_peer->stopListening();
}

void ImServer::dropUser(quint32 imId)
{
    // values() returns a separate list, so the loop stays valid even if closing a connection leads
    // to onDisconnected, which edits the map. Nothing is removed here; that bookkeeping belongs to
    // onDisconnected.
    for (int connection : m_userConnections.values(imId))
        m_peer->closeConnection(connection);
}

void ImServer::setAway(quint32 imId, bool away)
{
    if (away) {
        // Marked before the connections are dropped, so a client that reconnects at once already
        // meets the m_away test in login.
        m_away.insert(imId);
        dropUser(imId);
    } else {
        m_away.remove(imId);
    }
}

void ImServer::announcePresence(const QList<quint32>& users, int status)
{
    for (quint32 user : users)
        pushPresence(user, status);
}

void ImServer::kickUser(quint32 imId, int reason)
{
    pb::IMKickUser kick;
    kick.set_userid(imId);
    kick.set_kickreason(static_cast<pb::KickReason>(reason));
    // The sockets are left open, but both maps forget them: later requests find user 0 and are
    // ignored. When such a connection ends, onDisconnected finds no user either and sends no
    // offline notice.
    for (int connection : m_userConnections.values(imId)) {
        m_peer->push(kLoginService, kKick, encoded(kick), 0, connection);
        m_connectionUser.remove(connection);
    }
    m_userConnections.remove(imId);
}

quint16 ImServer::port() const
{
    return m_peer->port();
}

quint64 ImServer::bytesIn() const
{
    return m_peer->bytesIn();
}

quint64 ImServer::bytesOut() const
{
    return m_peer->bytesOut();
}

int ImServer::storedMessageCount() const
{
    int n = 0;
    for (const auto& [key, c] : m_conversations)
        n += int(c.messages.size());
    return n;
}

void ImServer::on(quint16 service, quint16 command, void (ImServer::*handler)(const Packet&, quint32), bool needsLogin)
{
    m_known.insert({service, command});
    // The user is looked up for each request, not at registration, so a login or a kick takes
    // effect from the next packet. A missing entry reads as 0, which is why 0 cannot serve as an
    // IM id.
    m_peer->onRequest(service, command, [this, handler, needsLogin](velune::test::LoopbackImPeer&, const Packet& p) {
        const quint32 user = m_connectionUser.value(p.connection);
        if (needsLogin && user == 0) {
            Log::info(QStringLiteral("devserver im: %1/%2 before login on connection %3 ignored")
                          .arg(p.serviceId).arg(p.commandId).arg(p.connection));
            return;
        }
        (this->*handler)(p, user);
    });
}

void ImServer::reply(const Packet& request, quint16 service, quint16 command, const google::protobuf::Message& message)
{
    // Only these two reply commands are spoiled; login and the other replies still go out whole.
    if (m_garbledReplies && service == kMessageService && (command == kMsgAck || command == kExtend)) {
        m_peer->reply(request, service, command, QByteArray::fromHex("0880")); // a field cut off
        return;
    }
    m_peer->reply(request, service, command, encoded(message));
}

void ImServer::pushTo(quint32 user, quint16 service, quint16 command, const QByteArray& body, int exceptConnection)
{
    // A user can hold several connections and each gets the push, except the one excluded. With no
    // connection nothing is sent, and nothing is queued for later.
    for (int connection : m_userConnections.values(user))
        if (connection != exceptConnection)
            m_peer->push(service, command, body, 0, connection);
}

void ImServer::pushPresence(quint32 user, int status)
{
    pb::IMUserStatNotify notify;
    notify.mutable_userstat()->set_userid(user);
    notify.mutable_userstat()->set_status(static_cast<pb::OnlineStatus>(status));
    const auto body = encoded(notify);
    // The map has one entry per connection, so a user signed in twice is told twice, while the
    // user concerned is skipped on all of theirs.
    for (auto it = m_userConnections.cbegin(); it != m_userConnections.cend(); ++it)
        if (it.key() != user)
            m_peer->push(kBuddyService, kStatusPush, body, 0, it.value());
}

void ImServer::onDisconnected(int connection)
{
    // take() reads and removes in one step. The per-connection entries below go before the early
    // return, so they are also cleared for connections that never logged in or were kicked.
    const quint32 user = m_connectionUser.take(connection);
    m_connectionClientType.remove(connection);
    m_taken.removeIf([connection](const auto& it) { return it.key().first == connection; });
    if (user == 0)
        return;
    m_userConnections.remove(user, connection);
    // Offline means the last connection is gone: for a user on connections 3 and 5, losing 3
    // announces nothing and losing 5 does.
    if (!m_userConnections.contains(user)) {
        Log::info(QStringLiteral("devserver im: %1 went offline").arg(user));
        pushPresence(user, pb::OnlineStatus2);
    }
}

// ---- conversations ---------------------------------------------------------------------

ImServer::Key ImServer::conversationKey(int type, quint32 a, quint32 b)
{
    // Sets bit 63 above the group id, so group 5 becomes 2^63 + 5. One-to-one keys stay apart from
    // these as long as the lower user id is below 2^31. The b argument is ignored for groups.
    if (type == 2)
        return (Key(2) << 62) | a;
    // Sorting makes both directions share a key: 7 writing to 3 and 3 writing to 7 both give (3 <<
    // 32) | 7.
    const auto lo = std::min(a, b), hi = std::max(a, b);
    return (Key(lo) << 32) | hi;
}

ImServer::Conversation* ImServer::conversation(int type, quint32 user, quint32 sessionId, bool create)
{
    // For a group the session id is the group id; for a one-to-one chat it is the other user's id.
    const auto key = conversationKey(type, type == 2 ? sessionId : user, sessionId);
    auto it = m_conversations.find(key);
    if (it != m_conversations.end())
        return &it->second;
    if (!create)
        return nullptr;
    Conversation c;
    c.type = type;
    // a and b are stored in the order the key uses, because store() and seedHistory() rebuild the
    // key from them.
    c.a = type == 2 ? sessionId : std::min(user, sessionId);
    c.b = type == 2 ? 0 : std::max(user, sessionId);
    return &m_conversations.emplace(key, std::move(c)).first->second;
}

void ImServer::pushToParticipants(const Conversation& c, quint16 command, const QByteArray& body, int exceptConnection)
{
    // Includes the sender's own other connections, which is how a second client of the same user
    // stays in step.
    for (auto member : participants(c))
        pushTo(member, kMessageService, command, body, exceptConnection);
}

QList<quint32> ImServer::participants(const Conversation& c) const
{
    if (c.type == 2) {
        const auto it = m_groups.find(c.a);
        // An unknown or dismissed group has no participants, so pushes and mark updates for it
        // reach nobody.
        return it == m_groups.end() || it->second.dismissed ? QList<quint32>{} : it->second.members;
    }
    // A chat with oneself lists the user once, otherwise every push would be doubled.
    return c.a == c.b ? QList<quint32>{c.a} : QList<quint32>{c.a, c.b};
}

quint32 ImServer::peerOf(const Conversation& c, quint32 user) const
{
    if (c.type == 2)
        return c.a;
    // Expects user to be one of the two sides; anyone else would get a.
    return c.a == user ? c.b : c.a;
}

bool ImServer::mayUse(quint32 user, int type, quint32 sessionId) const
{
    if (type == 2) {
        const auto it = m_groups.find(sessionId);
        return it != m_groups.end() && !it->second.dismissed && it->second.members.contains(user);
    }
    // A one-to-one session only needs an existing target account; types other than 1 and 2 are
    // refused.
    return type == 1 && m_accounts.company().userByImId(sessionId) != nullptr;
}

quint32 ImServer::store(Conversation& c, quint32 from, int msgType, const QByteArray& msgData, quint32 createTime)
{
    StoredMessage m;
    // Ids count from 1 within each conversation, so the third message gets 3. This relies on
    // messages never being taken out of the list, or an id would be given twice.
    m.msgId = quint32(c.messages.size()) + 1;
    m.from = from;
    m.createTime = createTime;
    m.msgType = msgType;
    m.msgData = msgData;
    c.messages.append(m);
    c.updated = std::max(c.updated, createTime);
    const auto key = conversationKey(c.type, c.a, c.b);
    // A new message clears an earlier removal of the session for every participant.
    for (auto member : participants(c))
        m_marks[{member, key}].removedAt = 0;
    // Senders count as having read their own message; the maximum keeps lastRead from moving back.
    auto& own = m_marks[{from, key}];
    own.lastRead = std::max(own.lastRead, m.msgId);
    return m.msgId;
}

void ImServer::seedHistory()
{
    // A copy, so sorting leaves the company data in its own order.
    auto messages = m_accounts.company().messages;
    // Oldest first, because store() numbers messages as they arrive. Ages of 30, 5 and 30 minutes
    // in one conversation become 30, 30, 5 with ids 1, 2, 3, and the stable sort keeps the two
    // equal ones in their given order.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const DemoMessage& x, const DemoMessage& y) { return x.minutesAgo > y.minutesAgo; });
    for (const auto& m : messages) {
        const int type = m.toGroup ? 2 : 1;
        auto* c = conversation(type, m.from, m.toGroup ? m.toGroup : m.toUser, true);
        const auto* sender = m_accounts.company().userByImId(m.from);
        const QJsonObject content{{QStringLiteral("content"), m.text},
                                  {QStringLiteral("name"), sender ? sender->realName : QString()}};
        const auto body = UtilTools::getEncryptMsg(QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)));
        // Clamped at zero before the cast, since a negative time would wrap to a huge unsigned
        // one. An age of 90 minutes gives now minus 5400 seconds.
        const auto time = quint32(std::max<qint64>(0, Clock::instance().nowMs() / 1000 - m.minutesAgo * 60));
        const auto id = store(*c, m.from, messageTypeFor(type, 1), body.toUtf8(), time);
        // Marks the conversation read up to this message for all participants; otherwise only the
        // sender's mark moves, in store().
        if (m.read) {
            const auto key = conversationKey(c->type, c->a, c->b);
            for (auto member : participants(*c))
                m_marks[{member, key}].lastRead = id;
        }
    }
}

// ---- login and time ---------------------------------------------------------------------

void ImServer::login(const Packet& p, quint32)
{
    const auto req = pb::parse<pb::IMLoginReq>(p.body);
    if (!req) {
        Log::info(QStringLiteral("devserver im: login that does not parse"));
        return;
    }
    pb::IMLoginRes res;
    res.set_servertime(nowSeconds());
    // Answers with the code and text and counts the refusal under the name as sent, even if no
    // such account exists. The connection stays open for another try.
    const auto refuse = [&](int code, const QString& text) {
        res.set_resultcode(static_cast<pb::ResultCode>(code));
        res.set_resultstring(text.toStdString());
        ++m_refusedLogins[QString::fromStdString(req->username())];
        Log::info(QStringLiteral("devserver im: login of %1 refused: %2")
                      .arg(QString::fromStdString(req->username()), text));
        reply(p, kLoginService, kLoginReply, res);
    };
    // The account is the user-centre id; the password field is the digest of the IM
    // password, the bytes 00 01 02, then the login token.
    const auto* user = m_accounts.company().userByUserId(QString::fromStdString(req->username()));
    if (!user)
        return refuse(kUnknownAccount, QStringLiteral("用户不存在"));
    // An away user gets a closed connection instead of a reply, before any password check, and
    // this is not counted as a refused login.
    if (m_away.contains(user->imId)) {
        m_peer->closeConnection(p.connection);
        return;
    }
    const QByteArray password = QByteArray::fromStdString(req->password());
    // The length is given because the first byte is zero; read as a C string the separator would
    // be empty.
    const QByteArray separator("\x00\x01\x02", 3);
    const auto cut = password.indexOf(separator);
    const auto digest = md5Hex(m_accounts.imKey(user->userId).toUtf8()).toLatin1();
    if (cut < 0 || password.left(cut) != digest)
        return refuse(kBadPassword, QStringLiteral("密码错误"));
    // The token starts right after the three separator bytes: a cut at 32 puts it at 35.
    if (!m_accounts.tokenMatches(user->userId, QString::fromUtf8(password.mid(cut + 3))))
        return refuse(kStaleToken, QStringLiteral("登录信息已失效，请重新登录"));

    const quint32 imId = user->imId;
    // The same account signed in again on the same kind of client: the older one is pushed out.
    const bool wasOnline = m_userConnections.contains(imId);
    // Runs over a separate list since entries are removed inside. Other kinds of client stay
    // signed in. wasOnline was read before this loop, so replacing the only client does not
    // announce the user as online again.
    for (int old : m_userConnections.values(imId)) {
        if (old == p.connection || m_connectionClientType.value(old) != req->clienttype())
            continue;
        pb::IMKickUser kick;
        kick.set_userid(imId);
        kick.set_kickreason(pb::KickReason1);
        m_peer->push(kLoginService, kKick, encoded(kick), 0, old);
        m_userConnections.remove(imId, old);
        m_connectionUser.remove(old);
        Log::info(QStringLiteral("devserver im: %1 kicked from connection %2").arg(imId).arg(old));
    }
    // A connection that signs in as another account is detached from the previous one, or it would
    // keep receiving that user's pushes.
    if (const quint32 previous = m_connectionUser.value(p.connection); previous != 0 && previous != imId)
        m_userConnections.remove(previous, p.connection);
    m_connectionUser.insert(p.connection, imId);
    m_connectionClientType.insert(p.connection, req->clienttype());
    // The map accepts equal pairs, so without this test a repeated login on one connection would
    // double every push to it.
    if (!m_userConnections.contains(imId, p.connection))
        m_userConnections.insert(imId, p.connection);

    ++m_acceptedLogins[imId];
    res.set_resultcode(pb::ResultCodeSuccess);
    res.set_onlinestatus(pb::OnlineStatus1);
    auto* info = res.mutable_userinfo();
    info->set_userid(imId);
    info->set_usergender(user->sex == u"M" ? 0 : 1);
    info->set_usernickname(user->realName.toStdString());
    info->set_avatarurl(m_accounts.avatar(imId).toStdString());
    info->set_departmentid(user->departments.isEmpty() ? 0 : user->departments.first().toUInt());
    info->set_email(user->email.toStdString());
    info->set_userrealname(user->realName.toStdString());
    info->set_usertel(user->mobile.toStdString());
    info->set_userdomain("");
    info->set_status(1);
    reply(p, kLoginService, kLoginReply, res);
    Log::info(QStringLiteral("devserver im: %1 (%2) logged in on connection %3").arg(user->account).arg(imId).arg(p.connection));
    if (!wasOnline)
        pushPresence(imId, pb::OnlineStatus1);
}

void ImServer::serverTime(const Packet& p, quint32)
{
    pb::IMClientTimeRsp res;
    res.set_servertime(nowSeconds());
    reply(p, kMessageService, kTimeReply, res);
}

void ImServer::peerCommand(const Packet& p, quint32 user)
{
    const auto cmd = pb::parse<pb::IMP2PCmdMsg>(p.body);
    // The sender named in the body must be the logged-in user, so nobody can send a command in
    // another's name.
    if (!cmd || cmd->fromuserid() != user || !m_accounts.company().userByImId(cmd->touserid())) {
        Log::info(QStringLiteral("devserver im: peer command from %1 refused").arg(user));
        return;
    }
    // The body is forwarded unchanged and the sender gets no reply, whether or not the target is
    // online.
    pushTo(cmd->touserid(), kSwitchService, kP2p, p.body);
}

} // namespace velune::devserver
