/*
 * Builds and runs the pane of one chat: head, optional bars, message page, toolbar and input. The
 * constructor makes the views and observers without a session; setModule then binds one,
 * setDataToHeader fits the head and buttons to its type, and the page can be loaded.
 * p_updateWebViewByIsRelogin loads the whole page anew, while p_reUpdateDataToWebView only pushes
 * data again. Messages in progress or failed are kept in the pane, and canRefreshWeb uses them to
 * hold back a reload. Delayed work checks m_alive before touching the pane.
 */
#include "chat/pane/GKChattingViewController.h"

#include "chat/ChatServices.h"

#include "chat/ChatTexts.h"
#include "core/Clock.h"
#include "core/GKClientState.h"
#include "core/MainQueue.h"
#include "chat/pane/VLGroupAtWindow.h"
#include "core/NotificationCenter.h"
#include "core/util/StringAddition.h"
#include "db/MTDatabaseUtil.h"
#include "im/requests/P2PRequests.h"
#include "login/VLTempUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "screenshot/MTScreenCaptureModule.h"
#include "ui/Alerts.h"
#include "ui/AvatarViews.h"
#include "ui/ImageResources.h"
#include "ui/SmallViews.h"
#include "ui/VLTextPopoverManager.h"
#include "upload/MTVideoCache.h"
#include "shell/VLRunningActivities.h"
#include "web/GKHttpModule.h"
#include "web/UserData.h"
#include "ui/PeerText.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace velune {

namespace {

// Toolbar buttons by object name.
const QStringList kToolbarButtons = {
    QStringLiteral("imageButton"),    QStringLiteral("fileButton"),          QStringLiteral("screenButton"),
    QStringLiteral("screenExtendButton"),
    QStringLiteral("emotionButton"),  QStringLiteral("almanceButton"),       QStringLiteral("bangButton"),
    QStringLiteral("conferenceRoomButton"), QStringLiteral("shakewindowButton"), QStringLiteral("historyButton"),
    QStringLiteral("remoteControlButton"),
};

// Icon (under the toolbar's resources) and tooltip of each button.
struct ToolbarLook {
    const char* icon;
    QString tip;
};
ToolbarLook toolbarLook(const QString& name)
{
    static const QMap<QString, ToolbarLook> looks = {
        {QStringLiteral("imageButton"), {"image", ChatTexts::tipImage}},
        {QStringLiteral("fileButton"), {"file", ChatTexts::tipFile}},
        {QStringLiteral("screenButton"), {"screen", ChatTexts::tipScreen}},
        {QStringLiteral("screenExtendButton"), {"screenExtend", ChatTexts::tipScreen}},
        {QStringLiteral("emotionButton"), {"emotion", ChatTexts::tipEmotion}},
        {QStringLiteral("almanceButton"), {"almance", ChatTexts::tipAlmance}},
        {QStringLiteral("bangButton"), {"bang", ChatTexts::tipBang}},
        {QStringLiteral("conferenceRoomButton"), {"conferenceRoom", ChatTexts::tipConferenceRoom}},
        {QStringLiteral("shakewindowButton"), {"shakewindow", ChatTexts::tipShake}},
        {QStringLiteral("historyButton"), {"history", ChatTexts::tipHistory}},
        {QStringLiteral("remoteControlButton"), {"remoteControl", ChatTexts::tipRemoteControl}},
    };
    // A name without an entry gets no icon and the image tip, so a button added to kToolbarButtons
    // needs an entry here as well.
    return looks.value(name, {"", ChatTexts::tipImage});
}

} // namespace

GKChattingViewController::GKChattingViewController(QWidget* parent) : QWidget(parent)
{
    // The views come first because the observers and the update use them. No module is set at this
    // point, so the head has no session to show and a page load would stop early.
    buildViews();
    registerObservers();
    updateChattingUI();
}

