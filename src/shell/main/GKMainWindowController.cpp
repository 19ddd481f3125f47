#include "shell/main/GKMainWindowController.h"

#include "core/Clock.h"
#include "core/DeploymentSettings.h"
#include "core/GKClientState.h"
#include "core/MainQueue.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/WifiNetwork.h"
#include "login/VLUserConfig.h"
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
#include "ui/EscapeCloses.h"
#include "ui/WindowPlacing.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace velune {

namespace st = shelltexts;

namespace {

// The chat's page menu would stay open behind the contacts; closed after the current call.
void closeChatPageMenuLater(QWidget* pane)
{
    QPointer<QWidget> chat(pane);
    MainQueue::async([chat] {
        if (chat)
            ShellChatPanes::instance().closePageMenu(chat);
    });
}

GKMainWindowController* g_shared = nullptr;

QWidget* whitePane(QWidget* parent, const QString& name)
{
    auto* pane = new QWidget(parent);
    pane->setObjectName(name);
    pane->setAutoFillBackground(true);
    QPalette p = pane->palette();
    p.setColor(QPalette::Window, Qt::white);
    pane->setPalette(p);
    return pane;
}

// The "Default diagram" picture centred in an empty right-hand pane.
QLabel* defaultDiagram(QWidget* pane)
{
    auto* image = new QLabel(pane);
    image->setObjectName(QStringLiteral("defaultDiagram"));
    image->setFixedSize(193, 153);
    image->setAlignment(Qt::AlignCenter);
    const QImage picture = RemoteImageSources::instance().named(QStringLiteral("Default diagram"));
    if (!picture.isNull())
        image->setPixmap(QPixmap::fromImage(picture.scaled(193, 153, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    else
        image->setText(QStringLiteral("Velune"));
    image->setStyleSheet(QStringLiteral("color: rgb(220,220,220); font-size: 36px;"));
    return image;
}

// Centres the picture (and the notice under it) whenever the pane resizes.
class CentringFilter : public QObject {
public:
    CentringFilter(QWidget* pane, QLabel* image, QLabel* notice) : QObject(pane), m_image(image), m_notice(notice) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            auto* pane = static_cast<QWidget*>(watched);
            m_image->move((pane->width() - m_image->width()) / 2, (pane->height() - m_image->height()) / 2);
            if (m_notice)
                m_notice->setGeometry(m_image->x() + (m_image->width() - 300) / 2, m_image->y() + m_image->height() + 15,
                                      300, 60);
            for (QObject* child : pane->children()) {
                auto* w = qobject_cast<QWidget*>(child);
                if (w && w != m_image && w != m_notice)
                    w->setGeometry(pane->rect());
            }
        }
        return false;
    }

private:
    QLabel* m_image;
    QLabel* m_notice;
};

// The web-application pane until the web-applications subsystem provides its own.
QWidget* plainWebPane(const WebPageRequest& page)
{
    auto* pane = whitePane(nullptr, QStringLiteral("webPane"));
    auto* layout = new QVBoxLayout(pane);
    auto* title = new QLabel(page.title, pane);
    title->setObjectName(QStringLiteral("webTitle"));
    layout->addWidget(title);
    layout->addStretch();
    return pane;
}

} // namespace

void MainWindowHooks::addGroupChatOpenedStep(const QString& part, std::function<void(const QString& sessionId)> step)
{
    if (!step || groupChatOpenedParts.contains(part))
        return;
    groupChatOpenedParts.insert(part);
    groupChatOpened = [previous = std::move(groupChatOpened), step = std::move(step)](const QString& sessionId) {
        if (previous)
            previous(sessionId);
        step(sessionId);
    };
}

GKMainWindowController& GKMainWindowController::instance()
{
    if (!g_shared)
        g_shared = new GKMainWindowController;
    return *g_shared;
}

bool GKMainWindowController::hasInstance()
{
    return g_shared != nullptr;
}

GKMainWindowController::GKMainWindowController() : QWidget(nullptr)
{
    setObjectName(QStringLiteral("GKMainWindow"));
    setWindowTitle(QStringLiteral("Velune"));
    EscapeCloses::keepOpen(this);
    // New messages follow the user's preferences unless a caller says otherwise.
    m_hooks.playNewMessageSound = [] { return GKUserPreferences::defaultInstance().playNewMesageSound(); };
    m_hooks.showBubbleHint = [] { return GKUserPreferences::defaultInstance().showBubbleHint(); };
    m_satellites = new SatelliteWindows(this);
    m_voice = new VoicePlayer(this);
    // The pages mark their playing voice; they hear when it ends.
    connect(m_voice, &VoicePlayer::ended, this, [](const QString& path) {
        NotificationCenter::defaultCenter().post(st::kVoicePlayEnded, nullptr, {{st::kPathKey, path}});
    });
    buildWindow();
    new GKInterfaceController(*this);
    registerObservers();
    starListeningWiFiChange();
    reqVeluneSettingWithMsgRevoke();
}

GKMainWindowController::~GKMainWindowController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    if (g_shared == this)
        g_shared = nullptr;
}

