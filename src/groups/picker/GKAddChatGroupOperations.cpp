/*
 * Carries out what was confirmed in the picker, turning the picked entries into server requests
 * and then storing and announcing the outcome. dispatch() chooses the path by mode. Adding over IM
 * runs through addMemberToGroup(), addMemberAPI() and updateSessionAndSendMsgByIds(), with a
 * detour through a question and a group type change when an internal group would get someone from
 * outside its company. The paths share the model, which holds the picks and its own group entity,
 * and the fields set before dispatch(). The module's copy of a group and the model's entity may be
 * two objects, so member changes are written to both. Reply handlers hold the object through
 * shared_from_this(), so a shared_ptr must own it.
 */
#include "groups/picker/GKAddChatGroupOperations.h"

#include "core/Logging.h"
#include "core/MainQueue.h"
#include "db/MTDatabaseUtil.h"
#include "groups/GKGroupHttp.h"
#include "groups/GroupChangeActions.h"
#include "groups/GroupTexts.h"
#include "groups/MTGroupModule.h"
#include "groups/picker/PickerOperationsHelpers.h"
#include "groups/picker/PickerTexts.h"
#include "im/requests/GroupRequests.h"
#include "im/requests/RequestArgs.h"
#include "login/VLTempUserModule.h"
#include "login/VLUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "sessions/GKMessageSendManager.h"
#include "sessions/MTMessageModule.h"
#include "sessions/MTSessionModule.h"
#include "web/UserData.h"

#include <QJsonDocument>

