#pragma once

#include "core/text/RichText.h"
#include "model/ModelServices.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>

class QWidget;

namespace velune {

// What the main window and the recent-sessions list need of the session module and the
// message hub. The sessions subsystem installs its adapter; until then the window shows an
// empty list.
class ShellSessions : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(bool success)>;

    static ShellSessions& instance();
    static void setInstance(ShellSessions* sessions); // nullptr restores the empty default

    // ---- session module ----
    // Ordered ids of the shown sessions, pinned first.
    virtual QStringList sessions() const { return {}; }
    virtual MTSessionEntityPtr getSessionBySessionID(const QString&) const { return nullptr; }
    virtual QString currentChatingSessionID() const { return m_current; }
    virtual void setCurrentChatingSessionID(const QString& id) { m_current = id; }
    virtual void addSessions(const QList<MTSessionEntityPtr>&, bool /*saveToDB*/) {}
    virtual void sortSessions() {}
    virtual void updateSession(const QString&, quint64 /*seconds*/) {}
    // The next shown id, the previous one for the last row, empty with fewer than two.
    virtual QString jumpToNextSessionFromSessionId(const QString& id) const;
    // Row of the id among sessions(), -1 when not shown.
    virtual qint64 indexForShowSessionID(const QString& id) const { return sessions().indexOf(id); }
    virtual void sendSessionReadACK(const QString&) {}
    virtual QStringList getTopSessionIDs() const { return {}; }
    virtual QStringList getShieldSessionIDs() const { return {}; }
    virtual void moveSessionIDToTop(const QString&, Completion done) { if (done) done(false); }
    // Without a completion the change is local only.
    virtual void cancelTopSession(const QString&, Completion done) { if (done) done(false); }
    virtual void shieldSessionID(const QString&, bool, Completion done) { if (done) done(false); }
    // Asks the server to remove the session from the recent list.
    virtual void deleteSessionID(const QString&, qint32 /*sessionType*/, Completion done) { if (done) done(false); }
    // Forgets the session in the store and the module.
    virtual void deleteSessionForSessionID(const QString&) {}
    // Per-session store rows and caches that go with a removed session.
    virtual void removeSessionResources(const QString&) {}

    // ---- message hub ----
    // Total over sessions that are not muted.
    virtual quint64 getUnreadMessgeCount() const { return 0; }
    // Total over every session, muted ones included.
    virtual quint64 getUnreadMessgeCountContainShield() const { return 0; }
    virtual quint64 getUnreadMessageCountForSessionID(const QString&) const { return 0; }
    virtual void clearUnreadMessagesForSessionID(const QString&) {}
    virtual void removeSessionAndClearUnreadMessagesForSessionID(const QString&) {}
    virtual void updateUnreadMessageCount() {}

signals:
    // The hub's unread total may have changed.
    void unreadMessageCountChanged();

private:
    QString m_current;
};

// What the shell needs of the chat subsystem's pane cache: the pane of a session, its draft.
class ShellChatPanes {
public:
    virtual ~ShellChatPanes() = default;
    static ShellChatPanes& instance();
    static void setInstance(ShellChatPanes* panes); // nullptr restores the default

    // The cached pane of a session, or null; the default makes a plain pane on demand.
    virtual QWidget* openChattingWindowForSessionID(const QString& id);
    // Makes (and caches) the pane of a session.
    virtual QWidget* createPaneForSession(const MTSessionEntityPtr& session);
    // What the cached pane's input holds; empty without a pane.
    virtual RichText draftForSessionID(const QString& id) const;
    virtual void removeChattingWindowForSessionID(const QString& id);
    virtual void removeAllChattingController();
    // A system line at the bottom of the cached pane's page; nothing without a pane.
    virtual void addSystemNotice(const QString& /*id*/, const QString& /*text*/) {}
    // The peer's state text in the pane's head; an empty text hides it.
    virtual void setStateText(const QString& /*id*/, const QString& /*text*/) {}
    // Closes the pane's mention list when it shows.
    virtual void closeMentionPicker(QWidget* /*pane*/) {}
    // Closes the context menu of the pane's page when it shows.
    virtual void closePageMenu(QWidget* /*pane*/) {}

private:
    QHash<QString, QWidget*> m_panes;
};

} // namespace velune
