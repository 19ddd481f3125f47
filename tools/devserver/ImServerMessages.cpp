// The IM server's message service: sending, read marks, unread counts, history, bundles,
// extended commands and recalls.

#include "devserver/ImServer.h"
#include "devserver/ImServerWire.h"

#include "core/Clock.h"
#include "core/Logging.h"
#include "core/crypto/CryptoTools.h"
#include "im/DataInputStream.h"
#include "proto/PbMessage.h"
#include "proto/base_define.pb.h"
#include "proto/message.pb.h"
#include "support/LoopbackImPeer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace velune::devserver {

// A new message is stored, acknowledged and then pushed to the other connections, in that order. A
// message that is refused or does not parse gets no answer at all.
void ImServer::sendMessage(const Packet& p, quint32 user)
{
    auto msg = pb::parse<pb::IMMsgData>(p.body);
    if (!msg)
        return;
    // Only group text and group audio go to a group; every other message type is taken as
    // one-to-one.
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
    // The packet number alone does not make a resend: type and session must match too. The same
    // number used for another session is stored as a new message and takes over the entry.
    const auto taken = m_taken.constFind({p.connection, p.seqNo});
    if (taken != m_taken.cend() && taken->type == type && taken->sessionId == msg->tosessionid()) {
        ack.set_msgid(taken->msgId);
        reply(p, kMessageService, kMsgAck, ack);
        return;
    }
    // The first message between two users, or in a group, opens the conversation.
    auto* c = conversation(type, user, msg->tosessionid(), true);
    const auto now = nowSeconds();
    // This must come before store(), so that the stored text and the pushed text both carry a
    // newly made bundle key.
    if (const auto keyed = registerBundle(*msg, user))
        msg->set_msgdata(keyed->toStdString());
    const auto id = store(*c, user, msg->msgtype(), QByteArray::fromStdString(msg->msgdata()), now);
    m_taken.insert({p.connection, p.seqNo}, Taken{type, msg->tosessionid(), id});

    ack.set_msgid(id);
    reply(p, kMessageService, kMsgAck, ack);

    // The push carries the server's id and time, replacing whatever the client had filled in.
    msg->set_msgid(id);
    msg->set_createtime(now);
    const auto body = encoded(*msg);
    // The sender is a participant too, so the sender's other connections also receive the message;
    // only the sending one is left out.
    pushToParticipants(*c, kMsgData, body, p.connection);
}

// The enciphered text is made once and used for both the store and the push body, so history later
// returns exactly what was pushed. id is written without a null check and must point to a
// variable.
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
    // Ordinary service accounts end at 999: 999 may write, while 1000 is refused unless it is one
    // of the two file helpers. A refusal returns 0, which no stored message has as its id.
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
    // The lookup need not create anything, because storeServerText has just made sure that the
    // conversation exists.
    pushToParticipants(*conversation(2, from, groupId, false), kMsgData, body);
    return id;
}

// An empty list also returns 0, since nothing is stored. With four messages in the conversation,
// three contents get the ids 5, 6 and 7, and 7 is returned.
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
    // An acknowledgement for a conversation that does not exist is dropped rather than creating an
    // empty one.
    auto* c = conversation(ack->sessiontype(), user, ack->sessionid(), false);
    if (!c)
        return;
    auto& mark = m_marks[{user, conversationKey(c->type, c->a, c->b)}];
    // The mark never moves back and never passes the newest message, whose id equals the message
    // count. With 10 messages and a mark of 6, acknowledging 8 gives 8, acknowledging 4 leaves 6,
    // and acknowledging 25 gives 10.
    mark.lastRead = std::max(mark.lastRead, std::min(ack->msgid(), quint32(c->messages.size())));

    pb::IMMsgDataReadNotify notify;
    notify.set_userid(user);
    notify.set_sessionid(ack->sessionid());
    notify.set_msgid(ack->msgid());
    notify.set_sessiontype(ack->sessiontype());
    // Only the user's own other connections are told, so they can clear their unread counts; the
    // other side does not hear of it.
    pushTo(user, kMessageService, kReadNotify, encoded(notify), p.connection);
}