void GKMainWindowController::buildWindow()
{
    resize(1000, 680);
    setMinimumSize(GKLeftBarViewController::kWidth + kFirstColumnWidth + 570, 500);
    // Scaled up (1.5 at 1080 lines) the first size can exceed the screen.
    placeOnScreen(this);
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    m_leftBar = new GKLeftBarViewController(this);
    m_leftBar->setFixedWidth(GKLeftBarViewController::kWidth);
    m_leftBar->setHost(this);
    root->addWidget(m_leftBar);

    // The connection bar takes a row of its own above the panes, so it covers nothing.
    auto* column = new QWidget(this);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    root->addWidget(column, 1);
    m_panes = new QWidget(column);
    auto* stack = new QStackedLayout(m_panes);
    stack->setStackingMode(QStackedLayout::StackAll);

    auto makeSplit = [this](const QString& name) {
        auto* split = new QSplitter(Qt::Horizontal, m_panes);
        split->setObjectName(name);
        split->setHandleWidth(1);
        split->setChildrenCollapsible(false);
        split->setStyleSheet(QStringLiteral("QSplitter::handle { background: rgb(249,249,249); }"));
        return split;
    };

    // Messages: the recent-sessions list and the chat or web-application pane.
    m_messageSplit = makeSplit(QStringLiteral("messageSplit"));
    m_firstColumnView = new QWidget(m_messageSplit);
    m_firstColumnView->setObjectName(QStringLiteral("firstColumnView"));
    m_firstColumnView->setFixedWidth(kFirstColumnWidth);
    m_recent = new VLRecentContactsViewController(this, m_firstColumnView);
    auto* firstLayout = new QVBoxLayout(m_firstColumnView);
    firstLayout->setContentsMargins(0, 0, 0, 0);
    firstLayout->addWidget(m_recent);
    m_chattingBackground = whitePane(m_messageSplit, QStringLiteral("chattingBackgroudView"));
    QLabel* chatDiagram = defaultDiagram(m_chattingBackground);
    m_showAppLookAlert = new QLabel(m_chattingBackground);
    m_showAppLookAlert->setObjectName(QStringLiteral("showAppLookAlert"));
    m_showAppLookAlert->setWordWrap(true);
    m_showAppLookAlert->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_showAppLookAlert->setStyleSheet(QStringLiteral("color: lightgray; font-size: 15pt;"));
    m_showAppLookAlert->hide();
    m_chattingBackground->installEventFilter(new CentringFilter(m_chattingBackground, chatDiagram, m_showAppLookAlert));
    m_messageSplit->addWidget(m_firstColumnView);
    m_messageSplit->addWidget(m_chattingBackground);
    m_messageSplit->setStretchFactor(1, 1);

    // Contacts: the outline and a details page.
    m_contactSplit = makeSplit(QStringLiteral("contactSplit"));
    m_contactSplitLeft = new QWidget(m_contactSplit);
    m_contactSplitLeft->setObjectName(QStringLiteral("contactSplitLeft"));
    m_contactSplitLeft->setFixedWidth(kFirstColumnWidth);
    m_contactSplitRight = whitePane(m_contactSplit, QStringLiteral("contactSplitRight"));
    QLabel* contactDiagram = defaultDiagram(m_contactSplitRight);
    m_contactSplitRight->installEventFilter(new CentringFilter(m_contactSplitRight, contactDiagram, nullptr));
    m_contactSplit->addWidget(m_contactSplitLeft);
    m_contactSplit->addWidget(m_contactSplitRight);
    m_contactSplit->setStretchFactor(1, 1);

    // Favourites: the page fills the split.
    m_collectSplit = makeSplit(QStringLiteral("collectSplit"));
    m_collectSplitRight = whitePane(m_collectSplit, QStringLiteral("collectSplitRight"));
    m_collectSplit->addWidget(m_collectSplitRight);

    stack->addWidget(m_messageSplit);
    stack->addWidget(m_contactSplit);
    stack->addWidget(m_collectSplit);
    m_contactSplit->hide();
    m_collectSplit->hide();

    // The bar above the content while the connection is lost.
    m_reconnectBar = new QWidget(column);
    m_reconnectBar->setObjectName(QStringLiteral("reconnectBar"));
    m_reconnectBar->setAttribute(Qt::WA_StyledBackground);
    m_reconnectBar->setStyleSheet(QStringLiteral("#reconnectBar { background: rgb(246,219,179); }"));
    auto* barLayout = new QHBoxLayout(m_reconnectBar);
    barLayout->setContentsMargins(12, 0, 12, 0);
    m_reconnectText = new QLabel(st::kConnected, m_reconnectBar);
    m_reconnectButton = new QPushButton(st::kReconnect, m_reconnectBar);
    m_reconnectButton->setFlat(true);
    m_reconnectButton->setStyleSheet(QStringLiteral("color: rgb(30,110,220); border: none;"));
    connect(m_reconnectButton, &QPushButton::clicked, this, [this] { clickReconnectBtn(); });
    barLayout->addWidget(m_reconnectText);
    barLayout->addStretch();
    barLayout->addWidget(m_reconnectButton);
    m_reconnectBar->hide();
    m_reconnectBar->setFixedHeight(38);
    columnLayout->addWidget(m_reconnectBar);
    columnLayout->addWidget(m_panes, 1);

    m_recent->initialData();
}

