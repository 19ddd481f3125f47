#include "sessions/MTUnreadMessageManager.h"

#include "model/MTSessionEntity.h"
#include "model/ModelServices.h"

namespace velune {

void MTUnreadMessageManager::setUnreadMessageCounnt(quint64 count, const QString& sessionId)
{
    if (sessionId.isNull())
        return;
    m_counts.insert(sessionId, count);
}

quint64 MTUnreadMessageManager::getUnreadMessageCountForSessionID(const QString& sessionId) const
{
    return m_counts.value(sessionId, 0);
}

void MTUnreadMessageManager::addUnreadMesageCountForSessionID(const QString& sessionId)
{
    setUnreadMessageCounnt(getUnreadMessageCountForSessionID(sessionId) + 1, sessionId);
}

quint64 MTUnreadMessageManager::getUnreadMessageCount() const
{
    quint64 total = 0;
    for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it) {
        const auto session = ModelServices::sessions().getSessionBySessionID(it.key());
        if (session && session->shield())
            continue;
        total += it.value();
    }
    return total;
}

quint64 MTUnreadMessageManager::getUnreadMessageCountContainShield() const
{
    quint64 total = 0;
    for (quint64 n : m_counts)
        total += n;
    return total;
}

void MTUnreadMessageManager::clearUnreadMesageCountForSessionID(const QString& sessionId)
{
    m_counts.remove(sessionId);
}

void MTUnreadMessageManager::clearAllUnreadMessageCount()
{
    m_counts.clear();
}

} // namespace velune