GKChattingViewController::~GKChattingViewController()
{
    // The popover manager is asked whether it exists first, so a dying pane does not call for an
    // instance just to be forgotten by it.
    if (EmotionPopoverViewMangager::exists())
        EmotionPopoverViewMangager::instance().forgetDelegate(this);
    // The observers capture this pane as a plain pointer, so they must be gone before its members
    // are.
    NotificationCenter::defaultCenter().removeObserver(this);
    // Child widgets are destroyed later, in QWidget's destructor, when this class's members no
    // longer exist. The page and the input must therefore stop calling back now.
    if (m_webView)
        m_webView->setPageActions(nullptr);
    if (m_inputView)
        m_inputView->setInputDelegate(nullptr);
}

std::shared_ptr<GKChattingViewController> GKChattingViewController::create(QWidget* parent)
{
    // With deleteLater the pane dies from the event loop, so the last shared pointer may be
    // dropped inside one of the pane's own signal handlers without destroying it in the middle of
    // the call.
    return std::shared_ptr<GKChattingViewController>(new GKChattingViewController(parent),
                                                     [](GKChattingViewController* pane) { pane->deleteLater(); });
}

void GKChattingViewController::buildViews()
{
    // From top to bottom the pane holds the head, the meeting bar, the remote control bar and a
    // vertical splitter. The splitter's upper part is the page with the member list slot; its
    // lower part holds the reply bar, the toolbar and the input.
    setObjectName(QStringLiteral("chattingView"));
    m_head = new GKChattingHeadViewController(this);
    m_head->setDelegate(this);

    m_webView = ChatServices::makeMessageView(this);

    auto* lower = new QWidget(this);
    m_toolbar = new QWidget(lower);
    auto* tools = new QHBoxLayout(m_toolbar);
    tools->setContentsMargins(8, 2, 8, 2);
    for (const QString& name : kToolbarButtons) {
        auto* button = new QPushButton(m_toolbar);
        button->setObjectName(name);
        button->setFlat(true);
        const ToolbarLook look = toolbarLook(name);
        button->setIcon(QIcon(QStringLiteral(":/velune/chat-toolbar/%1.svg").arg(QLatin1String(look.icon))));
        button->setIconSize(QSize(20, 20));
        button->setFixedSize(28, 28);
        // The arrow beside the screenshot button is half as wide.
        if (name == QLatin1String("screenExtendButton")) {
            button->setIconSize(QSize(10, 20));
            button->setFixedSize(12, 28);
        }
        button->setToolTip(look.tip);
        // Clicking a tool leaves the keyboard focus where it was, so typing in the input can go
        // on.
        button->setFocusPolicy(Qt::NoFocus);
        // The button has to be in the map before showToolbarButton runs, because that method looks
        // it up there by name.
        m_buttons.insert(name, button);
        showToolbarButton(name, true);
        tools->addWidget(button);
    }
    tools->addStretch();
    connect(m_buttons.value(QStringLiteral("imageButton")), &QPushButton::clicked, this, [this] { imageClick(); });
    connect(m_buttons.value(QStringLiteral("fileButton")), &QPushButton::clicked, this, [this] { fileClick(); });
    connect(m_buttons.value(QStringLiteral("emotionButton")), &QPushButton::clicked, this, [this] { emotionClick(); });
    connect(m_buttons.value(QStringLiteral("screenButton")), &QPushButton::clicked, this, [this] { screenCaptureClick(); });
    connect(m_buttons.value(QStringLiteral("screenExtendButton")), &QPushButton::clicked, this,
            [this] { screenCaptureExtendClick(); });
    connect(m_buttons.value(QStringLiteral("shakewindowButton")), &QPushButton::clicked, this,
            [this] { sendWindowshake(); });
    connect(m_buttons.value(QStringLiteral("remoteControlButton")), &QPushButton::clicked, this,
            [this] { remoteControlAction(); });
    connect(m_buttons.value(QStringLiteral("conferenceRoomButton")), &QPushButton::clicked, this,
            [this] { clickConferenceRoomBtn(); });
    connect(m_buttons.value(QStringLiteral("historyButton")), &QPushButton::clicked, this, [this] {
        // The history hook is optional; without it, or without a session, the click does nothing.
        if (const auto& open = ChatServices::hooks().openChatHistory; open && session())
            open(session());
    });

    m_replyBgView = new QWidget(lower);
    m_replyBgView->setObjectName(QStringLiteral("replyBgView"));
    m_replyBgView->setStyleSheet(QStringLiteral("background-color: #F9F9F9;"));
    // The reply, meeting and remote control bars start hidden, and a hidden widget takes no room
    // in its layout.
    m_replyBgView->hide();
    buildReplyBar();
    m_conferenceBgView = new QWidget(this);
    m_conferenceBgView->setObjectName(QStringLiteral("conferenceBgView"));
    m_conferenceBgView->hide();
    buildConferenceBar();
    m_remoteControlBgView = new QWidget(this);
    m_remoteControlBgView->setObjectName(QStringLiteral("remoteControlBgView"));
    m_remoteControlBgView->hide();
    buildRemoteControlBar();

    m_inputView = new GKChattingInputView(lower);
    m_inputView->setObjectName(QStringLiteral("inputView"));
    m_inputView->setInputDelegate(this);
    m_inputView->installEventFilter(this);

    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->setSpacing(0);
    lowerLayout->addWidget(m_replyBgView);
    lowerLayout->addWidget(m_toolbar);
    lowerLayout->addWidget(m_inputView, 1);

    m_chatSplitView = new QSplitter(Qt::Vertical, this);
    m_chatSplitView->setObjectName(QStringLiteral("chatSplitView"));
    m_chatSplitView->setHandleWidth(1);
    m_chatSplitView->setStyleSheet(QStringLiteral("QSplitter::handle { background-color: rgb(239, 239, 239); }"));
    // The page, with the member list of a group chat to its right.
    auto* upper = new QSplitter(Qt::Horizontal, m_chatSplitView);
    upper->setObjectName(QStringLiteral("pageSplitView"));
    upper->setHandleWidth(1);
    // Keeps a drag of the handle from squeezing the page or the member list down to nothing.
    upper->setChildrenCollapsible(false);
    upper->setStyleSheet(QStringLiteral("QSplitter::handle { background-color: rgb(239, 239, 239); }"));
    upper->addWidget(m_webView->widget());
    m_memberListSlot = new QWidget(upper);
    m_memberListSlot->setObjectName(QStringLiteral("memberListSlot"));
    m_memberListSlot->setMinimumWidth(kMemberListMinWidth);
    auto* slotLayout = new QVBoxLayout(m_memberListSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->setSpacing(0);
    m_memberListSlot->hide();
    upper->addWidget(m_memberListSlot);
    // The page has the only stretch in this splitter, so a wider window gives its extra width to
    // the page and the member list keeps its own.
    upper->setStretchFactor(0, 1);
    upper->setStretchFactor(1, 0);
    // QSplitter scales these sizes to the width it really has, so 1000 acts as a share beside the
    // list's width and not as a fixed measure.
    upper->setSizes({1000, kMemberListWidth});
    m_chatSplitView->addWidget(upper);
    m_chatSplitView->addWidget(lower);
    // The lower part keeps the default stretch of 0, so added height goes to the messages and not
    // to the input.
    m_chatSplitView->setStretchFactor(0, 1);
    // The input area stays between 80 and 300 points high.
    lower->setMinimumHeight(80);
    lower->setMaximumHeight(300);

    // Placed in no layout, because it covers the whole pane during a drag; showDragBgView gives it
    // its geometry.
    m_dragBgView = new QLabel(this);
    m_dragBgView->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 128); color: white; font-size: 18px;"));
    m_dragBgView->setAlignment(Qt::AlignCenter);
    m_dragBgView->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_head);
    layout->addWidget(m_conferenceBgView);
    layout->addWidget(m_remoteControlBgView);
    layout->addWidget(m_chatSplitView, 1);
    // Set after the views are built, so that a call from the page finds them in place.
    if (m_webView)
        m_webView->setPageActions(this);
}

