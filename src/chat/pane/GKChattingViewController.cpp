#include "chat/pane/GKChattingViewController.h"

#include "chat/ChatServices.h"
#include "chat/GroupWindows.h"

#include "chat/ChatTexts.h"
#include "chat/input/InputText.h"
#include "chat/pdf/PDFViewContext.h"
#include "core/Clock.h"
#include "core/GKClientState.h"
#include "core/MainQueue.h"
#include "chat/pane/VLGroupAtWindow.h"
#include "core/NotificationCenter.h"
#include "core/crypto/DeviceTools.h"
#include "core/text/UtilToolsMarkers.h"
#include "core/util/StringAddition.h"
#include "core/util/UtilToolsFiles.h"
#include "core/util/UtilToolsImage.h"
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

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTextDocument>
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
    return looks.value(name, {"", ChatTexts::tipImage});
}

bool isGroupSession(const MTSessionEntityPtr& session) { return session && session->sessionType() == 2; }

// The extensions a drop sends as an image message (TIFF goes as a file).
const QStringList kDroppedImageTypes = {QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("jpeg"),
                                        QStringLiteral("gif"), QStringLiteral("heic"), QStringLiteral("heif")};

bool isTooBigPicture(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return UtilTools::isImageTooBigByData(file.readAll());
}

} // namespace

GKChattingViewController::GKChattingViewController(QWidget* parent) : QWidget(parent)
{
    buildViews();
    registerObservers();
    updateChattingUI();
}

GKChattingViewController::~GKChattingViewController()
{
    if (EmotionPopoverViewMangager::exists())
        EmotionPopoverViewMangager::instance().forgetDelegate(this);
    NotificationCenter::defaultCenter().removeObserver(this);
    if (m_webView)
        m_webView->setPageActions(nullptr);
    if (m_inputView)
        m_inputView->setInputDelegate(nullptr);
}

std::shared_ptr<GKChattingViewController> GKChattingViewController::create(QWidget* parent)
{
    return std::shared_ptr<GKChattingViewController>(new GKChattingViewController(parent),
                                                     [](GKChattingViewController* pane) { pane->deleteLater(); });
}

void GKChattingViewController::buildViews()
{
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
        button->setFocusPolicy(Qt::NoFocus);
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
    connect(m_buttons.value(QStringLiteral("bangButton")), &QPushButton::clicked, this, [this] { bangClick(); });
    connect(m_buttons.value(QStringLiteral("remoteControlButton")), &QPushButton::clicked, this,
            [this] { remoteControlAction(); });
    connect(m_buttons.value(QStringLiteral("conferenceRoomButton")), &QPushButton::clicked, this,
            [this] { clickConferenceRoomBtn(); });
    connect(m_buttons.value(QStringLiteral("historyButton")), &QPushButton::clicked, this, [this] {
        if (const auto& open = ChatServices::hooks().openChatHistory; open && session())
            open(session());
    });

    m_replyBgView = new QWidget(lower);
    m_replyBgView->setObjectName(QStringLiteral("replyBgView"));
    m_replyBgView->setStyleSheet(QStringLiteral("background-color: #F9F9F9;"));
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
    upper->setStretchFactor(0, 1);
    upper->setStretchFactor(1, 0);
    upper->setSizes({1000, kMemberListWidth});
    m_chatSplitView->addWidget(upper);
    m_chatSplitView->addWidget(lower);
    m_chatSplitView->setStretchFactor(0, 1);
    // The input area stays between 80 and 300 points high.
    lower->setMinimumHeight(80);
    lower->setMaximumHeight(300);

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
    if (m_webView)
        m_webView->setPageActions(this);
}

void GKChattingViewController::buildRemoteControlBar()
{
    m_remoteControlBgView->setAttribute(Qt::WA_StyledBackground);
    m_remoteControlBgView->setStyleSheet(QStringLiteral("#remoteControlBgView { background-color: rgb(255, 250, 242); }"));
    m_remoteControlTitle = new QLabel(m_remoteControlBgView);
    m_remoteControlTitle->setObjectName(QStringLiteral("remoteControlTitle"));
    m_remoteControlTrue = new QPushButton(ChatTexts::remoteAccept, m_remoteControlBgView);
    m_remoteControlTrue->setObjectName(QStringLiteral("remoteControlTrue"));
    m_remoteControlCancel = new QPushButton(ChatTexts::remoteRefuse, m_remoteControlBgView);
    m_remoteControlCancel->setObjectName(QStringLiteral("remoteControlCancel"));
    for (QPushButton* b : {m_remoteControlTrue, m_remoteControlCancel})
        b->setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(m_remoteControlBgView);
    row->setContentsMargins(12, 6, 12, 6);
    row->addWidget(m_remoteControlTitle, 1);
    row->addWidget(m_remoteControlTrue);
    row->addWidget(m_remoteControlCancel);
    connect(m_remoteControlTrue, &QPushButton::clicked, this, [this] { remoteAcceptButtonAction(); });
    connect(m_remoteControlCancel, &QPushButton::clicked, this, [this] { remoteCancelButtonActionn(); });
}

