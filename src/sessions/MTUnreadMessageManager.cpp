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
    m_arrived.remove(sessionId);
}

void MTUnreadMessageManager::clearAllUnreadMessageCount()
{
    m_counts.clear();
    m_covered.clear();
    m_arrived.clear();
    m_asking = false;
    m_pending.clear();
}

void MTUnreadMessageManager::beginServerCount()
{
    clearAllUnreadMessageCount();
    m_asking = true;
}

void MTUnreadMessageManager::endServerCount(const QSet<QString>& pending)
{
    m_asking = false;
    m_pending = pending;
    for (auto it = m_arrived.begin(); it != m_arrived.end();)
        it = m_pending.contains(it.key()) ? std::next(it) : m_arrived.erase(it);
}

void MTUnreadMessageManager::applyServerCount(const QString& sessionId, quint64 count, quint64 latestMessageId)
{
    if (sessionId.isNull())
        return;
    quint64 newer = 0;
    for (const quint64 id : m_arrived.take(sessionId))
        if (id == 0 || id > latestMessageId)
            ++newer;
    m_covered.insert(sessionId, latestMessageId);
    m_pending.remove(sessionId);
    setUnreadMessageCounnt(count + newer, sessionId);
}

bool MTUnreadMessageManager::addUnreadMessage(const QString& sessionId, quint64 messageId)
{
    if (sessionId.isNull())
        return false;
    const auto covered = m_covered.constFind(sessionId);
    if (messageId != 0 && covered != m_covered.cend() && messageId <= covered.value())
        return false;
    addUnreadMesageCountForSessionID(sessionId);
    if (covered == m_covered.cend() && (m_asking || m_pending.contains(sessionId)))
        m_arrived[sessionId].append(messageId);
    return true;
}

} // namespace velune