void GKChattingViewController::buildReplyBar()
{
    m_replyNameLabel = new QLabel(m_replyBgView);
    m_replyNameLabel->setObjectName(QStringLiteral("replyNameLabel"));
    m_replySummaryLabel = new QLabel(m_replyBgView);
    m_replySummaryLabel->setObjectName(QStringLiteral("replySummaryLabel"));
    m_replySummaryLabel->setStyleSheet(QStringLiteral("color: #888888;"));
    m_replyCloseButton = new QPushButton(QStringLiteral("×"), m_replyBgView);
    m_replyCloseButton->setObjectName(QStringLiteral("replyCloseButton"));
    m_replyCloseButton->setFlat(true);
    m_replyCloseButton->setFixedSize(20, 20);
    connect(m_replyCloseButton, &QPushButton::clicked, this, [this] { clickCloseReplyView(); });
    auto* bar = new QHBoxLayout(m_replyBgView);
    bar->setContentsMargins(10, 4, 8, 4);
    bar->addWidget(m_replyNameLabel);
    // The stretch gives the summary the free width and pushes the close button to the right end.
    bar->addWidget(m_replySummaryLabel, 1);
    bar->addWidget(m_replyCloseButton);
}

void GKChattingViewController::registerObservers()
{
    // The observers are registered with this pane as their key, so a single removeObserver call
    // takes them away together.
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, ChatTexts::NotificationChattingRefreshUI, [this](const Notification&) { updateChattingHeaderUI(); });
    center.addObserver(this, ChatTexts::kNotificationVLGroupInfoViewCClickClearMessage, [this](const Notification& note) {
        // The notification reaches the other panes too, so the session id decides which one clears
        // its messages.
        if (isMatchChattingController(note.userInfo.value(QStringLiteral("sessionID")).toString()))
            clickClearMessage();
    });
    // A group changed (renamed, members, left): the @-picker and the head follow the store.
    center.addObserver(this, QStringLiteral("kNotificationMessageGroupChange"), [this](const Notification& note) {
        // If the object is not a session pointer, the variant yields null and the notification is
        // ignored.
        const auto changed = note.userInfo.value(ChatTexts::objectKey).value<MTSessionEntityPtr>();
        const auto own = session();
        if (!changed || !own || changed->sessionID() != own->sessionID())
            return;
        // The cast gives null when no picker is open, and the group data is then not fetched for
        // it.
        if (auto* picker = qobject_cast<VLGroupAtWindow*>(m_groupAtWindow.data())) {
            picker->setGroupEntity(ModelServices::groups().getOriginEntityWithOriginID(own->originID()));
            // Posted with groupChanged and not groupMemberNickNameChanged, so this pane's own
            // observer of the same name does not reload the page because of it.
            NotificationCenter::defaultCenter().post(QStringLiteral("kNotificationUpdateUserAtList"), nullptr,
                                                     {{QStringLiteral("groupChanged"), QStringLiteral("1")},
                                                      {QStringLiteral("sessionID"), own->sessionID()}});
        }
        // The head is updated from the main queue, by which time the pane may be gone; the weak
        // pointer detects that. The captured session pointer keeps the entity alive until then.
        MainQueue::async([this, alive = std::weak_ptr<bool>(m_alive), own] {
            if (!alive.expired())
                m_head->updateNameTextFieldString(own);
        });
        showGroupButtons();
    });
    // Right after signing in, a group chat may open before its group has come from the server.
    center.addObserver(this, ChatTexts::kNotificationAddressBookRefresh, [this](const Notification&) { showGroupButtons(); });
    center.addObserver(this, QStringLiteral("reLoginReloadRemoteSessionData"), [this](const Notification& note) {
        // The same name also carries single session ids; only a list of sessions is a reload.
        const QVariant object = note.userInfo.value(ChatTexts::objectKey);
        if (object.typeId() == QMetaType::QVariantList)
            n_receiveReLoginReloadRecentContacts(object.toList());
    });
    // Members renamed themselves in the group: the page names them anew.
    center.addObserver(this, QStringLiteral("kNotificationUpdateUserAtList"), [this](const Notification& note) {
        // p_reUpdateDataToWebView makes no check of its own for pending messages, so canRefreshWeb
        // has to be asked here.
        if (note.userInfo.contains(QStringLiteral("groupMemberNickNameChanged")) &&
            isMatchChattingController(note.userInfo.value(QStringLiteral("sessionID")).toString()) && canRefreshWeb())
            p_reUpdateDataToWebView();
    });
    center.addObserver(this, ChatTexts::kNotificationChangeFileSend, [this](const Notification& note) {
        // Only the pane on screen sends what its input announced.
        if (!isVisible() || !m_module)
            return;
        const QString path = note.userInfo.value(ChatTexts::objectKey).toString();
        if (!path.isEmpty())
            sendFileWithPath(path);
    });
}