quint32 ImServer::unreadCount(quint32 user, int sessionType, quint32 sessionId) const
{
    // A group conversation is shared by its members, so its key holds just the group id; a
    // one-to-one key needs both user ids.
    const Key key = sessionType == 2 ? conversationKey(2, sessionId, 0) : conversationKey(1, user, sessionId);
    const auto found = m_conversations.find(key);
    if (found == m_conversations.end())
        return 0;
    const auto lastRead = m_marks.value({user, key}).lastRead;
    quint32 unread = 0;
    // The user's own messages never count. With messages 1 to 5, a mark of 2 and message 4 written
    // by the user, 3 and 5 remain, which makes 2. Without a mark, lastRead is 0 and everything
    // from others is unread.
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
        // Conversations can exist without messages, because extendCommand creates them on demand;
        // the test keeps last() below from being called on an empty list.
        if (c.messages.isEmpty() || !participants(c).contains(user))
            continue;
        const auto lastRead = m_marks.value({user, key}).lastRead;
        quint32 unread = 0;
        for (const auto& m : c.messages)
            if (m.msgId > lastRead && m.from != user)
                ++unread;
        // Sessions that are fully read are left out, so the client must take a missing session as
        // having nothing unread.
        if (unread == 0)
            continue;
        // The preview is the newest message of the session, even when the user wrote it and it is
        // not among those counted.
        const auto& latest = c.messages.last();
        auto* info = res.add_unreadinfolist();
        // The session is named as this user sees it: in a one-to-one conversation each side gets
        // the other's id.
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

// The fields are passed one by one because StoredMessage is private to ImServer and a free
// function cannot name it.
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
    // Without access, or without a conversation, the client still gets a reply, only with an empty
    // list, so its request does not stay open.
    const auto* c = mayUse(user, req->sessiontype(), req->sessionid())
        ? conversation(req->sessiontype(), user, req->sessionid(), false) : nullptr;
    if (c) {
        // Newest first, from the given id back (0: from the newest).
        quint32 id = req->msgidbegin() == 0 ? quint32(c->messages.size())
                                            : std::min(req->msgidbegin(), quint32(c->messages.size()));
        // The starting id is included. With 50 messages, a start of 0 and a count of 20, and a
        // page cap of at least that, ids 50 down to 31 are sent, and the next page starts at 30.
        // Testing id > 0 ends the loop after message 1, before the unsigned id could be used as an
        // index again.
        for (quint32 n = 0; id > 0 && n < std::min(req->msgcnt(), kHistoryPageCap); --id, ++n) {
            // Ids run from 1 without gaps, so message id sits at index id - 1. The other lookups
            // rely on this as well, so a message must never be taken out of the list or moved.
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
    // The message count doubles as the newest id. 0 stands alike for no access, no conversation
    // and no messages.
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
    // Ids outside the stored range are skipped without an error; the rest come back in the order
    // asked for, repeats included.
    if (c)
        for (auto id : req->msgidlist())
            if (id >= 1 && id <= quint32(c->messages.size())) {
                const auto& m = c->messages[qsizetype(id - 1)];
                fillInfo(res.add_msglist(), m.msgId, m.from, m.createTime, m.msgType, m.msgData);
            }
    reply(p, kMessageService, kByIdReply, res);
}

// A value is returned only when a key was made and the message data must be replaced. Without one
// the caller keeps the data as it is, though a record that brought its own new key has still been
// registered.
std::optional<QByteArray> ImServer::registerBundle(const pb::IMMsgData& msg, quint32 user)
{
    const QJsonObject attach = QJsonDocument::fromJson(QByteArray::fromStdString(msg.attachdata())).object();
    const QJsonObject info = attach.value(u"boundle_info").toObject();
    if (info.isEmpty())
        return std::nullopt;
    const QByteArray data = QByteArray::fromStdString(msg.msgdata());
    bool enciphered = true;
    // The data is first tried as enciphered and, if that yields no JSON object, read as plain
    // JSON. The flag remembers which it was, so that rewritten data goes back in the same form.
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
    // Every session type but 2 is taken as one-to-one.
    bundle.type = info.value(u"session_type").toVariant().toInt() == 2 ? 2 : 1;
    bundle.sessionId = info.value(u"session_id").toVariant().toUInt();
    bundle.creator = user;
    for (const QJsonValue& id : info.value(u"msg_id_list").toArray())
        bundle.ids << id.toVariant().toUInt();
    // Only messages the sender may read go into a record.
    if (!mayUse(user, bundle.type, bundle.sessionId))
        return std::nullopt;
    const bool minted = key.isEmpty();
    // The first key made, for user 12, is "bundle-12-1". The counter is shared by all users and
    // only goes up, so one user's keys never repeat while the server object lives.
    if (minted)
        key = QStringLiteral("bundle-%1-%2").arg(user).arg(++m_bundleCounter);
    m_bundles.insert(key, bundle);
    if (!minted)
        return std::nullopt;
    content.insert(QStringLiteral("boundle_key"), key);
    const QString json = QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
    return enciphered ? UtilTools::getEncryptMsg(json).toUtf8() : json.toUtf8();
}

// The conversation is looked up as the record's creator, not as the reader: in a one-to-one
// session the stored id is the creator's peer, and from another user's side it would lead to a
// different conversation.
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
    // An unknown key is answered with session 0, type 1 and no messages.
    res.set_sessionid(it == m_bundles.cend() ? 0 : it->sessionId);
    res.set_sessiontype(static_cast<pb::SessionType>(it == m_bundles.cend() ? 1 : it->type));
    // Newest first, as history pages come; the client turns the list round.
    if (it != m_bundles.cend())
        if (const auto* c = conversation(it->type, it->creator, it->sessionId, false))
            for (auto id : QList<quint32>(it->ids.crbegin(), it->ids.crend()))
                if (id >= 1 && id <= quint32(c->messages.size())) {
                    // The ids came from the client that made the record, so they are checked
                    // against the stored range first. A record of 3, 5 and 9 is answered as 9, 5,
                    // 3.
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
        // Going through QVariant gives a session id sent as a number and one sent as text the same
        // key, so a pin can be removed in either form.
        const auto sid = body.value(u"sid").toVariant().toString();
        const auto time = body.value(u"top_time").toVariant().toLongLong();
        if (!sid.isEmpty()) {
            // A "top_time" of 0 removes the pin, and so does a missing or unreadable one, which
            // also reads as 0.
            if (time == 0)
                m_pins[user].remove(sid);
            else
                m_pins[user].insert(sid, time);
        }
        // The reply must go out before the type is changed, because the same object is then reused
        // for the notice to the user's other connections.
        reply(p, kMessageService, kExtend, *cmd);
        cmd->set_cmdtype(kPinChangedCommand);
        pushTo(user, kMessageService, kExtend, encoded(*cmd), p.connection);
        return;
    }
    const int type = cmd->sessiontype();
    if (!mayUse(user, type, cmd->tosessionid()))
        return;
    // A command may come before the first message, so the conversation is created here to have its
    // participants at hand. The command itself is only relayed, not stored.
    const auto* c = conversation(type, user, cmd->tosessionid(), true);
    const auto body = encoded(*cmd);
    pushToParticipants(*c, kExtend, body, p.connection);
}

// The order of the branches matters: a query for missed recalls is answered first, even while
// recalls go unchecked, since it would otherwise be relayed to the whole conversation. Requests
// that fail a check get no answer.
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
        // The start is computed in signed 64 bits, so a window longer than the clock gives a
        // negative start that includes every recall. At 10000 with a window of 600, a recall made
        // at 9400 is still listed.
        const auto since = qint64(nowSeconds()) - m_lastMissedRecallWindow;
        QJsonArray ids;
        MissedRecallQuery query{id, {}};
        for (const auto& m : c->messages)
            if (m.recalledAt != 0 && m.msgId <= id && qint64(m.recalledAt) >= since) {
                ids.append(qint64(m.msgId));
                query.answered << qint64(m.msgId);
            }
        // The query is recorded before the empty check, so queries that the client gets no answer
        // to are kept as well.
        m_missedRecallQueries << query;
        if (ids.isEmpty())
            return;
        cmd->set_cmdtype(kRecallListCommand);
        cmd->set_cmdbody(QJsonDocument(QJsonObject{{QStringLiteral("msg_list"), ids}}).toJson(QJsonDocument::Compact).toStdString());
        m_peer->push(kMessageService, kRecall, encoded(*cmd), 0, p.connection);
        return;
    }
    if (m_recallsUnchecked) {
        pushToParticipants(*c, kRecall, encoded(*cmd), p.connection);
        return;
    }
    // Both bounds are needed before indexing: an id of 0, also the result of a missing "msg_id",
    // would give index -1.
    if (cmd->cmdtype() != kRecallCommand || id == 0 || id > quint32(c->messages.size()))
        return;
    auto& m = c->messages[qsizetype(id - 1)];
    // Senders recall their own messages; a group's owner and administrators anybody's.
    bool allowed = m.from == user;
    if (!allowed && c->type == 2) {
        // In a group conversation, a holds the group id.
        const auto g = m_groups.find(c->a);
        allowed = (g != m_groups.end() && g->second.creator == user) || m_accounts.managers(c->a).contains(user);
    }
    if (!allowed) {
        Log::info(QStringLiteral("devserver im: %1 may not recall message %2").arg(user).arg(id));
        return;
    }
    // The replacement overwrites the text in place. The message keeps its id and position, so
    // later ids stay valid and history returns the replacement. A non-zero recalledAt is what
    // makes it show up in queries for missed recalls.
    m.msgData = body.value(u"replace_msg").toString().toUtf8();
    m.recalledAt = nowSeconds();
    const auto pushBody = encoded(*cmd);
    // The others receive the command as the sender wrote it, while the recalling connection gets
    // the separate outcome below, with "result" 0.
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

} // namespace velune::devserver
