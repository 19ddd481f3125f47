#include "devserver/ImServer.h"

#include "core/Clock.h"
#include "core/Logging.h"
#include "core/crypto/CryptoTools.h"
#include "core/crypto/Digest.h"
#include "im/DataInputStream.h"
#include "proto/PbMessage.h"
#include "proto/base_define.pb.h"
#include "proto/buddy.pb.h"
#include "proto/group.pb.h"
#include "proto/login.pb.h"
#include "proto/message.pb.h"
#include "proto/switch_service.pb.h"
#include "support/LoopbackImPeer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <algorithm>

namespace velune::devserver {

namespace {

// Service and command ids of the protocol.
enum : quint16 {
    kLoginService = 1, kLogin = 259, kLoginReply = 260, kKick = 263,
    kBuddyService = 2, kAvatar = 20, kAvatarReply = 21, kRecent = 513, kRecentReply = 514, kStatusPush = 515,
    kRemoveSession = 518, kRemoveSessionReply = 519, kUsersStat = 522, kUsersStatReply = 523,
    kDepartments = 528, kDepartmentsReply = 529,
    kMessageService = 3, kMsgData = 769, kMsgAck = 770, kReadAck = 771, kReadNotify = 772, kTime = 773,
    kTimeReply = 774, kUnread = 775, kUnreadReply = 776, kHistory = 777, kHistoryReply = 778, kLatest = 779,
    kLatestReply = 780, kById = 781, kByIdReply = 782, kRecall = 783, kExtend = 784, kBundle = 785,
    kBundleReply = 786,
    kGroupService = 4, kGroupList = 1025, kGroupListReply = 1026, kGroupInfo = 1027, kGroupInfoReply = 1028,
    kGroupCreate = 1029, kGroupCreateReply = 1030, kGroupChange = 1031, kGroupChangeReply = 1032,
    kGroupShield = 1033, kGroupShieldReply = 1034, kGroupChangePush = 1035,
    kSwitchService = 6, kP2p = 1537,
    kHeartbeatService = 7, kHeartbeat = 1793,
};

// Login refusals: result codes and texts the client shows.
constexpr int kUnknownAccount = 1;
constexpr int kBadPassword = 2;
constexpr int kStaleToken = 3;

constexpr quint32 kHistoryPageCap = 100;
constexpr int kRecallCommand = 1;
constexpr int kMissedRecallsCommand = 3;
constexpr int kRecallListCommand = 4;
constexpr int kPinCommand = 18;
constexpr int kPinChangedCommand = 19;

quint32 nowSeconds()
{
    return quint32(Clock::instance().nowMs() / 1000);
}

QByteArray encoded(const google::protobuf::Message& message)
{
    return pb::encode(message).value_or(QByteArray());
}

int messageTypeFor(int sessionType, int msgType)
{
    const bool audio = msgType == pb::MsgTypeSingleAudio || msgType == pb::MsgTypeGroupAudio;
    if (sessionType == 2)
        return audio ? pb::MsgTypeGroupAudio : pb::MsgTypeGroupText;
    return audio ? pb::MsgTypeSingleAudio : pb::MsgTypeSingleText;
}

} // namespace

ImServer::ImServer(AccountBook& accounts, QObject* parent)
    : QObject(parent)
    , m_accounts(accounts)
    , m_peer(std::make_unique<velune::test::LoopbackImPeer>())
{
    for (const auto& g : m_accounts.company().groups)
        m_groups[g.groupId] = Group{g.groupId, g.name, g.type, g.creator, g.members, g.version, false};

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
    m_known.insert({kHeartbeatService, kHeartbeat}); // answered by the peer itself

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

ImServer::~ImServer() = default;

bool ImServer::listen(quint16 port, QString* error)
{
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
    for (int connection : m_userConnections.values(imId))
        m_peer->closeConnection(connection);
}

void ImServer::setAway(quint32 imId, bool away)
{
    if (away) {
        m_away.insert(imId);
        dropUser(imId);
    } else {
        m_away.remove(imId);
    }
}

void ImServer::kickUser(quint32 imId, int reason)
{
    pb::IMKickUser kick;
    kick.set_userid(imId);
    kick.set_kickreason(static_cast<pb::KickReason>(reason));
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
    if (m_garbledReplies && service == kMessageService && (command == kMsgAck || command == kExtend)) {
        m_peer->reply(request, service, command, QByteArray::fromHex("0880")); // a field cut off
        return;
    }
    m_peer->reply(request, service, command, encoded(message));
}

void ImServer::pushTo(quint32 user, quint16 service, quint16 command, const QByteArray& body, int exceptConnection)
{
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
    for (auto it = m_userConnections.cbegin(); it != m_userConnections.cend(); ++it)
        if (it.key() != user)
            m_peer->push(kBuddyService, kStatusPush, body, 0, it.value());
}

void ImServer::onDisconnected(int connection)
{
    const quint32 user = m_connectionUser.take(connection);
    m_connectionClientType.remove(connection);
    m_taken.removeIf([connection](const auto& it) { return it.key().first == connection; });
    if (user == 0)
        return;
    m_userConnections.remove(user, connection);
    if (!m_userConnections.contains(user)) {
        Log::info(QStringLiteral("devserver im: %1 went offline").arg(user));
        pushPresence(user, pb::OnlineStatus2);
    }
}

// ---- conversations ---------------------------------------------------------------------

ImServer::Key ImServer::conversationKey(int type, quint32 a, quint32 b)
{
    if (type == 2)
        return (Key(2) << 62) | a;
    const auto lo = std::min(a, b), hi = std::max(a, b);
    return (Key(lo) << 32) | hi;
}

ImServer::Conversation* ImServer::conversation(int type, quint32 user, quint32 sessionId, bool create)
{
    const auto key = conversationKey(type, type == 2 ? sessionId : user, sessionId);
    auto it = m_conversations.find(key);
    if (it != m_conversations.end())
        return &it->second;
    if (!create)
        return nullptr;
    Conversation c;
    c.type = type;
    c.a = type == 2 ? sessionId : std::min(user, sessionId);
    c.b = type == 2 ? 0 : std::max(user, sessionId);
    return &m_conversations.emplace(key, std::move(c)).first->second;
}

void ImServer::pushToParticipants(const Conversation& c, quint16 command, const QByteArray& body, int exceptConnection)
{
    for (auto member : participants(c))
        pushTo(member, kMessageService, command, body, exceptConnection);
}

QList<quint32> ImServer::participants(const Conversation& c) const
{
    if (c.type == 2) {
        const auto it = m_groups.find(c.a);
        return it == m_groups.end() || it->second.dismissed ? QList<quint32>{} : it->second.members;
    }
    return c.a == c.b ? QList<quint32>{c.a} : QList<quint32>{c.a, c.b};
}

quint32 ImServer::peerOf(const Conversation& c, quint32 user) const
{
    if (c.type == 2)
        return c.a;
    return c.a == user ? c.b : c.a;
}

bool ImServer::mayUse(quint32 user, int type, quint32 sessionId) const
{
    if (type == 2) {
        const auto it = m_groups.find(sessionId);
        return it != m_groups.end() && !it->second.dismissed && it->second.members.contains(user);
    }
    return type == 1 && m_accounts.company().userByImId(sessionId) != nullptr;
}

quint32 ImServer::store(Conversation& c, quint32 from, int msgType, const QByteArray& msgData, quint32 createTime)
{
    StoredMessage m;
    m.msgId = quint32(c.messages.size()) + 1;
    m.from = from;
    m.createTime = createTime;
    m.msgType = msgType;
    m.msgData = msgData;
    c.messages.append(m);
    c.updated = std::max(c.updated, createTime);
    const auto key = conversationKey(c.type, c.a, c.b);
    for (auto member : participants(c))
        m_marks[{member, key}].removedAt = 0;
    auto& own = m_marks[{from, key}];
    own.lastRead = std::max(own.lastRead, m.msgId);
    return m.msgId;
}

void ImServer::seedHistory()
{
    auto messages = m_accounts.company().messages;
    std::stable_sort(messages.begin(), messages.end(),
                     [](const DemoMessage& x, const DemoMessage& y) { return x.minutesAgo > y.minutesAgo; });
    for (const auto& m : messages) {
        const int type = m.toGroup ? 2 : 1;
        auto* c = conversation(type, m.from, m.toGroup ? m.toGroup : m.toUser, true);
        const auto* sender = m_accounts.company().userByImId(m.from);
        const QJsonObject content{{QStringLiteral("content"), m.text},
                                  {QStringLiteral("name"), sender ? sender->realName : QString()}};
        const auto body = UtilTools::getEncryptMsg(QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)));
        const auto time = quint32(std::max<qint64>(0, Clock::instance().nowMs() / 1000 - m.minutesAgo * 60));
        const auto id = store(*c, m.from, messageTypeFor(type, 1), body.toUtf8(), time);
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
    if (m_away.contains(user->imId)) {
        m_peer->closeConnection(p.connection);
        return;
    }
    const QByteArray password = QByteArray::fromStdString(req->password());
    const QByteArray separator("\x00\x01\x02", 3);
    const auto cut = password.indexOf(separator);
    const auto digest = md5Hex(m_accounts.imKey(user->userId).toUtf8()).toLatin1();
    if (cut < 0 || password.left(cut) != digest)
        return refuse(kBadPassword, QStringLiteral("密码错误"));
    if (!m_accounts.tokenMatches(user->userId, QString::fromUtf8(password.mid(cut + 3))))
        return refuse(kStaleToken, QStringLiteral("登录信息已失效，请重新登录"));

    const quint32 imId = user->imId;
    // The same account signed in again on the same kind of client: the older one is pushed out.
    const bool wasOnline = m_userConnections.contains(imId);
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
    if (const quint32 previous = m_connectionUser.value(p.connection); previous != 0 && previous != imId)
        m_userConnections.remove(previous, p.connection);
    m_connectionUser.insert(p.connection, imId);
    m_connectionClientType.insert(p.connection, req->clienttype());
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

// ---- messages ---------------------------------------------------------------------------

void ImServer::sendMessage(const Packet& p, quint32 user)
{
    auto msg = pb::parse<pb::IMMsgData>(p.body);
    if (!msg)
        return;
    const int type = (msg->msgtype() == pb::MsgTypeGroupText || msg->msgtype() == pb::MsgTypeGroupAudio) ? 2 : 1;
    // Nobody speaks for somebody else, nor into a group they are not in.
    if (msg->fromuserid() != user || !mayUse(user, type, msg->tosessionid())) {
        Log::info(QStringLiteral("devserver im: message from %1 as %2 to %3 refused")
                      .arg(user).arg(msg->fromuserid()).arg(msg->tosessionid()));
        return;
    }
    pb::IMMsgDataAck ack;
    ack.set_userid(user);
    ack.set_sessionid(msg->tosessionid());
    ack.set_sessiontype(static_cast<pb::SessionType>(type));
    const auto taken = m_taken.constFind({p.connection, p.seqNo});
    if (taken != m_taken.cend() && taken->type == type && taken->sessionId == msg->tosessionid()) {
        ack.set_msgid(taken->msgId);
        reply(p, kMessageService, kMsgAck, ack);
        return;
    }
    auto* c = conversation(type, user, msg->tosessionid(), true);
    const auto now = nowSeconds();
    if (const auto keyed = registerBundle(*msg, user))
        msg->set_msgdata(keyed->toStdString());
    const auto id = store(*c, user, msg->msgtype(), QByteArray::fromStdString(msg->msgdata()), now);
    m_taken.insert({p.connection, p.seqNo}, Taken{type, msg->tosessionid(), id});

    ack.set_msgid(id);
    reply(p, kMessageService, kMsgAck, ack);

    msg->set_msgid(id);
    msg->set_createtime(now);
    const auto body = encoded(*msg);
    pushToParticipants(*c, kMsgData, body, p.connection);
}

QByteArray ImServer::storeServerText(int type, quint32 from, quint32 to, const QJsonObject& content, quint32* id)
{
    auto* c = conversation(type, from, to, true);
    const auto now = nowSeconds();
    const auto body = UtilTools::getEncryptMsg(QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)));
    *id = store(*c, from, messageTypeFor(type, 1), body.toUtf8(), now);
    pb::IMMsgData msg;
    msg.set_fromuserid(from);
    msg.set_tosessionid(to);
    msg.set_msgid(*id);
    msg.set_createtime(now);
    msg.set_msgtype(static_cast<pb::MsgType>(messageTypeFor(type, 1)));
    msg.set_msgdata(body.toStdString());
    return encoded(msg);
}

