// The IM server's group service, and the group changes the back end's routes and tests make.

#include "devserver/ImServer.h"
#include "devserver/ImServerWire.h"

#include "core/Clock.h"
#include "core/Logging.h"
#include "im/DataInputStream.h"
#include "proto/PbMessage.h"
#include "proto/base_define.pb.h"
#include "proto/group.pb.h"
#include "support/LoopbackImPeer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velune::devserver {

// The answer carries only the id and version of each live group the user belongs to; names,
// members and avatars are fetched through groupInfo.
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
    // "shie" is present even when nothing is shielded, as an empty array. The ids were widened to
    // qint64 because QJsonValue has no constructor for unsigned integers.
    res.set_attachdata(QJsonDocument(QJsonObject{{QStringLiteral("shie"), shielded}}).toJson(QJsonDocument::Compact).toStdString());
    reply(p, kGroupService, kGroupListReply, res);
}

// Groups that are unknown, dismissed or not the user's are left out without an error, so the reply
// can hold fewer entries than were asked for. The versions in the request are not compared: each
// group that passes is sent in full.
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
        // The id goes into the local copy, so the stored avatar never holds "tax_gid". A group of
        // type 4 with id 30007 is sent with "4_30007".
        if (g.type >= 3 && g.type <= 5)
            avatar.insert(QStringLiteral("tax_gid"), QStringLiteral("%1_%2").arg(g.type).arg(g.groupId));
        // An avatar without entries travels as an empty string, not as "{}".
        info->set_groupavatar(avatar.isEmpty() ? std::string() : QJsonDocument(avatar).toJson(QJsonDocument::Compact).toStdString());
        info->set_groupcreatorid(g.creator);
        // Every kind but 1 is sent as GroupType2, which leaves "tax_gid" as the only sign of kinds
        // 3 to 5 in this reply.
        info->set_grouptype(g.type == 1 ? pb::GroupType1 : pb::GroupType2);
        info->set_shieldstatus(m_shielded.value(user).contains(g.groupId) ? 1 : 0);
        for (auto m : g.members)
            info->add_groupmemberlist(m);
    }
    reply(p, kGroupService, kGroupInfoReply, res);
}

// The sender becomes creator and first member. Repeated ids and ids the company does not know are
// dropped silently, so the client must take the member list from the reply and not from its own
// request.
void ImServer::createGroup(const Packet& p, quint32 user)
{
    const auto req = pb::parse<pb::IMGroupCreateReq>(p.body);
    if (!req)
        return;
    Group g;
    // m_groups is ordered by id, so its last entry holds the highest one: the first group gets
    // 30001 here, and after 30004 comes 30005. Dismissed groups stay in the map, which keeps their
    // ids from being handed out again.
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
    // In a new group everybody has just been added, so the current and the changed list are the
    // same.
    for (auto m : g.members) {
        notify.add_curuseridlist(m);
        notify.add_chguseridlist(m);
    }
    const auto body = encoded(notify);
    // The creating connection already has its reply and is left out; the creator's other
    // connections still get the notice.
    for (auto m : g.members)
        pushTo(m, kGroupService, kGroupChangePush, body, p.connection);
    Log::info(QStringLiteral("devserver im: %1 created group %2").arg(user).arg(g.groupId));
}

// One request serves several edits: a "command" in the attached JSON selects dismissal, owner or
// name changes and switches, and without one the change type adds or removes members. Result code
// 0 means accepted, 1 that the group is unknown, dismissed or not the user's, and 2 that the user
// may not make this change.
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
            // Dismissing only sets a flag. The member list stays filled, because the notice at the
            // end still has to reach those members.
            g.dismissed = true;
            changed = g.members;
        }
    } else if (command == u"modify") {
        if (edit.contains(u"ownerId")) {
            // Going through QVariant accepts the id as a JSON number or as numeric text; anything
            // unreadable becomes 0.
            const auto owner = edit.value(u"ownerId").toVariant().toUInt();
            // The owner hands over; a member may only take over a group without a present owner.
            allowed = g.members.contains(owner) && (isOwner || (owner == user && !g.members.contains(g.creator)));
            if (allowed)
                g.creator = owner;
        }
        // The all-staff group carries the company's name; nobody renames it, nor to nothing.
        if (allowed && edit.contains(u"name")) {
            // Trimming comes before the length check, so 15 characters with a space on either side
            // pass and are stored without the spaces.
            const QString name = edit.value(u"name").toString().trimmed();
            allowed = g.type != 1 && !name.isEmpty() && name.size() <= 15;
            if (allowed)
                g.name = name;
        }
    } else if (command == u"set_manager_invite" || command == u"change_internel_group") {
        // The group's switches belong to its managers.
        allowed = isOwner || m_accounts.managers(g.groupId).contains(user);
        if (allowed) {
            // The switch is read as text: only the string "1" turns it on, and any other value,
            // the JSON number 1 included, stores "0".
            if (command == u"set_manager_invite")
                g.avatar.insert(QStringLiteral("ManagerInvite"), edit.value(u"ManagerInvite").toString() == u"1" ? QStringLiteral("1") : QStringLiteral("0"));
            else
                g.avatar.insert(QStringLiteral("InternelGroupId"), edit.value(u"InternelGroupId").toString());
            ++g.version;
        }
    } else if (!command.isEmpty()) {
        // Other commands alter nothing in the group, yet from its owner they are answered with
        // success and announced like an edit.
        allowed = isOwner;
    } else if (req->changetype() == pb::ChangeTypeAdd) {
        // Where only managers invite, members add nobody.
        if (g.avatar.value(u"ManagerInvite").toString() == u"1" && !isOwner && !m_accounts.managers(g.groupId).contains(user))
            allowed = false;
        // A refused request loops over an empty list. Otherwise only ids that really join are
        // noted in changed; present members and unknown ids are passed over.
        for (auto id : allowed ? asked : QList<quint32>{})
            if (!g.members.contains(id) && m_accounts.company().userByImId(id)) {
                g.members.append(id);
                changed.append(id);
            }
    } else {
        // Removing others is the owner's; anybody may leave.
        for (auto id : asked) {
            // All ids are checked before the first removal, so a request is carried out or refused
            // as a whole: member 7, not the owner, asking to remove 7 and 8 removes nobody.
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
        // A refusal still reports the current members, so the client can put its own list right.
        for (auto m : g.members)
            res.add_curuseridlist(m);
        res.set_resultcode(2);
        reply(p, kGroupService, kGroupChangeReply, res);
        return;
    }
    res.set_resultcode(0);
    // A dismissed group is reported with no current members, although g.members still holds them.
    for (auto m : g.dismissed ? QList<quint32>{} : g.members)
        res.add_curuseridlist(m);
    for (auto m : changed)
        res.add_chguseridlist(m);
    reply(p, kGroupService, kGroupChangeReply, res);
    announceGroupChange(g, user, told, changed, req->changetype() == pb::ChangeTypeAdd, p.connection);
}

