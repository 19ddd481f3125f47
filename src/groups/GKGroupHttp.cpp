/*
 * Sends the client's group requests to the business back end and carries accepted answers into the
 * local group store. Requests pass through one post helper, their fields sealed either by
 * indentedEnvelope here or by the HTTP module's own envelope. Replies are judged by accepted,
 * since a request can succeed on the network and still be refused. Manager changes are written
 * both to the group object the caller holds and to the store's copy, and a group left without
 * managers falls back to its creator. Handing over ownership is the exception: it goes out as a
 * group edit command, not as a post.
 */
#include "groups/GKGroupHttp.h"

#include "core/GKClientState.h"
#include "core/MainQueue.h"
#include "core/UtilTools.h"
#include "core/util/UtilHooks.h"
#include "groups/GroupChangeActions.h"
#include "groups/GroupTexts.h"
#include "groups/MTGroupModule.h"
#include "login/VLUserConfig.h"
#include "model/MTGroupEntity.h"
#include "sessions/GKMessageSendManager.h"
#include "web/UserData.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace velune {

namespace gt = grouptexts;

namespace {

QString ownId() { return GKClientState::shareInstance().userID(); }
// The prefixed form of the group's ID, which the requests built from a group entity send as
// groupId. Functions that take a groupId string send it as given, so their caller picks the form.
QString sessionIdOf(const MTGroupEntityPtr& group) { return gt::kGroupSessionPrefix + group->ID(); }

// A null group, a group without an extend record and a group with no managers all give an empty
// list, so callers can't tell "not loaded" from "none".
QStringList managersOf(const MTGroupEntityPtr& group)
{
    return group && group->groupExtend() ? group->groupExtend()->managerIds() : QStringList();
}

void setManagers(const MTGroupEntityPtr& group, const QStringList& ids)
{
    if (!group)
        return;
    // The extend record may not exist yet; it is created here so the ids have somewhere to go.
    if (!group->groupExtend())
        group->setGroupExtend(std::make_shared<VLGroupExtend>());
    group->groupExtend()->setManagerIds(ids);
}

// The store's copy of the group gets the same managers and is put back.
void setStoredManagers(const MTGroupEntityPtr& group, const QStringList& ids)
{
    // The group must not be null here, as its ID is read below; callers check first. The caller's
    // object is set even when the store has no copy of the group.
    setManagers(group, ids);
    auto& store = MTGroupModule::shareInsatnce();
    if (const auto stored = store.getOriginEntityWithOriginID(group->ID())) {
        setManagers(stored, ids);
        store.addMaintainOriginEntities({stored});
    }
}

void post(const QString& path, const QVariantMap& fields, GKGroupHttp::Reply success, WebFailure failure = {})
{
    GKHttpModule::httpsPostWithUrl(GKGroupHttp::url(path), fields, std::move(success), std::move(failure));
}

// "updater" for a manager of the group, else "memberId".
QJsonObject memberParams(const QStringList& imIds, const MTGroupEntityPtr& group, const QString& state)
{
    // The ids travel as one comma-joined string: 5 and 8 become "5,8".
    QJsonObject params{{QStringLiteral("state"), state},
                       {QStringLiteral("groupId"), sessionIdOf(group)},
                       {QStringLiteral("userimid"), imIds.join(u',')}};
    if (group->selfIsManager())
        params.insert(QStringLiteral("updater"), ownId());
    else
        params.insert(QStringLiteral("memberId"), UserData::instance().cUserId);
    return params;
}

} // namespace

// The pieces are joined as they stand, with no slash added, so path must not start with one:
// "group/info/pre.do" ends up as velune/allow/group/info/pre.do under the business host.
QString GKGroupHttp::url(const QString& path)
{
    return GKHttpModule::baseUrl(WebHostKind::Business) + QStringLiteral("velune/allow/") + path;
}

// Turns the parameters into indented JSON text, encrypts that and returns it as the single field
// c_data. When encryption gives a null string the map is empty, with no c_data at all.
QVariantMap GKGroupHttp::indentedEnvelope(const QJsonObject& params)
{
    const QString text = QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Indented));
    const QString sealed = GKHttpModule::aesEncrypt(text);
    if (sealed.isNull())
        return {};
    return {{QStringLiteral("c_data"), sealed}};
}

// The back end answers with the string "true". A JSON boolean true has no string value, so it
// counts as a refusal here, as does an empty object.
bool GKGroupHttp::accepted(const QJsonObject& reply)
{
    return reply.value(QStringLiteral("result")).toString() == QLatin1String("true");
}