void GKChattingViewController::updateRemoteControlView()
{
    const ChatAssistance& assistance = ChatServices::assistance();
    const auto s = session();
    if (!s || s->originID() != assistance.peerId())
        return;
    const QString name = m_head->nametextField()->text();
    auto set = [this](bool bar, bool accept, const QString& cancelTitle, const QString& title) {
        m_remoteControlBgView->setVisible(bar);
        m_remoteControlTrue->setVisible(accept);
        if (accept)
            m_remoteControlTrue->setText(ChatTexts::remoteAccept);
        m_remoteControlCancel->show();
        m_remoteControlCancel->setText(cancelTitle);
        m_remoteControlTitle->setText(title);
    };
    switch (assistance.controlType()) {
    case 0:
        m_remoteControlBgView->hide();
        break;
    case 1:
        set(true, false, ChatTexts::remoteCancel, ChatTexts::remoteInviting);
        break;
    case 2:
        set(true, false, ChatTexts::remoteCancel, ChatTexts::remoteRequesting);
        break;
    case 3:
        set(true, true, ChatTexts::remoteRefuse, ChatTexts::remoteInvited.arg(name));
        break;
    case 4:
        set(true, true, ChatTexts::remoteRefuse, ChatTexts::remoteRequested.arg(name));
        break;
    case 5:
        set(true, false, ChatTexts::remoteEnd, ChatTexts::remoteRunning);
        break;
    default:
        break;
    }
}

void GKChattingViewController::remoteControlAction()
{
    QPushButton* button = m_buttons.value(QStringLiteral("remoteControlButton"));
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("remoteControlMenu"));
    connect(menu->addAction(ChatTexts::inviteRemote), &QAction::triggered, this, [this] { inviteRemote(); });
    connect(menu->addAction(ChatTexts::reqControlPc), &QAction::triggered, this, [this] { reqControlPc(); });
    menu->popup(button->mapToGlobal(QPoint(-24, button->height() + 3)));
}

void GKChattingViewController::inviteRemote()
{
    // Screen pictures need no permission here, so the invitation goes at once.
    if (const auto s = session())
        ChatServices::assistance().inviteToControlWithImid(s->originID());
}

void GKChattingViewController::reqControlPc()
{
    if (const auto s = session())
        ChatServices::assistance().requestToControlWithImid(s->originID());
}

void GKChattingViewController::remoteAcceptButtonAction() { ChatServices::assistance().acceptInvitOrAssistance(); }

void GKChattingViewController::remoteCancelButtonActionn()
{
    m_remoteControlBgView->hide();
    ChatServices::assistance().cancleInviteOrRequest();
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
    bar->addWidget(m_replySummaryLabel, 1);
    bar->addWidget(m_replyCloseButton);
}

