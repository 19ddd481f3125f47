/*
 * Carries out the changes a user makes to a group: renaming it, adding and removing members,
 * quitting and dismissing. Tax group types go through the HTTP back end and the others through IM,
 * and the group's local data changes only after the server has accepted. Then entity, store and
 * database are brought up to date, and the views are told by notifications. A rename or member
 * change sends its group notice after the acceptance, whereas quitting or dismissing over IM sends
 * it before the request. Most failures pass through finisher, which shows the text and reports to
 * the caller.
 */
#include "groups/GroupChangeActions.h"

#include "core/GKClientState.h"
#include "core/Logging.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "core/UtilTools.h"
#include "db/MTDatabaseUtil.h"
#include "groups/GKGroupHttp.h"
#include "groups/GroupTexts.h"
#include "groups/GroupsWiring.h"
#include "groups/MTGroupModule.h"
#include "im/GKTimeManager.h"
#include "im/requests/GroupRequests.h"
#include "im/requests/RequestArgs.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "proto/PbMessage.h"
#include "sessions/GKMessageSendManager.h"
#include "sessions/MTMessageModule.h"
#include "sessions/MTSessionModule.h"
#include "upload/MTVideoCache.h"
#include "web/UserData.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velune {

namespace gt = grouptexts;
namespace ra = requestargs;

namespace {

// The change-member requests, read with their result code: a refusal is not an acceptance.
template <class Base>
class ResultCodeRequest : public Base {
public:
    // The two keys must match those read in deliver. A body that does not parse gives an invalid
    // QVariant, and deliver then leaves the result's code and members at their defaults.
    QVariant analysisReturnData(const QByteArray& body) override
    {
        const auto rsp = pb::parse<pb::IMGroupChangeMemberRsp>(body);
        if (!rsp)
            return {};
        return QVariantMap{{QStringLiteral("resultCode"), qint64(rsp->resultcode())},
                           {QStringLiteral("members"), ra::idTexts(rsp->curuseridlist())}};
    }
};

// An ImError takes precedence: value is not read and the error's domain becomes the text. A
// refusal by result code leaves error unset, which is why callers have to test accepted() and not
// just error.
void deliver(const QVariant& value, const std::optional<ImError>& error, const GroupEditCompletion& completion)
{
    GroupEditResult result;
    result.error = error;
    if (error) {
        result.errorText = error->domain;
    } else if (value.typeId() == QMetaType::QVariantMap) {
        result.resultCode = value.toMap().value(QStringLiteral("resultCode")).toLongLong();
        result.members = value.toMap().value(QStringLiteral("members")).toStringList();
    }
    if (completion)
        completion(result);
}

QString ownId() { return GKClientState::shareInstance().userID(); }
// Group 42 has the session id "group_42". Session, message and file look-ups use this form, while
// the group store and the group table use the bare id.
QString sessionIdOf(const MTGroupEntityPtr& group) { return gt::kGroupSessionPrefix + group->ID(); }

// info is taken by value because the object is added to it under kObjectKey. The default, invalid
// object leaves that key out.
void post(const QString& name, const QVariant& object = {}, QVariantMap info = {})
{
    if (object.isValid())
        info.insert(gt::kObjectKey, object);
    NotificationCenter::defaultCenter().post(name, nullptr, info);
}

// The result can be null when the group has no session; sendGroupNotice accepts that and reports
// false.
MTSessionEntityPtr sessionOf(const MTGroupEntityPtr& group)
{
    return MTSessionModule::shareInstance().getSessionBySessionID(sessionIdOf(group));
}

// The store's copy, which every view reads; the given entity when the store has none.
MTGroupEntityPtr storedOrGiven(const MTGroupEntityPtr& group)
{
    const auto stored = MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(group->ID());
    return stored ? stored : group;
}

// The caller's entity and the store's copy can be different objects, so both get the list. It
// replaces the whole membership: pass all members, not just those that changed.
void keepMembers(const MTGroupEntityPtr& group, const QStringList& members)
{
    const auto stored = storedOrGiven(group);
    group->setGroupUserIds(members);
    stored->setGroupUserIds(members);
    MTGroupModule::shareInsatnce().addMaintainOriginEntities({stored});
    MTDatabaseUtil::instance().insertGroupsInBackground({stored});
}

// Only an ImError brings its own text; a refusal by result code gets the fallback.
QString failureText(const GroupEditResult& result, const QString& fallback)
{
    return result.error && !result.errorText.isEmpty() ? result.errorText : fallback;
}

QStringList managersOf(const MTGroupEntityPtr& group)
{
    return group->groupExtend() ? group->groupExtend()->managerIds() : QStringList();
}

// Reports the outcome once; a failure is also shown.
GroupChangeDone finisher(GroupChangeDone done)
{
    // done is captured by value because this wrapper is kept in callbacks that can run after the
    // change's method has returned. The text is shown before done runs, and an empty text shows
    // nothing.
    return [done](bool ok, const QString& text) {
        if (!ok)
            GroupChangeActions::showRefusal(text);
        if (done)
            done(ok, text);
    };
}

// Quitting or dismissing over IM: the notice goes first, and one that cannot be sent stops
// the change before the server hears of it (its failure is shown already); then the request,
// then the clean-up.
void leaveOverIm(const MTGroupEntityPtr& group, GroupChangeActions::NoticeType type, const QString& failure,
                 std::function<void(GroupEditCompletion)> request, GroupChangeDone done)
{
    // The lambda copies group, request and done, since the outcome of the notice can arrive after
    // this function has returned.
    GroupChangeActions::sendGroupNotice(sessionOf(group), type, {}, {}, [=](bool sent) {
        if (!sent) {
            if (done)
                done(false, failure);
            return;
        }
        request([=](const GroupEditResult& result) {
            // Here the notice has gone out and nothing has been shown yet, so this failure goes
            // through finisher, unlike the one above.
            if (!result.accepted()) {
                finisher(done)(false, failure);
                return;
            }
            // The clean-up has to wait for both the notice and the request, because it deletes the
            // session through which the notice is sent.
            GroupChangeActions::cleanUpAfterLeaving(group, type == GroupChangeActions::Dismissed);
            if (done)
                done(true, QString());
        });
    });
}

} // namespace

