/*
 * Serves the business-host routes through which clients open, join, report on, leave and query
 * group meetings, with at most one room per group in m_rooms. A request finds its room by session
 * id or by meeting id. update.do creates the room or adds people to members, token.do adds the
 * caller to joined, and quit.do and rem.do take people out again. The room is erased when its
 * initiator ends it or when a quit leaves nobody joined. Group membership is asked of the IM
 * server, accounts and names of the account book, and changes are written into the group chat by
 * announce.
 */
#include "devserver/MeetingRooms.h"

#include "devserver/AccountBook.h"
#include "devserver/ImServer.h"
#include "devserver/WebBackend.h"

#include <QJsonArray>
#include <QRandomGenerator>

namespace velune::devserver {

namespace {

// "group_30001" gives 30001. A session id without the prefix gives 0, and so does a rest that is
// not a number, because toUInt yields 0 on failure.
quint32 groupOfSession(const QString& sessionId)
{
    return sessionId.startsWith(QLatin1String("group_")) ? sessionId.mid(6).toUInt() : 0;
}

// "20001-mac" → 20001.
quint32 imIdOf(const QString& uimid) { return uimid.section(u'-', 0, 0).toUInt(); }

} // namespace

// Both servers are held by reference and the route handlers capture this, so the IM server, the
// account book and this object must outlive the routes.
MeetingRooms::MeetingRooms(ImServer& im, AccountBook& accounts, quint32 sdkAppId)
    : m_im(im), m_accounts(accounts), m_sdkAppId(sdkAppId)
{
}

// The room is returned as a copy, so a caller may keep it while later requests change or erase the
// original. A group without a meeting gives nullopt.
std::optional<MeetingRooms::Room> MeetingRooms::room(quint32 groupId) const
{
    const auto it = m_rooms.constFind(groupId);
    if (it == m_rooms.constEnd())
        return std::nullopt;
    return *it;
}

// The meeting id is looked up in m_rooms, so the room must already be inserted and not yet erased
// when this runs; otherwise the message carries an empty id. The callers pass state 0 for an
// invitation, 1 for the end of the meeting and 3 for someone leaving or an invitation withdrawn.
void MeetingRooms::announce(quint32 groupId, quint32 from, int state, const QList<quint32>& members, const QString& content)
{
    // The ids are widened to qint64 because a JSON value takes signed integers; an id above
    // 2147483647 stays positive this way.
    QJsonArray ids;
    for (quint32 id : members)
        ids.append(qint64(id));
    const auto* user = m_accounts.company().userByImId(from);
    m_im.sendGroupMessage(groupId, from,
                          {{QStringLiteral("exttyp"), QStringLiteral("22")},
                           {QStringLiteral("meetingState"), QString::number(state)},
                           {QStringLiteral("meetingId"), m_rooms.value(groupId).meetingId},
                           {QStringLiteral("members"), ids},
                           {QStringLiteral("name"), user ? user->realName : QString()},
                           {QStringLiteral("content"), content}});
}

// The helper lambdas are copied into the handlers, which run long after this method has returned.
// The handlers change m_rooms without a lock and so have to run on one thread.
void MeetingRooms::addRoutes(WebBackend& web)
{
    using W = WebHost;
    const auto path = [](const char* p) { return QStringLiteral("velune/allow/") + QLatin1String(p); };
    // The caller: the user-centre id's account, which must be the IM id named.
    const auto caller = [this](const WebCall& c) -> quint32 {
        // A uimid of "20001-mac" is cut to 20001 and must equal the imId of the account found by
        // userid. An unknown userid or a uimid of somebody else gives 0, which stands for no
        // caller.
        const auto* user = m_accounts.company().userByUserId(c.params.value(QStringLiteral("userid")));
        const quint32 named = imIdOf(c.params.value(QStringLiteral("uimid")));
        return user && user->imId == named ? named : 0;
    };
    // The IM server is asked each time, so the answer follows the group's present members and not
    // those at the time the room was made.
    const auto isMember = [this](quint32 groupId, quint32 user) {
        const auto g = m_im.group(groupId);
        return g && g->members.contains(user);
    };
    const auto nameOf = [this](quint32 imId) {
        const auto* user = m_accounts.company().userByImId(imId);
        return user ? user->realName : QString::number(imId);
    };

    // One route serves two requests: without a meetingId it creates the group's room, with one it
    // adds people to the room that exists.
    web.route(W::Business, path("multivideo/room/update.do"), [this, caller, isMember, nameOf](const WebCall& c) {
        const quint32 by = caller(c);
        const quint32 groupId = groupOfSession(c.params.value(QStringLiteral("sessionid")));
        if (!by || !isMember(groupId, by))
            return refused(QStringLiteral("您不在该群中"));
        // Only other members of the group are kept, once each and in the order sent. With caller
        // 20001 and otherids "20002,20002,20001", the list is just 20002 if that person is in the
        // group.
        QList<quint32> invited;
        for (const QString& id : c.params.value(QStringLiteral("otherids")).split(u',', Qt::SkipEmptyParts))
            if (const quint32 imId = id.trimmed().toUInt(); isMember(groupId, imId) && imId != by && !invited.contains(imId))
                invited << imId;
        const QString meetingId = c.params.value(QStringLiteral("meetingId"));
        if (meetingId.isEmpty()) {
            // A second creation is refused rather than overwriting the entry, which would drop the
            // people and the id of the running meeting.
            if (m_rooms.contains(groupId))
                return refused(QStringLiteral("当前群已有会议"));
            Room room;
            // The id is the group number followed by a counter padded to four digits: the first
            // meeting, in group 30001, is "300010001". The counter is shared by the groups and
            // goes up with each meeting, so a group's next meeting has another id and requests
            // with the old one no longer match.
            room.meetingId = QStringLiteral("%1%2").arg(groupId).arg(m_nextMeeting++, 4, 10, QLatin1Char('0'));
            room.name = c.params.value(QStringLiteral("meetingName"));
            room.initiator = by;
            // The initiator heads the member list but is not yet in joined; that takes a token.do
            // request like everyone else's.
            room.members = QList<quint32>{by} + invited;
            // This has to come before announce, which reads the meeting id from m_rooms.
            m_rooms.insert(groupId, room);
            QStringList mentions;
            for (quint32 id : invited)
                mentions << QStringLiteral("@") + nameOf(id);
            announce(groupId, by, 0, invited, QStringLiteral("%1 请加入会议").arg(mentions.join(u' ')));
            return ok({{QStringLiteral("data"), QJsonObject{{QStringLiteral("meetingId"), room.meetingId},
                                                            {QStringLiteral("heartbeat"), kHeartbeatSeconds}}}});
        }
        auto it = m_rooms.find(groupId);
        // The id is compared as well as the group, so a late request for an earlier meeting does
        // not add people to the group's current one.
        if (it == m_rooms.end() || it->meetingId != meetingId)
            return refused(QStringLiteral("会议已结束"));
        // People already listed are skipped, which keeps the list free of duplicates and in the
        // order of asking.
        for (quint32 id : invited)
            if (!it->members.contains(id))
                it->members << id;
        // The inviting client writes the invitation itself.
        return ok({{QStringLiteral("data"), QJsonObject{{QStringLiteral("meetingId"), it->meetingId},
                                                        {QStringLiteral("heartbeat"), kHeartbeatSeconds}}}});
    });

    web.route(W::Business, path("multivideo/room/token.do"), [this, caller, isMember](const WebCall& c) {
        const quint32 by = caller(c);
        const quint32 groupId = groupOfSession(c.params.value(QStringLiteral("sessionid")));
        // The lookup may give end(); the iterator is not used until the check for that below.
        auto it = m_rooms.find(groupId);
        if (!by || !isMember(groupId, by))
            return refused(QStringLiteral("您不在该群中"));
        if (it == m_rooms.end() || it->meetingId != c.params.value(QStringLiteral("meetingId")))
            return refused(QStringLiteral("会议已结束"));
        // A group member who knows the meeting id may join without having been asked. Adding them
        // here keeps joined a subset of members, which quit.do and rem.do also preserve.
        if (!it->members.contains(by))
            it->members << by;
        // A set, so a client that takes a second signature still counts as one person in the room.
        it->joined.insert(by);
        // The random part is eight hex digits, padded with zeros, behind the caller's IM id, as in
        // "dev-sig-20001-0000beef".
        const QString signature = QStringLiteral("dev-sig-%1-%2").arg(by).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        return ok({{QStringLiteral("data"), QJsonObject{{QStringLiteral("userSig"), signature},
                                                        {QStringLiteral("appid"), qint64(m_sdkAppId)}}}});
    });

    web.route(W::Business, path("multivideo/room/state.do"), [this, caller](const WebCall& c) {
        const quint32 by = caller(c);
        // The request names the meeting and not the group, while the map is keyed by group, so the
        // rooms are walked. A report counts only from someone who joined; other reports change
        // nothing and still get a plain success.
        for (auto& room : m_rooms)
            if (room.meetingId == c.params.value(QStringLiteral("meetingId")) && room.joined.contains(by))
                room.reportedOnline = c.params.value(QStringLiteral("onlineNum")).toInt();
        return ok();
    });

    web.route(W::Business, path("multivideo/room/quit.do"), [this, caller](const WebCall& c) {
        const quint32 by = caller(c);
        const QString meetingId = c.params.value(QStringLiteral("meetingId"));
        for (auto it = m_rooms.begin(); it != m_rooms.end(); ++it) {
            if (it->meetingId != meetingId)
                continue;
            const quint32 groupId = it.key();
            const bool endForAll = c.params.value(QStringLiteral("isDelRoom")) == QLatin1String("1");
            // Ending the meeting for everybody is the initiator's right; leaving it is open to
            // others and to the initiator too.
            if (endForAll && by != it->initiator)
                return refused(QStringLiteral("只有发起人可以结束会议"));
            if (!endForAll) {
                // With 20001 and 20002 joined, the first to quit leaves one person and is
                // announced with state 3. The second leaves joined empty, so state 1 is announced
                // and the room goes, even if invited people have not come yet.
                it->joined.remove(by);
                it->members.removeAll(by);
            }
            if (endForAll || it->joined.isEmpty()) {
                // The announcement comes before the erase because it still needs the room's
                // meeting id. After the erase the iterator is invalid, and the return below leaves
                // the loop before it would be advanced.
                announce(groupId, by, 1, {}, QStringLiteral("会议已结束"));
                m_rooms.erase(it);
            } else {
                announce(groupId, by, 3, {by}, QStringLiteral("退出了会议"));
            }
            return ok();
        }
        return refused(QStringLiteral("会议已结束"));
    });

    web.route(W::Business, path("multivideo/room/rem.do"), [this, caller](const WebCall& c) {
        const quint32 by = caller(c);
        const quint32 removed = c.params.value(QStringLiteral("oimid")).toUInt();
        for (auto it = m_rooms.begin(); it != m_rooms.end(); ++it) {
            if (it->meetingId != c.params.value(QStringLiteral("meetingId")))
                continue;
            // The initiator may withdraw invitations even before taking a signature; others must
            // be in the room.
            if (!it->joined.contains(by) && by != it->initiator)
                return refused(QStringLiteral("您不在会议中"));
            // Only a pending invitation can be withdrawn. Someone already in the room and someone
            // never asked get the same refusal.
            if (it->joined.contains(removed) || !it->members.contains(removed))
                return refused(QStringLiteral("该成员已入会"));
            it->members.removeAll(removed);
            announce(it.key(), by, 3, {removed}, QStringLiteral("已取消邀请"));
            return ok();
        }
        return refused(QStringLiteral("会议已结束"));
    });

    web.route(W::Business, path("video/room/info.do"), [this](const WebCall& c) {
        const quint32 groupId = groupOfSession(c.params.value(QStringLiteral("sessionid")));
        // Counted before the checks, so requests that are refused count too; roomInfoAsks reports
        // this number.
        ++m_roomInfoAsks[groupId];
        const auto it = m_rooms.constFind(groupId);
        if (it == m_rooms.constEnd() || c.params.value(QStringLiteral("roomType")) != QLatin1String("1"))
            return refused(QStringLiteral("当前群没有会议"));
        // The ids go out as text here, whereas announce sends them as numbers.
        QJsonArray others;
        for (quint32 id : it->members)
            others.append(QString::number(id));
        return ok({{QStringLiteral("data"), QJsonObject{{QStringLiteral("roomType"), QStringLiteral("1")},
                                                        {QStringLiteral("otherids"), others},
                                                        {QStringLiteral("meetingId"), it->meetingId},
                                                        {QStringLiteral("uimid"), QString::number(it->initiator)},
                                                        {QStringLiteral("heartbeat"), kHeartbeatSeconds},
                                                        {QStringLiteral("meetingName"), it->name}}}});
    });
}

} // namespace velune::devserver