void GKChattingViewController::registerObservers()
{
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, ChatTexts::NotificationChattingRefreshUI, [this](const Notification&) { updateChattingHeaderUI(); });
    center.addObserver(this, ChatTexts::kNotificationVLGroupInfoViewCClickClearMessage, [this](const Notification& note) {
        if (isMatchChattingController(note.userInfo.value(QStringLiteral("sessionID")).toString()))
            clickClearMessage();
    });
    // A group changed (renamed, members, left): the @-picker and the head follow the store.
    center.addObserver(this, QStringLiteral("kNotificationMessageGroupChange"), [this](const Notification& note) {
        const auto changed = note.userInfo.value(ChatTexts::objectKey).value<MTSessionEntityPtr>();
        const auto own = session();
        if (!changed || !own || changed->sessionID() != own->sessionID())
            return;
        if (auto* picker = qobject_cast<VLGroupAtWindow*>(m_groupAtWindow.data())) {
            picker->setGroupEntity(ModelServices::groups().getOriginEntityWithOriginID(own->originID()));
            NotificationCenter::defaultCenter().post(QStringLiteral("kNotificationUpdateUserAtList"), nullptr,
                                                     {{QStringLiteral("groupChanged"), QStringLiteral("1")},
                                                      {QStringLiteral("sessionID"), own->sessionID()}});
        }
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

MTSessionEntityPtr GKChattingViewController::session() const { return m_module ? m_module->session() : nullptr; }

QString GKChattingViewController::paneSessionID() const
{
    const auto s = session();
    return s ? s->sessionID() : QString();
}

void GKChattingViewController::setModule(const GKChattingViewModulePtr& module)
{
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
    auto show = [this](const QString& name, bool visible) { showToolbarButton(name, visible); };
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
    if (!s || s->sessionType() != 2)
        return;
    const auto group = ModelServices::groups().getOriginEntityWithOriginID(s->originID());
    if (group && group->groupType() == 2)
        m_head->setAddParticipantType(1);
    // Meetings run in the groups whose meeting bar is kept up to date.
    const quint64 kind = group ? group->vlGroupType() : 0;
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
    if (!relogin && !canRefreshWeb())
        return;
    if (!m_webView || !m_module)
        return;
    m_taskingMsgs.clear();
    const QString sessionId = paneSessionID();
    ChatServices::hooks().stopChattingTaskBySessionId(sessionId);
    const auto s = session();
    if (s && s->lastMsgID() != 0)
        m_module->setFirstMessageID(quint64(s->lastMsgID()));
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
    updateChattingHeaderUI();
    if (!m_webView || !m_module)
        return;
    ChatServices::hooks().stopChattingTaskBySessionId(paneSessionID());
    const auto s = session();
    if (s && s->lastMsgID() != 0)
        m_module->setFirstMessageID(quint64(s->lastMsgID()));
    m_webView->setModule(m_module.get());
    m_webView->reUpdateDataToWebViewIsFromChatIcon(false);
}

void GKChattingViewController::updateChattingWithMsgCount(int count)
{
    if (canRefreshWeb() && m_webView && m_webView->showMessagesCount() >= count)
        p_updateWebView();
}

void GKChattingViewController::addTaskingMsg(const MTMessageEntityPtr& message)
{
    if (!message || GKClientState::shareInstance().userState() != GKClientState::UserOnline)
        return;
    m_taskingMsgs.append(message);
}

void GKChattingViewController::removeTaskingMsg(const MTMessageEntityPtr& message)
{
    m_taskingMsgs.removeAll(message);
}

bool GKChattingViewController::isMatchChattingController(const QString& sessionId) const
{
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
    return kind >= 2 && kind <= 6;
}

int GKChattingViewController::inputLength() const { return InputAttachments::length(*m_inputView->document()); }

bool GKChattingViewController::remoteControlBarVisible() const { return !m_remoteControlBgView->isHidden(); }

void GKChattingViewController::removePageAllNotification()
{
    if (m_webView)
        m_webView->removeChatWeViewAllNotification();
    m_head->setDelegate(nullptr);
    NotificationCenter::defaultCenter().removeObserver(this);
}

void GKChattingViewController::removeViewFromSuperview()
{
    hide();
    setParent(nullptr);
}

QTextDocumentFragment GKChattingViewController::getCurrentAttribute() const
{
    return QTextDocumentFragment(m_inputView->document());
}

void GKChattingViewController::showDragBgView()
{
    m_dragBgView->setText(ChatTexts::dropToSendFormat.arg(m_head->sessionName()));
    m_dragBgView->setGeometry(rect());
    m_dragBgView->raise();
    m_dragBgView->show();
}

void GKChattingViewController::hiddenDragBgView() { m_dragBgView->hide(); }

void GKChattingViewController::dragFileWithfilePath(const QString& path)
{
    if (!canSendMessage())
        return;
    if (!kDroppedImageTypes.contains(QFileInfo(path).suffix().toLower())) {
        sendFileWithPath(path);
        return;
    }
    if (isTooBigPicture(path))
        later(kTooBigDelayMs, [this, path] { sendFileWithPath(path); });
    else
        sendOneImageMessageByPath(path);
}

void GKChattingViewController::showToolbarButton(const QString& name, bool wanted)
{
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
    Clock::instance().singleShot(delayMs, [alive = std::weak_ptr<bool>(m_alive), fn = std::move(fn)] {
        if (!alive.expired())
            fn();
    });
}

// Files, pictures, emotions and shakes from the toolbar

void GKChattingViewController::imageClick()
{
    if (!canSendMessage())
        return;
    auto alive = std::weak_ptr<bool>(m_alive);
    ChatServices::hooks().chooseFiles(window(), false, kImageTypes, [this, alive](const QStringList& paths) {
        if (alive.expired() || paths.isEmpty())
            return;
        const QString path = paths.first();
        makeInputViewFirstResponder();
        // Too big to travel as an image: it goes as a file instead.
        if (isTooBigPicture(path))
            later(kTooBigDelayMs, [this, path] { sendFileWithPath(path); });
        else
            m_inputView->setImageWithPath(path);
    });
}

void GKChattingViewController::screenCaptureClick()
{
    MTScreenCaptureModule::shareInstance().capture();
    makeInputViewFirstResponder();
}

void GKChattingViewController::screenCaptureExtendClick()
{
    QPushButton* button = m_buttons.value(QStringLiteral("screenExtendButton"));
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("screenCaptureMenu"));
    connect(menu->addAction(ChatTexts::hideWindowCapture), &QAction::triggered, this, [this] { hideWindowCapture(); });
    // Under the button, a little to its left.
    menu->popup(button->mapToGlobal(QPoint(-24, button->height() + 3)));
}

void GKChattingViewController::hideWindowCapture()
{
    // The window goes first so that it is not in the picture; the capture brings it back.
    if (QWidget* shown = MTScreenCaptureModule::shareInstance().showWindow())
        shown->close();
    MainQueue::async([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.expired())
            screenCaptureClick();
    });
}

