// The message hub's read state: unread counts, last messages, mentions of the user, the unread load.

#include "sessions/MTMessageModule.h"

#include "sessions/MessageHubHelpers.h"
#include "core/GKClientState.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "db/MTDatabaseUtil.h"
#include "im/requests/RequestArgs.h"
#include "im/requests/message/HistoryRequests.h"
#include "model/MTSessionEntity.h"
#include "sessions/MTSessionModule.h"
#include "sessions/SessionServices.h"
#include "sessions/SessionTexts.h"
#include "upload/MTVideoCache.h"

namespace velune {

namespace st = sessiontexts;
namespace ra = requestargs;
using namespace messagehub;

void MTMessageModule::publishUnreadCount()
{
    const quint64 old = m_unreadMessageCount;
    m_unreadMessageCount = m_unread.getUnreadMessageCount();
    emit unreadMessageCountChanged(m_unreadMessageCount, old);
}

quint64 MTMessageModule::getUnreadMessageCountForSessionID(const QString& sessionId) const
{
    return m_unread.getUnreadMessageCountForSessionID(sessionId);
}

quint64 MTMessageModule::getUnreadMessgeCount() const
{
    return m_unread.getUnreadMessageCount();
}

quint64 MTMessageModule::getUnreadMessgeCountContainShield() const
{
    return m_unread.getUnreadMessageCountContainShield();
}

void MTMessageModule::clearUnreadMessagesForSessionID(const QString& sessionId)
{
    m_unread.clearUnreadMesageCountForSessionID(sessionId);
    post(st::kRecentContactsReloadNotification, objectInfo(sessionId));
    publishUnreadCount();
}

void MTMessageModule::removeSessionAndClearUnreadMessagesForSessionID(const QString& sessionId)
{
    m_unread.clearUnreadMesageCountForSessionID(sessionId);
    QVariantMap info = objectInfo(sessionId);
    info.insert(st::kTypeKey, st::kTypeDeleteSession);
    post(st::kRecentContactsReloadNotification, info);
    publishUnreadCount();
}

void MTMessageModule::updateUnreadMessageCount()
{
    publishUnreadCount();
}

void MTMessageModule::reloadUnreadMessgeCount()
{
    p_loadUnreadMessages();
}

void MTMessageModule::addUnreadMessageCountForSessionID(const QString& sessionId)
{
    m_unread.addUnreadMesageCountForSessionID(sessionId);
}

void MTMessageModule::setLasteMessageContent(const QString& content, qint64 messageId, const QString& sessionId)
{
    m_lastMessages.setLastMessage(content, messageId, sessionId);
}

qint64 MTMessageModule::getLastMessageIDForSessionID(const QString& sessionId) const
{
    return m_lastMessages.lastMessageIDForSessionID(sessionId);
}

QString MTMessageModule::getLastMessageContentForSessionID(const QString& sessionId) const
{
    return m_lastMessages.lastMessageContentForSessionID(sessionId);
}

void MTMessageModule::resetLastMessageIDForSessionID(const QString& sessionId)
{
    m_lastMessages.resetLastMessageIDForSessionID(sessionId);
}

void MTMessageModule::clearLastMessageData()
{
    m_lastMessages.removeLastMessageData();
    // What one account read and typed is not the next one's business.
    m_unread.clearAllUnreadMessageCount();
    m_inputHistory.clear();
    publishUnreadCount();
}

void MTMessageModule::handleAtMeBySession(const MTSessionEntityPtr& session)
{
    if (session && session->sessionType() == 2 && mentionsMe(session->lastMsg()))
        session->setIsAtMy(1);
}

void MTMessageModule::observeValueForKeyPath(const QString& keyPath, const QVariant& newValue, const QVariant& oldValue)
{
    const quint64 now = newValue.toULongLong();
    const quint64 was = oldValue.toULongLong();
    if (keyPath == QLatin1String("userState")) {
        if (now == GKClientState::UserLoggedOut && was != GKClientState::UserLoggedOut)
            clearLastMessageData();
        return;
    }
    if (keyPath != QLatin1String("dataState"))
        return;
    const bool serverSessionsNow = (now & GKClientState::DataServerSessions) && !(was & GKClientState::DataServerSessions);
    const bool localSessionsNow = (now & GKClientState::DataLocalSessions) && !(was & GKClientState::DataLocalSessions);
    if (serverSessionsNow && !localSessionsNow)
        p_loadUnreadMessages();
}

void MTMessageModule::markUnreadAnswered()
{
    auto& state = GKClientState::shareInstance();
    state.setDataState(state.dataState() | GKClientState::DataServerUnread);
}

void MTMessageModule::p_loadUnreadMessages()
{
    m_unread.beginServerCount();
    auto api = std::make_shared<GKUnreadMessageAPI>();
    // The callback runs while the request is alive; the weak pointer only avoids a cycle.
    const std::weak_ptr<GKUnreadMessageAPI> asked = api;
    api->requestWithObject(ra::integerValue(ownId()), [this, asked](const QVariant& result, const std::optional<ImError>& error) {
        if (error) {
            m_unread.endServerCount({});
            return markUnreadAnswered();
        }
        const auto request = asked.lock();
        const QHash<QString, quint64> latest = request ? request->latestMessageIds() : QHash<QString, quint64>();
        const QVariantMap counts = result.toMap();
        QSet<QString> pending;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            const QString sessionId = it.key();
            const quint64 count = quint64(ra::integerValue(it.value()));
            const quint64 covers = latest.value(sessionId);
            if (const auto session = sessionsModule().getSessionBySessionID(sessionId)) {
                handleAtMeBySession(session);
                m_unread.applyServerCount(sessionId, count, covers);
                continue;
            }
            const QString originId = MTSessionEntity::getOriginIDFromSessionID(sessionId);
            if (MTSessionEntity::getSessionTypeFromSessionID(sessionId) == 2) {
                if (const auto group = SessionServices::groups().getOriginEntityWithOriginID(originId)) {
                    const auto session = sessionsModule().addSessionFromOriginEntity(group, true);
                    handleAtMeBySession(session);
                    m_unread.applyServerCount(session ? session->sessionID() : sessionId, count, covers);
                    continue;
                }
                pending.insert(sessionId);
                SessionServices::groups().getOriginEntityWithOriginIDsFromRemoteCompletion(
                    {originId}, [this, count, covers](QList<MTGroupEntityPtr> groups, std::optional<ImError> error) {
                        if (error || groups.isEmpty())
                            return;
                        const auto session = sessionsModule().addSessionFromOriginEntity(groups.first(), true);
                        if (!session)
                            return;
                        handleAtMeBySession(session);
                        m_unread.applyServerCount(session->sessionID(), count, covers);
                        publishUnreadCount();
                        post(st::kRecentContactsReloadNotification);
                    });
                continue;
            }
            if (const auto user = SessionServices::users().getOriginEntityWithOriginID(originId)) {
                const auto session = sessionsModule().addSessionFromOriginEntity(user, true);
                handleAtMeBySession(session);
                m_unread.applyServerCount(session ? session->sessionID() : sessionId, count, covers);
            }
        }
        m_unread.endServerCount(pending);
        publishUnreadCount();
        post(st::kRecentContactsReloadNotification);
        markUnreadAnswered();
    });
}

} // namespace velune