// Null until setModule has been given a module, so callers have to test the result.
MTSessionEntityPtr GKChattingViewController::session() const { return m_module ? m_module->session() : nullptr; }

QString GKChattingViewController::paneSessionID() const
{
    const auto s = session();
    return s ? s->sessionID() : QString();
}

void GKChattingViewController::setModule(const GKChattingViewModulePtr& module)
{
    // The old module is detached first so that it no longer calls into this pane. Setting the same
    // module again also works: it is detached and then attached once more.
    if (m_module)
        m_module->setDataSource(nullptr);
    m_module = module;
    if (m_module)
        m_module->setDataSource(this);
    // Recalls made while this client was away never arrived as pushes.
    if (const auto s = session())
        ChatServices::hub().getOfflineCancelMessage(s->sessionID());
}

QVariantMap& GKChattingViewController::atUserDic()
{
    // The map is created on first use, so an unset value and an empty map remain different states
    // until someone calls this. The reference lets callers change the stored map directly.
    if (!m_atUserDic)
        m_atUserDic = QVariantMap();
    return *m_atUserDic;
}

QPushButton* GKChattingViewController::toolbarButton(const QString& name) const { return m_buttons.value(name); }

void GKChattingViewController::setDataToHeader()
{
    const auto s = session();
    if (!s)
        return;
    m_head->setSessionID(s->sessionID());
    m_head->iconImage()->setSession(*s);
    // Going through showToolbarButton keeps the feature hook in force, so true here is a wish and
    // not a guarantee that the button shows.
    auto show = [this](const QString& name, bool visible) { showToolbarButton(name, visible); };
    // Type 2 is a group chat: the state label, shake and remote control give way to the notice and
    // group file buttons. Type 1 is a chat with one user and turns this round. For another type
    // neither branch runs and the controls stay as they were.
    if (s->sessionType() == 2) {
        m_head->sessionStateField()->hide();
        m_head->addParticipantButton()->setIcon(controlIconNamed(QStringLiteral("addgroupchat")));
        m_head->addParticipantButton()->setToolTip(QStringLiteral("群聊信息"));
        m_head->noticeBtn()->show();
        m_head->groupFileBtn()->show();
        showGroupButtons();
        show(QStringLiteral("shakewindowButton"), false);
        show(QStringLiteral("remoteControlButton"), false);
    } else if (s->sessionType() == 1) {
        m_head->addParticipantButton()->setIcon(controlIconNamed(QStringLiteral("adduserchat")));
        m_head->addParticipantButton()->setToolTip(QStringLiteral("聊天信息"));
        m_head->setAddParticipantType(0);
        m_head->sessionStateField()->show();
        show(QStringLiteral("conferenceRoomButton"), false);
        const auto peer = ModelServices::users().getOriginEntityWithOriginID(s->originID());
        // A peer that the store does not know counts as not being type 1, so shake and remote
        // control are wanted for it.
        const bool peerIsType1 = peer && peer->cType() == 1;
        show(QStringLiteral("shakewindowButton"), !peerIsType1);
        show(QStringLiteral("remoteControlButton"), !peerIsType1);
        m_head->noticeBtn()->hide();
        m_head->groupFileBtn()->hide();
    }
    updateChattingHeaderUI();
    if (s->sessionType() == 1)
        updateRemoteControlView();
    // A group chat lists its members beside the page; other chats, or a client without the
    // list, show none.
    if (ChatServices::hooks().showMemberList)
        ChatServices::hooks().showMemberList(m_memberListSlot, s);
    else
        m_memberListSlot->hide();
}

