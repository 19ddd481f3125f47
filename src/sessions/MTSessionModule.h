#pragma once

#include "core/GKRootModule.h"
#include "model/ModelServices.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace velune {

// The signed-in user's recent sessions (single chats, group chats, service accounts) and the
// order of the recent-sessions list: pinned sessions first, each part newest first.
//
// It loads the stored sessions once the stored users and groups are loaded (data state 0x01
// and 0x04, then sets 0x20), then the server's recent sessions once the remote users are
// (0x02, then sets 0x40); it pins, mutes and removes sessions on the server, acknowledges a
// session as read, and follows the pushed pin and manager commands. It is the model's
// SessionDirectory while it lives. Main thread only.
//
// Changes: sessionsChanged() after sessions were added or removed, sessionsSorted() after each
// sort (the order of sessions() is then final). Notifications it posts (see SessionTexts.h):
// "reLoginReloadRemoteSessionData", "kNotificationUpdateNameSessionName",
// "kNotificationMonitorExtendMsgAPI".
class MTSessionModule : public GKRootModule, public SessionDirectory {
    Q_OBJECT
public:
    static MTSessionModule& shareInstance();
    ~MTSessionModule() override;

    // ---- queries ----
    // The ordered ids of the list (pinned first); "0", "22" and "26" only when pinned.
    QStringList sessions() const { return m_showSessionIds; }
    MTSessionEntityPtr getSessionBySessionID(const QString& sessionId) const override;
    // The position in sessions(), or -1.
    qint64 indexForShowSessionID(const QString& sessionId) const;
    QList<MTSessionEntityPtr> sessionsForSessionType(qint32 type) const;
    // The shown sessions, without groups the group module does not know.
    QList<MTSessionEntityPtr> allSessions() const;
    // The id after this one in sessions(), or the one before the last; null with fewer than
    // two sessions or for an id not listed.
    QString jumpToNextSessionFromSessionId(const QString& sessionId) const;
    QStringList getTopSessionIDs() const;
    QStringList getShieldSessionIDs() const override;
    QString currentChatingSessionID() const { return m_currentChatingSessionID; }
    void setCurrentChatingSessionID(const QString& sessionId) { m_currentChatingSessionID = sessionId; }
    quint64 sessionCount() const { return quint64(m_recentSessions.size()); }
    quint64 getMaxTime() const;
    bool sessionIDExist(const QString& sessionId) const { return m_recentSessions.contains(sessionId); }

    // ---- changes ----
    void addSessions(const QList<MTSessionEntityPtr>& sessions, bool saveToDB);
    // A new session of a user or group entity; nullptr for anything else.
    MTSessionEntityPtr addSessionFromOriginEntity(const MTUserEntityPtr& user, bool saveToDB);
    MTSessionEntityPtr addSessionFromOriginEntity(const MTGroupEntityPtr& group, bool saveToDB);
    // A session of a service account (an id up to 999); nullptr for other ids.
    MTSessionEntityPtr addSessionFromOriginEntity(const QString& originId, bool saveToDB) override;
    void delSessions(const QList<MTSessionEntityPtr>& sessions, bool selToDB);
    void removeSessions(const QList<MTSessionEntityPtr>& sessions);
    void deleteSessionForSessionID(const QString& sessionId);
    // At logout.
    void clearAllSessions();
    void sortSessions();
    void updateSessionUpdateTime(const QString& sessionId, quint64 seconds);
    void updateSessionUpdateName(const QString& sessionId, const QString& name);

    // ---- server requests ----
    // Pins (the completion gets whether the server agreed; offline nothing happens at all).
    void moveSessionIDToTop(const QString& sessionId, std::function<void(bool)> completion = {});
    // With a completion, unpins on the server; without, only locally (no request).
    void cancelTopSession(const QString& sessionId, std::function<void(bool)> completion = {});
    // Groups are muted on the server first; single chats locally. Required completion.
    void shieldSessionID(const QString& sessionId, bool shield, std::function<void(bool)> completion);
    // Asks the server to remove the session; nothing is removed locally here.
    void deleteSessionID(const QString& originId, qint32 sessionType, std::function<void(bool)> completion);
    // Clears the session's @-me mark and tells the server it was read up to its last message.
    void sendSessionReadACK(const QString& sessionId);
    // After a login or a re-login: the server's changes since the last sync, then the unread
    // counts again.
    void reloadRemoteSessionData();

    // The text with "@realName " of the user (looked up when none is given) replaced by
    // "@remark " or, in the group, "@groupNickname ".
    static QString changeMsgContentName(const QString& text, const QString& atImid, const MTUserEntityPtr& user,
                                        const QString& groupId);

    // Handles a pushed extend command (3/784) as the registered push does.
    void handleExtendCommand(const QVariantMap& command);

signals:
    void sessionsChanged();
    void sessionsSorted();

protected:
    void observeValueForKeyPath(const QString& keyPath, const QVariant& newValue, const QVariant& oldValue) override;

private:
    MTSessionModule();
    void p_loadLocalSessionData();
    void p_loadRemoteSessionData();
    // askedAt: the server-corrected time in seconds at which the request went out.
    void requestRemoteSessions(std::function<void(const QVariant& result, bool ok, double askedAt)> done);
    // Steps common to both server loads; false when the reply was not usable.
    bool applyRemoteSessions(const QVariant& result, bool rewriteMentions, double askedAt, QList<MTSessionEntityPtr>* added);
    void registerExtendPush();
    static bool isHiddenID(const QString& sessionId);

    QHash<QString, MTSessionEntityPtr> m_recentSessions;
    // While the stored sessions are read: those changed here since the read was asked.
    std::optional<QSet<QString>> m_changedWhileLoading;
    quint64 m_epoch = 0; // a read asked before clearAllSessions fills nothing
    QStringList m_recentlySessionIds;
    QHash<QString, MTSessionEntityPtr> m_showSessions;
    QStringList m_showSessionIds;
    QString m_currentChatingSessionID;
};

} // namespace velune