quint32 ImServer::sendServiceMessage(quint32 serviceId, quint32 to, const QJsonObject& content)
{
    const bool fileHelper = serviceId == kFileHelper || serviceId == kOtherFileHelper;
    if (serviceId == 0 || (serviceId > 999 && !fileHelper) || !m_accounts.company().userByImId(to))
        return 0;
    quint32 id = 0;
    const QByteArray body = storeServerText(1, serviceId, to, content, &id);
    pushTo(to, kMessageService, kMsgData, body);
    return id;
}

quint32 ImServer::sendGroupMessage(quint32 groupId, quint32 from, const QJsonObject& content)
{
    if (!mayUse(from, 2, groupId))
        return 0;
    quint32 id = 0;
    const QByteArray body = storeServerText(2, from, groupId, content, &id);
    pushToParticipants(*conversation(2, from, groupId, false), kMsgData, body);
    return id;
}

quint32 ImServer::sendUserMessages(quint32 from, quint32 to, const QList<QJsonObject>& contents)
{
    const auto& company = m_accounts.company();
    if (from == to || !company.userByImId(from) || !company.userByImId(to))
        return 0;
    quint32 id = 0;
    for (const auto& content : contents)
        pushTo(to, kMessageService, kMsgData, storeServerText(1, from, to, content, &id));
    return id;
}