bool GKMainWindowController::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate && m_selectedIndexInLeftBar == 0) {
        // Coming to the front with unread messages in the open chat reads them.
        ShellSessions& sessions = ShellSessions::instance();
        const QString current = sessions.currentChatingSessionID();
        if (!current.isEmpty() && sessions.getUnreadMessageCountForSessionID(current) != 0) {
            openSessionChatWithSessionID(current);
            recentContactsSelectCellBySessionID(current);
        }
    }
    return QWidget::event(event);
}

void GKMainWindowController::registerObservers()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, st::kReceiveMessage, [this](const Notification& note) {
        n_receiveMessageNotification(note.userInfo.value(st::kObjectKey).value<MTMessageEntityPtr>());
    });
    center.addObserver(this, st::kReceiveP2PShake, [this](const Notification& note) {
        n_receiveP2PMessageNotification(note.userInfo);
    });
    center.addObserver(this, st::kShowGroupInfo, [this](const Notification& note) {
        showGroupInfosSelectUserEntity(note.userInfo.value(st::kObjectKey).value<MTGroupEntityPtr>());
    });
    // A link is not a session: until the IM login on it succeeds the user is still offline, and a
    // refused re-login must not leave a silent window behind.
    center.addObserver(this, st::kTcpConnectComplete, [this](const Notification&) {
        if (GKClientState::shareInstance().userState() == GKClientState::UserOnline)
            hideReconnectView();
    });
    center.addObserver(this, st::kTcpDisconnect, [this](const Notification&) { showReconnectView(); });

    GKClientState& state = GKClientState::shareInstance();
    connect(&state, &GKClientState::userStateChanged, this, [this](quint64 now, quint64) {
        if (now == GKClientState::UserOnline && m_reconnectFlag)
            hideReconnectView();
        else if (now == 1 && m_hooks.forceLogout)
            m_hooks.forceLogout(st::kKicked);
        else if (now == 2 && m_hooks.forceLogout)
            m_hooks.forceLogout(st::kSignedOutElsewhere);
    });
    connect(&state, &GKClientState::networkStateChanged, this, [this](quint64 now, quint64) {
        if (now <= 2 && GKClientState::shareInstance().userState() == GKClientState::UserOnline)
            handleReconnectViewShow(false);
        else if (now == 3)
            handleReconnectViewShow(true);
    });
    observeUnreadCount();

    BannerSink::instance().setActivationHandler([this](const QVariantMap& info) { userNotificationCenterDidActivate(info); });
    QPointer<GKMainWindowController> self(this);
    StatusItem::instance().setClickHandler([self] {
        if (self)
            self->onStatusItemClick();
    });
}