void GKChattingViewController::fileClick()
{
    if (!canSendMessage())
        return;
    auto alive = std::weak_ptr<bool>(m_alive);
    ChatServices::hooks().chooseFiles(window(), true, {}, [this, alive](const QStringList& paths) {
        if (!alive.expired() && !paths.isEmpty())
            later(kTooBigDelayMs, [this, paths] { sendFileWithPaths(paths); });
    });
}

void GKChattingViewController::sendFileWithPaths(const QStringList& paths)
{
    // Every refusal is told first; then the rest goes out in the order chosen.
    QStringList accepted;
    for (const QString& path : paths)
        if (canSendFileWithPath(path))
            accepted << path;
    const QString sessionId = paneSessionID();
    if (sessionId.isEmpty())
        return;
    for (const QString& path : accepted)
        ChatServices::hooks().sendFileWithPath(path, sessionId);
}

void GKChattingViewController::sendFileWithPath(const QString& path)
{
    if (!canSendFileWithPath(path))
        return;
    const QString sessionId = paneSessionID();
    if (!sessionId.isEmpty())
        ChatServices::hooks().sendFileWithPath(path, sessionId);
}

bool GKChattingViewController::canSendFileWithPath(const QString& path)
{
    if (UtilTools::isDirectory(path)) {
        addSystemNotice(ChatTexts::noFolders);
        return false;
    }
    if (UtilTools::isNotFileNameRole(QFileInfo(path).fileName())) {
        addSystemNotice(ChatTexts::noSpecialFileNames);
        return false;
    }
    if (quint64(qMax<qint64>(0, UtilTools::fileLengthForPath(path))) > kMaxFileBytes) {
        addSystemNotice(ChatTexts::fileTooBigFormat.arg(kMaxFileBytes / 1'000'000));
        return false;
    }
    return true;
}

void GKChattingViewController::trackSend(const std::function<MTMessageEntityPtr(SendCompletion)>& send)
{
    auto alive = std::weak_ptr<bool>(m_alive);
    auto pending = std::make_shared<MTMessageEntityPtr>();
    auto finishedEarly = std::make_shared<std::optional<std::pair<MTMessageEntityPtr, std::optional<ImError>>>>();
    const MTMessageEntityPtr message =
        send([this, alive, pending, finishedEarly](const MTMessageEntityPtr& sent, const std::optional<ImError>& error) {
            if (alive.expired())
                return;
            if (!*pending) { // answered before the hand-over returned
                *finishedEarly = std::make_pair(sent, error);
                return;
            }
            sendFinished(sent ? sent : *pending, error);
        });
    *pending = message;
    if (message) {
        addTaskingMsg(message);
        m_webView->p_addMessagesOnWebView({message}, false);
    }
    if (*finishedEarly)
        sendFinished((*finishedEarly)->first ? (*finishedEarly)->first : message, (*finishedEarly)->second);
}

