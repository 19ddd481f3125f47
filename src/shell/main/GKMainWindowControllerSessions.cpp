// The main window's session opening: chats, service accounts, people and groups, and their removal.

#include "shell/main/GKMainWindowController.h"

#include "core/Clock.h"
#include "core/DeploymentSettings.h"
#include "core/LaterTurns.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/util/UtilHooks.h"
#include "im/ImLoginSequence.h"
#include "login/GKLoginManager.h"
#include "login/VLUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "model/ModelJson.h"
#include "shell/main/ShellDesktop.h"
#include "shell/main/ShellSessions.h"
#include "shell/main/ShellTexts.h"
#include "shell/settings/GKInterfaceController.h"
#include "login/GKUserPreferences.h"
#include "ui/Alerts.h"
#include "ui/AvatarViews.h"
#include "core/legacy/LegacySupport.h"
#include "ui/SmallViews.h"
#include "ui/VLTextPopoverManager.h"
#include "web/GKHttpModule.h"
#include "web/UserData.h"

#include <QUrl>

namespace velune {

namespace st = shelltexts;

namespace {

// The server's clock in whole seconds: the division drops the milliseconds, so 1700000000999 gives
// 1700000000. The update times set by the methods below come from here, which keeps them
// comparable with each other.
quint64 serverSeconds()
{
    return quint64(UtilTools::serverTimeMillisecond() / 1000);
}

// Text that is not a number converts to 0 and so does not count as a chat unless it has the group
// prefix. "1000" is a chat, "999" is not.
bool isChatId(const QString& id)
{
    return id.startsWith(QLatin1String("group_")) || id.toLongLong() >= 1000;
}

QString orEmpty(const QString& value)
{
    return value.isNull() || value == QLatin1String("null") ? QString() : value;
}

// Query values are percent-encoded, so an id cannot add parameters of its own.
QString queryValue(const QString& value)
{
    // An id such as "a&b=c" becomes "a%26b%3Dc". The encoded form is pure ASCII, so reading it as
    // Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(orEmpty(value)));
}

} // namespace

// Opens the chat or service page for an id and makes it the current one. Service accounts branch
// off to openServiceAccount; for chats the existing pane is reused, or a session and pane are made
// on demand. An empty id changes nothing.
void GKMainWindowController::openSessionChatWithSessionID(const QString& id)
{
    if (id.isEmpty())
        return;
    ShellSessions& sessions = ShellSessions::instance();
    // The chat already open is only brought forward, marked as read and given its title again;
    // returning here also leaves playing audio alone. Service accounts fail the second test on
    // purpose, so choosing one again loads its page again.
    if (id == sessions.currentChatingSessionID() && isChatId(id)) {
        changeMainWindowByChattingWindowType(ChatPane);
        readMessage(id);
        if (id.startsWith(QLatin1String("group_")) && m_hooks.groupChatOpened)
            m_hooks.groupChatOpened(id);
        updateNameStateTextFieldString(sessions.getSessionBySessionID(id));
        return;
    }
    stopPlayAudio();
    // Id 26 opens without becoming the current session: the chat before it stays current, and no
    // draft check or sorting takes place.
    if (id.toLongLong() != 26) {
        // Taken before the current id is overwritten below, because both the draft check and the
        // row update need the chat being left.
        const QString previous = sessions.currentChatingSessionID();
        // A draft left behind moves its session up.
        if (!previous.isEmpty() && !ShellChatPanes::instance().draftForSessionID(previous).isEmpty())
            sessions.updateSession(previous, serverSeconds());
        sessions.sortSessions();
        // The rows of the chat left (its draft shows now) and of the one opened; the order.
        m_recent->updateRows(previous.isEmpty() ? QStringList{id} : QStringList{previous, id});
        sessions.setCurrentChatingSessionID(id);
    }
    // The exact opposite of isChatId: numbers up to 999 and non-numeric ids without the group
    // prefix. openServiceAccount does its own marking as read, hence the return.
    if (!id.startsWith(QLatin1String("group_")) && id.toLongLong() <= 999) {
        openServiceAccount(id);
        return;
    }

    if (m_currentChat)
        m_currentChat->hide();
    m_currentChat = nullptr;
    QWidget* pane = ShellChatPanes::instance().openChattingWindowForSessionID(id);
    // A null pane means this id has none yet. The fact is remembered here because the pointer is
    // filled in below, and the choice between switching now and switching later depends on it.
    const bool made = !pane;
    if (!pane) {
        MTSessionEntityPtr session = sessions.getSessionBySessionID(id);
        if (!session) {
            // A group id opens a group session, everything else a single chat.
            session = id.startsWith(QLatin1String("group_"))
                          ? MTSessionEntity::initWithOriginID(MTSessionEntity::getOriginIDFromSessionID(id), 2)
                          : MTSessionEntity::initWithOriginID(id, 1);
            // Stamped before the session is added, so that it joins the list with its time already
            // set.
            session->updateUpdateTime(serverSeconds());
            sessions.addSessions({session}, true);
        }
        pane = ShellChatPanes::instance().createPaneForSession(session);
    }
    m_currentChat = pane;
    m_showAppLookAlert->hide();
    updateNameStateTextFieldString(sessions.getSessionBySessionID(id));
    // A pane just made is laid out and drawn the first time after the timers due, not in the
    // turn that made it.
    if (made)
        LaterTurns::afterIdle(this, [this] { changeMainWindowByChattingWindowType(ChatPane); });
    else
        changeMainWindowByChattingWindowType(ChatPane);
    // Neither the read mark nor the group hook waits for the deferred switch of a new pane. By now
    // the session has been found or created, so the lookup inside has something to work on.
    readMessage(id);
    if (id.startsWith(QLatin1String("group_")) && m_hooks.groupChatOpened)
        m_hooks.groupChatOpened(id);
}

// Opens what belongs to a service account, chosen by its number: a reminder for 33, a fixed page
// address for 21 and 10, and for the others the address stored in the session, which the summaries
// of the recent list fill in from messages.
void GKMainWindowController::openServiceAccount(const QString& id)
{
    ShellSessions& sessions = ShellSessions::instance();
    const UserData& me = UserData::instance();
    const QString oaBase = GKHttpModule::baseUrl(WebHostKind::Oa);
    switch (id.toLongLong()) {
    case 33: {
        const MTSessionEntityPtr session = sessions.getSessionBySessionID(id);
        showRemindToLookPCOrAPP(st::kLookOnAppOrPc.arg(session ? session->name() : QString()));
        showAPPOrPCTFAndCloseCurrentChatDetailView();
        break;
    }
    case 21: {
        // Has to run before the address is built: the reference to the shared user data is read
        // afterwards, so a default company changed by this check ends up in the query.
        checkDefCompanyIdWithSessionid(id);
        // The three-argument form of arg replaces all markers in one pass. Chained calls would
        // scan inserted values again and could take an encoded "%26" for a marker.
        const QString url = QStringLiteral("%1oa/allow/wap/notice/noticeMessage.do?employeeId=%2&companyId=%3&newSSO=1")
                                .arg(oaBase, queryValue(me.employeeId), queryValue(me.defCompanyId));
        openWebWithUrl({url, st::kOaNotice, true, 0, false, id});
        break;
    }
    case 10: {
        // Without a default company there is no page to ask for. This is the one path that leaves
        // before readMessage, so the unread count stays as it is.
        if (me.defCompanyId.isEmpty())
            return;
        checkDefCompanyIdWithSessionid(id);
        const QString url =
            QStringLiteral("%1oa/allow/app/message/wap/loadMessage.do?companyId=%2&employeeId=%3&userName=%4&newSSO=1")
                .arg(oaBase, queryValue(me.defCompanyId), queryValue(me.employeeId), queryValue(me.cUserName));
        openWebWithUrl({url, st::kApprovalAssistant, true, 0, false, id});
        break;
    }
    default: {
        const MTSessionEntityPtr session = sessions.getSessionBySessionID(id);
        // An id without a session yields zeros and empty texts, which leads to the second branch
        // below with an empty address.
        const qint64 sso = session ? session->isSsourl() : 0;
        const qint64 companyList = session ? session->isShowCompanyList() : 0;
        const QString url = session ? session->appurl() : QString();
        const QString title = session ? session->name() : QString();
        const qint64 diff = session ? session->isDiffGroup() : 0;
        // Only the exact value 1 ties the page to a company: the default company is checked first,
        // and the diff value is passed on. Otherwise the page gets 0 in its place.
        if (companyList == 1) {
            checkDefCompanyIdWithSessionid(id);
            openWebWithUrl({url, title, true, diff, sso != 0, id});
        } else {
            // Pages that need single sign-on open once the web-applications pane signs on.
            openWebWithUrl({url, title, false, 0, sso != 0, id});
        }
        break;
    }
    }
    readMessage(id);
}

void GKMainWindowController::checkDefCompanyIdWithSessionid(const QString& id)
{
    // An id without a session leaves the default company untouched.
    if (const MTSessionEntityPtr session = ShellSessions::instance().getSessionBySessionID(id))
        UserData::instance().checkDefCompanyIdWithCompanyId(session->companyId());
}

// Starts a single chat with a known user; an unknown one gets a short notice and nothing is
// created. Whether the session is new is passed on, since the list is told differently about a new
// row than about an existing one.
void GKMainWindowController::openUserChatWithUser(const QString& userId)
{
    const MTUserEntityPtr user = ModelServices::users().getOriginEntityWithOriginID(userId);
    if (!user) {
        VLTextPopoverManager::instance().showHudWithText(st::kNotFriends, this);
        return;
    }
    ShellSessions& sessions = ShellSessions::instance();
    const QString id = MTSessionEntity::getSessionIDForOriginID(userId, 1);
    MTSessionEntityPtr session = sessions.getSessionBySessionID(id);
    const bool created = !session;
    if (created) {
        session = MTSessionEntity::initWithOriginID(userId, 1);
        sessions.addSessions({session}, true);
    }
    openChatWithSession(session, created);
}

// The common end of opening a chat from elsewhere: stamp the session, tell the list, switch the
// left bar and the list to their first entries, then open the pane.
void GKMainWindowController::openChatWithSession(const MTSessionEntityPtr& session, bool isAddNewSession)
{
    if (!session)
        return;
    session->updateUpdateTime(serverSeconds());
    const QString id = session->sessionID();
    showSessionInList(id, isAddNewSession);
    m_leftBar->changeLeftBarItemUIByTag(0);
    changeChatAndContactsUIByIndex(0);
    openSessionChatWithSessionID(id);
}

// A group that is not known locally skips the list work but still reaches the last call, which
// creates a session itself if there is none.
void GKMainWindowController::openGroupChatWithGroup(const QString& groupId)
{
    const QString id = MTSessionEntity::getSessionIDForOriginID(groupId, 2);
    if (ModelServices::groups().getOriginEntityWithOriginID(groupId)) {
        ShellSessions& sessions = ShellSessions::instance();
        MTSessionEntityPtr session = sessions.getSessionBySessionID(id);
        const bool created = !session;
        if (created)
            session = MTSessionEntity::initWithOriginID(groupId, 2);
        sessions.addSessions({session}, true);
        session->updateUpdateTime(serverSeconds());
        showSessionInList(id, created);
    }
    openSessionChatWithSessionID(id);
}

// A new session is announced with a type, so listeners can tell an added row from a refreshed one.
// An existing session is announced without it and its row is selected at once.
void GKMainWindowController::showSessionInList(const QString& id, bool added)
{
    if (added) {
        NotificationCenter::defaultCenter().post(st::kRecentContactsReload, nullptr,
                                                 {{st::kObjectKey, id}, {st::kTypeKey, st::kAddSession}});
    } else {
        NotificationCenter::defaultCenter().post(st::kRecentContactsReload, nullptr, {{st::kObjectKey, id}});
        recentContactsSelectCellBySessionID(id);
    }
}

void GKMainWindowController::recentContactsSelectCellBySessionID(const QString& id)
{
    m_recent->recentContactsVCSelectCellBySessionId(id);
}

void GKMainWindowController::readMessage(const QString& id)
{
    ShellSessions& sessions = ShellSessions::instance();
    // The acknowledgement goes out while the count still stands, then the count is cleared. The
    // mention flag below is looked at only when nothing was unread.
    if (sessions.getUnreadMessageCountForSessionID(id) != 0) {
        sessions.sendSessionReadACK(id);
        sessions.clearUnreadMessagesForSessionID(id);
        return;
    }
    const MTSessionEntityPtr session = sessions.getSessionBySessionID(id);
    // Testing the flag first spares a database write and a list reload each time a chat without a
    // mention is opened.
    if (session && session->isAtMy() != 0) {
        session->setIsAtMy(0);
        ModelServices::store().updateSessions({session});
        NotificationCenter::defaultCenter().post(st::kRecentContactsReload, nullptr, {{st::kObjectKey, id}});
    }
}

void GKMainWindowController::removeSessionFromSessionId(const QString& id, bool needMoveToNextSession)
{
    ShellSessions& sessions = ShellSessions::instance();
    if (!sessions.sessions().contains(id))
        return;
    // The neighbour has to be found before the removal, while the id still has a place in the
    // order.
    const QString next = sessions.jumpToNextSessionFromSessionId(id);
    sessions.removeSessionAndClearUnreadMessagesForSessionID(id);
    // Removing a session that is not open leaves the open chat alone, unless the caller asks for
    // the move.
    if (!needMoveToNextSession && id != sessions.currentChatingSessionID())
        return;
    if (!next.isEmpty()) {
        recentContactsSelectCellBySessionID(next);
        // The neighbour's pane is a large tree to make and draw: it comes after the timers due,
        // so that the removal and the opening are two turns of the window, not one long one.
        // Unless the user opened another chat meanwhile.
        LaterTurns::afterIdle(this, [this, id, next] {
            // With A removed and B its neighbour, B opens if A is still current or nothing is. If
            // the user has clicked C in between, C stays.
            const QString current = ShellSessions::instance().currentChatingSessionID();
            if (current == id || current.isEmpty())
                openSessionChatWithSessionID(next);
        });
    } else {
        closeCurrentChatDetailView();
        sessions.setCurrentChatingSessionID(QString());
    }
}

// Removes a session without looking for a neighbour: the detail view closes and no session is
// current afterwards. An id that is not in the list does nothing.
void GKMainWindowController::removeSessionAndCloseViewBySessionId(const QString& id)
{
    ShellSessions& sessions = ShellSessions::instance();
    if (!sessions.sessions().contains(id))
        return;
    sessions.removeSessionAndClearUnreadMessagesForSessionID(id);
    closeCurrentChatDetailView();
    sessions.setCurrentChatingSessionID(QString());
}

// Opens a group from its information page. A missing group, an empty id or a group not known
// locally ends in a notice, so no session is made for it. Unlike openGroupChatWithGroup, it also
// switches the window to the chat list.
void GKMainWindowController::groupInfoPageSelectUserEntity(const MTGroupEntityPtr& group)
{
    const QString groupId = group ? group->ID() : QString();
    if (groupId.isEmpty() || !ModelServices::groups().getOriginEntityWithOriginID(groupId)) {
        VLTextPopoverManager::instance().showHudWithText(st::kNotInGroup, this);
        return;
    }
    ShellSessions& sessions = ShellSessions::instance();
    const QString id = MTSessionEntity::getSessionIDForOriginID(groupId, 2);
    MTSessionEntityPtr session = sessions.getSessionBySessionID(id);
    const bool created = !session;
    if (created)
        session = MTSessionEntity::initWithOriginID(groupId, 2);
    session->updateUpdateTime(serverSeconds());
    sessions.addSessions({session}, true);
    showSessionInList(id, created);
    m_leftBar->changeLeftBarItemUIByTag(0);
    changeChatAndContactsUIByIndex(0);
    openSessionChatWithSessionID(id);
}

} // namespace velune