void ImServer::holdOutput()
{
    m_peer->holdOutput();
}

void ImServer::releaseOutput()
{
    m_peer->releaseOutput();
}

void ImServer::readAck(const Packet& p, quint32 user)
{
    const auto ack = pb::parse<pb::IMMsgDataReadAck>(p.body);
    if (!ack)
        return;
    auto* c = conversation(ack->sessiontype(), user, ack->sessionid(), false);
    if (!c)
        return;
    auto& mark = m_marks[{user, conversationKey(c->type, c->a, c->b)}];
    mark.lastRead = std::max(mark.lastRead, std::min(ack->msgid(), quint32(c->messages.size())));

    pb::IMMsgDataReadNotify notify;
    notify.set_userid(user);
    notify.set_sessionid(ack->sessionid());
    notify.set_msgid(ack->msgid());
    notify.set_sessiontype(ack->sessiontype());
    pushTo(user, kMessageService, kReadNotify, encoded(notify), p.connection);
}

quint32 ImServer::unreadCount(quint32 user, int sessionType, quint32 sessionId) const
{
    const Key key = sessionType == 2 ? conversationKey(2, sessionId, 0) : conversationKey(1, user, sessionId);
    const auto found = m_conversations.find(key);
    if (found == m_conversations.end())
        return 0;
    const auto lastRead = m_marks.value({user, key}).lastRead;
    quint32 unread = 0;
    for (const auto& m : found->second.messages)
        if (m.msgId > lastRead && m.from != user)
            ++unread;
    return unread;
}

void ImServer::unreadCounts(const Packet& p, quint32 user)
{
    pb::IMUnreadMsgCntRsp res;
    res.set_userid(user);
    quint32 total = 0;
    for (const auto& [key, c] : m_conversations) {
        if (c.messages.isEmpty() || !participants(c).contains(user))
            continue;
        const auto lastRead = m_marks.value({user, key}).lastRead;
        quint32 unread = 0;
        for (const auto& m : c.messages)
            if (m.msgId > lastRead && m.from != user)
                ++unread;
        if (unread == 0)
            continue;
        const auto& latest = c.messages.last();
        auto* info = res.add_unreadinfolist();
        info->set_sessionid(peerOf(c, user));
        info->set_sessiontype(static_cast<pb::SessionType>(c.type));
        info->set_unreadcnt(unread);
        info->set_latestmsgid(latest.msgId);
        info->set_latestmsgdata(latest.msgData.toStdString());
        info->set_latestmsgtype(static_cast<pb::MsgType>(latest.msgType));
        info->set_latestmsgfromuserid(latest.from);
        total += unread;
    }
    res.set_totalcnt(total);
    reply(p, kMessageService, kUnreadReply, res);
}

