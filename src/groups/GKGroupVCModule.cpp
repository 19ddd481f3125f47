/*
 * Works out what groups and sessions are called on screen and sorts the groups in memory into the
 * sections of the contacts outline. The name calls narrow down step by step: a session id leads to
 * a session, the session to a peer or a group, and a group with only the default name to its
 * members. They answer at once and do not wait for members that have to be fetched. The outline
 * combines the group and session stores and writes the session time into the group entities it
 * sorts.
 */
#include "groups/GKGroupVCModule.h"

#include "core/GKClientState.h"
#include "groups/GroupTexts.h"
#include "groups/MTGroupModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "sessions/MTSessionModule.h"
#include "sessions/SessionServices.h"

#include <algorithm>

namespace velune {

namespace gt = grouptexts;

namespace {

// The test is for a null id, not an empty one: an id that is empty but not null still gets the
// default title unless notShowDefault is set.
QString emptyName(const QString& groupId, bool notShowDefault)
{
    return notShowDefault || groupId.isNull() ? QStringLiteral("") : gt::kGroupChat;
}

} // namespace

QString GKGroupVCModule::creatGroupName(const QList<MTUserEntityPtr>& users, const QString& groupId, bool notShowDefault)
{
    QString text;
    int taken = 0;
    for (const auto& user : users) {
        // Null entries are passed over and do not count towards the four, so A, null, B, C, D, E
        // is named after A, B, C and D.
        if (!user)
            continue;
        text += user->showNickNameBySessionId(groupId) + gt::kNameSeparator;
        if (++taken == 4)
            break;
    }
    // Every name was followed by the separator, so the last one is cut off; this relies on a
    // separator of one character. Without users the text is already empty, chop does nothing and
    // emptyName decides.
    text.chop(1);
    return text.isEmpty() ? emptyName(groupId, notShowDefault) : text;
}

// Looks up every id, not just the first four, so that all unknown members are requested in one
// fetch. The name uses those found now, in the order of userIds.
QString GKGroupVCModule::usersNameByUserIds(const QStringList& userIds, const QString& groupId, bool notShowDefault)
{
    if (userIds.isEmpty())
        return emptyName(groupId, notShowDefault);
    auto& users = SessionServices::users();
    QList<MTUserEntityPtr> found;
    QStringList fetch;
    for (const QString& id : userIds) {
        MTUserEntityPtr user = users.getOriginEntityWithOriginID(id);
        if (!user)
            user = users.getOriginEntityWithOriginIDQuaryRobot(id, false);
        // The id "0" is looked up like the others but is not requested when missing.
        if (user)
            found << user;
        else if (id != QLatin1String("0"))
            fetch << id;
    }
    // The fetched users land in the cache of outside users; a later name has them.
    if (!fetch.isEmpty())
        users.getOriginEntityWithOriginIDsFromRemoteCompletion(fetch, [](QList<MTUserEntityPtr>) {});
    return creatGroupName(found, groupId, notShowDefault);
}

QString GKGroupVCModule::groupNameByGroup(const MTGroupEntityPtr& group)
{
    if (!group)
        return gt::kGroupChat;
    const QString name = group->name();
    if (name == gt::kDefaultGroupName)
        return usersNameByUserIds(group->groupUserIds(), group->ID());
    if (!name.isEmpty())
        return name;
    // A null name gives the default title, while a name that is empty but not null is returned as
    // empty text.
    return name.isNull() ? gt::kGroupChat : QStringLiteral("");
}

QString GKGroupVCModule::groupNameByGroupId(const QString& groupId)
{
    return groupNameByGroup(MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(groupId));
}

QString GKGroupVCModule::groupNameBySession(const MTSessionEntityPtr& session)
{
    if (!session)
        return QString();
    if (session->sessionType() == 1) {
        const QString origin = session->originID();
        const QString sid = session->sessionID();
        // toLongLong gives 0 for text that is not a number, so such an origin id fails the limit
        // just as small ids do. A session ruled out here, or whose peer is not found locally,
        // falls through to the session's own name.
        if (origin.toLongLong() >= 1000 && sid != QLatin1String("13373155") && sid != QLatin1String("11209281"))
            if (const auto peer = SessionServices::users().getLocalAllUserByOriginID(origin))
                return peer->showName();
    }
    if (session->name() == gt::kDefaultGroupName) {
        if (const auto group = MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(session->originID()))
            return groupNameByGroup(group);
        return gt::kGroupChat;
    }
    return session->name();
}

QString GKGroupVCModule::groupNameBySessionId(const QString& sessionId)
{
    return groupNameBySession(MTSessionModule::shareInstance().getSessionBySessionID(sessionId));
}

// complete runs inside this call when no member is missing and from the fetch's callback
// otherwise, so callers must cope with both.
void GKGroupVCModule::resetGroupNameByGroup(const MTGroupEntityPtr& group, std::function<void(QList<MTUserEntityPtr>)> complete)
{
    if (!group) {
        if (complete)
            complete({});
        return;
    }
    auto& users = SessionServices::users();
    QList<MTUserEntityPtr> known;
    QStringList fetch;
    for (const QString& id : group->groupUserIds()) {
        if (const auto user = users.getOriginEntityWithOriginID(id))
            known << user;
        else
            fetch << id;
    }
    if (fetch.isEmpty()) {
        if (complete)
            complete(known);
        return;
    }
    // Known members come first and fetched ones after them, not in the group's order: members 1,
    // 2, 3 with 2 unknown arrive as 1, 3, 2.
    users.getOriginEntityWithOriginIDsFromRemoteCompletion(fetch, [known, complete](QList<MTUserEntityPtr> fetched) {
        if (complete)
            complete(known + fetched);
    });
}

// ---- outline

void GKGroupVCModule::loadGroups() { m_groups = MTGroupModule::shareInsatnce().getAllOriginEntity(); }

// Searches the list taken by loadGroups, not the live store, and returns -1 when nothing matches.
qint64 GKGroupVCModule::indexAtGroups(const MTGroupEntityPtr& group) const
{
    for (qsizetype i = 0; i < m_groups.size(); ++i)
        if (m_groups.at(i) == group || (group && m_groups.at(i) && m_groups.at(i)->isEqual(group.get())))
            return i;
    return -1;
}

QList<GroupOutlineSection> GKGroupVCModule::getAllOutLineGroups() const
{
    // The groups in memory only: the stored ones are loaded at sign-in, and the tree is told.
    const QList<MTGroupEntityPtr> all = MTGroupModule::shareInsatnce().getAllOriginEntity();

    // Groups with a session, latest first; the others after them in store order.
    QList<MTGroupEntityPtr> withSession;
    QList<MTGroupEntityPtr> without;
    for (const auto& group : all) {
        if (!group)
            continue;
        if (const auto s = MTSessionModule::shareInstance().getSessionBySessionID(gt::kGroupSessionPrefix + group->ID())) {
            // Writes to the entity itself although the method is const; the sort below reads this
            // time.
            group->setSessionTime(quint64(s->timeInterval()));
            withSession << group;
        } else {
            without << group;
        }
    }
    std::stable_sort(withSession.begin(), withSession.end(),
                     [](const MTGroupEntityPtr& a, const MTGroupEntityPtr& b) { return a->sessionTime() > b->sessionTime(); });

    const QString own = GKClientState::shareInstance().userID();
    QList<MTGroupEntityPtr> managed, allStaff, ordinary, company, financeTax, taxCompany, internal;
    for (const auto& group : withSession + without) {
        bool isManaged = false;
        // Once set, myServerGroups replaces the local manager ids altogether, even when the list
        // is empty. The creator test below applies in both cases.
        if (myServerGroups)
            isManaged = myServerGroups->contains(gt::kGroupSessionPrefix + group->ID());
        else if (group->groupExtend())
            isManaged = group->groupExtend()->managerIds().contains(own);
        if (!isManaged && !own.isEmpty() && group->groupCreatorId() == own)
            isManaged = true;
        if (isManaged)
            managed << group;
        // A managed group is also filed under its type, so it appears in two sections and the
        // counts in the titles can add up to more than the number of groups.
        switch (group->vlGroupType()) {
        case VLGroupKindAllStaff: allStaff << group; break;
        case VLGroupKindCompany: company << group; break;
        case VLGroupKindTaxCompany: taxCompany << group; break;
        case VLGroupKindFinanceTax: financeTax << group; break;
        case VLGroupKindInternal: internal << group; break;
        default: ordinary << group; break;
        }
    }
    QList<GroupOutlineSection> sections;
    // A kind without groups gets no section, so a position in the result does not stand for a
    // fixed kind.
    const auto add = [&sections](const QString& format, const QList<MTGroupEntityPtr>& groups) {
        if (!groups.isEmpty())
            sections.append({format.arg(groups.size()), groups});
    };
    add(gt::kSectionManaged, managed);
    add(gt::kSectionAllStaff, allStaff);
    add(gt::kSectionOrdinary, ordinary);
    add(gt::kSectionCompany, company);
    add(gt::kSectionFinanceTax, financeTax);
    add(gt::kSectionTaxCompany, taxCompany);
    add(gt::kSectionInternal, internal);
    return sections;
}

} // namespace velune