// ---- requests

void GroupChangeActions::sendEdit(const QString& groupId, const QStringList& memberIds,
                                  const std::optional<QJsonObject>& command, GroupEditCompletion completion,
                                  bool emptyAttach)
{
    // The third element has three cases: the command as compact JSON, an empty text when
    // emptyAttach is set, or no element at all. A command takes precedence over emptyAttach.
    QVariantList argument{groupId, memberIds};
    if (command)
        argument << QString::fromUtf8(QJsonDocument(*command).toJson(QJsonDocument::Compact));
    else if (emptyAttach)
        argument << QStringLiteral("");
    auto api = std::make_shared<ResultCodeRequest<GKAddMemberToGroupAPI>>();
    api->requestWithObject(argument, [completion = std::move(completion)](const QVariant& v, const std::optional<ImError>& e) {
        deliver(v, e, completion);
    });
}

void GroupChangeActions::sendRemove(const QString& groupId, const QStringList& memberIds, GroupEditCompletion completion)
{
    auto api = std::make_shared<ResultCodeRequest<GKDeleteMemberFromGroupAPI>>();
    api->requestWithObject(QVariantList{groupId, memberIds},
                           [completion](const QVariant& v, const std::optional<ImError>& e) { deliver(v, e, completion); });
}

void GroupChangeActions::showRefusal(const QString& text)
{
    if (!text.isEmpty())
        UtilTools::showHud(text, nullptr);
}

// ---- notices

QJsonObject GroupChangeActions::noticeContent(NoticeType type, const QStringList& users, const QString& newName)
{
    // Keys that do not apply are left out. A rename to "Team" without users gives type and name,
    // and a notice of quitting gives type alone.
    QJsonObject content{{QStringLiteral("type"), int(type)}};
    if (!users.isEmpty())
        content.insert(QStringLiteral("users"), QJsonArray::fromStringList(users));
    if (type == NameChanged)
        content.insert(QStringLiteral("name"), newName);
    return content;
}