namespace {

void fillInfo(pb::MsgInfo* info, quint32 msgId, quint32 from, quint32 createTime, int msgType, const QByteArray& data)
{
    info->set_msgid(msgId);
    info->set_fromsessionid(from);
    info->set_createtime(createTime);
    info->set_msgtype(static_cast<pb::MsgType>(msgType));
    info->set_msgdata(data.toStdString());
}

} // namespace

void ImServer::history(const Packet& p, quint32 user)
{
    const auto req = pb::parse<pb::IMGetMsgListReq>(p.body);
    if (!req)
        return;
    pb::IMGetMsgListRsp res;
    res.set_userid(user);
    res.set_sessiontype(req->sessiontype());
    res.set_sessionid(req->sessionid());
    res.set_msgidbegin(req->msgidbegin());
    const auto* c = mayUse(user, req->sessiontype(), req->sessionid())
        ? conversation(req->sessiontype(), user, req->sessionid(), false) : nullptr;
    if (c) {
        // Newest first, from the given id back (0: from the newest).
        quint32 id = req->msgidbegin() == 0 ? quint32(c->messages.size())
                                            : std::min(req->msgidbegin(), quint32(c->messages.size()));
        for (quint32 n = 0; id > 0 && n < std::min(req->msgcnt(), kHistoryPageCap); --id, ++n) {
            const auto& m = c->messages[qsizetype(id - 1)];
            fillInfo(res.add_msglist(), m.msgId, m.from, m.createTime, m.msgType, m.msgData);
        }
    }
    reply(p, kMessageService, kHistoryReply, res);
}

void ImServer::latestMessageId(const Packet& p, quint32 user)
{
    const auto req = pb::parse<pb::IMGetLatestMsgIdReq>(p.body);
    if (!req)
        return;
    pb::IMGetLatestMsgIdRsp res;
    res.set_userid(user);
    res.set_sessiontype(req->sessiontype());
    res.set_sessionid(req->sessionid());
    const auto* c = mayUse(user, req->sessiontype(), req->sessionid())
        ? conversation(req->sessiontype(), user, req->sessionid(), false) : nullptr;
    res.set_latestmsgid(c ? quint32(c->messages.size()) : 0);
    reply(p, kMessageService, kLatestReply, res);
}

void ImServer::messagesById(const Packet& p, quint32 user)
{
    const auto req = pb::parse<pb::IMGetMsgByIdReq>(p.body);
    if (!req)
        return;
    pb::IMGetMsgByIdRsp res;
    res.set_userid(user);
    res.set_sessiontype(req->sessiontype());
    res.set_sessionid(req->sessionid());
    const auto* c = mayUse(user, req->sessiontype(), req->sessionid())
        ? conversation(req->sessiontype(), user, req->sessionid(), false) : nullptr;
    if (c)
        for (auto id : req->msgidlist())
            if (id >= 1 && id <= quint32(c->messages.size())) {
                const auto& m = c->messages[qsizetype(id - 1)];
                fillInfo(res.add_msglist(), m.msgId, m.from, m.createTime, m.msgType, m.msgData);
            }
    reply(p, kMessageService, kByIdReply, res);
}

std::optional<QByteArray> ImServer::registerBundle(const pb::IMMsgData& msg, quint32 user)
{
    const QJsonObject attach = QJsonDocument::fromJson(QByteArray::fromStdString(msg.attachdata())).object();
    const QJsonObject info = attach.value(u"boundle_info").toObject();
    if (info.isEmpty())
        return std::nullopt;
    const QByteArray data = QByteArray::fromStdString(msg.msgdata());
    bool enciphered = true;
    QJsonObject content = QJsonDocument::fromJson(UtilTools::getDecryptMsg(QString::fromUtf8(data)).toUtf8()).object();
    if (content.isEmpty()) {
        content = QJsonDocument::fromJson(data).object();
        enciphered = false;
    }
    if (content.value(u"exttyp").toVariant().toInt() != 21)
        return std::nullopt;
    QString key = content.value(u"boundle_key").toString();
    if (!key.isEmpty() && m_bundles.contains(key))
        return std::nullopt; // a forwarded record keeps its messages
    Bundle bundle;
    bundle.type = info.value(u"session_type").toVariant().toInt() == 2 ? 2 : 1;
    bundle.sessionId = info.value(u"session_id").toVariant().toUInt();
    bundle.creator = user;
    for (const QJsonValue& id : info.value(u"msg_id_list").toArray())
        bundle.ids << id.toVariant().toUInt();
    // Only messages the sender may read go into a record.
    if (!mayUse(user, bundle.type, bundle.sessionId))
        return std::nullopt;
    const bool minted = key.isEmpty();
    if (minted)
        key = QStringLiteral("bundle-%1-%2").arg(user).arg(++m_bundleCounter);
    m_bundles.insert(key, bundle);
    if (!minted)
        return std::nullopt;
    content.insert(QStringLiteral("boundle_key"), key);
    const QString json = QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
    return enciphered ? UtilTools::getEncryptMsg(json).toUtf8() : json.toUtf8();
}

void ImServer::bundleMessages(const Packet& p, quint32 user)
{
    const auto req = pb::parse<pb::IMGetMsgByBundelIdReq>(p.body);
    if (!req)
        return;
    const QString key = QString::fromStdString(req->boudlekey());
    pb::IMGetMsgByBundelIdRsp res;
    res.set_userid(user);
    res.set_boudlekey(req->boudlekey());
    const auto it = m_bundles.constFind(key);
    res.set_sessionid(it == m_bundles.cend() ? 0 : it->sessionId);
    res.set_sessiontype(static_cast<pb::SessionType>(it == m_bundles.cend() ? 1 : it->type));
    // Newest first, as history pages come; the client turns the list round.
    if (it != m_bundles.cend())
        if (const auto* c = conversation(it->type, it->creator, it->sessionId, false))
            for (auto id : QList<quint32>(it->ids.crbegin(), it->ids.crend()))
                if (id >= 1 && id <= quint32(c->messages.size())) {
                    const auto& m = c->messages[qsizetype(id - 1)];
                    fillInfo(res.add_msglist(), m.msgId, m.from, m.createTime, m.msgType, m.msgData);
                }
    reply(p, kMessageService, kBundleReply, res);
}