void GKMainWindowController::observeUnreadCount()
{
    // The session subsystem may install its adapter after the window exists.
    static QMetaObject::Connection connection;
    QObject::disconnect(connection);
    connection = connect(&ShellSessions::instance(), &ShellSessions::unreadMessageCountChanged, this, [this] {
        ShellSessions& sessions = ShellSessions::instance();
        const quint64 total = sessions.getUnreadMessgeCount();
        const quint64 friends = sessions.getUnreadMessageCountForSessionID(kFriendRequestSessionID);
        setFriendUnreadedCount(friends);
        renderTotalUnreadedCount(total);
        m_leftBar->setMessageCount(qint64(total) - qint64(friends), 0);
    });
}

// ---- panes ------------------------------------------------------------------------------------

void GKMainWindowController::changeChatAndContactsUIByIndex(qint64 index)
{
    m_selectedIndexInLeftBar = index;
    if (index < 0 || index > 2)
        return;
    m_messageSplit->setVisible(index == 0);
    m_contactSplit->setVisible(index == 1);
    m_collectSplit->setVisible(index == 2);
    if (index == 1)
        closeChatPageMenuLater(m_currentChat);
    if (index == 2 && m_hooks.showFavourites)
        m_hooks.showFavourites(m_collectSplitRight);
}

void GKMainWindowController::showPane(QWidget* pane)
{
    if (!pane)
        return;
    pane->setParent(m_chattingBackground);
    pane->setGeometry(m_chattingBackground->rect());
    pane->show();
    pane->raise();
}

void GKMainWindowController::changeMainWindowByChattingWindowType(quint64 type)
{
    QPointer<GKMainWindowController> self(this);
    MainQueue::async([self, type] {
        if (!self)
            return;
        if (type <= 1) {
            self->m_messageSplit->show();
            self->m_contactSplit->hide();
            self->m_collectSplit->hide();
        } else if (type <= 3) {
            self->m_messageSplit->hide();
            self->m_contactSplit->show();
            self->m_collectSplit->hide();
            closeChatPageMenuLater(self->m_currentChat);
        }
        if (type == ChatPane) {
            if (self->m_webPane)
                self->m_webPane->hide();
            if (self->m_currentChat) {
                self->showPane(self->m_currentChat);
                self->m_currentChat->setFocus();
            }
        } else if (type == WebPane) {
            if (self->m_currentChat)
                self->m_currentChat->hide();
            self->showPane(self->m_webPane);
        } else if (type == UserDetails) {
            // Above the group page, which stays where it is.
            if (QWidget* page = self->m_userDetails) {
                page->setGeometry(self->m_contactSplitRight->rect());
                page->show();
                page->raise();
            }
        } else if (type == GroupDetails) {
            if (self->m_userDetails)
                self->m_userDetails->hide();
            if (QWidget* page = self->m_groupDetails) {
                page->setGeometry(self->m_contactSplitRight->rect());
                page->show();
                page->raise();
            }
        }
    });
}