// Callers change the group first and then call this, passing the member list as it was before.
// Every call raises the version, even when changed is empty as for a rename.
void ImServer::announceGroupChange(Group& g, quint32 by, const QList<quint32>& before, const QList<quint32>& changed,
                                   bool add, int exceptConnection)
{
    ++g.version;
    // Only people who have really left lose their nickname; when members were added, the ids in
    // changed are still in the group and are skipped.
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
    // The notice goes to the old and the new members together, each once. After removing 3 from 1,
    // 2, 3 the earlier list still reaches 3; after adding 4 the current list supplies 4.
    QList<quint32> told = before;
    for (auto m : g.members)
        if (!told.contains(m))
            told.append(m);
    for (auto m : told)
        pushTo(m, kGroupService, kGroupChangePush, body, exceptConnection);
}

// The view is a copy taken at the time of the call, so later changes to the group do not show in
// it.
std::optional<ImServer::GroupView> ImServer::group(quint32 groupId) const
{
    const auto it = m_groups.find(groupId);
    if (it == m_groups.end() || it->second.dismissed)
        return std::nullopt;
    const auto& g = it->second;
    return GroupView{g.groupId, g.name, g.type, g.creator, g.members, g.version};
}

// Unlike the other members, the creator is added without being looked up in the company, so the
// caller must pass a valid id.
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
    // The announcement raises the version from 1 to 2, while a group made quietly stays at 1. The
    // earlier member list is empty, so the recipients come from the stored members.
    if (notify)
        announceGroupChange(stored, creator, {}, stored.members, true, 0);
    Log::info(QStringLiteral("devserver im: group %1 \"%2\" made on the server").arg(g.groupId).arg(name));
    return g.groupId;
}

QList<ImServer::GroupView> ImServer::groupsOfKind(quint32 user, int type) const
{
    QList<GroupView> found;
    // group(id) has a value here, since the id comes from the map and dismissed groups fail the
    // first test.
    for (const auto& [id, g] : m_groups)
        if (!g.dismissed && g.type == type && g.members.contains(user))
            found.append(*group(id));
    return found;
}

// No permission is checked: by is only named in the notice, so callers decide who may do this.
bool ImServer::changeGroupMembers(quint32 groupId, quint32 by, const QList<quint32>& ids, bool add)
{
    const auto it = m_groups.find(groupId);
    if (it == m_groups.end() || it->second.dismissed)
        return false;
    auto& g = it->second;
    // This has to be a copy, because the loop edits g.members in place and removed members could
    // not be told otherwise.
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
    // A rename travels as an addition of nobody: the changed list is empty, and the raised version
    // is what shows that the group differs.
    announceGroupChange(it->second, by, it->second.members, {}, true, 0);
    return true;
}

// Only the creator can dismiss, and a second call returns false because the group is already
// marked.
bool ImServer::dismissGroup(quint32 groupId, quint32 by)
{
    const auto it = m_groups.find(groupId);
    if (it == m_groups.end() || it->second.dismissed || it->second.creator != by)
        return false;
    it->second.dismissed = true;
    announceGroupChange(it->second, by, it->second.members, it->second.members, false, 0);
    // The members stay listed after a dismissal, so announceGroupChange keeps their nicknames;
    // they are dropped here in one go.
    m_nicknames.remove(groupId);
    return true;
}

void ImServer::setNickname(quint32 groupId, quint32 user, const QString& nickname)
{
    if (nickname.isEmpty())
        m_nicknames[groupId].remove(user);
    else
        m_nicknames[groupId].insert(user, nickname);
    // Removing a nickname also gets a revision; without it nicknamesSince could not report the
    // loss. The clock is shared by all groups, so a group's revisions rise but may have gaps.
    m_nicknameRevisions[groupId].insert(user, ++m_nicknameClock);
}

// Callers pass the now of their previous call as since. With the clock at 5, a new nickname gets
// revision 6: asking since 5 returns it with now 6, and asking since 6 returns nothing. A dropped
// nickname comes back empty through value()'s default.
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

// Unlike group(), this also answers for a dismissed group. The stored avatar is returned, without
// the "tax_gid" that groupInfo adds.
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
    // The user's other connections get the same body under the same command as the reply, which
    // keeps the setting equal on all of them.
    pushTo(user, kGroupService, kGroupShieldReply, encoded(res), p.connection);
}

} // namespace velune::devserver