void GKChattingViewController::updateChattingUI()
{
    updateChattingHeaderUI();
    p_updateWebView();
}

void GKChattingViewController::showGroupButtons()
{
    const auto s = session();
    // Observers call this without looking at the session type, so chats that are not groups are
    // turned away here.
    if (!s || s->sessionType() != 2)
        return;
    const auto group = ModelServices::groups().getOriginEntityWithOriginID(s->originID());
    if (group && group->groupType() == 2)
        m_head->setAddParticipantType(1);
    // Meetings run in the groups whose meeting bar is kept up to date.
    const quint64 kind = group ? group->vlGroupType() : 0;
    // A group not yet in the store gives kind 0 and hides the button. When a later refresh finds
    // the group with kind 2 or 6, the same call shows it.
    showToolbarButton(QStringLiteral("conferenceRoomButton"), kind == 2 || kind == 6);
}

void GKChattingViewController::updateChattingHeaderUI()
{
    if (const auto s = session())
        m_head->updateNameTextFieldString(s);
}

bool GKChattingViewController::canRefreshWeb() const
{
    // Failed messages are not stored, so a reload would lose them as well.
    return m_taskingMsgs.isEmpty() && m_sendFailMsgs.isEmpty();
}

void GKChattingViewController::p_updateWebViewByIsRelogin(bool relogin)
{
    // A relogin reloads even with messages in progress or failed; any other caller is turned away
    // while there are some.
    if (!relogin && !canRefreshWeb())
        return;
    if (!m_webView || !m_module)
        return;
    // Only a relogin can find entries here, as the check above lets other reloads through with an
    // empty list alone.
    m_taskingMsgs.clear();
    const QString sessionId = paneSessionID();
    // Running tasks of this session are stopped before the page they would report to is replaced.
    ChatServices::hooks().stopChattingTaskBySessionId(sessionId);
    const auto s = session();
    // An id of 0 means the session knows no last message, and the module then keeps the starting
    // id it has.
    if (s && s->lastMsgID() != 0)
        m_module->setFirstMessageID(quint64(s->lastMsgID()));
    // The page needs its module before it is loaded, because the request for messages that follows
    // depends on it.
    m_webView->setModule(m_module.get());
    const QString base = ChatServices::hooks().htmlPrePath();
    m_webView->reloadWebViewByHtmlPath(QDir(base).filePath(QStringLiteral("html/message.html")), false);
    // Our page asks for nothing when it loads: the newest page of messages follows once it is ready.
    m_webView->reUpdateDataToWebViewIsFromChatIcon(false);
    // Messages that failed stay in the pane for a resend.
    if (!m_sendFailMsgs.isEmpty())
        m_webView->p_addMessagesOnWebView(m_sendFailMsgs.values(), false);
}

