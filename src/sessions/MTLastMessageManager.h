#pragma once

#include <QHash>
#include <QString>

namespace velune {

// The newest known server message id of each session (where history paging starts), in
// memory. The content beside it is a placeholder nobody reads back. Main thread.
class MTLastMessageManager {
public:
    // An id of 0 is ignored; a null content is kept as the empty text.
    void setLastMessage(const QString& content, qint64 messageId, const QString& sessionId);
    qint64 lastMessageIDForSessionID(const QString& sessionId) const;
    QString lastMessageContentForSessionID(const QString& sessionId) const;
    bool sessionExistForSessionID(const QString& sessionId) const;
    void resetLastMessageIDForSessionID(const QString& sessionId);
    void removeLastMessageData();

private:
    struct Record {
        qint64 messageId = 0;
        QString content;
    };
    QHash<QString, Record> m_records;
};

} // namespace velune
