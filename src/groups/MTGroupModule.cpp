/*
 * Keeps the user's groups in memory by bare id and reconciles them with the local database, the
 * server's version list and server pushes. Coming online starts the database read and the remote
 * list request; logging out empties the store and raises an epoch that voids a read still under
 * way. Groups enter through addMaintainOriginEntities and leave singly through removeOriginForIDs,
 * and both note the ids they touch, so rows read late don't overwrite newer state. Pushes are
 * sorted by whether the group is held and whether the user is among its members, and views learn
 * of the outcome through notifications.
 */
#include "groups/MTGroupModule.h"

#include "core/GKClientState.h"
#include "core/Logging.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "db/MTDatabaseUtil.h"
#include "groups/GKGroupHttp.h"
#include "groups/GKGroupVCModule.h"
#include "groups/GroupTexts.h"
#include "im/GKTimeManager.h"
#include "im/requests/GroupRequests.h"
#include "im/requests/RequestArgs.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "sessions/GKSetting.h"
#include "sessions/MTMessageModule.h"
#include "sessions/MTSessionModule.h"
#include "upload/MTVideoCache.h"

namespace velune {

namespace gt = grouptexts;
namespace ra = requestargs;

namespace {

void post(const QString& name, const QVariant& object = {}, QVariantMap info = {})
{
    if (object.isValid())
        info.insert(gt::kObjectKey, object);
    NotificationCenter::defaultCenter().post(name, nullptr, info);
}

// A null session becomes an invalid variant, which makes post() leave the object key out instead
// of sending a null pointer.
QVariant sessionObject(const MTSessionEntityPtr& session)
{
    return session ? QVariant::fromValue(session) : QVariant();
}

// Entries that hold no group entity, or one without an id, are dropped here, so callers can use
// the id as a key unchecked. A reply without "groupList" gives an empty list.
QList<MTGroupEntityPtr> groupsOf(const QVariant& result)
{
    QList<MTGroupEntityPtr> groups;
    for (const QVariant& v : result.toMap().value(QStringLiteral("groupList")).toList())
        if (auto g = v.value<MTGroupEntityPtr>(); g && !g->ID().isEmpty())
            groups << g;
    return groups;
}

QString ownId() { return GKClientState::shareInstance().userID(); }

} // namespace

MTGroupModule& MTGroupModule::shareInsatnce()
{
    // Allocated once and not deleted, so the callbacks that capture this instance can still run
    // late in the life of the process.
    static MTGroupModule* module = new MTGroupModule;
    return *module;
}

MTGroupModule::MTGroupModule()
{
    registObserveClientState();
    p_registerAPI();
}

void MTGroupModule::p_registerAPI()
{
    auto members = std::make_shared<GKReceiveGroupMemberChangedAPI>();
    members->registerAPIInAPIScheduleReceiveData([](const QVariant& result, const std::optional<ImError>& error) {
        if (!error && result.typeId() == QMetaType::QVariantMap)
            MTGroupModule::shareInsatnce().receiveMemberChange(result.toMap());
    });
    auto shield = std::make_shared<GKReceiveGroupShieldNotifiyAPI>();
    shield->registerAPIInAPIScheduleReceiveData([](const QVariant& result, const std::optional<ImError>& error) {
        if (!error && result.isValid())
            MTGroupModule::shareInsatnce().receiveShield(result.toString());
    });
}

// Takes either form of the id: "group_42" and "42" both give "42". Everything up to the last
// underscore is cut, so calling it twice changes nothing further.
QString MTGroupModule::bareId(const QString& groupId)
{
    const qsizetype cut = groupId.lastIndexOf(QLatin1Char('_'));
    return cut < 0 ? groupId : groupId.mid(cut + 1);
}

// The prefix is stripped before it is added, so an id that is already a session id doesn't end up
// with two.
QString MTGroupModule::sessionIdOf(const QString& groupId) { return gt::kGroupSessionPrefix + bareId(groupId); }

void MTGroupModule::observeValueForKeyPath(const QString& keyPath, const QVariant& newValue, const QVariant&)
{
    if (keyPath != QLatin1String("userState"))
        return;
    const quint64 state = newValue.toULongLong();
    // The remote request doesn't wait for the stored groups. If its answer changes groups first,
    // the bookkeeping in getLocalOrginEntity keeps those over the rows read.
    if (state == GKClientState::UserOnline) {
        loadLocalGroups();
        loadRemoteGroups();
    } else if (state == GKClientState::UserLoggedOut) {
        clearGroup();
    }
}

// ---- look-ups

QList<MTGroupEntityPtr> MTGroupModule::getAllOriginEntity() const { return m_allGroup.values(); }

MTGroupEntityPtr MTGroupModule::getOriginEntityWithOriginID(const QString& groupId) const
{
    // Look-ups accept a bare id or a session id, and null means the group isn't held.
    if (groupId.isEmpty())
        return nullptr;
    return m_allGroup.value(bareId(groupId));
}

int MTGroupModule::isTaxGroupType(const MTGroupEntity& group)
{
    const quint64 kind = group.vlGroupType();
    return kind == VLGroupKindCompany || kind == VLGroupKindTaxCompany || kind == VLGroupKindFinanceTax ? 1 : 0;
}

QString MTGroupModule::groupMemberNicknameByGroupId(const QString& groupOrSessionId, const MTUserEntity& user) const
{
    // The user's remark name wins over the name used in the group. Failing both, the answer is an
    // empty string, and choosing another name is left to the caller.
    if (!user.remarkName().isEmpty())
        return user.remarkName();
    if (groupOrSessionId.isEmpty())
        return QStringLiteral("");
    const QString sessionId = groupOrSessionId.startsWith(gt::kGroupSessionPrefix)
                                  ? groupOrSessionId
                                  : gt::kGroupSessionPrefix + groupOrSessionId;
    const auto cached = m_groupMembersNickname.constFind(sessionId);
    // Once a map exists it is final for this call: a member missing from it gets an empty string,
    // and no database read starts.
    if (cached != m_groupMembersNickname.constEnd())
        return cached->value(user.ID()).toString();
    // One read per group: an empty answer is kept too, so a missing table is not read again.
    if (!m_nicknameReads.contains(sessionId)) {
        // Marked before the read starts, so further calls for the same group don't queue another
        // one. This call still returns an empty string; the names show up in a later call.
        m_nicknameReads.insert(sessionId);
        MTDatabaseUtil::instance().getMemersNickWithGroup(bareId(sessionId), [this, sessionId](QVariantMap nicknames) {
            // The mark is gone if the group was removed or the store cleared during the read.
            // Going on would create a nickname map again for a group that is no longer here.
            if (!m_nicknameReads.contains(sessionId))
                return;
            // Names fetched from the web meanwhile are newer than the stored ones.
            QVariantMap& known = m_groupMembersNickname[sessionId];
            for (auto it = nicknames.constBegin(); it != nicknames.constEnd(); ++it)
                if (!known.contains(it.key()))
                    known.insert(it.key(), it.value());
        });
    }
    return QStringLiteral("");
}

void MTGroupModule::mergeMembersNickname(const QString& groupOrSessionId, const QVariantMap& nicknames)
{
    const QString sessionId = sessionIdOf(bareId(groupOrSessionId));
    // Incoming names overwrite the known ones, the reverse of the database fill above, so callers
    // pass the newer names. The map is created even when nothing comes in, which marks the group
    // as loaded for membersNickname.
    QVariantMap& known = m_groupMembersNickname[sessionId];
    for (auto it = nicknames.constBegin(); it != nicknames.constEnd(); ++it)
        known.insert(it.key(), it.value());
}

std::optional<QVariantMap> MTGroupModule::membersNickname(const QString& groupOrSessionId) const
{
    const auto found = m_groupMembersNickname.constFind(sessionIdOf(bareId(groupOrSessionId)));
    // No value means that nothing was loaded yet, while an empty map means loaded without names.
    // GroupNicknames relies on the difference to decide whether to read the database.
    if (found == m_groupMembersNickname.constEnd())
        return std::nullopt;
    return *found;
}

QString MTGroupModule::groupDisplayName(const MTGroupEntityPtr& group) const
{
    return GKGroupVCModule::groupNameByGroup(group);
}

// ---- changes

void MTGroupModule::addMaintainOriginEntities(const QList<MTGroupEntityPtr>& groups)
{
    for (const auto& group : groups) {
        if (!group || group->ID().isEmpty())
            continue;
        // The set exists only while a database read is under way; outside of one there is nothing
        // to record.
        if (m_changedWhileLoading)
            m_changedWhileLoading->insert(group->ID());
        const auto stored = m_allGroup.value(group->ID());
        // Managers come from the web back end; an IM refresh carries none.
        if (stored && stored != group && stored->groupExtend() && !stored->groupExtend()->managerIds().isEmpty()
            && (!group->groupExtend() || group->groupExtend()->managerIds().isEmpty()))
            group->setGroupExtend(stored->groupExtend());
        // The entity's id is used as it is, while look-ups strip the prefix first, so entities
        // have to carry bare ids to be found. An entity already held under the id is replaced, not
        // updated, and pointers taken earlier go on showing the old one.
        m_allGroup.insert(group->ID(), group);
    }
}

void MTGroupModule::removeOriginForIDs(const QStringList& groupIds)
{
    for (const QString& id : groupIds) {
        const QString bare = bareId(id);
        // A removal is recorded like a change, or a read still under way would put the deleted
        // group back from its old row.
        if (m_changedWhileLoading)
            m_changedWhileLoading->insert(bare);
        m_allGroup.remove(bare);
        m_groupMembersNickname.remove(sessionIdOf(bare));
        // Forgetting the mark lets the names be read again if the user rejoins, and voids a read
        // that is still running.
        m_nicknameReads.remove(sessionIdOf(bare));
    }
}

void MTGroupModule::clearGroup()
{
    // A read in flight holds the epoch it started with. If it began at 3 and this makes it 4, its
    // result is discarded instead of filling the store after logout.
    ++m_epoch;
    m_changedWhileLoading.reset();
    m_allGroup.clear();
    m_groupMembersNickname.clear();
    m_nicknameReads.clear();
}

void MTGroupModule::getLocalOrginEntity(std::function<void()> loaded)
{
    // Read on the store's queue. A group changed here meanwhile is newer than its row.
    if (!m_changedWhileLoading)
        m_changedWhileLoading.emplace();
    MTDatabaseUtil::instance().queryGroupsInBackground(
        [this, epoch = m_epoch, loaded = std::move(loaded)](const QList<MTGroupEntityPtr>& groups) {
            // Returns before touching m_changedWhileLoading, since after a clear that set may
            // already belong to a newer read.
            if (epoch != m_epoch)
                return;
            const QSet<QString> changed = m_changedWhileLoading.value_or(QSet<QString>());
            // Closed before the rows are added, as addMaintainOriginEntities would otherwise
            // record the stored rows themselves as changes.
            m_changedWhileLoading.reset();
            QList<MTGroupEntityPtr> stored;
            for (const auto& group : groups)
                if (group && !changed.contains(group->ID()))
                    stored << group;
            addMaintainOriginEntities(stored);
            if (loaded)
                loaded();
        });
}

void MTGroupModule::loadLocalGroups()
{
    getLocalOrginEntity([this] {
        auto& state = GKClientState::shareInstance();
        // Set once the read has finished, even if it found no groups. The OR keeps the other data
        // bits as they are.
        state.setDataState(state.dataState() | GKClientState::DataLocalGroups);
        // A contacts tree drawn before the stored groups arrived lists them now.
        if (!m_allGroup.isEmpty())
            post(gt::kAddressBookRefresh);
    });
}

// ---- from the server

void MTGroupModule::loadRemoteGroups()
{
    auto api = std::make_shared<GKFixedGroupAPI>();
    api->requestWithObject(QVariantMap{{QStringLiteral("reqUserId"), ownId()}},
                           [this](const QVariant& result, const std::optional<ImError>& error) {
                               // On failure the groups held so far stay, because only a valid
                               // reply may count as the full list that removals are based on.
                               if (error || result.typeId() != QMetaType::QVariantMap) {
                                   const ImError e = error.value_or(ImError::requestNotBuilt());
                                   Log::info(QStringLiteral("loadRemoteGroup:%1-%2").arg(e.code).arg(e.domain));
                                   return;
                               }
                               p_applyRemoteList(result.toMap());
                           });
}

void MTGroupModule::p_applyRemoteList(const QVariantMap& reply)
{
    // A copy from which every listed id is struck, so that what remains is what the server
    // dropped. With 1, 2 and 3 held and 2 and 4 listed, 1 and 3 remain and are removed. Being a
    // copy, it can be walked while m_allGroup shrinks.
    auto snapshot = m_allGroup;
    QStringList shielded;
    for (const QVariant& id : reply.value(QStringLiteral("shie")).toList())
        shielded << QString::number(ra::integerValue(id));
    GKSetting::instance().setAllShieldWithGroupShields(shielded);

    const QVariantList listed = reply.value(QStringLiteral("groupVersionList")).toList();
    // Supplies the version held for an id, or no value for a group that isn't held, so the two
    // cases stay apart when the fetch list is built.
    const QVariantList changes = GKGroupInfoAPI::versionsToFetch(listed, [this](const QString& id) -> std::optional<qint64> {
        if (const auto g = m_allGroup.value(id))
            return g->groupVersion();
        return std::nullopt;
    });
    for (const QVariant& entry : listed)
        snapshot.remove(entry.toMap().value(QStringLiteral("groupId")).toString());

    // What the server no longer lists has left the user: the session stays and is told.
    for (auto it = snapshot.constBegin(); it != snapshot.constEnd(); ++it) {
        removeOriginForIDs({it.key()});
        if (const auto session = MTSessionModule::shareInstance().getSessionBySessionID(sessionIdOf(it.key())))
            post(gt::kNotificationMessageGroupChange, sessionObject(session));
        // The row has to go as well, or the next local load would list the group again.
        MTDatabaseUtil::instance().deleteGroupInBackground(it.key());
    }
    // With groups to fetch, the refresh waits until they are in the store. With removals alone it
    // is posted at once, and a list without differences posts nothing.
    if (!changes.isEmpty()) {
        p_updateGroupWithGroupVersionInfo(changes, [](bool ok) {
            if (ok)
                post(gt::kAddressBookRefresh);
        });
    } else if (!snapshot.isEmpty()) {
        post(gt::kAddressBookRefresh);
    }
}

void MTGroupModule::p_requestGroupInfo(const QVariantList& versions, GroupsCompletion completion)
{
    auto api = std::make_shared<GKGroupInfoAPI>();
    const QVariantMap argument{{QStringLiteral("reqUserId"), ownId()}, {QStringLiteral("groupVersionList"), versions}};
    api->requestWithObject(argument, [completion](const QVariant& result, const std::optional<ImError>& error) {
        if (!completion)
            return;
        // A reply that is no map counts as a failure even without an error, so the completion gets
        // either groups or an error. An empty group list without an error is still a success.
        if (error || result.typeId() != QMetaType::QVariantMap)
            completion({}, error.value_or(ImError::requestNotBuilt()));
        else
            completion(groupsOf(result), std::nullopt);
    });
}

void MTGroupModule::p_updateGroupWithGroupVersionInfo(const QVariantList& versions, std::function<void(bool)> completion)
{
    p_requestGroupInfo(versions, [this, completion](QList<MTGroupEntityPtr> groups, std::optional<ImError> error) {
        // Memory and database are updated before the completion runs, so it can already look the
        // groups up. On an error both stay as they were.
        if (!error) {
            addMaintainOriginEntities(groups);
            MTDatabaseUtil::instance().insertGroupsInBackground(groups);
        }
        if (completion)
            completion(!error);
    });
}

void MTGroupModule::getOriginEntityWithOriginIDsFromRemoteCompletion(const QStringList& groupIds,
                                                                    GroupsCompletion completion)
{
    QVariantList versions;
    for (const QString& id : groupIds)
        versions << QVariantMap{{QStringLiteral("groupId"), bareId(id)}};
    p_requestGroupInfo(versions, [this, completion](QList<MTGroupEntityPtr> groups, std::optional<ImError> error) {
        // The store update and the completion run together in a later turn of the main queue, not
        // inside the request's own callback.
        MainQueue::async([this, completion, groups, error] {
            if (!error) {
                addMaintainOriginEntities(groups);
                MTDatabaseUtil::instance().insertGroupsInBackground(groups);
            }
            if (completion)
                completion(error ? QList<MTGroupEntityPtr>() : groups, error);
        });
    });
}

void MTGroupModule::getGroupInfogroupID(const QString& groupId, GroupsCompletion completion)
{
    if (groupId.isNull()) {
        if (completion)
            completion({}, ImError{});
        return;
    }
    // A group already held is answered before this method returns, whereas one fetched from the
    // server is answered later. Callers have to cope with both orders.
    if (const auto group = getOriginEntityWithOriginID(groupId)) {
        if (completion)
            completion({group}, std::nullopt);
        return;
    }
    getOriginEntityWithOriginIDsFromRemoteCompletion({groupId}, std::move(completion));
}

void MTGroupModule::reloadManagers(const MTGroupEntityPtr& group)
{
    GKGroupHttp::loadGroupManagerByGroup(group, {});
}

void MTGroupModule::updateTempGroupInfoFromSessions(const QStringList& groupIds)
{
    // The bit is raised on every path: at once when there is nothing to ask for, and after the
    // reply otherwise, failed or not. It says that the attempt is over, not that the groups
    // arrived.
    const auto setBit = [] {
        auto& state = GKClientState::shareInstance();
        state.setDataState(state.dataState() | GKClientState::DataTemporaryGroups);
    };
    QVariantList versions;
    for (const QString& id : groupIds) {
        const auto stored = getOriginEntityWithOriginID(id);
        // A group that isn't held goes out with version 0.
        versions << QVariantMap{{QStringLiteral("groupId"), bareId(id)},
                                {QStringLiteral("version"), stored ? stored->groupVersion() : 0}};
    }
    if (versions.isEmpty()) {
        setBit();
        return;
    }
    p_updateGroupWithGroupVersionInfo(versions, [setBit](bool) { setBit(); });
}

// ---- pushes

void MTGroupModule::receiveMemberChange(const QVariantMap& change)
{
    const QString groupId = change.value(QStringLiteral("groupID")).toString();
    const QStringList members = change.value(QStringLiteral("userIDs")).toStringList();
    if (groupId.isEmpty())
        return;
    const bool withMe = members.contains(ownId());
    // Four cases: held and the user listed is a change of members; held and not listed means the
    // user is out; not held but listed means the user was added; neither is ignored. The look-up
    // happens inside the lambda because the store may change while users are being fetched.
    const auto handle = [this, groupId, members, withMe] {
        const auto group = getOriginEntityWithOriginID(groupId);
        if (group && withMe)
            p_memberChangeWithMe(group, members);
        else if (group)
            p_memberChangeWithoutMe(group);
        else if (withMe)
            p_addedToGroup(groupId);
    };
    QStringList unknown;
    for (const QString& id : members)
        if (id != QLatin1String("0") && id != ownId() && !SessionServices::users().getOriginEntityWithOriginID(id))
            unknown << id;
    // Members not yet known are fetched first, so the change is announced only after that reply.
    // When the user isn't in the list there is no wait. The id "0" and the user's own are left out
    // of the fetch.
    if (withMe && !unknown.isEmpty())
        SessionServices::users().getOriginEntityWithOriginIDsFromRemoteCompletion(unknown,
                                                                                 [handle](QList<MTUserEntityPtr>) { handle(); });
    else
        handle();
}

void MTGroupModule::p_memberChangeWithMe(const MTGroupEntityPtr& group, const QStringList& members)
{
    // The pushed list is applied and announced at once, then the full group is fetched and
    // announced again. If the fetch fails, the pushed list stands and the second round of
    // notifications still goes out.
    group->setGroupUserIds(members);
    MTDatabaseUtil::instance().insertGroupsInBackground({group});
    const QString sessionId = sessionIdOf(group->ID());
    const auto session = MTSessionModule::shareInstance().getSessionBySessionID(sessionId);
    post(gt::kNotificationMessageGroupChange, sessionObject(session));
    post(gt::kAddressBookRefresh);
    QVariantList versions{QVariantMap{{QStringLiteral("groupId"), group->ID()}}};
    p_requestGroupInfo(versions, [this, session, sessionId](QList<MTGroupEntityPtr> groups, std::optional<ImError> error) {
        if (!error && !groups.isEmpty()) {
            const auto fresh = groups.first();
            addMaintainOriginEntities({fresh});
            MTDatabaseUtil::instance().updateGroupsInBackground({fresh});
            // The session shows the group's current name, a rename included.
            if (session && !fresh->name().isEmpty() && fresh->name() != session->storedName())
                MTSessionModule::shareInstance().updateSessionUpdateName(sessionId, fresh->name());
        }
        post(gt::kNotificationMessageGroupChange, sessionObject(session));
        post(gt::kAddressBookRefresh);
        if (session)
            post(gt::kRecentContactsReload, sessionId);
    });
}

void MTGroupModule::p_memberChangeWithoutMe(const MTGroupEntityPtr& group)
{
    const QString sessionId = sessionIdOf(group->ID());
    auto& sessions = MTSessionModule::shareInstance();
    const auto session = sessions.getSessionBySessionID(sessionId);
    if (session) {
        // A group still carrying the placeholder name would show it in the session list, so
        // "default_group_name" becomes "群聊(已退出)", and a group named A becomes "A(已退出)".
        const QString base = group->name() == gt::kDefaultGroupName ? gt::kGroupChat : group->name();
        const QString name = gt::kLeftGroupFormat.arg(base);
        session->setName(name);
        sessions.updateSessionUpdateName(sessionId, name);
    }
    // The group goes with or without a recent session, or the address book keeps listing it.
    MTDatabaseUtil::instance().deleteGroupInBackground(group->ID());
    removeOriginForIDs({group->ID()});
    MTDatabaseUtil::instance().removeFileInfoWithSessionIdInBackground(sessionId);
    MTVideoCache::shareInstance().clearVideoPathWithSessId(sessionId);
    if (session) {
        // The session stays in the list after the user is out, so its unread messages are settled
        // here, both towards the server and locally.
        sessions.sendSessionReadACK(sessionId);
        MTMessageModule::shareInstance().clearUnreadMessagesForSessionID(sessionId);
    }
    // Without a session the object is left out, so the reload names no particular row.
    post(gt::kRecentContactsReload, session ? QVariant(sessionId) : QVariant());
    post(gt::kNotificationMessageGroupChange, sessionObject(session), {{gt::kTypeKey, gt::kTypeOutGroup}});
    post(gt::kAddressBookRefresh);
}

void MTGroupModule::p_addedToGroup(const QString& groupId)
{
    p_requestGroupInfo({QVariantMap{{QStringLiteral("groupId"), groupId}}},
                       [this](QList<MTGroupEntityPtr> groups, std::optional<ImError> error) {
                           if (error || groups.isEmpty())
                               return;
                           const auto group = groups.first();
                           auto& sessions = MTSessionModule::shareInstance();
                           const QString sessionId = sessionIdOf(group->ID());
                           auto session = sessions.getSessionBySessionID(sessionId);
                           // A session left from an earlier membership is reused and gets its
                           // plain name back. Otherwise one is created and stored; if that yields
                           // none, the group is still added and announced, but without a session.
                           if (session)
                               sessions.updateSessionUpdateName(sessionId, group->name()); // drops "(已退出)"
                           else if ((session = sessions.addSessionFromOriginEntity(group, false)))
                               MTDatabaseUtil::instance().insertSessionsInBackground({session});
                           addMaintainOriginEntities({group});
                           MTDatabaseUtil::instance().insertGroupsInBackground({group});
                           if (session) {
                               session->updateUpdateTime(quint64(GKTimeManager::instance().getcheckTimeWithServiceTime()));
                               post(gt::kRecentContactsReload, sessionId);
                           }
                           post(gt::kNotificationMessageGroupChange, sessionObject(session));
                           post(gt::kAddressBookRefresh);
                       });
}

void MTGroupModule::receiveShield(const QString& groupId)
{
    const QString sessionId = sessionIdOf(groupId);
    const auto group = getOriginEntityWithOriginID(groupId);
    bool muted = false;
    if (group) {
        // The push names only the group, not the new state, so the flag is flipped: a muted group
        // becomes unmuted, and the next push mutes it again. A group that isn't held counts as
        // unmuted, and its session id is taken off the mute list.
        group->setIsShield(!group->isShield());
        muted = group->isShield();
        MTDatabaseUtil::instance().updateGroupsInBackground({group});
    }
    if (muted)
        GKSetting::instance().addShieldSessionID(sessionId);
    else
        GKSetting::instance().removeShieldSessionID(sessionId);
    post(gt::kReLoginReloadRemoteSessionData, sessionId);
}

} // namespace velune