void GKChattingViewController::p_reUpdateDataToWebView()
{
    // The head is refreshed even when the page or the module is missing and the rest is skipped.
    updateChattingHeaderUI();
    if (!m_webView || !m_module)
        return;
    ChatServices::hooks().stopChattingTaskBySessionId(paneSessionID());
    const auto s = session();
    // Moves the starting id back to the session's newest message, so the page begins there again
    // and not where older messages had been loaded.
    if (s && s->lastMsgID() != 0)
        m_module->setFirstMessageID(quint64(s->lastMsgID()));
    m_webView->setModule(m_module.get());
    m_webView->reUpdateDataToWebViewIsFromChatIcon(false);
}

void GKChattingViewController::updateChattingWithMsgCount(int count)
{
    // A reload starts over with the newest messages, which cuts back a page that has grown long.
    // With a count of 50, a page showing 49 messages is left alone and one showing 50 is reloaded,
    // provided no message is pending.
    if (canRefreshWeb() && m_webView && m_webView->showMessagesCount() >= count)
        p_updateWebView();
}

void GKChattingViewController::addTaskingMsg(const MTMessageEntityPtr& message)
{
    // Messages added while the user is not online are not tracked, so they do not hold back a
    // reload through canRefreshWeb.
    if (!message || GKClientState::shareInstance().userState() != GKClientState::UserOnline)
        return;
    m_taskingMsgs.append(message);
}