void ImServer::extendCommand(const Packet& p, quint32 user)
{
    auto cmd = pb::parse<pb::IMMsgExtendCommand>(p.body);
    if (!cmd || cmd->fromuserid() != user)
        return;
    if (cmd->cmdtype() == kPinCommand) {
        // Pins belong to the user: stored, answered, and told to the user's other clients.
        const auto body = QJsonDocument::fromJson(QByteArray::fromStdString(cmd->cmdbody())).object();
        const auto sid = body.value(u"sid").toVariant().toString();
        const auto time = body.value(u"top_time").toVariant().toLongLong();
        if (!sid.isEmpty()) {
            if (time == 0)
                m_pins[user].remove(sid);
            else
                m_pins[user].insert(sid, time);
        }
        reply(p, kMessageService, kExtend, *cmd);
        cmd->set_cmdtype(kPinChangedCommand);
        pushTo(user, kMessageService, kExtend, encoded(*cmd), p.connection);
        return;
    }
    const int type = cmd->sessiontype();
    if (!mayUse(user, type, cmd->tosessionid()))
        return;
    const auto* c = conversation(type, user, cmd->tosessionid(), true);
    const auto body = encoded(*cmd);
    pushToParticipants(*c, kExtend, body, p.connection);
}

void ImServer::recall(const Packet& p, quint32 user)
{
    auto cmd = pb::parse<pb::IMMsgExtendCommand>(p.body);
    if (!cmd || cmd->fromuserid() != user || !mayUse(user, cmd->sessiontype(), cmd->tosessionid()))
        return;
    auto* c = conversation(cmd->sessiontype(), user, cmd->tosessionid(), false);
    if (!c)
        return;
    const auto body = QJsonDocument::fromJson(QByteArray::fromStdString(cmd->cmdbody())).object();
    const auto id = quint32(body.value(u"msg_id").toVariant().toUInt());
    if (cmd->cmdtype() == kMissedRecallsCommand) {
        // The recalls of the session within the window, for a client that was away.
        m_lastMissedRecallWindow = body.value(u"time").toVariant().toLongLong();
        const auto since = qint64(nowSeconds()) - m_lastMissedRecallWindow;
        QJsonArray ids;
        for (const auto& m : c->messages)
            if (m.recalledAt != 0 && m.msgId <= id && qint64(m.recalledAt) >= since)
                ids.append(qint64(m.msgId));
        if (ids.isEmpty())
            return;
        cmd->set_cmdtype(kRecallListCommand);
        cmd->set_cmdbody(QJsonDocument(QJsonObject{{QStringLiteral("msg_list"), ids}}).toJson(QJsonDocument::Compact).toStdString());
        m_peer->push(kMessageService, kRecall, encoded(*cmd), 0, p.connection);
        return;
    }
    if (cmd->cmdtype() != kRecallCommand || id == 0 || id > quint32(c->messages.size()))
        return;
    auto& m = c->messages[qsizetype(id - 1)];
    // Senders recall their own messages; a group's owner and administrators anybody's.
    bool allowed = m.from == user;
    if (!allowed && c->type == 2) {
        const auto g = m_groups.find(c->a);
        allowed = (g != m_groups.end() && g->second.creator == user) || m_accounts.managers(c->a).contains(user);
    }
    if (!allowed) {
        Log::info(QStringLiteral("devserver im: %1 may not recall message %2").arg(user).arg(id));
        return;
    }
    m.msgData = body.value(u"replace_msg").toString().toUtf8();
    m.recalledAt = nowSeconds();
    const auto pushBody = encoded(*cmd);
    pushToParticipants(*c, kRecall, pushBody, p.connection);
    // The recalling connection learns the outcome of its own recall.
    pb::IMMsgExtendCommand outcome = *cmd;
    outcome.set_cmdbody(QJsonDocument(QJsonObject{{QStringLiteral("result"), 0},
                                                  {QStringLiteral("msg_id"), qint64(id)},
                                                  {QStringLiteral("replace_msg"), body.value(u"replace_msg")}})
                            .toJson(QJsonDocument::Compact)
                            .toStdString());
    m_peer->push(kMessageService, kRecall, encoded(outcome), 0, p.connection);
}

// ---- sessions, presence, departments ------------------------------------------------------

void ImServer::recentSessions(const Packet& p, quint32 user)
{
    const auto req = pb::parse<pb::IMRecentContactSessionReq>(p.body);
    if (!req)
        return;
    pb::IMRecentContactSessionRsp res;
    res.set_userid(user);
    for (const auto& [key, c] : m_conversations) {
        if (c.messages.isEmpty() || !participants(c).contains(user))
            continue;
        const auto mark = m_marks.value({user, key});
        const auto updated = std::max(c.updated, mark.removedAt);
        if (updated <= req->latestupdatetime())
            continue;
        const auto& latest = c.messages.last();
        auto* s = res.add_contactsessionlist();
        s->set_sessionid(peerOf(c, user));
        s->set_sessiontype(static_cast<pb::SessionType>(c.type));
        s->set_sessionstatus(mark.removedAt != 0 ? pb::SessionStatus1 : pb::SessionStatus0);
        s->set_updatedtime(updated);
        s->set_latestmsgid(latest.msgId);
        s->set_latestmsgdata(latest.msgData.toStdString());
        s->set_latestmsgtype(static_cast<pb::MsgType>(latest.msgType));
        s->set_latestmsgfromuserid(latest.from);
    }
    if (QByteArray::fromStdString(req->attachdata()).contains("with_top_session=1")) {
        QJsonArray pins;
        const auto userPins = m_pins.value(user);
        for (auto it = userPins.begin(); it != userPins.end(); ++it)
            pins.append(QJsonObject{{QStringLiteral("sid"), it.key()}, {QStringLiteral("top_time"), it.value()}});
        res.set_attachdata(QJsonDocument(pins).toJson(QJsonDocument::Compact).toStdString());
    }
    reply(p, kBuddyService, kRecentReply, res);
}

