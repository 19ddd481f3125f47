// The "seams" command: every place where one subsystem waits for another to install itself,
// and whether the running client filled it. A seam still holding its stand-in means the feature
// behind it is not there, and the control that serves it must stay hidden.

#include "E2ERemote.h"

#include "chat/ChatServices.h"
#include "chat/pane/ChatShellPanes.h"
#include "chat/pane/GKChattingViewController.h"
#include "contacts/ContactsInstall.h"
#include "core/legacy/LegacySupport.h"
#include "core/util/UtilHooks.h"
#include "groups/panel/GroupInfoPanelHost.h"
#include "login/GKUserPreferences.h"
#include "msgview/ChatWebHost.h"
#include "msgview/SessionsChatWebHost.h"
#include "sessions/SessionServices.h"
#include "shell/GKAppDelegate.h"
#include "shell/ShellLoginService.h"
#include "shell/main/GKLeftBarViewController.h"
#include "shell/main/GKMainWindowController.h"
#include "shell/main/ShellSessions.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QJsonArray>
#include <QMimeData>
#include <QUrl>
#include <QWebEngineView>

#include <type_traits>

using namespace velune;
using namespace velune::e2e;

namespace {

// A virtual member the installed class does not override still names the base class's stand-in.
#define VELUNE_OVERRIDES(Derived, Base, method) \
    (!std::is_same_v<decltype(&Derived::method), decltype(&Base::method)>)

// A hook still holding the stand-in lambda it was made with.
#define VELUNE_CHAT_HOOK(field) \
    {QStringLiteral("chatHook." #field), [] { \
         return bool(ChatServices::hooks().field) && \
                ChatServices::hooks().field.target_type() != ChatServices::defaultHooks().field.target_type(); \
     }}

// Here a hook counts as filled as soon as it holds something callable, whereas the chat hooks are
// also compared with their default's type. The field name is stringised into the key, so
// forceLogout is reported as "mainWindowHook.forceLogout".
#define VELUNE_MAIN_HOOK(field) \
    {QStringLiteral("mainWindowHook." #field), [] { return bool(GKMainWindowController::instance().hooks().field); }}

// The name becomes the key in the answer. The check is a function so that it reads the client's
// state when the command runs, not when the list is put together.
struct Seam {
    QString name;
    std::function<bool()> filled;
};

// Builds the list afresh for each request. Some checks are settled at compile time, by whether a
// class overrides a method, others ask the running client, and several combine both. A new hook is
// not picked up by itself: it needs its own entry here.
QList<Seam> seams()
{
    QList<Seam> list = {
        VELUNE_CHAT_HOOK(fetchGroupsFromRemote),
        VELUNE_CHAT_HOOK(sendFileWithPath),
        VELUNE_CHAT_HOOK(closeFileOrNoticeWindow),
        VELUNE_CHAT_HOOK(closeConferenceWindow),
        VELUNE_CHAT_HOOK(stopChattingTaskBySessionId),
        VELUNE_CHAT_HOOK(currentChatingSessionID),
        VELUNE_CHAT_HOOK(appIsActiveAndMainWindowIsKey),
        VELUNE_CHAT_HOOK(updateSessionName),
        VELUNE_CHAT_HOOK(loadGroupAtAllPreference),
        VELUNE_CHAT_HOOK(loadGroupManagers),
        VELUNE_CHAT_HOOK(openChatHistory),
        VELUNE_CHAT_HOOK(showChatInfoPanel),
        VELUNE_CHAT_HOOK(closeChatInfoPanel),
        VELUNE_CHAT_HOOK(clickTheUserIcon),
        VELUNE_CHAT_HOOK(joinAnnouncedMeeting),
        VELUNE_CHAT_HOOK(openMeetingRoom),
        VELUNE_CHAT_HOOK(runningMeetingSessionId),
        VELUNE_CHAT_HOOK(leaveRunningMeeting),

        VELUNE_MAIN_HOOK(forceLogout),
        VELUNE_MAIN_HOOK(makeWebPane),
        VELUNE_MAIN_HOOK(showUserInfo),
        VELUNE_MAIN_HOOK(contactsTabClicked),
        VELUNE_MAIN_HOOK(closeContactDetails),
        VELUNE_MAIN_HOOK(stopTransfers),
        VELUNE_MAIN_HOOK(showLoginWindow),
        VELUNE_MAIN_HOOK(groupChatOpened),
        VELUNE_MAIN_HOOK(loadManagedGroups),
        {QStringLiteral("shellPanes.closeMentionPicker"),
         [] {
             // The override test looks only at the classes and is fixed at compile time. The cast
             // adds the running client's side: the installed instance must really be a
             // ChatShellPanes, or the override would never be reached.
             return VELUNE_OVERRIDES(ChatShellPanes, ShellChatPanes, closeMentionPicker) &&
                    dynamic_cast<ChatShellPanes*>(&ShellChatPanes::instance());
         }},

        {QStringLiteral("chatWebHost.voicePlayback"),
         [] { return VELUNE_OVERRIDES(SessionsChatWebHost, ChatWebHost, playAudioByPath); }},
        {QStringLiteral("chatWebHost.ownerInfo"),
         [] { return VELUNE_OVERRIDES(SessionsChatWebHost, ChatWebHost, ownerInfo); }},
        {QStringLiteral("chatWebHost.authLoginToJumpUrl"),
         [] { return VELUNE_OVERRIDES(SessionsChatWebHost, ChatWebHost, authLoginToJumpUrl); }},
        {QStringLiteral("chatWebHost.cancelMessage"),
         [] { return VELUNE_OVERRIDES(SessionsChatWebHost, ChatWebHost, cancelMessage); }},
        {QStringLiteral("chatWebHost.loadMessageById"),
         [] { return VELUNE_OVERRIDES(SessionsChatWebHost, ChatWebHost, loadMessageById); }},
        {QStringLiteral("chatWebHost.fileDrops"),
         [] { return VELUNE_OVERRIDES(SessionsChatWebHost, ChatWebHost, dragFileWithfilePath); }},

        {QStringLiteral("chatHead.chatInfo"),
         [] {
             return VELUNE_OVERRIDES(GKChattingViewController, GKChattingHeadViewControllerDelegate,
                                     actionButtonWithChatInfo) &&
                    bool(ChatServices::hooks().showChatInfoPanel);
         }},
        {QStringLiteral("chatHead.notice"),
         [] {
             // The override alone is not enough here; the toolbar feature is asked as well, at the
             // time of the request, so the answer can differ between two runs of the command.
             return VELUNE_OVERRIDES(GKChattingViewController, GKChattingHeadViewControllerDelegate,
                                     actionButtonWithNotice) &&
                    ChatServices::hooks().toolbarFeature(QStringLiteral("noticeBtn"));
         }},
        {QStringLiteral("chatHead.groupFiles"),
         [] {
             // Same pair of conditions as for the notice button, with the group file button's own
             // feature name.
             return VELUNE_OVERRIDES(GKChattingViewController, GKChattingHeadViewControllerDelegate,
                                     actionButtonWithGroupFileBtn) &&
                    ChatServices::hooks().toolbarFeature(QStringLiteral("groupFileBtn"));
         }},

        {QStringLiteral("login.loadRobotData"),
         [] {
             // The cast gives null when the installed login service is of another type or there is
             // none. The null test must therefore stay ahead of loadsRobots() in the condition
             // below.
             const auto* login = dynamic_cast<const ShellLoginService*>(delegate().loginService().get());
             return VELUNE_OVERRIDES(ShellLoginService, LoginService, loadRobotData) && login && login->loadsRobots();
         }},

        {QStringLiteral("shortcut.capture"),
         [] { return GKUserPreferences::hasShortcutAction(GKUserPreferences::kCaptureScreenShortcut); }},
        {QStringLiteral("shortcut.showMainWindow"),
         [] { return GKUserPreferences::hasShortcutAction(GKUserPreferences::kShowMainWindowShortcut); }},
        {QStringLiteral("sound.player"), [] { return GKCommonApi::hasSoundPlayer(); }},
        {QStringLiteral("sessions.assistance"), [] { return SessionServices::hasInstalledAssistance(); }},
        {QStringLiteral("leftBar.favourites"), [] { return GKLeftBarViewController::collectItemShown(); }},
        {QStringLiteral("groupPanel.picker"), [] { return GroupInfoPanelHost::hasPicker(); }},
        {QStringLiteral("contacts.groups"), [] { return contactsGroupsInstalled(); }},
        {QStringLiteral("core.hudPresenter"), [] { return UtilTools::hasHudPresenter(); }},
        {QStringLiteral("core.alertPresenter"), [] { return UtilTools::hasAlertPresenter(); }},
    };
    // The chat toolbar: a button shows only when its feature says it is there.
    for (const char* button : {"imageButton", "fileButton", "screenButton", "screenExtendButton", "emotionButton",
                               "almanceButton", "bangButton", "conferenceRoomButton", "shakewindowButton", "historyButton",
                               "remoteControlButton"}) {
        // The name is captured by value because the check runs after this loop has ended; a
        // reference would dangle. The first button yields the key "toolbar.imageButton", while the
        // feature is asked for as plain "imageButton".
        const QString name = QString::fromLatin1(button);
        list.append({QStringLiteral("toolbar.") + name, [name] { return ChatServices::hooks().toolbarFeature(name); }});
    }
    // What the chat page hands to the client by name; the page offers only the handled ones.
    for (const char* action : {"clickLookLocation", "clickLookMsgRecord", "clickLookNotice", "clickLookUserCard",
                               "clickToCollectMsg", "clickToDeleteCollectMsg", "loadMoreCollectMessagePullUp",
                               "chatWithUid", "viewInfoWithUid", "addCustomEmoji", "forwardMessages"}) {
        // As above, the lambda keeps its own copy of the name. An action such as "chatWithUid" is
        // reported as "pageAction.chatWithUid", true when a handler is found under the bare name.
        const QString name = QString::fromLatin1(action);
        list.append({QStringLiteral("pageAction.") + name, [name] { return bool(MsgViewServices::pageActionHandler(name)); }});
    }
    return list;
}

const bool registered = addCommand(QStringLiteral("seams"), [](const QJsonObject& request) {
    QJsonObject filled;
    // The checks run here, one after the other. Names must be unique, since inserting a key that
    // is already in a JSON object replaces its value and one seam would hide another.
    for (const Seam& seam : seams())
        filled.insert(seam.name, seam.filled());
    answer(request, {{"seams", filled}});
});

// Drops files on the chat page as a file manager would: enter, then drop on the page's widget.
const bool dropRegistered = addCommand(QStringLiteral("pageDrop"), [](const QJsonObject& request) {
    // The events go to the view's focus proxy, the inner widget that takes the page's input, not
    // to the view itself. The proxy can be missing although the view exists, so both cases are
    // answered with the same failure.
    QWebEngineView* view = page();
    QWidget* target = view ? view->focusProxy() : nullptr;
    if (!target)
        return fail(request, QStringLiteral("no chat page"));
    // The drag events keep only a pointer to this object. It can live on the stack because
    // sendEvent delivers before it returns; posted events would outlive it.
    QMimeData data;
    QList<QUrl> urls;
    for (const QJsonValue& path : request.value(QStringLiteral("paths")).toArray())
        urls << QUrl::fromLocalFile(path.toString());
    data.setUrls(urls);
    // The point is in the target's own coordinates, which is what drag events carry; no mapping to
    // the screen is needed.
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // A widget expects the enter before the drop, so the order matters. Whether the enter was
    // accepted is not looked at, and the drop follows in either case.
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // This tells whether the drop event was accepted, not what the page then did with the files.
    answer(request, {{"accepted", drop.isAccepted()}});
});

} // namespace
