#pragma once

#include <QHash>
#include <QString>

namespace velune {

// Unread messages per session id, in memory; a session without an entry has none. Main thread.
class MTUnreadMessageManager {
public:
    // A null id is ignored.
    void setUnreadMessageCounnt(quint64 count, const QString& sessionId);
    quint64 getUnreadMessageCountForSessionID(const QString& sessionId) const;
    void addUnreadMesageCountForSessionID(const QString& sessionId);
    // Sessions the session module knows as muted are left out; unknown ones count.
    quint64 getUnreadMessageCount() const;
    quint64 getUnreadMessageCountContainShield() const;
    void clearUnreadMesageCountForSessionID(const QString& sessionId);
    void clearAllUnreadMessageCount();

    const QHash<QString, quint64>& counts() const { return m_counts; }

private:
    QHash<QString, quint64> m_counts;
};

} // namespace velune
