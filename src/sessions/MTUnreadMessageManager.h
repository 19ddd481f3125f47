#pragma once

#include <QHash>
#include <QList>
#include <QSet>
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

    // The server's counts cover each session up to its newest message id, and a message may be
    // counted here before or after its session's count comes in. So from beginServerCount()
    // on, a message is counted once: a server count adds the arrivals newer than what it
    // covers, and an arrival it covers already is not counted again.
    void beginServerCount();
    void applyServerCount(const QString& sessionId, quint64 count, quint64 latestMessageId);
    // The answer is handled; the counts of `pending` sessions come later.
    void endServerCount(const QSet<QString>& pending);
    // False when the server's count has the message already. An id of 0 always counts.
    bool addUnreadMessage(const QString& sessionId, quint64 messageId);

    const QHash<QString, quint64>& counts() const { return m_counts; }

private:
    QHash<QString, quint64> m_counts;
    QHash<QString, quint64> m_covered;
    // Messages counted since the counts were asked for, in sessions whose count has not come.
    QHash<QString, QList<quint64>> m_arrived;
    bool m_asking = false;
    QSet<QString> m_pending;
};

} // namespace velune