// An empty groupId asks for the whole list and sends no fields; otherwise the request is for one
// group. The saved robot data is replaced only by an accepted reply whose data is an array, so a
// refusal leaves it as it was.
void GKGroupHttp::loadRobotDataByGroupId(const QString& groupId)
{
    const bool all = groupId.isEmpty();
    const QVariantMap fields = all ? QVariantMap() : indentedEnvelope({{QStringLiteral("groupId"), groupId}});
    post(all ? QStringLiteral("groupServiceAccount/list.do") : QStringLiteral("groupServiceAccount/groupServiceAccountList.do"),
         fields, [](const QJsonObject& reply) {
             if (accepted(reply) && reply.value(QStringLiteral("data")).isArray())
                 VLUserConfig::sharedInstance().saveRobotDataConfigByArr(reply.value(QStringLiteral("data")).toArray().toVariantList());
         });
}

// Makes the creator the sole manager when no managers are known. Groups of type 1 are left out, as
// are groups without a creator id. Managers already present are never overwritten, which makes
// repeated calls harmless and means server data must be applied before this runs.
void GKGroupHttp::handleGroupCreatorByGroup(const MTGroupEntityPtr& group)
{
    if (!group || !managersOf(group).isEmpty() || group->groupType() == 1 || group->groupCreatorId().isEmpty())
        return;
    setStoredManagers(group, {group->groupCreatorId()});
}

void GKGroupHttp::loadGroupManagerByGroup(const MTGroupEntityPtr& group, Reply success, WebFailure failure)
{
    if (!group)
        return;
    QJsonObject params{{QStringLiteral("groupId"), sessionIdOf(group)}};
    // A type 1 group is tied to its company by name: the first entry whose companyName equals the
    // group's name supplies companyId. Without a match the field is simply not sent.
    if (group->groupType() == 1) {
        for (const QVariant& entry : UserData::instance().companyList) {
            const QVariantMap company = entry.toMap();
            if (company.value(QStringLiteral("companyName")).toString() == group->name()) {
                params.insert(QStringLiteral("companyId"), company.value(QStringLiteral("companyId")).toString());
                break;
            }
        }
    }
    post(QStringLiteral("group/admin/get.do"), indentedEnvelope(params),
         [group, success](const QJsonObject& reply) {
             // The managers arrive as one comma-separated string, and empty parts are dropped:
             // "12,,15" gives 12 and 15. Empty data leaves the known managers in place, and the
             // creator rule below then acts only if there are none.
             const QString data = reply.value(QStringLiteral("data")).toString();
             if (accepted(reply) && !data.isEmpty())
                 setStoredManagers(group, data.split(u',', Qt::SkipEmptyParts));
             handleGroupCreatorByGroup(group);
             if (success)
                 success(reply);
         },
         [group, success, failure](const WebError& error) {
             // On a failed request both callbacks run: success first with an empty object, then
             // failure. A success handler must therefore cope with a reply that holds no fields.
             handleGroupCreatorByGroup(group);
             if (success)
                 success({});
             if (failure)
                 failure(error);
         });
}

// Replaces the group's managers. admins is changed in place: ids that are not members of the
// stored group are removed, so the caller sees the list that was really sent. With admins a, b, c
// and members a, c, the request carries "a,c".
void GKGroupHttp::updateGroupAdminByGroup(const MTGroupEntityPtr& group, QStringList& admins, Reply success,
                                         WebFailure failure)
{
    if (!group)
        return;
    // Without a stored copy there is no member list to check against: nothing is dropped.
    if (const auto stored = MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(group->ID())) {
        const QStringList members = stored->groupUserIds();
        admins.erase(std::remove_if(admins.begin(), admins.end(), [&](const QString& id) { return !members.contains(id); }),
                     admins.end());
    }
    const QString joined = admins.join(u',');
    // The reply arrives after this function has returned, when the caller's list may be gone, so
    // the callback holds its own copy.
    const QStringList ids = admins;
    const QJsonObject params{{QStringLiteral("groupId"), sessionIdOf(group)},
                             {QStringLiteral("admins"), joined},
                             {QStringLiteral("updater"), ownId()}};
    post(QStringLiteral("group/admin/update.do"), indentedEnvelope(params),
         [group, ids, joined, success](const QJsonObject& reply) {
             // Members are told of the new managers by a message before the local copies change.
             // Success is also called for a refused update, so its receiver has to check the
             // reply; a network error goes to failure alone.
             if (accepted(reply)) {
                 const auto& user = UserData::instance();
                 const QString name = user.cRealName.isEmpty() ? user.cUserName : user.cRealName;
                 const QJsonObject body{{QStringLiteral("name"), name}, {QStringLiteral("new_manager"), joined}};
                 GKMessageSendManager::instance().updateManagerSendExtendMessage(
                     QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)), group->ID(), 2);
                 setStoredManagers(group, ids);
                 if (success)
                     success(reply);
                 return;
             }
             // The caller hears first, then the user reads the refusal in an alert that stays.
             if (success)
                 success(reply);
             UtilTools::showAlert(gt::kAlertTitle, reply.value(QStringLiteral("message")).toString(), gt::kAlertOk);
         },
         failure);
}