void GKChattingViewController::removeTaskingMsg(const MTMessageEntityPtr& message)
{
    // Compares pointers, not message ids: a second entity made for the same message would not
    // remove the first.
    m_taskingMsgs.removeAll(message);
}

bool GKChattingViewController::isMatchChattingController(const QString& sessionId) const
{
    // The null test matters because a pane without a session has a null id itself; without the
    // test, a notification lacking a session id would match it.
    return !sessionId.isNull() && sessionId == paneSessionID();
}

void GKChattingViewController::makeInputViewFirstResponder()
{
    if (window())
        m_inputView->setFocus();
}

bool GKChattingViewController::currentSessionNeedLoadManager() const
{
    const QString id = paneSessionID();
    if (!id.startsWith(QStringLiteral("group_")))
        return false;
    const auto group = ModelServices::groups().getOriginEntityWithOriginID(id);
    const quint64 kind = group ? group->vlGroupType() : 0;
    // An unknown group has kind 0 and gives false. The range from 2 to 6 is wider than the one for
    // the meeting button, which takes 2 and 6 only.
    return kind >= 2 && kind <= 6;
}

int GKChattingViewController::inputLength() const { return InputAttachments::length(*m_inputView->document()); }

// isHidden looks at the bar's own flag, so a bar that is switched on counts as visible even while
// the whole pane is off screen. isVisible would say no in that case.
bool GKChattingViewController::remoteControlBarVisible() const { return !m_remoteControlBgView->isHidden(); }

void GKChattingViewController::removePageAllNotification()
{
    // Cuts the pane off from page, head and notification centre while it may still exist. It
    // follows no further notifications unless registerObservers runs again.
    if (m_webView)
        m_webView->removeChatWeViewAllNotification();
    m_head->setDelegate(nullptr);
    NotificationCenter::defaultCenter().removeObserver(this);
}

void GKChattingViewController::removeViewFromSuperview()
{
    hide();
    // Qt deletes children together with their parent, so a pane taken out of its window is left to
    // its shared owners.
    setParent(nullptr);
}

QTextDocumentFragment GKChattingViewController::getCurrentAttribute() const
{
    // The fragment is a copy of the text, so later typing does not change it, but its attachments
    // are the same shared objects.
    return QTextDocumentFragment(m_inputView->document());
}

void GKChattingViewController::showDragBgView()
{
    peertext::setLabel(m_dragBgView, ChatTexts::dropToSendFormat.arg(m_head->sessionName()));
    // No layout manages the overlay, so it takes the pane's present size each time and is raised
    // above its siblings.
    m_dragBgView->setGeometry(rect());
    m_dragBgView->raise();
    m_dragBgView->show();
}

void GKChattingViewController::hiddenDragBgView() { m_dragBgView->hide(); }

void GKChattingViewController::showToolbarButton(const QString& name, bool wanted)
{
    // The wish is stored apart from the actual visibility, so a button hidden by the feature hook
    // still has its wanted state on record. It shows only when both agree.
    m_wantedButtons.insert(name, wanted);
    if (auto* b = m_buttons.value(name))
        b->setVisible(wanted && ChatServices::hooks().toolbarFeature(name));
}

void GKChattingViewController::addSystemNotice(const QString& text)
{
    if (m_webView)
        m_webView->p_addSystemNotificationOnWebView(text);
}

void GKChattingViewController::later(int delayMs, std::function<void()> fn)
{
    // The timer holds just a weak pointer to m_alive, so it does not keep the pane alive. If the
    // pane is gone when the delay ends, fn is dropped without being run, which lets callers
    // capture the pane in it.
    Clock::instance().singleShot(delayMs, [alive = std::weak_ptr<bool>(m_alive), fn = std::move(fn)] {
        if (!alive.expired())
            fn();
    });
}

} // namespace velune