void GKChattingViewController::sendOneImageMessageByPath(const QString& path)
{
    const QString sessionId = paneSessionID();
    trackSend([&](SendCompletion done) { return ChatServices::hub().sendOneImageMessageByPath(path, sessionId, std::move(done)); });
}

void GKChattingViewController::emotionClick()
{
    if (!canSendMessage())
        return;
    EmotionPopoverViewMangager::instance().showPopover(m_buttons.value(QStringLiteral("emotionButton")), this);
}

void GKChattingViewController::emotionViewControllerSelectEmotionFile(EmotionViewController*, const QString& file)
{
    if (isGroupAtWindowVisible())
        m_groupAtWindow->hide();
    makeInputViewFirstResponder();
    const auto catalog = UtilTools::emotionCatalog();
    const QString resource = catalog ? catalog->resourcePath(file) : EmotionManager::imageResource(file);
    const QImage image(resource);
    if (image.isNull())
        return;
    const QString token = catalog ? catalog->getTextWithEmotion(file) : EmotionManager::instance().getTextFrom(file);
    m_inputView->insertAttachment(
        InputAttachments::emotion(file, image, token, QString(resource).remove(QStringLiteral("@2x"))));
    if (EmotionPopoverViewMangager::exists())
        EmotionPopoverViewMangager::instance().closePopover();
}

void GKChattingViewController::emotionViewControllerSelectEmotionUrlPath(EmotionViewController*, const QString& url,
                                                                         const QString& path)
{
    const QString address = EmotionPages::fullAddress(url);
    const QString sessionId = paneSessionID();
    trackSend([&](SendCompletion done) {
        return ChatServices::hub().sendCollectedEmotion(address, path, sessionId, std::move(done));
    });
    if (EmotionPopoverViewMangager::exists())
        EmotionPopoverViewMangager::instance().closePopover();
}

void GKChattingViewController::sendWindowshake()
{
    if (m_isNoAllowShake) {
        addSystemNotice(ChatTexts::shakeTooOften);
        return;
    }
    const auto s = session();
    if (!s)
        return;
    m_isNoAllowShake = true;
    ChatServices::hooks().sendP2PCommand(GKClientState::shareInstance().userID(), s->originID(),
                                         GKSendP2PCmdAPI::contentFor(1, 65537, QStringLiteral("shakewindow")));
    if (QWidget* own = window(); own && own->isVisible())
        WindowEffects::beginShakeAnimation(own);
    addSystemNotice(ChatTexts::shakeSent);
    later(kShakeLockMs, [this] { m_isNoAllowShake = false; });
}

void GKChattingViewController::bangClick()
{
    // Only the user's own window shakes: the service account sends nothing for it.
    if (const auto& shake = ChatServices::hooks().shakeMainWindow)
        shake();
    QPointer<QPushButton> button = m_buttons.value(QStringLiteral("bangButton"));
    if (!button)
        return;
    button->setEnabled(false);
    later(kBangLockMs, [button] {
        if (button)
            button->setEnabled(true);
    });
}

// Keys

bool GKChattingViewController::textViewDoCommandBySelector(const InputCommandEvent& command)
{
    const int sendKey = ChatServices::hooks().msgSendKey();
    switch (decideInputCommand(command, sendKey, isGroupAtWindowVisible())) {
    case InputCommandAction::NotHandled:
        return false;
    case InputCommandAction::Consumed:
        return true;
    case InputCommandAction::Send:
        sendMsgToServer();
        return true;
    case InputCommandAction::LineBreak:
        m_inputView->insertLineBreak();
        return true;
    case InputCommandAction::HistoryOlder:
        if (m_module)
            if (auto entry = m_module->getLastInputHistoryMessages())
                m_inputView->setContent(*entry);
        return false;
    case InputCommandAction::HistoryNewer:
        if (m_module)
            if (auto entry = m_module->getNextInputHistoryMessages())
                m_inputView->setContent(*entry);
        return false;
    }
    return false;
}

// Permission to write

bool GKChattingViewController::checkGroupIsBlock()
{
    const auto s = session();
    if (!isGroupSession(s))
        return false;
    const auto group = ModelServices::groups().getOriginEntityWithOriginID(s->originID());
    if (!group || !group->isGroupBlock())
        return false;
    VLTextPopoverManager::instance().showHudWithText(ChatTexts::groupBlocked, this);
    return true;
}

