#pragma once

#include "shell/main/ShellSessions.h"

namespace velune {

// The shell's view of the session module and the message hub.
class SessionModuleAdapter : public ShellSessions {
public:
    SessionModuleAdapter();
    // Installs the shared adapter once; the window calls it before it observes the counts.
    static void install();

    QStringList sessions() const override;
    MTSessionEntityPtr getSessionBySessionID(const QString& id) const override;
    QString currentChatingSessionID() const override;
    void setCurrentChatingSessionID(const QString& id) override;
    void addSessions(const QList<MTSessionEntityPtr>& sessions, bool saveToDB) override;
    void sortSessions() override;
    void updateSession(const QString& id, quint64 seconds) override;
    QString jumpToNextSessionFromSessionId(const QString& id) const override;
    qint64 indexForShowSessionID(const QString& id) const override;
    void sendSessionReadACK(const QString& id) override;
    QStringList getTopSessionIDs() const override;
    QStringList getShieldSessionIDs() const override;
    void moveSessionIDToTop(const QString& id, Completion done) override;
    void cancelTopSession(const QString& id, Completion done) override;
    void shieldSessionID(const QString& id, bool shield, Completion done) override;
    void deleteSessionID(const QString& originId, qint32 sessionType, Completion done) override;
    void deleteSessionForSessionID(const QString& id) override;
    void removeSessionResources(const QString& id) override;

    quint64 getUnreadMessgeCount() const override;
    quint64 getUnreadMessgeCountContainShield() const override;
    quint64 getUnreadMessageCountForSessionID(const QString& id) const override;
    void clearUnreadMessagesForSessionID(const QString& id) override;
    void removeSessionAndClearUnreadMessagesForSessionID(const QString& id) override;
    void updateUnreadMessageCount() override;
};

} // namespace velune
