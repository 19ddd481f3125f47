#pragma once

#include "core/text/RichText.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace velune {

// The inputs sent in each session, newest first, so the chat input can step back through
// them. In memory only; cleared when the user logs out. Main thread.
class MTInputHistoryManager {
public:
    // Stores a copy at index 0; duplicates are kept.
    void addInputHistory(const RichText& input, const QString& sessionId);
    // None when the session has no list or the index is past its end.
    std::optional<RichText> getInputHistoryForSessionID(const QString& sessionId, quint64 index) const;
    void clear();

private:
    QHash<QString, QList<RichText>> m_inputs;
};

} // namespace velune