bool GKChattingViewController::canSendMessage()
{
    const auto s = session();
    if (!s || checkGroupIsBlock())
        return false;
    if (const auto peer = ModelServices::users().getOriginEntityWithOriginID(s->originID()); peer && peer->cType() == 1)
        return true;
    if (m_head->participantsAllowed())
        return true;
    if (m_userRelationship == ChatTexts::relationSendMessage)
        return true;
    if (s->sessionType() == 2) {
        Alerts::instance().showAlert(ChatTexts::tipTitle, ChatTexts::notInGroup, ChatTexts::ok);
        return false;
    }
    sendMessageBlock([this, alive = std::weak_ptr<bool>(m_alive)](bool contact) {
        if (alive.expired())
            return;
        // The answer sends what asked; a failed question answers yes without being
        // remembered, so this message must not ask again.
        if (contact) {
            if (!isGroupAtWindowVisible())
                p_sendInput();
        } else
            Alerts::instance().showAlert(ChatTexts::tipTitle, ChatTexts::notContact, ChatTexts::ok);
    });
    return false;
}

void GKChattingViewController::sendMessageBlock(std::function<void(bool)> answer)
{
    const auto s = session();
    if (!s || s->sessionType() != 1) {
        answer(false);
        return;
    }
    if (!m_userRelationship.isEmpty()) {
        answer(m_userRelationship == ChatTexts::relationSendMessage);
        return;
    }
    getTempUserIdImid(s->sessionID(), std::move(answer));
}

void GKChattingViewController::getTempUserIdImid(const QString& imId, std::function<void(bool)> answer)
{
    VLTempUserModule::shareInstance().getUserInfoWithImid(
        {imId}, [this, alive = std::weak_ptr<bool>(m_alive), answer](QList<MTUserEntityPtr> users, bool) {
            if (alive.expired())
                return;
            // No record (a robot, an unknown id): no answer at all.
            for (const auto& user : users)
                if (user)
                    isGoodFriend(user->userId(), answer);
        });
}

void GKChattingViewController::isGoodFriend(const QString& userId, std::function<void(bool)> answer)
{
    const QString url = QStringLiteral("%1velune/allow/%2")
                            .arg(GKHttpModule::baseUrl(WebHostKind::Business), QStringLiteral("buddy/isContact.do"));
    const QVariantMap params{{QStringLiteral("c_uid"), UserData::instance().cUserId}, {QStringLiteral("c_fuid"), userId}};
    auto alive = std::weak_ptr<bool>(m_alive);
    GKHttpModule::httpsPostWithUrl(
        url, params,
        [this, alive, answer](const QJsonObject& reply) {
            if (alive.expired())
                return;
            bool contact = false;
            if (reply.value(QStringLiteral("result")).toString() == QStringLiteral("true")) {
                const QJsonValue value = reply.contains(QStringLiteral("isContact"))
                                             ? reply.value(QStringLiteral("isContact"))
                                             : reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("isContact"));
                contact = value.isBool() ? value.toBool() : value.toVariant().toInt() != 0;
            }
            m_userRelationship = contact ? ChatTexts::relationSendMessage : ChatTexts::relationTempUser;
            answer(contact);
        },
        [alive, answer](const WebError&) {
            if (alive.expired())
                return;
            // A failed question lets this message go but is not remembered: the next send asks again.
            answer(true);
        });
}

// Sending

void GKChattingViewController::sendMsgToServer()
{
    if (isGroupAtWindowVisible() || !canSendMessage())
        return;
    p_sendInput();
}