MTMessageEntityPtr GroupChangeActions::sendGroupNotice(const MTSessionEntityPtr& session, NoticeType type,
                                                       const QStringList& users, const QString& newName,
                                                       std::function<void(bool)> done)
{
    // Even without a session done runs later, through the main queue, so a caller can count on it
    // not firing inside the call. The null return value tells that no message was made.
    if (!session) {
        MainQueue::async([done] { if (done) done(false); });
        return nullptr;
    }
    const QString sid = session->sessionID();
    const QString json = QString::fromUtf8(QJsonDocument(noticeContent(type, users, newName)).toJson(QJsonDocument::Compact));
    // The message time and the session's update time below both come from GKTimeManager, so they
    // rest on the same clock.
    const auto now = quint64(GKTimeManager::instance().getcheckTimeWithServiceTime());
    auto message = MTMessageEntity::initWithServerMessageIDType(0, 17, 11, now, sid, ownId(), sid, json, 0);
    GKMessageSendManager::instance().p_sendText(
        message, session,
        [session, type, done](const MTMessageEntityPtr& sent) {
            sent->setSendState(1);
            const QString sid = session->sessionID();
            post(gt::kNotificationupdateWebViewMessage, QVariant::fromValue(sent));
            post(gt::kNotificationMessageGroupChange, QVariant::fromValue(session), {{gt::kTypeKey, gt::kTypeClose}});
            // This relies on the numeric order of NoticeType: types up to NameChanged become the
            // session's last message and are stored, later ones are only posted. The place of a
            // new type in the enum therefore decides how it is treated.
            if (type <= NameChanged) {
                // The message module and the session entity each keep the last message, so both
                // are updated, and in memory before the row is written.
                MTMessageModule::shareInstance().setLasteMessageContent(sent->messageContent(), qint64(sent->messageServerID()), sid);
                session->setLastMsg(sent->messageContent());
                session->setLastMsgID(qint64(sent->messageServerID()));
                session->setLatestMsgFromUserId(ra::integerValue(sent->senderID()));
                session->setExtendInfo(sent->jsonMsgContent());
                session->updateUpdateTime(quint64(GKTimeManager::instance().getcheckTimeWithServiceTime()));
                // The lists are told once the row is in, so that what they read has it.
                MTDatabaseUtil::instance().insertMessagesInBackground({sent}, [sent, sid](bool stored) {
                    // A failed insert is only logged. The lists are still told, because the
                    // session in memory has already changed.
                    if (!stored)
                        Log::warn(QStringLiteral("group notice %1 not stored").arg(sent->messageServerID()));
                    post(gt::kRecentContactsReload, sid);
                    post(gt::kAddressBookRefresh);
                });
            }
            // This does not wait for the database: true means that the notice was sent, not that
            // it was stored.
            if (done)
                done(true);
        },
        [type, done](const MTMessageEntityPtr& failed, const MessageSendError&) {
            // Only quitting and dismissing show a text here, because leaveOverIm stops on a failed
            // notice without showing one itself. The rename and the member changes pass no done,
            // so for them a failed notice stays silent.
            failed->setSendState(2);
            if (type == Dismissed)
                showRefusal(gt::kDismissFailed);
            else if (type == MemberQuit)
                showRefusal(gt::kQuitFailed);
            if (done)
                done(false);
        });
    return message;
}

// ---- rename

