// The IM server's buddy service: recent sessions, removals, presence, departments and avatars.

#include "devserver/ImServer.h"
#include "devserver/ImServerWire.h"

#include "core/Logging.h"
#include "im/DataInputStream.h"
#include "proto/PbMessage.h"
#include "proto/base_define.pb.h"
#include "proto/buddy.pb.h"
#include "support/LoopbackImPeer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <algorithm>

namespace velune::devserver {

// Walks the conversations and lists each non-empty one the user takes part in that changed after
// the time the client sent. The reply goes out even when none qualifies; a body that does not
// parse gets no reply.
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
        // A removal counts as an update, so a client polling with its last known time still hears
        // of it. With c.updated 100 and removedAt 160 the session goes out to a client asking from
        // 100, but not to one asking from 160.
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
    // Pins travel as JSON in the attach data, and only on request; a user with none gets an empty
    // array.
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
    // One status per requested id, in the order asked, repeats included.
    for (auto id : req->useridlist()) {
        auto* stat = res.add_userstatlist();
        stat->set_userid(id);
        stat->set_status(isOnline(id) ? pb::OnlineStatus1 : pb::OnlineStatus2);
    }
    reply(p, kBuddyService, kUsersStatReply, res);
}

// Sends the whole list on each request without reading the body. Priorities are list positions
// from 0, and an id that is not a decimal number becomes 0.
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
    // Stays 1, the refusal, unless the text names this same user and the URL is not empty.
    qint32 result = 1;
    if (userText == QString::number(user) && !url.isEmpty()) {
        m_accounts.setAvatar(user, url);
        result = 0;
    }
    QByteArray body(4, '\0');
    // The result goes back as four raw big-endian bytes, not as a protobuf message: 1 is sent as
    // 00 00 00 01.
    qToBigEndian(result, body.data());
    m_peer->reply(p, kBuddyService, kAvatarReply, body);
}

} // namespace velune::devserver
