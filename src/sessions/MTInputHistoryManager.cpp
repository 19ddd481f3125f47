/*
 * Keeps the sent inputs in one list per session, with new ones put in front, so a higher index
 * reaches further back.
 */
#include "sessions/MTInputHistoryManager.h"

namespace velune {

void MTInputHistoryManager::addInputHistory(const RichText& input, const QString& sessionId)
{
    m_inputs[sessionId].prepend(input);
}

std::optional<RichText> MTInputHistoryManager::getInputHistoryForSessionID(const QString& sessionId,
                                                                          quint64 index) const
{
    const auto it = m_inputs.constFind(sessionId);
    // The test comes before the cast, so no index beyond the list's size reaches at().
    if (it == m_inputs.cend() || index >= quint64(it->size()))
        return std::nullopt;
    return it->at(qsizetype(index));
}

void MTInputHistoryManager::clear()
{
    m_inputs.clear();
}

} // namespace velune