void GroupChangeActions::renameGroup(const MTGroupEntityPtr& group, const QString& newName, GroupChangeDone done)
{
    const GroupChangeDone finish = finisher(done);
    // size counts UTF-16 units: 15 pass and 16 are refused, and a character outside the basic
    // plane, such as many emoji, takes two. An unchanged name is refused as well, before any
    // request is made.
    if (!group || newName.isEmpty() || newName.size() > 15 || newName == group->name()) {
        // The refusal goes through the main queue so that done runs after this method has
        // returned, as with the invalid input of the other changes below.
        MainQueue::async([finish] { finish(false, gt::kRenameRefused); });
        return;
    }
    // Shared by the HTTP and the IM route and run only once the server has accepted. The session
    // is looked up at that moment, not before the request; without one the group is still renamed.
    const auto apply = [group, newName, finish] {
        const QString sid = sessionIdOf(group);
        const auto session = sessionOf(group);
        if (session)
            MTSessionModule::shareInstance().updateSessionUpdateName(sid, newName);
        const auto stored = storedOrGiven(group);
        group->setName(newName);
        stored->setName(newName);
        MTDatabaseUtil::instance().insertGroupsInBackground({stored});
        MTGroupModule::shareInsatnce().addMaintainOriginEntities({stored});
        // The notice gets no done: the server already has the new name, so a notice that fails
        // does not turn the rename into a failure.
        sendGroupNotice(session, NameChanged, {}, newName, {});
        post(gt::kRecentContactsReload, sid);
        post(gt::kNotificationModifyGroupNameSuccessed, {}, {{QStringLiteral("session"), QVariant::fromValue(session)}});
        post(gt::kAddressBookRefresh);
        finish(true, QString());
    };
    if (MTGroupModule::isTaxGroupType(*group)) {
        const auto extend = group->groupExtend();
        // The call carries more than the new name: the present managers as one text such as "5,7",
        // the description and the audit value go along unchanged. A group without an extend sends
        // empty texts and 0 for them.
        QJsonObject params{{QStringLiteral("userid"), UserData::instance().cUserId},
                           {QStringLiteral("groupId"), sessionIdOf(group)},
                           {QStringLiteral("admins"), managersOf(group).join(u',')},
                           {QStringLiteral("name"), newName},
                           {QStringLiteral("describe"), extend ? extend->gdescribe() : QString()},
                           {QStringLiteral("audit"), extend ? qint64(extend->gaudit()) : 0},
                           {QStringLiteral("userimid"), ownId()},
                           {QStringLiteral("role"), QStringLiteral("0")}};
        if (extend && !extend->gauditQuestion().isEmpty())
            params.insert(QStringLiteral("auditQuestion"), extend->gauditQuestion());
        GKHttpModule::httpsPostWithUrl(
            GKGroupHttp::url(QStringLiteral("group/v2/info/update.do")), GKHttpModule::envelope(params),
            [apply, finish](const QJsonObject& reply) {
                // toString uses kRenameRefused only when the message is missing or is not a
                // string. An empty message stays empty, so nothing is shown and done gets an empty
                // text.
                if (GKGroupHttp::accepted(reply))
                    apply();
                else
                    finish(false, reply.value(QStringLiteral("message")).toString(gt::kRenameRefused));
            },
            [finish](const WebError&) { finish(false, gt::kNetworkFailed); });
        return;
    }
    // The request for adding members also serves for the rename: it names no members and carries a
    // modify command.
    sendEdit(group->ID(), {}, QJsonObject{{QStringLiteral("command"), QStringLiteral("modify")}, {QStringLiteral("name"), newName}},
             [apply, finish](const GroupEditResult& result) {
                 if (result.accepted())
                     apply();
                 else
                     finish(false, failureText(result, gt::kRenameRefused));
             });
}

// ---- members