void GKChattingViewController::p_sendInput()
{
    QTextDocument* input = m_inputView->document();
    // Attachments are U+FFFC, which is no blank.
    if (StringAddition::allSpaceAllNewLine(input->toRawText()))
        return;
    const auto content = GKChattingViewModule::getAttributedStringFromInputContent(*input, true);
    const QStringList attachments = InputText::filePathsCheckImgCount(*content, true);
    const int length = InputAttachments::length(*input);
    if (exceedsSendLimits(length, int(attachments.size()))) {
        showLongContentSheet();
        return;
    }
    const QString text = InputText::getString(*input);
    const QString opening = QString::fromLatin1(UtilTools::kImageMarkerOpening);
    const QString closing = QString::fromLatin1(UtilTools::kImageMarkerClosing);
    if (text.contains(opening) && text.contains(closing)) {
        const QString path = QString(text).remove(opening).remove(closing);
        const QString mime = UtilTools::MIMEType(path);
        if (!mime.isEmpty() && !mime.startsWith(QStringLiteral("image/"))) {
            Alerts::instance().showAlert(ChatTexts::sendFailedTitle, ChatTexts::unsupportedFile, ChatTexts::ok);
            return;
        }
    }
    const QString sessionId = paneSessionID();
    ChatServices::hub().addInputHistory(QTextDocumentFragment(input), sessionId);
    m_module->setInputHistoryMessageIndex(0);
    const QVariantMap replyDic = m_replyMsg ? replyMsgContentJsonByImids() : QVariantMap();
    OutgoingText outgoing;
    outgoing.text = InputText::getString(*content);
    outgoing.filePaths = InputText::filePaths(*content);
    outgoing.length = length;
    const QVariantMap atUsers = m_atUserDic.value_or(QVariantMap());
    trackSend([&](SendCompletion done) {
        return ChatServices::hub().sendMessage(outgoing, sessionId, atUsers, replyDic, std::move(done));
    });
    {
        QScopedValueRollback guard(m_changingInput, true);
        m_inputView->clear();
    }
    if (m_atUserDic)
        m_atUserDic->clear();
    m_selectedRangeTemp = TextRange();
    m_atSearchStr.clear();
    if (m_replyMsg)
        clickCloseReplyView();
}

void GKChattingViewController::sendFinished(const MTMessageEntityPtr& message, const std::optional<ImError>& error)
{
    if (!message)
        return;
    removeTaskingMsg(message);
    if (error)
        m_sendFailMsgs.insert(message->messageID(), message);
    else if (const auto s = session())
        s->setLastMsgID(qint64(message->messageServerID()));
    m_webView->x_updateMessageForMessageID(message->messageID(), message->sendState(), message->messageServerID());
    NotificationCenter::defaultCenter().post(ChatTexts::GKRecentContactsViewReloadNotification, nullptr,
                                             {{ChatTexts::objectKey, message->sessionID()}});
}

void GKChattingViewController::showLongContentSheet()
{
    auto alive = std::weak_ptr<bool>(m_alive);
    Alerts::instance().showSheet(QString(), ChatTexts::tooLongAsPdf, {ChatTexts::ok, ChatTexts::cancel}, window(),
                                 [this, alive](int response) {
                                     if (alive.expired() || response != Alerts::kFirstButton || !m_module)
                                         return;
                                     // A folder of our own, so no other user of the machine can
                                     // place or read the file under its fixed name.
                                     QTemporaryDir dir(QDir(QDir::tempPath()).filePath(QStringLiteral("velune-pdf-XXXXXX")));
                                     if (!dir.isValid())
                                         return;
                                     dir.setAutoRemove(false);
                                     const QString path = QDir(dir.path()).filePath(ChatTexts::longMessagePdfName);
                                     if (!PDFViewContext::setPdfContentWithString(*m_inputView->document(), path)) {
                                         QDir(dir.path()).removeRecursively();
                                         return;
                                     }
                                     // The input stays until the file message has been taken,
                                     // so a confirmed long text is never lost. The folder goes
                                     // once the file has been copied away.
                                     const QString folder = dir.path();
                                     const auto removeFolder = [folder] { QDir(folder).removeRecursively(); };
                                     if (ChatServices::hooks().sendOwnFileWithPath(path, paneSessionID(), removeFolder))
                                         m_inputView->clear();
                                     else
                                         removeFolder();
                                 });
}


// Clearing the local history

void GKChattingViewController::actionButtonWithChatInfo()
{
    closeGroupAtWindow();
    if (GKClientState::shareInstance().isOffline()) {
        VLTextPopoverManager::instance().showHudWithText(ChatTexts::offlineTip, this);
        return;
    }
    const auto s = session();
    if (!s)
        return;
    const bool known = s->sessionType() == 2 ? bool(ModelServices::groups().getOriginEntityWithOriginID(s->originID()))
                                             : bool(ModelServices::users().getOriginEntityWithOriginID(s->originID()) ||
                                                    VLTempUserModule::shareInstance().getTempUserByImId(s->originID()));
    if (known && ChatServices::hooks().showChatInfoPanel)
        ChatServices::hooks().showChatInfoPanel(this, s);
}

