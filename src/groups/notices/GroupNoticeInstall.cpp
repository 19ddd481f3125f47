/*
 * Connects the notices window to the chat client and keeps at most one such window, held in a
 * single guarded pointer that the functions here share. The installer registers the open and close
 * functions with the group windows and the message look-up with the chat page. A click on a notice
 * message first finds that message, then opens the window through the same opener as the button,
 * and finally hands the window the notice to scroll to.
 */
#include "groups/notices/GroupNoticeInstall.h"

#include "chat/ChatServices.h"
#include "chat/GroupWindows.h"
#include "groups/MTGroupModule.h"
#include "groups/notices/VLGroupNoticeVC.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "msgview/ChatWebHost.h"
#include "msgview/VLChatWebController.h"
#include "ui/VLWindowControllersManager.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QPointer>
#include <QScreen>

namespace velune::notices {

namespace {

const QString kWindowKey = QStringLiteral("VLGroupNoticeWindowC");

// The QPointer turns null by itself when the widget is destroyed, so callers must test the result
// before use.
QPointer<VLGroupNoticeVC>& window()
{
    static QPointer<VLGroupNoticeVC> current;
    return current;
}

void registerWindow(VLGroupNoticeVC* vc)
{
    VLWindowControllersManager::instance().addWindow(vc, kWindowKey);
}

void openNotices(QWidget*, const MTSessionEntityPtr& session)
{
    if (!session)
        return;
    VLGroupNoticeVC* vc = window();
    // A window already showing this session is reused: its pending scroll target is dropped, so an
    // earlier notice look-up does not steer a plain opening.
    if (vc && vc->groupId() == session->sessionID()) {
        vc->setScrollToId(std::nullopt);
        vc->loadGroupManager();
        vc->show();
        vc->raise();
        vc->activateWindow();
        registerWindow(vc);
        return;
    }
    // The old window goes before the group is looked up, so an unknown group leaves no notices
    // window open.
    closeNoticeWindow();
    const auto group = MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(session->originID());
    if (!group)
        return;
    vc = new VLGroupNoticeVC;
    window() = vc;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        vc->move(screen->availableGeometry().center() - vc->rect().center());
    vc->show();
    vc->setGroupEntity(group);
    vc->setScrollToId(std::nullopt);
    registerWindow(vc);
}

// The notice message's id, from the page's JSON text {"ServerID": …} or the id itself.
QString messageIdOf(const QVariant& data)
{
    // A page may send {"ServerID": 12} or the bare id; both give "12", because going through
    // QVariant turns a JSON number into text as well.
    const QString text = data.toString();
    const QJsonDocument json = QJsonDocument::fromJson(text.toUtf8());
    if (json.isObject())
        return json.object().value(QStringLiteral("ServerID")).toVariant().toString();
    return text;
}

void lookNotice(VLChatWebController& view, const QVariant& data)
{
    view.findMsgFromShowMessagesOrDBById(messageIdOf(data), [&view](const MTMessageEntityPtr& message) mutable {
        if (!message)
            return;
        // The page's own group (history and record windows need no open chat); a favourites page
        // has none, so the notice's group comes from the message.
        QString sessionId = view.currentSessionId();
        if (!sessionId.startsWith(QLatin1String("group_")))
            sessionId = message->sessionID();
        // A session that is still not a group after the fallback to the message has no notices to
        // show.
        if (!sessionId.startsWith(QLatin1String("group_")) || view.checkGroupIsBlock())
            return;
        // The module's live session is used when it is the same one; otherwise a session is built
        // from the id alone.
        MTSessionEntityPtr session = view.module && view.module->session() && view.module->session()->sessionID() == sessionId
                                         ? view.module->session()
                                         : MTSessionEntity::initWithOriginID(MTSessionEntity::getOriginIDFromSessionID(sessionId), 2);
        groupwindows::open(groupwindows::Kind::Notices, nullptr, session);
        VLGroupNoticeVC* vc = window();
        const QJsonValue noticeId = MTMessageEntity::contentDicByMsg(message.get()).toObject().value(QStringLiteral("notice_id"));
        // The window is read again after the open request, since the opener may have returned
        // without one; the group check keeps the notice id from reaching another group's window.
        if (!vc || vc->groupId() != sessionId || noticeId.isUndefined())
            return;
        vc->setScrollToId(noticeId.isString() ? noticeId.toString().toLongLong() : qint64(noticeId.toDouble()));
    });
}

} // namespace

VLGroupNoticeVC* currentNoticeWindow() { return window(); }

void closeNoticeWindow()
{
    if (VLGroupNoticeVC* vc = window()) {
        // The slot is emptied before close(), so code that runs during closing finds no current
        // window; deleteLater then leaves the deletion to the event loop.
        window() = nullptr;
        VLWindowControllersManager::instance().removeWindowForKey(kWindowKey);
        vc->close();
        vc->deleteLater();
    }
}

void installGroupNotices()
{
    // A second run would wrap the toolbar hook around itself once more, so only the first call
    // does the work.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    groupwindows::setOpener(groupwindows::Kind::Notices, openNotices);
    groupwindows::setCloser(groupwindows::Kind::Notices, closeNoticeWindow);
    ChatHooks& hooks = ChatServices::hooks();
    hooks.closeFileOrNoticeWindow = [] { groupwindows::closeAll(); };
    // The earlier hook is copied before it is replaced, and the new one falls back to it for other
    // buttons.
    auto previous = hooks.toolbarFeature;
    hooks.toolbarFeature = [previous](const QString& button) {
        return button == QLatin1String("noticeBtn") || (previous && previous(button));
    };
    MsgViewServices::setPageActionHandler(QStringLiteral("clickLookNotice"), lookNotice);
}

} // namespace velune::notices