void ImServer::removeSession(const Packet& p, quint32 user)
{
    const auto req = pb::parse<pb::IMRemoveSessionReq>(p.body);
    if (!req)
        return;
    if (auto* c = conversation(req->sessiontype(), user, req->sessionid(), false))
        m_marks[{user, conversationKey(c->type, c->a, c->b)}].removedAt = std::max(nowSeconds(), c->updated + 1);
    pb::IMRemoveSessionRsp res;
    res.set_userid(user);
    res.set_resultcode(0);
    res.set_sessiontype(req->sessiontype());
    res.set_sessionid(req->sessionid());
    reply(p, kBuddyService, kRemoveSessionReply, res);
}

void ImServer::presence(const Packet& p, quint32 user)
{
    const auto req = pb::parse<pb::IMUsersStatReq>(p.body);
    if (!req)
        return;
    pb::IMUsersStatRsp res;
    res.set_userid(user);
    for (auto id : req->useridlist()) {
        auto* stat = res.add_userstatlist();
        stat->set_userid(id);
        stat->set_status(isOnline(id) ? pb::OnlineStatus1 : pb::OnlineStatus2);
    }
    reply(p, kBuddyService, kUsersStatReply, res);
}

void ImServer::departments(const Packet& p, quint32 user)
{
    pb::IMDepartmentRsp res;
    res.set_userid(user);
    res.set_latestupdatetime(nowSeconds());
    quint32 priority = 0;
    for (const auto& d : m_accounts.company().departments) {
        auto* info = res.add_deptlist();
        info->set_deptid(d.id.toUInt());
        info->set_priority(priority++);
        info->set_deptname(d.name.toStdString());
        info->set_parentdeptid(d.parentId.toUInt());
        info->set_deptstatus(pb::DeptStatus0);
    }
    reply(p, kBuddyService, kDepartmentsReply, res);
}

void ImServer::changeAvatar(const Packet& p, quint32 user)
{
    // A stream body: the user id text and the avatar URL, each with a 4-byte length.
    DataInputStream in(p.body);
    const auto userText = in.readUTF();
    const auto url = in.readUTF();
    qint32 result = 1;
    if (userText == QString::number(user) && !url.isEmpty()) {
        m_accounts.setAvatar(user, url);
        result = 0;
    }
    QByteArray body(4, '\0');
    qToBigEndian(result, body.data());
    m_peer->reply(p, kBuddyService, kAvatarReply, body);
}

// ---- groups -----------------------------------------------------------------------------

void ImServer::groupList(const Packet& p, quint32 user)
{
    pb::IMNormalGroupListRsp res;
    res.set_userid(user);
    for (const auto& [id, g] : m_groups) {
        if (g.dismissed || !g.members.contains(user))
            continue;
        auto* v = res.add_groupversionlist();
        v->set_groupid(id);
        v->set_version(g.version);
    }
    // The groups the user has shielded ride along as "shie".
    QJsonArray shielded;
    for (auto id : m_shielded.value(user))
        shielded.append(qint64(id));
    res.set_attachdata(QJsonDocument(QJsonObject{{QStringLiteral("shie"), shielded}}).toJson(QJsonDocument::Compact).toStdString());
    reply(p, kGroupService, kGroupListReply, res);
}

void ImServer::groupInfo(const Packet& p, quint32 user)
{
    const auto req = pb::parse<pb::IMGroupInfoListReq>(p.body);
    if (!req)
        return;
    pb::IMGroupInfoListRsp res;
    res.set_userid(user);
    for (const auto& asked : req->groupversionlist()) {
        const auto it = m_groups.find(asked.groupid());
        if (it == m_groups.end() || it->second.dismissed || !it->second.members.contains(user))
            continue;
        const auto& g = it->second;
        auto* info = res.add_groupinfolist();
        info->set_groupid(g.groupId);
        info->set_version(g.version);
        info->set_groupname(g.name.toStdString());
        // The web-managed kinds travel as ordinary groups whose avatar names their tax id.
        QJsonObject avatar = g.avatar;
        if (g.type >= 3 && g.type <= 5)
            avatar.insert(QStringLiteral("tax_gid"), QStringLiteral("%1_%2").arg(g.type).arg(g.groupId));
        info->set_groupavatar(avatar.isEmpty() ? std::string() : QJsonDocument(avatar).toJson(QJsonDocument::Compact).toStdString());
        info->set_groupcreatorid(g.creator);
        info->set_grouptype(g.type == 1 ? pb::GroupType1 : pb::GroupType2);
        info->set_shieldstatus(m_shielded.value(user).contains(g.groupId) ? 1 : 0);
        for (auto m : g.members)
            info->add_groupmemberlist(m);
    }
    reply(p, kGroupService, kGroupInfoReply, res);
}