// Reports two flags as integers, isPrivate and atAll. The callback gets a usable map in every
// outcome: the reply's values when accepted, the defaults after a refusal or a network error.
void GKGroupHttp::loadGroupPreByGroupId(const QString& groupId, std::function<void(const QVariantMap&)> success)
{
    // Unknown means private: members are not shown to whom the group may hide them from.
    const QVariantMap defaults{{QStringLiteral("isPrivate"), 1}, {QStringLiteral("atAll"), 0}};
    post(QStringLiteral("group/info/pre.do"), indentedEnvelope({{QStringLiteral("groupId"), groupId}}),
         [success, defaults](const QJsonObject& reply) {
             QVariantMap result = defaults;
             if (accepted(reply)) {
                 const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
                 // Going through QVariant lets a number 1 and a string "1" both read as 1.
                 result = {{QStringLiteral("isPrivate"), data.value(QStringLiteral("privateGroup")).toVariant().toInt()},
                           {QStringLiteral("atAll"), data.value(QStringLiteral("atAll")).toVariant().toInt()}};
             }
             if (success)
                 success(result);
         },
         [success, defaults](const WebError&) {
             if (success)
                 success(defaults);
         });
}

// Fetches group details changed the store's way: each usable record becomes an entity that is
// added to the store. A failed request calls success with an empty object and then failure.
void GKGroupHttp::requestTaxGroupInfo(const QString& groupId, const QString& updateTime, Reply success, WebFailure failure)
{
    QJsonObject params{{QStringLiteral("groupType"), QStringLiteral("2,3,4")},
                       {QStringLiteral("groupId"), groupId},
                       {QStringLiteral("lastTime"), updateTime}};
    const QString userCenterId = UserData::instance().cUserId;
    // Non-employees send their id as userid, even when it is empty; employees send it as memberId,
    // and only when there is one.
    if (!UtilTools::isEmployeeType())
        params.insert(QStringLiteral("userid"), userCenterId);
    else if (!userCenterId.isEmpty())
        params.insert(QStringLiteral("memberId"), userCenterId);
    // The store is searched when this runs, not when it is created, so it sees the entities the
    // reply has just added. A group the store doesn't know gives null, which the creator rule
    // ignores.
    const auto storedRule = [groupId] {
        handleGroupCreatorByGroup(MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(groupId));
    };
    post(QStringLiteral("group/info/detail.do"), GKHttpModule::envelope(params),
         [success, storedRule](const QJsonObject& reply) {
             if (accepted(reply) && reply.value(QStringLiteral("data")).isArray()) {
                 for (const QJsonValue& record : reply.value(QStringLiteral("data")).toArray()) {
                     const QJsonObject dic = record.toObject();
                     // Only records with status 0 are taken in; a missing status also reads as 0.
                     if (dic.value(QStringLiteral("status")).toVariant().toInt() != 0)
                         continue;
                     if (const auto group = MTGroupEntity::taxGroupInfoDic(dic)) {
                         MTGroupModule::shareInsatnce().addMaintainOriginEntities({group});
                         handleGroupCreatorByGroup(group);
                     }
                 }
             }
             storedRule();
             if (success)
                 success(reply);
         },
         [success, failure, storedRule](const WebError& error) {
             storedRule();
             if (success)
                 success({});
             if (failure)
                 failure(error);
         });
}

// The callback tells two kinds of failure apart: a refusal arrives as the reply itself, a network
// error as nullopt.
void GKGroupHttp::addOrDelTaxGroupUser(const QStringList& imIds, const MTGroupEntityPtr& group, const QString& state,
                                       OptionalReply success)
{
    if (!group)
        return;
    post(QStringLiteral("group/mem/update.do"), GKHttpModule::envelope(memberParams(imIds, group, state)),
         [success](const QJsonObject& reply) { if (success) success(reply); },
         [success](const WebError&) { if (success) success(std::nullopt); });
}

