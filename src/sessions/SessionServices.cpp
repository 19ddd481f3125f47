#include "sessions/SessionServices.h"

#include "sessions/GKMessageSendManagerService.h"

#include "core/GKClientState.h"
#include "core/MainQueue.h"
#include "core/text/RichText.h"
#include "im/requests/GroupRequests.h"
#include "im/requests/RequestArgs.h"
#include "im/requests/message/ExtendCommandRequests.h"
#include "login/VLUserModule.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "core/util/UtilHooks.h"
#include "web/UserData.h"

namespace velune {

// ---- users

MTUserEntityPtr SessionUsers::getOriginEntityWithOriginID(const QString& imId) const
{
    return ModelServices::users().getOriginEntityWithOriginID(imId);
}

MTUserEntityPtr SessionUsers::getOriginEntityWithOriginIDQuaryRobot(const QString& imId, bool quaryRobot) const
{
    if (quaryRobot)
        return ModelServices::users().getLocalAllUserByOriginID(imId);
    if (auto user = ModelServices::users().getOriginEntityWithOriginID(imId))
        return user;
    return ModelServices::users().getTempUserByImId(imId);
}

MTUserEntityPtr SessionUsers::getLocalAllUserByOriginID(const QString& imId) const
{
    return ModelServices::users().getLocalAllUserByOriginID(imId);
}

MTUserEntityPtr SessionUsers::getTempUserByImId(const QString& imId) const
{
    return ModelServices::users().getTempUserByImId(imId);
}

void SessionUsers::getOriginEntityWithOriginIDsFromRemoteCompletion(
    const QStringList& imIds, std::function<void(QList<MTUserEntityPtr>)> completion)
{
    // The roster answers at once when it cannot ask; hand the answer over on the main queue
    // either way so callers see one order.
    VLUserModule::shareInstance().getOriginEntityWithOriginIDsFromRemoteCompletion(
        imIds, [completion](QList<MTUserEntityPtr> users, bool) {
            MainQueue::async([completion, users] {
                if (completion)
                    completion(users);
            });
        });
}

void SessionUsers::getUsersWithLoginPage()
{
    VLUserModule::shareInstance().getUsersWithLoginPage();
}

QString SessionUsers::ownRealName() const
{
    return UserData::instance().cRealName;
}

// ---- sending

namespace {
qint64 serverSeconds()
{
    return qint64(UtilTools::serverTimeMillisecond() / 1000);
}

MTMessageEntityPtr refusedMessage(const QString& text, const MTSessionEntityPtr& session)
{
    const QString sessionId = session ? session->sessionID() : QString();
    const qint32 type = session && session->sessionType() == 2 ? 17 : 1;
    auto message = MTMessageEntity::initWithServerMessageIDType(
        0, type, 0, quint64(serverSeconds()), sessionId, GKClientState::shareInstance().userID(),
        session ? session->originID() : QString(), text, 0);
    return message;
}

MTMessageEntityPtr failLater(const MTMessageEntityPtr& message, MessageSendService::Failure failure)
{
    MainQueue::async([message, failure] {
        if (failure)
            failure(message, ImError::requestNotBuilt());
    });
    return message;
}
} // namespace

MTMessageEntityPtr MessageSendService::sendMessage(const RichText& content, const MTSessionEntityPtr& session,
                                                   const QVariantMap&, const QVariantMap&, Success, Failure failure)
{
    return failLater(refusedMessage(content.string(), session), std::move(failure));
}

MTMessageEntityPtr MessageSendService::sendOneImageMessageByPath(const QString& path, const MTSessionEntityPtr& session,
                                                                 Success, Failure failure)
{
    return failLater(refusedMessage(path, session), std::move(failure));
}

MTMessageEntityPtr MessageSendService::sendByMsgEntity(const MTMessageEntityPtr& message, const MTSessionEntityPtr&,
                                                       Success, Failure failure)
{
    return failLater(message, std::move(failure));
}

void MessageSendService::p_sendNoticeExtendMessageWithSessionID(const QString& sessionId, bool isTop,
                                                                std::function<void(const QVariantMap&)> success,
                                                                std::function<void()> failure)
{
    auto& state = GKClientState::shareInstance();
    if (state.userState() != GKClientState::UserOnline)
        return;
    const qint64 topTime = isTop ? serverSeconds() : 0;
    const QVariantMap record{{QStringLiteral("sid"), sessionId}, {QStringLiteral("top_time"), topTime}};
    auto api = std::make_shared<GKSendSessionTopNoticeExtendAPI>();
    api->requestWithObject(QVariantList{state.userID(), uint(extendbody::Pin), extendbody::pinBody(sessionId, topTime)},
                           [record, success, failure](const QVariant&, const std::optional<ImError>& error) {
                               if (error) {
                                   if (failure)
                                       failure();
                               } else if (success) {
                                   success(record);
                               }
                           });
}

void MessageSendService::p_sendGroupShieldWithSessionID(const QString& sessionId, bool isShield,
                                                        std::function<void(bool)> completion)
{
    auto api = std::make_shared<GKShieldGroupMessageAPI>();
    api->requestWithObject(QVariantList{sessionId, isShield ? 1 : 0},
                           [completion](const QVariant& result, const std::optional<ImError>& error) {
                               // The result code is read: only 0 is an agreement.
                               const bool ok = !error && result.isValid() && requestargs::integerValue(result) == 0;
                               if (completion)
                                   completion(ok);
                           });
}

// ---- assistance

void RemoteAssistance::remoteControlInteraction(const QVariantMap&) {}
bool RemoteAssistance::isAssistancePeer(const QString&) const { return false; }

// ---- slots

namespace {
SessionUsers g_defaultUsers;

// Until the group module is installed no group is known; a fetch fails, and the refresh of
// the sessions' groups ends at once so that nothing waits for it.
class NoGroups : public SessionGroups {
public:
    MTGroupEntityPtr getOriginEntityWithOriginID(const QString&) const override { return nullptr; }
    void getOriginEntityWithOriginIDsFromRemoteCompletion(const QStringList&, GroupsCompletion completion) override
    {
        MainQueue::async([completion] {
            if (completion)
                completion({}, ImError::requestNotBuilt());
        });
    }
    void addMaintainOriginEntities(const QList<MTGroupEntityPtr>&) override {}
    void removeOriginForIDs(const QStringList&) override {}
    void updateTempGroupInfoFromSessions(const QStringList&) override
    {
        auto& state = GKClientState::shareInstance();
        state.setDataState(state.dataState() | GKClientState::DataTemporaryGroups);
    }
    void reloadManagers(const MTGroupEntityPtr&) override {}
};
NoGroups g_noGroups;
RemoteAssistance g_defaultAssistance;
SessionUsers* g_users = nullptr;
SessionGroups* g_groups = nullptr;
MessageSendService* g_sender = nullptr;
RemoteAssistance* g_assistance = nullptr;
} // namespace

SessionUsers& SessionServices::users() { return g_users ? *g_users : g_defaultUsers; }
SessionGroups& SessionServices::groups() { return g_groups ? *g_groups : g_noGroups; }
MessageSendService& SessionServices::sender()
{
    // Without another sender installed, messages and commands go out through the shared send manager.
    static GKMessageSendManagerService manager;
    return g_sender ? *g_sender : manager;
}
bool SessionServices::hasInstalledAssistance() { return g_assistance != nullptr; }
RemoteAssistance& SessionServices::assistance() { return g_assistance ? *g_assistance : g_defaultAssistance; }
void SessionServices::setUsers(SessionUsers* users) { g_users = users; }
void SessionServices::setGroups(SessionGroups* groups) { g_groups = groups; }
void SessionServices::setSender(MessageSendService* sender) { g_sender = sender; }
void SessionServices::setAssistance(RemoteAssistance* assistance) { g_assistance = assistance; }
bool SessionServices::hasInstalledGroups() { return g_groups != nullptr; }

} // namespace velune
