/*
 * Maps each session id to its last message id and text. Since an id of 0 is never stored, 0 can
 * stand for "none known".
 */
#include "sessions/MTLastMessageManager.h"

namespace velune {

void MTLastMessageManager::setLastMessage(const QString& content, qint64 messageId, const QString& sessionId)
{
    // The ids are not compared: a later call replaces the record even with a smaller id.
    if (messageId == 0 || sessionId.isNull())
        return;
    m_records.insert(sessionId, Record{messageId, content.isNull() ? QStringLiteral("") : content});
}

qint64 MTLastMessageManager::lastMessageIDForSessionID(const QString& sessionId) const
{
    return m_records.value(sessionId).messageId;
}

QString MTLastMessageManager::lastMessageContentForSessionID(const QString& sessionId) const
{
    const auto it = m_records.constFind(sessionId);
    // Null means no record; a stored text is never null.
    return it == m_records.cend() ? QString() : it->content;
}

bool MTLastMessageManager::sessionExistForSessionID(const QString& sessionId) const
{
    return m_records.contains(sessionId);
}

void MTLastMessageManager::resetLastMessageIDForSessionID(const QString& sessionId)
{
    m_records.remove(sessionId);
}

void MTLastMessageManager::removeLastMessageData()
{
    m_records.clear();
}

} // namespace velune