void GroupChangeActions::addMembers(const MTGroupEntityPtr& group, const QStringList& ids, GroupChangeDone done)
{
    const GroupChangeDone finish = finisher(done);
    if (!group || ids.isEmpty()) {
        MainQueue::async([finish] { finish(false, gt::kAddMembersFailed); });
        return;
    }
    const auto announce = [group, ids, finish](const QStringList& members) {
        // The list would replace the whole membership, so an empty one is ignored and the present
        // members stay.
        if (!members.isEmpty())
            keepMembers(group, members);
        // The notice names the new members without the user: adding 5 and the user's own id 9
        // tells of 5 only. The stored membership keeps both.
        QStringList told = ids;
        told.removeAll(ownId());
        sendGroupNotice(sessionOf(group), MembersAdded, told, {}, {});
        finish(true, QString());
    };
    if (MTGroupModule::isTaxGroupType(*group)) {
        GKGroupHttp::addOrDelTaxGroupUser(ids, group, QStringLiteral("0"), [group, ids, announce, finish](const std::optional<QJsonObject>& reply) {
            if (!reply)
                finish(false, gt::kNetworkFailed);
            else if (!GKGroupHttp::accepted(*reply))
                finish(false, reply->value(QStringLiteral("message")).toString(gt::kAddMembersFailed));
            else {
                // The new membership is not taken from the HTTP reply but worked out here without
                // duplicates: members 1, 2 and ids 2, 3 give 1, 2, 3.
                QStringList members = group->groupUserIds();
                for (const QString& id : ids)
                    if (!members.contains(id))
                        members << id;
                announce(members);
            }
        });
        return;
    }
    // Only ordinary and internal groups send a command, with an empty InternelGroupId for ordinary
    // ones. For other kinds it stays unset, and the true passed to sendEdit adds an empty text in
    // its place.
    std::optional<QJsonObject> command;
    const quint64 kind = group->vlGroupType();
    if (kind == VLGroupKindOrdinary || kind == VLGroupKindInternal)
        command = QJsonObject{{QStringLiteral("manager"), QStringLiteral("1")},
                              {QStringLiteral("InternelGroupId"), kind == VLGroupKindInternal ? group->internelGroupCompanyId() : QString()}};
    sendEdit(group->ID(), ids, command, [announce, finish](const GroupEditResult& result) {
        // An acceptance without members counts as a failure here, because the returned list is
        // what becomes the new membership.
        if (result.accepted() && !result.members.isEmpty())
            announce(result.members);
        else
            finish(false, failureText(result, gt::kAddMembersFailed));
    }, true);
}