void ImServer::createGroup(const Packet& p, quint32 user)
{
    const auto req = pb::parse<pb::IMGroupCreateReq>(p.body);
    if (!req)
        return;
    Group g;
    g.groupId = m_groups.empty() ? 30001 : m_groups.rbegin()->first + 1;
    g.name = QString::fromStdString(req->groupname());
    g.type = 2;
    g.creator = user;
    g.members.append(user);
    for (auto id : req->memberidlist())
        if (!g.members.contains(id) && m_accounts.company().userByImId(id))
            g.members.append(id);
    m_groups[g.groupId] = g;

    pb::IMGroupCreateRsp res;
    res.set_userid(user);
    res.set_resultcode(0);
    res.set_groupid(g.groupId);
    res.set_groupname(req->groupname());
    for (auto m : g.members)
        res.add_useridlist(m);
    reply(p, kGroupService, kGroupCreateReply, res);

    pb::IMGroupChangeMemberNotify notify;
    notify.set_userid(user);
    notify.set_changetype(pb::ChangeTypeAdd);
    notify.set_groupid(g.groupId);
    for (auto m : g.members) {
        notify.add_curuseridlist(m);
        notify.add_chguseridlist(m);
    }
    const auto body = encoded(notify);
    for (auto m : g.members)
        pushTo(m, kGroupService, kGroupChangePush, body, p.connection);
    Log::info(QStringLiteral("devserver im: %1 created group %2").arg(user).arg(g.groupId));
}

void ImServer::changeMembers(const Packet& p, quint32 user)
{
    const auto req = pb::parse<pb::IMGroupChangeMemberReq>(p.body);
    if (!req)
        return;
    pb::IMGroupChangeMemberRsp res;
    res.set_userid(user);
    res.set_changetype(req->changetype());
    res.set_groupid(req->groupid());
    const auto it = m_groups.find(req->groupid());
    if (it == m_groups.end() || it->second.dismissed || !it->second.members.contains(user)) {
        res.set_resultcode(1);
        reply(p, kGroupService, kGroupChangeReply, res);
        return;
    }
    auto& g = it->second;
    QList<quint32> asked(req->memberidlist().begin(), req->memberidlist().end());
    const auto edit = QJsonDocument::fromJson(QByteArray::fromStdString(req->attachdata())).object();
    const auto command = edit.value(u"command").toString();
    const bool isOwner = g.creator == user;
    QList<quint32> changed;
    QList<quint32> told = g.members; // who hears of the change: the members before it
    bool allowed = true;

    if (command == u"delete") {
        allowed = isOwner;
        if (allowed) {
            g.dismissed = true;
            changed = g.members;
        }
    } else if (command == u"modify") {
        if (edit.contains(u"ownerId")) {
            const auto owner = edit.value(u"ownerId").toVariant().toUInt();
            // The owner hands over; a member may only take over a group without a present owner.
            allowed = g.members.contains(owner) && (isOwner || (owner == user && !g.members.contains(g.creator)));
            if (allowed)
                g.creator = owner;
        }
        // The all-staff group carries the company's name; nobody renames it, nor to nothing.
        if (allowed && edit.contains(u"name")) {
            const QString name = edit.value(u"name").toString().trimmed();
            allowed = g.type != 1 && !name.isEmpty() && name.size() <= 15;
            if (allowed)
                g.name = name;
        }
    } else if (command == u"set_manager_invite" || command == u"change_internel_group") {
        // The group's switches belong to its managers.
        allowed = isOwner || m_accounts.managers(g.groupId).contains(user);
        if (allowed) {
            if (command == u"set_manager_invite")
                g.avatar.insert(QStringLiteral("ManagerInvite"), edit.value(u"ManagerInvite").toString() == u"1" ? QStringLiteral("1") : QStringLiteral("0"));
            else
                g.avatar.insert(QStringLiteral("InternelGroupId"), edit.value(u"InternelGroupId").toString());
            ++g.version;
        }
    } else if (!command.isEmpty()) {
        allowed = isOwner;
    } else if (req->changetype() == pb::ChangeTypeAdd) {
        // Where only managers invite, members add nobody.
        if (g.avatar.value(u"ManagerInvite").toString() == u"1" && !isOwner && !m_accounts.managers(g.groupId).contains(user))
            allowed = false;
        for (auto id : allowed ? asked : QList<quint32>{})
            if (!g.members.contains(id) && m_accounts.company().userByImId(id)) {
                g.members.append(id);
                changed.append(id);
            }
    } else {
        // Removing others is the owner's; anybody may leave.
        for (auto id : asked) {
            if (id != user && !isOwner) {
                allowed = false;
                break;
            }
        }
        if (allowed)
            for (auto id : asked)
                if (g.members.removeOne(id))
                    changed.append(id);
    }
    if (!allowed) {
        for (auto m : g.members)
            res.add_curuseridlist(m);
        res.set_resultcode(2);
        reply(p, kGroupService, kGroupChangeReply, res);
        return;
    }
    res.set_resultcode(0);
    for (auto m : g.dismissed ? QList<quint32>{} : g.members)
        res.add_curuseridlist(m);
    for (auto m : changed)
        res.add_chguseridlist(m);
    reply(p, kGroupService, kGroupChangeReply, res);
    announceGroupChange(g, user, told, changed, req->changetype() == pb::ChangeTypeAdd, p.connection);
}