void GKGroupHttp::outTaxGroupUser(const QStringList& imIds, const MTGroupEntityPtr& group, const QString& state,
                                  OptionalReply success)
{
    if (!group)
        return;
    QJsonObject params = memberParams(imIds, group, state);
    if (state == QLatin1String("2"))
        params.insert(QStringLiteral("sendNotice"), 1);
    post(QStringLiteral("group/mem/update.do"), GKHttpModule::envelope(params),
         [group, success](const QJsonObject& reply) {
             // The nickname request follows only an accepted change, and it is sent before the
             // caller hears of the result.
             if (accepted(reply))
                 groupNicknameQuit(group);
             if (success)
                 success(reply);
         },
         [success](const WebError&) { if (success) success(std::nullopt); });
}

// The callback gets a plain bool, so a refusal and a network error both arrive as false.
void GKGroupHttp::dismissTaxGroup(const MTGroupEntityPtr& group, std::function<void(bool)> success)
{
    if (!group)
        return;
    const QJsonObject params{{QStringLiteral("userid"), UserData::instance().cUserId},
                             {QStringLiteral("groupId"), sessionIdOf(group)},
                             {QStringLiteral("userimid"), ownId()},
                             {QStringLiteral("role"), QStringLiteral("0")}};
    post(QStringLiteral("group/info/del.do"), GKHttpModule::envelope(params),
         [success](const QJsonObject& reply) { if (success) success(accepted(reply)); },
         [success](const WebError&) { if (success) success(false); });
}

void GKGroupHttp::groupNicknameQuit(const MTGroupEntityPtr& group)
{
    if (!group || group->vlGroupType() == VLGroupKindAllStaff)
        return;
    const QJsonObject params{{QStringLiteral("groupId"), sessionIdOf(group)}, {QStringLiteral("imid"), ownId()}};
    // Nothing waits for this answer: no callback is passed for success or failure.
    post(QStringLiteral("group/nickname/quit.do"), GKHttpModule::envelope(params), {});
}

// The callback runs only for an accepted reply; after a refusal or a network error it is not
// called, so a caller must not wait on it. Accepted data that is not an array gives an empty list.
void GKGroupHttp::getMyManageGroupsSuccess(std::function<void(const QStringList&)> success)
{
    const QJsonObject params{{QStringLiteral("imid"), ownId().toLongLong()}};
    post(QStringLiteral("group/info/queryByAdmin.do"), GKHttpModule::envelope(params), [success](const QJsonObject& reply) {
        if (!accepted(reply) || !success)
            return;
        QStringList ids;
        for (const QJsonValue& record : reply.value(QStringLiteral("data")).toArray())
            ids << record.toObject().value(QStringLiteral("id")).toVariant().toString();
        success(ids);
    });
}

// Type 1 gives the group to the first manager other than the signed-in user: with own id 7 and
// managers 7, 9, 12 the new owner is 9. Types 2 and 3 make the signed-in user the owner. Any other
// type, a null group or no other manager leaves owner empty, which ends in failer.
void GKGroupHttp::transferManagerOfGroup(const MTGroupEntityPtr& group, int type, std::function<void(const QStringList&)> success,
                                         std::function<void(const QString&)> failer)
{
    const QString own = ownId();
    QString owner;
    if (group && type == 1) {
        for (const QString& id : managersOf(group))
            if (id != own) {
                owner = id;
                break;
            }
    } else if (group && (type == 2 || type == 3)) {
        owner = own;
    }
    if (owner.isEmpty()) {
        // Failure is queued instead of called directly, so failer doesn't run inside the caller's
        // own call. The empty text marks that no request was made.
        MainQueue::async([failer] { if (failer) failer(QString()); });
        return;
    }
    const QJsonObject command{{QStringLiteral("command"), QStringLiteral("modify")}, {QStringLiteral("ownerId"), owner}};
    GroupChangeActions::sendEdit(group->ID(), {own}, command,
                                 [group, owner, success, failer](const GroupEditResult& result) {
                                     if (!result.accepted()) {
                                         if (failer)
                                             failer(result.errorText);
                                         return;
                                     }
                                     // The creator changes locally only once the edit is accepted,
                                     // on the caller's object and on the store's copy, which may
                                     // be separate objects. The manager list is not touched here.
                                     group->setGroupCreatorId(owner);
                                     auto& store = MTGroupModule::shareInsatnce();
                                     if (const auto stored = store.getOriginEntityWithOriginID(group->ID())) {
                                         stored->setGroupCreatorId(owner);
                                         store.addMaintainOriginEntities({stored});
                                     }
                                     if (success)
                                         success(result.members);
                                 });
}

} // namespace velune