namespace velune {

namespace pt = pickertexts;
namespace ra = requestargs;
using M = PickerMode;
using pickerops::compact;
using pickerops::nowSeconds;
using pickerops::ownId;
using pickerops::post;
using pickerops::recordSent;

namespace {

// Each item is wrapped on its own, so observers read a plain variant list. No items give an empty
// list, not an invalid value.
QVariantList itemsVariant(const QList<PickerItem>& items)
{
    QVariantList list;
    for (const PickerItem& item : items)
        list << QVariant::fromValue(item);
    return list;
}

// The store's copy of a group, which every view reads.
MTGroupEntityPtr storedGroup(const QString& groupId)
{
    // An empty id is answered here without asking the module. Callers take null to mean there is
    // no group to act on.
    return groupId.isEmpty() ? nullptr : MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(groupId);
}

// Replaces the member list rather than merging into it, so members must be the complete list from
// the server. The module's copy is the one stored when there is one; otherwise modelGroup itself
// goes into the module and the database.
void keepMembers(const MTGroupEntityPtr& modelGroup, const QStringList& members)
{
    const auto stored = storedGroup(modelGroup->ID());
    modelGroup->setGroupUserIds(members);
    const auto kept = stored ? stored : modelGroup;
    kept->setGroupUserIds(members);
    MTGroupModule::shareInsatnce().addMaintainOriginEntities({kept});
    MTDatabaseUtil::instance().insertGroupsInBackground({kept});
}

} // namespace

void pickerops::recordSent(const MTMessageEntityPtr& sent, const MTSessionEntityPtr& session)
{
    // Set before the insert below, so that the row is written with this state.
    sent->setSendState(1);
    const QString sid = session->sessionID();
    // The module's last message and the session's own last-message fields are set from the same
    // message, so a list reading either shows the same text.
    MTMessageModule::shareInstance().setLasteMessageContent(sent->messageContent(), qint64(sent->messageServerID()), sid);
    session->setLastMsg(sent->messageContent());
    session->setLastMsgID(qint64(sent->messageServerID()));
    session->setLatestMsgFromUserId(ra::integerValue(sent->senderID()));
    session->setExtendInfo(sent->jsonMsgContent());
    // The session's time is the local clock at this moment, not a time taken from the message.
    session->updateUpdateTime(nowSeconds());
    // The views are told once the row is in, so that what they read has it.
    MTDatabaseUtil::instance().insertMessagesInBackground({sent}, [sent, sid](bool stored) {
        if (!stored)
            Log::warn(QStringLiteral("forwarded message %1 not stored").arg(sent->messageServerID()));
        post(pt::kRecentContactsReload, sid);
        post(pt::kUpdateWebViewMessage, QVariant::fromValue(sent));
    });
}

// ---- operations

GKAddChatGroupOperations::GKAddChatGroupOperations(PickerMode m, std::shared_ptr<GKAddChatGroupModel> md)
    : mode(m), model(std::move(md))
{
}

// Entries without a user, such as departments or sessions, are left out. The order of picking is
// kept and duplicates are not removed here.
QList<MTUserEntityPtr> GKAddChatGroupOperations::pickedUsers() const
{
    QList<MTUserEntityPtr> users;
    for (const PickerItem& item : model->selectUsers)
        if (item.user)
            users << item.user;
    return users;
}

// Built from the picked entries themselves, not from model->selectUserIds, so it holds only ids of
// entries that carry a user.
QStringList GKAddChatGroupOperations::pickedUserIds() const
{
    QStringList ids;
    for (const auto& u : pickedUsers())
        ids << u->ID();
    return ids;
}

void GKAddChatGroupOperations::dispatch()
{
    // RemoveMembers and CreateMeeting send nothing from here; their work starts from the
    // notification posted before this call.
    switch (mode) {
    case M::CreateGroup:
        // The single user is a fixed row in the picker and so not among the picks; it joins them
        // here. With single user A and one pick B, createNewGroup() sees two users and makes a
        // group instead of opening a chat with B.
        if (singleUser)
            model->selectUsers.append(PickerItem::of(singleUser));
        createNewGroup();
        break;
    case M::AddMembers: {
        const auto group = storedGroup(model->groupId());
        // Tax groups change through the web back end, others over IM. A group the module does not
        // know also takes the second branch, where addMemberToGroup() returns without a request.
        if (group && MTGroupModule::isTaxGroupType(*group))
            addTaxGroupMembers(group);
        else
            addMemberToGroup(std::nullopt);
        break;
    }
    case M::RemoveMembers:
    case M::CreateMeeting: break; // observers of the announcement act
    case M::GroupMeeting:
    case M::AddToMeeting: startOrJoinMeeting(); break;
    case M::Forward: beginForwardMsgs(); break;
    case M::Managers:
        // Without a stored group there is no manager list to compare with, so nothing is sent.
        if (const auto group = storedGroup(model->groupId()))
            saveManagers(group);
        break;
    }
}

MTSessionEntityPtr GKAddChatGroupOperations::sessionOf(const QString& originId, qint32 type)
{
    // The module is asked first so that one chat keeps one session object. A new session enters
    // the module before its row is queued, so a second call straight after finds it and does not
    // make another.
    auto& sessions = MTSessionModule::shareInstance();
    if (auto s = sessions.getSessionBySessionID(MTSessionEntity::getSessionIDForOriginID(originId, type)))
        return s;
    auto s = MTSessionEntity::initWithOriginID(originId, type);
    sessions.addSessions({s}, false);
    MTDatabaseUtil::instance().insertSessionsInBackground({s});
    return s;
}

// ---- creating

void GKAddChatGroupOperations::createNewGroup()
{
    const QList<MTUserEntityPtr> users = pickedUsers();
    if (users.isEmpty())
        return;
    // One person is no group: the one-to-one chat opens and nothing is sent to the server. The
    // count is of picked entries, before the user's own id is added.
    if (users.size() == 1) {
        if (PickerShell::instance().openUserChat)
            PickerShell::instance().openUserChat(users.first()->ID());
        return;
    }
    // Duplicates are dropped and the order of picking is kept. Picks B, C, B by user A give B, C,
    // and the next step makes it B, C, A.
    QStringList ids;
    for (const auto& u : users)
        if (!ids.contains(u->ID()))
            ids << u->ID();
    const QString me = ownId();
    if (!ids.contains(me))
        ids << me;
    // Only the first initial id that is not the user's own counts. With the initial ids A, X, Y
    // and user A, X is added unless already picked, and the break leaves Y unread.
    for (const QString& id : model->initialGroupUsersIDs)
        if (id != me) {
            if (!ids.contains(id))
                ids << id;
            break;
        }
    auto api = std::make_shared<GKCreateGroupAPI>();
    // Held until the reply: the sheet is gone by then, and the new group must still be kept.
    const auto self = shared_from_this();
    api->requestWithObject(QVariantList{grouptexts::kDefaultGroupName, QStringLiteral(""), ids},
                           [self, ids](const QVariant& value, const std::optional<ImError>& error) {
                               // A value of another type converts to a null pointer, so it ends in
                               // the same early return as an error.
                               const auto group = value.value<MTGroupEntityPtr>();
                               // A refusal or failure shows nothing and keeps nothing.
                               if (error || !group)
                                   return;
                               // The group is kept before its session is made and announced, so
                               // that whoever reacts to the notifications below finds it in the
                               // module.
                               self->p_createGroupFinished(group);
                               auto& sessions = MTSessionModule::shareInstance();
                               const QString sid = QStringLiteral("group_") + group->ID();
                               // Must be read before sessionOf(), which creates a missing session;
                               // after that call the answer would be true every time.
                               const bool existed = bool(sessions.getSessionBySessionID(sid));
                               const auto session = sessionOf(group->ID(), 2);
                               session->updateUpdateTime(nowSeconds());
                               // The notice names the people added, so the user's own id, put in
                               // for the request, is taken out again.
                               QStringList told = ids;
                               told.removeAll(ownId());
                               GroupChangeActions::sendGroupNotice(session, GroupChangeActions::MembersAdded, told, {},
                                                                   [self, session](bool sent) {
                                                                       // The chat is shown only once the notice has been
                                                                       // sent. The step goes through the main queue because
                                                                       // it touches the windows.
                                                                       if (sent)
                                                                           MainQueue::async([self, session] { self->changeUIBySession(session); });
                                                                   });
                               // These notifications do not wait for the notice, so the lists show
                               // the group even when the notice fails.
                               post(pt::kAddressBookRefresh);
                               // A chat already in the list is reloaded and selected. For a new
                               // one the reload carries the add marker instead, and the selection
                               // hook is not called.
                               if (existed) {
                                   post(pt::kRecentContactsReload, sid);
                                   if (PickerShell::instance().selectRecentSession)
                                       PickerShell::instance().selectRecentSession(sid);
                               } else {
                                   post(pt::kRecentContactsReload, sid, {{pt::kTypeKey, pt::kAddSession}});
                               }
                           });
}

void GKAddChatGroupOperations::p_createGroupFinished(const MTGroupEntityPtr& group)
{
    // A null group is ignored, so nothing empty gets into the database or the module.
    if (!group)
        return;
    MTDatabaseUtil::instance().insertGroupsInBackground({group});
    MTGroupModule::shareInsatnce().addMaintainOriginEntities({group});
}

// ---- adding

void GKAddChatGroupOperations::addMemberToGroup(const std::optional<QStringList>& given, const QList<MTUserEntityPtr>& meetingUsers)
{
    const auto group = storedGroup(model->groupId());
    if (!group)
        return;
    // No list and an empty list differ: without one the picked users are added, while an empty one
    // adds nobody and ends here.
    const QStringList ids = given ? *given : pickedUserIds();
    if (ids.isEmpty())
        return;
    std::optional<QJsonObject> json;
    const quint64 kind = group->vlGroupType();
    // Everyone added to an internal group must belong to its company. The first id that does not
    // stops the loop, and the question then covers the whole batch: nobody is added ahead of the
    // answer.
    if (kind == VLGroupKindInternal) {
        const QString company = group->internelGroupCompanyId();
        for (const QString& id : ids) {
            bool inCompany = false;
            // A user may be in several companies and one match is enough. Someone with no company
            // entries counts as an outsider.
            for (const QVariant& entry : VLUserModule::shareInstance().getUserCompanyListWithUserId(id))
                inCompany = inCompany || entry.toMap().value(QStringLiteral("companyId")).toString() == company;
            if (!inCompany) {
                showAlertContent(group, ids, meetingUsers);
                return;
            }
        }
        // The command names the company, so the group stays internal after the edit. For kinds
        // other than internal and ordinary, json stays unset and the edit carries no command.
        json = QJsonObject{{QStringLiteral("manager"), QStringLiteral("1")}, {QStringLiteral("InternelGroupId"), company}};
    } else if (kind == VLGroupKindOrdinary) {
        json = QJsonObject{{QStringLiteral("manager"), QStringLiteral("1")}, {QStringLiteral("InternelGroupId"), QStringLiteral("")}};
    }
    addMemberAPI(ids, json, meetingUsers);
}

void GKAddChatGroupOperations::addMemberAPI(const QStringList& ids, const std::optional<QJsonObject>& json,
                                            const QList<MTUserEntityPtr>& meetingUsers)
{
    const auto self = shared_from_this();
    // Taken before the request, because the reply handler overwrites the model's list and the
    // difference could not be worked out afterwards.
    const QStringList before = model->groupEntity ? model->groupEntity->groupUserIds() : QStringList();
    GroupChangeActions::sendEdit(model->groupId(), ids, json, [self, ids, before, meetingUsers](const GroupEditResult& result) {
        // An accepted reply with no members is treated as a failure too, since keepMembers() would
        // otherwise replace the stored list with an empty one.
        if (!result.accepted() || result.members.isEmpty()) {
            if (PickerShell::instance().hudOverMain)
                PickerShell::instance().hudOverMain(pt::kAddMembersFailed);
            return;
        }
        keepMembers(self->model->groupEntity, result.members);
        // Only those the server really added are announced, not those already in.
        QStringList added;
        // With ids B, C, D, a list of A, B before and A, B, C in the reply, only C is announced: B
        // was in already and D was not taken in.
        for (const QString& id : ids)
            if (!before.contains(id) && result.members.contains(id))
                added << id;
        self->updateSessionAndSendMsgByIds(added, meetingUsers);
    }, true);
}

void GKAddChatGroupOperations::showAlertContent(const MTGroupEntityPtr& group, const QStringList& ids,
                                                const QList<MTUserEntityPtr>& meetingUsers)
{
    QString companyName;
    const QString company = group->internelGroupCompanyId();
    // The name comes from the company list in UserData. When the group's company is not in it, the
    // name stays empty and the question is asked without one.
    for (const QVariant& entry : UserData::instance().companyList) {
        const QVariantMap c = entry.toMap();
        if (c.value(QStringLiteral("companyId")).toString() == company) {
            companyName = c.value(QStringLiteral("companyName")).toString();
            break;
        }
    }
    // With nobody to ask, the flow ends with the group unchanged and no one added.
    if (!PickerShell::instance().ask)
        return;
    const auto self = shared_from_this();
    PickerShell::instance().ask(pt::kAlertTitle, pt::kInternalQuestionFormat.arg(companyName), {pt::kOk, pt::kCancel},
                                [self, group, ids, meetingUsers](int answer) {
                                    // Answers are 1000 plus the button's index, so OK, the first
                                    // button, gives 1000 and Cancel gives 1001. Anything but OK
                                    // drops the request.
                                    if (answer == 1000)
                                        self->didselectedConfirmAction(group, ids, meetingUsers);
                                });
}

void GKAddChatGroupOperations::didselectedConfirmAction(const MTGroupEntityPtr& group, const QStringList& ids,
                                                        const QList<MTUserEntityPtr>& meetingUsers)
{
    // Three requests follow in order, each sent only when the one before succeeded: fetch the
    // group, make it ordinary, add the members. A failure in the last step leaves the group
    // ordinary.
    const auto self = shared_from_this();
    // The text is shown through the main queue, since replies need not arrive there, and the hook
    // is looked up at the moment of showing.
    const auto hud = [](const QString& text) {
        MainQueue::async([text] {
            if (PickerShell::instance().hudOverMain)
                PickerShell::instance().hudOverMain(text);
        });
    };
    MTGroupModule::shareInsatnce().getGroupInfogroupID(group->ID(), [self, ids, meetingUsers, hud](QList<MTGroupEntityPtr> found,
                                                                                                  std::optional<ImError> error) {
        // No group in the reply has two causes: with an error the request failed, without one the
        // server returned no such group for the user.
        if (found.isEmpty() || !found.first()) {
            hud(error ? pt::kTimedOut : pt::kNotInGroup);
            return;
        }
        const auto current = found.first();
        // Clears the group's company. The edit goes out with an empty id list, so it asks for the
        // type change alone.
        const QJsonObject command{{QStringLiteral("command"), QStringLiteral("change_internel_group")},
                                  {QStringLiteral("InternelGroupId"), QStringLiteral("")}};
        GroupChangeActions::sendEdit(current->ID(), {}, command, [self, current, ids, meetingUsers, hud](const GroupEditResult& result) {
            if (!result.accepted()) {
                hud(pt::kTypeChangeFailed);
                return;
            }
            self->changeInternelGroupWithCompanyName(QString(), false);
            post(pt::kUpdateGroupTypeUI, QVariantMap{{QStringLiteral("gId"), current->ID()}, {QStringLiteral("type"), pt::kOrdinaryGroup}});
            // The module's copy is preferred because the views read it; the fetched entity is kept
            // only when the module has none.
            const auto stored = storedGroup(current->ID());
            const auto kept = stored ? stored : current;
            // The company id is one key of the JSON in the avatar field. Parsing and replacing
            // that key keeps the others; text that is not a JSON object yields an object with this
            // key alone.
            QJsonObject avatar = QJsonDocument::fromJson(kept->avatar().toUtf8()).object();
            avatar.insert(QStringLiteral("InternelGroupId"), QStringLiteral(""));
            kept->setAvatar(compact(avatar));
            MTGroupModule::shareInsatnce().addMaintainOriginEntities({kept});
            MTDatabaseUtil::instance().insertGroupsInBackground({kept});
            // The model may hold an entity of its own, so it gets the new value as well.
            if (self->model->groupEntity)
                self->model->groupEntity->setAvatar(kept->avatar());
            // Calls addMemberAPI() directly, not addMemberToGroup(), so the company check and the
            // question do not run a second time.
            self->addMemberAPI(ids,
                               QJsonObject{{QStringLiteral("manager"), QStringLiteral("1")},
                                           {QStringLiteral("InternelGroupId"), kept->internelGroupCompanyId()}},
                               meetingUsers);
        });
    });
}

void GKAddChatGroupOperations::sendTypeNotice(const MTSessionEntityPtr& session, const QString& text)
{
    const QString sid = session->sessionID();
    const QJsonObject content{{QStringLiteral("showType"), 0}, {QStringLiteral("exttyp"), QStringLiteral("26")},
                              {QStringLiteral("showText"), text}};
    auto message = MTMessageEntity::initWithServerMessageIDType(0, 17, 11, nowSeconds(), sid, ownId(), sid, compact(content), 0);
    // The notice is recorded locally only after it was sent, by recordSent(). The failure callback
    // does nothing, so a failed notice leaves no entry from here and shows no text.
    GKMessageSendManager::instance().p_sendText(
        message, session, [session](const MTMessageEntityPtr& sent) { recordSent(sent, session); },
        [](const MTMessageEntityPtr&, const MessageSendError&) {});
}

void GKAddChatGroupOperations::changeInternelGroupWithCompanyName(const QString& companyName, bool internal)
{
    // Unlike sessionOf(), this lookup creates nothing: a group without a chat in the module gets
    // no type notice.
    const auto session = MTSessionModule::shareInstance().getSessionBySessionID(QStringLiteral("group_") + model->groupId());
    if (!session)
        return;
    sendTypeNotice(session, internal ? pt::kTypeBecameInternalFormat.arg(companyName) : pt::kTypeBecameOrdinary);
}

void GKAddChatGroupOperations::postSucceeded(const QString& sessionId, bool withSingleUser)
{
    // Adding members posts this twice: at once without singleUserId, and again with it after the
    // notice was sent. Observers must cope with both. With the flag set but no single user, the
    // key is present and empty.
    QVariantMap info{{pt::kTypeKey, quint64(mode)}, {QStringLiteral("sessionID"), sessionId}};
    if (withSingleUser)
        info.insert(QStringLiteral("singleUserId"), singleUser ? singleUser->ID() : QStringLiteral(""));
    post(pt::kOperateUsersSucceed, itemsVariant(model->selectUsers), info);
    post(pt::kUpdateUserAtList, {}, {{pt::kTypeKey, quint64(mode)}, {QStringLiteral("sessionID"), sessionId}});
}

void GKAddChatGroupOperations::updateSessionAndSendMsgByIds(const QStringList& ids, const QList<MTUserEntityPtr>& meetingUsers)
{
    // Both ways of adding, IM and tax, end here. The session is created if the group has no chat
    // yet, so the notice has somewhere to go.
    const auto session = sessionOf(model->groupId(), 2);
    session->updateUpdateTime(nowSeconds());
    QStringList told = ids;
    told.removeAll(ownId());
    const auto self = shared_from_this();
    GroupChangeActions::sendGroupNotice(session, GroupChangeActions::MembersAdded, told, {}, [self, session](bool sent) {
        if (sent)
            MainQueue::async([self, session] { self->changeUIBySession(session); });
    });
    postSucceeded(session->sessionID(), false);
    const auto& shell = PickerShell::instance();
    // A meeting has to wait until here, because outsiders must be members first. AddToMeeting
    // joins people to the running meeting and passes no name; the other two start one under
    // conferenceName. meetingUsers is everyone who takes part, not just the new members.
    if (mode == M::AddToMeeting && shell.meeting)
        shell.meeting(session, meetingUsers, QString(), false);
    else if ((mode == M::CreateMeeting || mode == M::GroupMeeting) && shell.meeting)
        shell.meeting(session, meetingUsers, conferenceName, true);
}

void GKAddChatGroupOperations::changeUIBySession(const MTSessionEntityPtr& session)
{
    // In the meeting modes the chat is not brought forward, but success is still posted.
    const bool meeting = mode == M::CreateMeeting || mode == M::GroupMeeting || mode == M::AddToMeeting;
    if (!meeting && PickerShell::instance().showSessionChat)
        PickerShell::instance().showSessionChat(session->sessionID());
    postSucceeded(session->sessionID(), true);
}

void GKAddChatGroupOperations::addTaxGroupMembers(const MTGroupEntityPtr& group)
{
    const auto self = shared_from_this();
    const QStringList ids = model->selectUserIds;
    GKGroupHttp::addOrDelTaxGroupUser(ids, group, QStringLiteral("0"), [self, group, ids](const std::optional<QJsonObject>& reply) {
        const auto hud = PickerShell::instance().hudOverMain;
        if (!reply) {
            if (hud)
                hud(pt::kAddMembersFailed);
            return;
        }
        // Two failures are told apart: no reply shows the general text, a refusal shows the
        // server's own message or the general text when that is not a string.
        if (!GKGroupHttp::accepted(*reply)) {
            if (hud)
                hud(reply->value(QStringLiteral("message")).toString(pt::kAddMembersFailed));
            return;
        }
        // The reply is used only for its verdict, so the new list is worked out here. Members A, B
        // and ids B, C give A, B, C, with only C announced.
        QStringList members = group->groupUserIds();
        QStringList added;
        for (const QString& id : ids)
            if (!members.contains(id)) {
                members << id;
                added << id;
            }
        // dispatch() hands in the module's own copy, so setting the list on it is enough for the
        // views. The model's entity is set separately.
        group->setGroupUserIds(members);
        if (self->model->groupEntity)
            self->model->groupEntity->setGroupUserIds(members);
        MTDatabaseUtil::instance().updateGroupsInBackground({group});
        self->updateSessionAndSendMsgByIds(added, {});
    });
}

void GKAddChatGroupOperations::startOrJoinMeeting()
{
    const auto group = storedGroup(model->groupId());
    const auto& shell = PickerShell::instance();
    if (!group || !shell.meeting)
        return;
    const QList<MTUserEntityPtr> picked = pickedUsers();
    const QStringList members = group->groupUserIds();
    QList<MTUserEntityPtr> people = picked;
    // People already in the meeting are dropped first, so that they neither use up a place nor get
    // added twice.
    if (mode == M::AddToMeeting) {
        const QStringList inMeeting = shell.meetingIds ? shell.meetingIds() : QStringList();
        people.clear();
        for (const auto& u : picked)
            if (!inMeeting.contains(u->ID()))
                people << u;
        // Only the free places count: if the cap were 10 with 8 people in, 2 could join and a
        // third would refuse the whole batch.
        if (people.size() > pickerrules::kMeetingPeople - inMeeting.size()) {
            if (shell.hudOverMain)
                shell.hudOverMain(pt::kMeetingFullFormat.arg(pickerrules::kMeetingPeople));
            return;
        }
    }
    // A meeting belongs to the group's chat, so people who are not members must join the group
    // before they can take part.
    QStringList outsiders;
    for (const auto& u : people)
        if (!members.contains(u->ID()))
            outsiders << u->ID();
    // The OK handler leaves out this notification for AddToMeeting, because who really joins is
    // known only after the filtering above. The list holds user entities here, not picker items.
    if (mode == M::AddToMeeting && !people.isEmpty()) {
        QVariantList list;
        for (const auto& u : people)
            list << QVariant::fromValue(u);
        post(pt::kBeginOperateUsers, list, {{pt::kTypeKey, quint64(mode)}});
    }
    if (!outsiders.isEmpty()) {
        // The outsiders are added to the group, while people carries the full set through to the
        // meeting. If the add fails or the question is declined, the meeting call is not reached.
        addMemberToGroup(outsiders, people);
        return;
    }
    shell.meeting(sessionOf(group->ID(), 2), people, mode == M::AddToMeeting ? QString() : conferenceName, mode != M::AddToMeeting);
}

// ---- managers

void GKAddChatGroupOperations::setUpDefaultManagers()
{
    const auto group = model->groupEntity;
    QStringList ids = group && group->groupExtend() ? group->groupExtend()->managerIds() : QStringList();
    // The user is a manager by implication and not shown as a pick; updateManager() puts the id
    // back before sending.
    ids.removeAll(ownId());
    // Keeps every manager id, also those for which no user is found below. They have no visible
    // entry, but saving reads this list and so does not drop them.
    model->selectUserIds = ids;
    // Known users come before temporary ones, whatever the order of the ids: ids T, R with T
    // temporary show as R, T.
    QList<MTUserEntityPtr> roster, outside;
    for (const QString& id : ids) {
        if (const auto u = VLUserModule::shareInstance().getOriginEntityWithOriginID(id))
            roster << u;
        else if (const auto t = VLTempUserModule::shareInstance().getTempUserByImId(id))
            outside << t;
    }
    for (const auto& u : roster + outside)
        model->selectUsers.append(PickerItem::of(u));
}

void GKAddChatGroupOperations::saveManagers(const MTGroupEntityPtr& group)
{
    const QStringList managers = group->groupExtend() ? group->groupExtend()->managerIds() : QStringList();
    const QStringList picked = model->selectUserIds;
    // The picks leave out the user, so an unchanged list is one shorter than the stored one. With
    // managers A, B, C and user A, picks B, C match (2 = 3 - 1). Picks B, D have the right size
    // but fail the membership test, and B alone fails the size test.
    bool allManagers = true;
    for (const QString& id : picked)
        allManagers = allManagers && managers.contains(id);
    if (picked.size() == managers.size() - 1 && allManagers)
        return; // nothing changed
    const QString owner = group->groupCreatorId();
    // No transfer is needed when the user owns the group or the owner is still among the picks.
    if (owner == ownId() || picked.contains(owner)) {
        updateManager(group);
        return;
    }
    // The owner was taken off the list: the user takes the group over first.
    const auto self = shared_from_this();
    // The manager list is sent only from the success callback, since it rests on the user owning
    // the group. A failed transfer leaves the managers as they were.
    GKGroupHttp::transferManagerOfGroup(group, 3, [self, group](const QStringList&) { self->updateManager(group); },
                                        [](const QString& error) {
                                            if (PickerShell::instance().hudOverMain)
                                                PickerShell::instance().hudOverMain(error.isEmpty() ? pt::kTransferFailed : error);
                                        });
}

void GKAddChatGroupOperations::updateManager(const MTGroupEntityPtr& group)
{
    // A copy, so that adding the user's own id does not turn it into a pick in the model.
    QStringList admins = model->selectUserIds;
    admins << ownId();
    GKGroupHttp::updateGroupAdminByGroup(
        group, admins,
        [](const QJsonObject& reply) {
            if (GKGroupHttp::accepted(reply))
                post(pt::kUpdateManagersUI);
        },
        [](const WebError&) {
            if (PickerShell::instance().hudOverMain)
                PickerShell::instance().hudOverMain(pt::kNetworkFailed);
        });
}

} // namespace velune