void GKMainWindowController::openWebWithUrl(const WebPageRequest& page)
{
    if (m_webPane)
        m_webPane->deleteLater();
    m_webPane = nullptr;
    if (page.url.isEmpty()) {
        showRemindToLookPCOrAPP(st::kLookOnApp.arg(page.title));
        showAPPOrPCTFAndCloseCurrentChatDetailView();
        return;
    }
    m_webPane = m_hooks.makeWebPane ? m_hooks.makeWebPane(page) : plainWebPane(page);
    if (m_webPane) {
        m_webPane->setParent(m_chattingBackground);
        m_webPane->hide();
    }
    m_showAppLookAlert->hide();
    changeMainWindowByChattingWindowType(WebPane);
}

// ---- voice messages and shakes ----------------------------------------------------------------

void GKMainWindowController::playAudioByPath(const QString& path)
{
    if (!m_voice->playAudioByPath(path))
        VLTextPopoverManager::instance().showHudWithText(st::kPlayFailed, this);
}

void GKMainWindowController::stopPlayAudio()
{
    m_voice->stopPlayAudio();
}

void GKMainWindowController::stopPlayAudioByPath(const QString& path)
{
    m_voice->stopPlayAudioByPath(path);
}

void GKMainWindowController::n_receiveP2PMessageNotification(const QVariantMap& command)
{
    const QString from = command.value(QStringLiteral("fromid")).toString();
    // Only people the client knows may shake the window, and never the user's own devices.
    if (from.isEmpty() || from == GKClientState::shareInstance().userID())
        return;
    MTUserEntityPtr user = ModelServices::users().getOriginEntityWithOriginID(from);
    if (!user)
        user = ModelServices::users().getTempUserByImId(from);
    if (!user || command.value(QStringLiteral("content")).toString() != QLatin1String("shakewindow"))
        return;

    ShellSessions& sessions = ShellSessions::instance();
    const QString id = MTSessionEntity::getSessionIDForOriginID(from, 1);
    MTSessionEntityPtr session = sessions.getSessionBySessionID(id);
    if (!session)
        session = MTSessionEntity::initWithOriginID(from, 1);
    // The local clock, not the server's: the shake happened here and now.
    session->updateUpdateTime(quint64(Clock::instance().nowMs() / 1000));
    sessions.addSessions({session}, true);

    openSessionChatWithSessionID(id);
    show();
    raise();
    activateWindow();
    shakeTheWindow();

    QString name = user->remarkName().isEmpty() ? user->realName() : user->remarkName();
    if (name == QLatin1String("null"))
        name.clear();
    const QString line = st::kShakeReceived.arg(name);
    Clock::instance().singleShot(kShakeLineDelayMs, [id, line] { ShellChatPanes::instance().addSystemNotice(id, line); });
}

void GKMainWindowController::shakeTheWindow()
{
    ++m_shakeCount;
    if (isVisible())
        WindowEffects::beginShakeAnimation(this);
}

void GKMainWindowController::closeEvent(QCloseEvent* event)
{
    // The window closes to the tray; the status item stays for the signed-out state too.
    hide();
    event->ignore();
}

void GKMainWindowController::keyPressEvent(QKeyEvent* event)
{
    QWidget::keyPressEvent(event);
    if (m_currentChat && focusWidget() == nullptr)
        m_currentChat->setFocus();
}

} // namespace velune