void ImServer::announceGroupChange(Group& g, quint32 by, const QList<quint32>& before, const QList<quint32>& changed,
                                   bool add, int exceptConnection)
{
    ++g.version;
    for (auto id : changed)
        if (!g.members.contains(id))
            m_nicknames[g.groupId].remove(id);
    pb::IMGroupChangeMemberNotify notify;
    notify.set_userid(by);
    notify.set_changetype(add ? pb::ChangeTypeAdd : pb::ChangeTypeDelete);
    notify.set_groupid(g.groupId);
    for (auto m : g.dismissed ? QList<quint32>{} : g.members)
        notify.add_curuseridlist(m);
    for (auto m : changed)
        notify.add_chguseridlist(m);
    const auto body = encoded(notify);
    QList<quint32> told = before;
    for (auto m : g.members)
        if (!told.contains(m))
            told.append(m);
    for (auto m : told)
        pushTo(m, kGroupService, kGroupChangePush, body, exceptConnection);
}

std::optional<ImServer::GroupView> ImServer::group(quint32 groupId) const
{
    const auto it = m_groups.find(groupId);
    if (it == m_groups.end() || it->second.dismissed)
        return std::nullopt;
    const auto& g = it->second;
    return GroupView{g.groupId, g.name, g.type, g.creator, g.members, g.version};
}

quint32 ImServer::createGroup(const QString& name, quint32 creator, const QList<quint32>& members, bool notify, int type)
{
    Group g;
    g.groupId = m_groups.empty() ? 30001 : m_groups.rbegin()->first + 1;
    g.name = name;
    g.type = type;
    g.creator = creator;
    g.members.append(creator);
    for (auto id : members)
        if (!g.members.contains(id) && m_accounts.company().userByImId(id))
            g.members.append(id);
    auto& stored = m_groups[g.groupId] = g;
    if (notify)
        announceGroupChange(stored, creator, {}, stored.members, true, 0);
    Log::info(QStringLiteral("devserver im: group %1 \"%2\" made on the server").arg(g.groupId).arg(name));
    return g.groupId;
}

QList<ImServer::GroupView> ImServer::groupsOfKind(quint32 user, int type) const
{
    QList<GroupView> found;
    for (const auto& [id, g] : m_groups)
        if (!g.dismissed && g.type == type && g.members.contains(user))
            found.append(*group(id));
    return found;
}

bool ImServer::changeGroupMembers(quint32 groupId, quint32 by, const QList<quint32>& ids, bool add)
{
    const auto it = m_groups.find(groupId);
    if (it == m_groups.end() || it->second.dismissed)
        return false;
    auto& g = it->second;
    const QList<quint32> before = g.members;
    QList<quint32> changed;
    for (auto id : ids) {
        if (add && !g.members.contains(id) && m_accounts.company().userByImId(id)) {
            g.members.append(id);
            changed.append(id);
        } else if (!add && g.members.removeOne(id)) {
            changed.append(id);
        }
    }
    if (changed.isEmpty())
        return false;
    announceGroupChange(g, by, before, changed, add, 0);
    return true;
}

bool ImServer::renameGroup(quint32 groupId, quint32 by, const QString& name)
{
    const auto it = m_groups.find(groupId);
    if (it == m_groups.end() || it->second.dismissed || name.trimmed().isEmpty())
        return false;
    it->second.name = name.trimmed();
    announceGroupChange(it->second, by, it->second.members, {}, true, 0);
    return true;
}

bool ImServer::dismissGroup(quint32 groupId, quint32 by)
{
    const auto it = m_groups.find(groupId);
    if (it == m_groups.end() || it->second.dismissed || it->second.creator != by)
        return false;
    it->second.dismissed = true;
    announceGroupChange(it->second, by, it->second.members, it->second.members, false, 0);
    m_nicknames.remove(groupId);
    return true;
}

void ImServer::setNickname(quint32 groupId, quint32 user, const QString& nickname)
{
    if (nickname.isEmpty())
        m_nicknames[groupId].remove(user);
    else
        m_nicknames[groupId].insert(user, nickname);
    m_nicknameRevisions[groupId].insert(user, ++m_nicknameClock);
}

QHash<quint32, QString> ImServer::nicknamesSince(quint32 groupId, quint32 since, quint32* now) const
{
    QHash<quint32, QString> changed;
    const auto revisions = m_nicknameRevisions.value(groupId);
    for (auto it = revisions.begin(); it != revisions.end(); ++it)
        if (it.value() > since)
            changed.insert(it.key(), m_nicknames.value(groupId).value(it.key()));
    if (now)
        *now = m_nicknameClock;
    return changed;
}

QJsonObject ImServer::groupAvatar(quint32 groupId) const
{
    const auto it = m_groups.find(groupId);
    return it == m_groups.end() ? QJsonObject() : it->second.avatar;
}

void ImServer::shieldGroup(const Packet& p, quint32 user)
{
    const auto req = pb::parse<pb::IMGroupShieldReq>(p.body);
    if (!req)
        return;
    pb::IMGroupShieldRsp res;
    res.set_userid(user);
    res.set_groupid(req->groupid());
    if (!mayUse(user, 2, req->groupid())) {
        res.set_resultcode(1);
        reply(p, kGroupService, kGroupShieldReply, res);
        return;
    }
    if (req->shieldstatus() != 0)
        m_shielded[user].insert(req->groupid());
    else
        m_shielded[user].remove(req->groupid());
    res.set_resultcode(0);
    reply(p, kGroupService, kGroupShieldReply, res);
    pushTo(user, kGroupService, kGroupShieldReply, encoded(res), p.connection);
}

void ImServer::peerCommand(const Packet& p, quint32 user)
{
    const auto cmd = pb::parse<pb::IMP2PCmdMsg>(p.body);
    if (!cmd || cmd->fromuserid() != user || !m_accounts.company().userByImId(cmd->touserid())) {
        Log::info(QStringLiteral("devserver im: peer command from %1 refused").arg(user));
        return;
    }
    pushTo(cmd->touserid(), kSwitchService, kP2p, p.body);
}

} // namespace velune::devserver