void GKChattingViewController::actionButtonWithNotice()
{
    if (checkGroupIsBlock())
        return;
    if (const auto s = session(); s && s->sessionType() == 2)
        groupwindows::open(groupwindows::Kind::Notices, this, s);
}

void GKChattingViewController::actionButtonWithGroupFileBtn()
{
    if (checkGroupIsBlock())
        return;
    if (const auto s = session(); s && s->sessionType() == 2)
        groupwindows::open(groupwindows::Kind::Files, this, s);
}

void GKChattingViewController::clickTheUserIcon()
{
    if (const auto s = session(); s && ChatServices::hooks().clickTheUserIcon)
        ChatServices::hooks().clickTheUserIcon(this, s);
}

void GKChattingViewController::closeGroupInfoView()
{
    if (ChatServices::hooks().closeChatInfoPanel)
        ChatServices::hooks().closeChatInfoPanel(this);
}

void GKChattingViewController::n_receiveReLoginReloadRecentContacts(const QVariantList& sessions)
{
    const auto own = session();
    if (!own)
        return;
    for (const QVariant& item : sessions) {
        const auto fresh = item.value<MTSessionEntityPtr>();
        if (!fresh || fresh->sessionID() != own->sessionID())
            continue;
        if (fresh->lastMsgID() > own->lastMsgID()) {
            if (m_module)
                m_module->setLoadingHistoryMessage(false);
            own->setLastMsgID(fresh->lastMsgID());
            if (GKChattingWindowManager::instance().chattingWindowForSessionID(own->sessionID()))
                p_updateWebViewByIsRelogin(true);
            ChatServices::hub().getOfflineCancelMessage(own->sessionID());
        }
        return;
    }
}

void GKChattingViewController::clickClearMessage()
{
    const auto s = session();
    if (!s)
        return;
    QString name;
    if (s->sessionType() == 2)
        name = s->storedName().isEmpty() || s->storedName() == ChatTexts::defaultGroupName ? ChatTexts::thisGroupChat
                                                                                           : s->storedName();
    else if (s->sessionType() == 1)
        name = s->storedName().isEmpty() ? ChatTexts::thisSingleChat : s->storedName();
    if (name.size() >= 16)
        name = name.left(15) + QStringLiteral("...");
    auto alive = std::weak_ptr<bool>(m_alive);
    auto& activities = VLRunningActivities::instance();
    if (activities.isRunning(VLRunningActivities::Kind::FileDownloads) ||
        activities.isRunning(VLRunningActivities::Kind::FileUploads)) {
        Alerts::instance().showAlert(ChatTexts::tipTitle, ChatTexts::filesMovingClear, {ChatTexts::clearButton, ChatTexts::cancel},
                                     [this, alive](int response) {
                                         if (!alive.expired() && response == Alerts::kFirstButton)
                                             cleanMessageData();
                                     });
        return;
    }
    sureCleanMessageWithName(name);
}

void GKChattingViewController::sureCleanMessageWithName(const QString& name)
{
    auto alive = std::weak_ptr<bool>(m_alive);
    Alerts::instance().showAlert(ChatTexts::tipTitle, ChatTexts::sureClearFormat.arg(name), {ChatTexts::ok, ChatTexts::cancel},
                                 [this, alive](int response) {
                                     if (!alive.expired() && response == Alerts::kFirstButton)
                                         cleanMessageData();
                                 });
}

void GKChattingViewController::cleanMessageData()
{
    m_taskingMsgs.clear();
    m_sendFailMsgs.clear();
    m_webView->clearShowMessages();
    const QString sessionId = paneSessionID();
    // The local history goes for good: the stored messages, their file rows and cached videos.
    if (!sessionId.isEmpty()) {
        MTDatabaseUtil::instance().deleteMessagesForSession(sessionId);
        MTDatabaseUtil::instance().removeFileInfoWithSessionId(sessionId);
        MTVideoCache::shareInstance().clearVideoPathWithSessId(sessionId);
    }
    if (m_module) {
        m_module->setFirstMessageID(ChatServices::hub().getLastMessageIDForSessionID(sessionId));
        m_module->setLoadingHistoryMessage(false);
    }
    ChatServices::hooks().stopChattingTaskBySessionId(sessionId);
    closeGroupInfoView();
    // A voice message of the cleared history must not play on.
    m_webView->stopPlayingAudio();
    m_webView->evaluateJavaScript(QStringLiteral("clearMessage()"));
}

} // namespace velune