// Works in up to three steps: a transfer when the creator is to go, a manager update when a
// manager is to go, then the removal. Each starts only after the one before has succeeded, and a
// later failure does not undo an earlier step. The lambdas are defined in reverse order because
// each captures the one it calls next.
void GroupChangeActions::removeMembers(const MTGroupEntityPtr& group, const QStringList& ids, GroupChangeDone done)
{
    const GroupChangeDone finish = finisher(done);
    if (!group || ids.isEmpty()) {
        MainQueue::async([finish] { finish(false, gt::kRemoveMembersFailed); });
        return;
    }
    const QStringList managers = managersOf(group);
    // Settled from the managers at the time of the call, before any transfer.
    bool managersAmong = false;
    for (const QString& id : ids)
        managersAmong = managersAmong || managers.contains(id);

    const auto announce = [group, ids, finish](const QStringList& members) {
        // The members are kept first so that receivers of the notifications below find the reduced
        // list in the store.
        keepMembers(group, members);
        sendGroupNotice(sessionOf(group), MembersRemoved, ids, {}, {});
        const QVariantMap info{{QStringLiteral("type"), 2}, {QStringLiteral("sessionID"), sessionIdOf(group)}};
        post(QStringLiteral("kNotificationGKAddChatGroupWindowControllerOperateUsersSucceed"), ids, info);
        post(QStringLiteral("kNotificationUpdateUserAtList"), {}, info);
        finish(true, QString());
    };
    const auto remove = [group, ids, announce, finish] {
        if (MTGroupModule::isTaxGroupType(*group)) {
            GKGroupHttp::addOrDelTaxGroupUser(ids, group, QStringLiteral("2"), [group, ids, announce, finish](const std::optional<QJsonObject>& reply) {
                if (!reply) {
                    finish(false, gt::kRemoveMembersFailed);
                } else if (!GKGroupHttp::accepted(*reply)) {
                    finish(false, reply->value(QStringLiteral("message")).toString(gt::kRemoveMembersFailed));
                } else {
                    // Worked out locally, as when adding: members 1, 2, 3 without 2 leave 1, 3,
                    // and an id that is not a member changes nothing.
                    QStringList members = group->groupUserIds();
                    for (const QString& id : ids)
                        members.removeAll(id);
                    announce(members);
                }
            });
            return;
        }
        sendRemove(group->ID(), ids, [announce, finish](const GroupEditResult& result) {
            // The IM reply already lists the members who remain, so its list is kept as it came.
            if (result.accepted())
                announce(result.members);
            else
                finish(false, failureText(result, gt::kRemoveMembersFailed));
        });
    };
    const auto pruneManagers = [group, ids, managersAmong, remove, finish, done] {
        if (!managersAmong) {
            remove();
            return;
        }
        // Read afresh, because a transfer may have changed the managers since the call. With
        // managers 5, 7, 9 and 7 leaving, 5 and 9 are sent; with all three leaving the list is
        // empty and the removal stops.
        QStringList kept = managersOf(group);
        for (const QString& id : ids)
            kept.removeAll(id);
        // A group keeps at least one manager: an empty list is never sent.
        if (kept.isEmpty()) {
            finish(false, gt::kKeepOneManager);
            return;
        }
        // kept has to be a modifiable local variable, since the call filters the list it is given.
        // Its success callback also runs on a refusal, so the reply is tested before anyone is
        // removed.
        GKGroupHttp::updateGroupAdminByGroup(group, kept, [remove, done](const QJsonObject& reply) {
            if (GKGroupHttp::accepted(reply)) {
                remove();
                return;
            }
            // The refusal's message is shown in an alert already; the caller still hears of it.
            if (done)
                done(false, reply.value(QStringLiteral("message")).toString());
        }, [finish](const WebError&) { finish(false, gt::kNetworkFailed); });
    };
    // Ownership moves before the creator is removed, so that the group does not lose its owner
    // with that member. The members reported by the transfer are not used; the removal step works
    // out the list itself.
    if (ids.contains(group->groupCreatorId())) {
        GKGroupHttp::transferManagerOfGroup(group, 2, [pruneManagers](const QStringList&) { pruneManagers(); },
                                            [finish](const QString& error) {
                                                finish(false, error.isEmpty() ? gt::kTransferFailed : error);
                                            });
        return;
    }
    pruneManagers();
}

// ---- leaving

void GroupChangeActions::quitGroup(const MTGroupEntityPtr& group, GroupChangeDone done)
{
    const GroupChangeDone finish = finisher(done);
    if (!group) {
        MainQueue::async([finish] { finish(false, gt::kQuitFailed); });
        return;
    }
    if (MTGroupModule::isTaxGroupType(*group)) {
        // This route sends no group notice from here, and the local data is deleted only after an
        // accepting reply.
        GKGroupHttp::outTaxGroupUser({ownId()}, group, QStringLiteral("2"), [group, finish](const std::optional<QJsonObject>& reply) {
            if (reply && GKGroupHttp::accepted(*reply)) {
                cleanUpAfterLeaving(group, false);
                finish(true, QString());
            } else {
                // A failed call and a refusal without a message text both end in kQuitFailed.
                finish(false, reply ? reply->value(QStringLiteral("message")).toString(gt::kQuitFailed) : gt::kQuitFailed);
            }
        });
        return;
    }
    // done is passed rather than finish, because leaveOverIm wraps it itself where a text is still
    // to be shown. With finish a failed notice would be shown twice.
    leaveOverIm(group, MemberQuit, gt::kQuitFailed,
                [group](GroupEditCompletion completion) { sendRemove(group->ID(), {ownId()}, completion); }, done);
}

void GroupChangeActions::dismissGroup(const MTGroupEntityPtr& group, GroupChangeDone done)
{
    const GroupChangeDone finish = finisher(done);
    // This test comes before the choice of route, so a group of this kind is refused locally and
    // no request is made.
    if (!group || group->vlGroupType() == VLGroupKindTaxCompany) {
        MainQueue::async([finish] { finish(false, gt::kDismissFailed); });
        return;
    }
    if (MTGroupModule::isTaxGroupType(*group)) {
        GKGroupHttp::dismissTaxGroup(group, [group, finish](bool ok) {
            if (ok)
                cleanUpAfterLeaving(group, true);
            finish(ok, ok ? QString() : gt::kDismissFailed);
        });
        return;
    }
    leaveOverIm(group, Dismissed, gt::kDismissFailed, [group](GroupEditCompletion completion) {
        // Dismissing is an edit with a delete command; the member list holds just the user's own
        // id.
        sendEdit(group->ID(), {ownId()}, QJsonObject{{QStringLiteral("command"), QStringLiteral("delete")}}, completion);
    }, done);
}

// Has two parts: the session's data is cleared when the deletion reports back, while the group
// itself leaves store and database without waiting for that. The callback captures only texts and
// a flag, so it does not need the group entity.
void GroupChangeActions::cleanUpAfterLeaving(const MTGroupEntityPtr& group, bool dismissed)
{
    const QString sid = sessionIdOf(group);
    auto& sessions = MTSessionModule::shareInstance();
    // The top position and the unread state are dealt with first, while the session still exists.
    sessions.cancelTopSession(sid);
    sessions.sendSessionReadACK(sid);
    const QVariantMap closeInfo{{QStringLiteral("sessionID"), sid}};
    // This call takes the bare group id, unlike the two above. Its result is ignored, so the rest
    // of the clean-up runs whatever the deletion reports.
    sessions.deleteSessionID(group->ID(), 2, [sid, dismissed, closeInfo](bool) {
        // The close notification is posted once in either case: before the messages and files are
        // deleted when quitting, and after everything else when dismissed.
        if (!dismissed)
            post(gt::kNotificationColseGroupInfoAndHiddenBtn, {}, closeInfo);
        MTDatabaseUtil::instance().deleteMessagesForSessionInBackground(sid);
        GroupsWiring::sessionLeft(sid);
        MTDatabaseUtil::instance().removeFileInfoWithSessionIdInBackground(sid);
        MTVideoCache::shareInstance().clearVideoPathWithSessId(sid);
        post(gt::kAddressBookRefresh);
        if (dismissed)
            post(gt::kNotificationColseGroupInfoAndHiddenBtn, {}, closeInfo);
    });
    MTGroupModule::shareInsatnce().removeOriginForIDs({group->ID()});
    MTDatabaseUtil::instance().deleteGroupInBackground(group->ID());
    // File records and video paths are cleared here at once as well as in the callback, so this
    // does not depend on when the deletion reports back.
    MTDatabaseUtil::instance().removeFileInfoWithSessionIdInBackground(sid);
    MTVideoCache::shareInstance().clearVideoPathWithSessId(sid);
}

// Does the bookkeeping of a sent notice for a line sent elsewhere, but posts no notifications, so
// the views are left to the caller. Both arguments must be non-null, and the line must already be
// sent, because its server id becomes the session's last message id.
void GroupChangeActions::recordSentLine(const MTMessageEntityPtr& sent, const MTSessionEntityPtr& session)
{
    sent->setSendState(1);
    MTMessageModule::shareInstance().setLasteMessageContent(sent->messageContent(), qint64(sent->messageServerID()),
                                                            session->sessionID());
    // The write runs in the background and a failure is only logged, so the session below can be
    // ahead of the database.
    MTDatabaseUtil::instance().insertMessagesInBackground({sent}, [sent](bool stored) {
        if (!stored)
            Log::warn(QStringLiteral("sent group line %1 not stored").arg(sent->messageServerID()));
    });
    session->setLastMsg(sent->messageContent());
    session->setLastMsgID(qint64(sent->messageServerID()));
    // A sender id that is not a number becomes 0 here.
    session->setLatestMsgFromUserId(sent->senderID().toLongLong());
    session->setExtendInfo(sent->jsonMsgContent());
    session->updateUpdateTime(quint64(GKTimeManager::instance().getcheckTimeWithServiceTime()));
}

} // namespace velune
