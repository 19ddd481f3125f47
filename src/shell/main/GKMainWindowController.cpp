#include "shell/main/GKMainWindowController.h"

#include "core/Clock.h"
#include "core/DeploymentSettings.h"
#include "core/GKClientState.h"
#include "core/MainQueue.h"
#include "core/Logging.h"
#include "core/NetworkReachability.h"
#include "core/NotificationCenter.h"
#include "core/WifiNetwork.h"
#include "core/crypto/DeviceTools.h"
#include "core/defaults/UserDefaults.h"
#include "login/VLUserConfig.h"
#include "core/util/UtilHooks.h"
#include "im/requests/message/MessageRequests.h"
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
#include "ui/ExternalOpen.h"
#include "ui/AvatarViews.h"
#include "core/legacy/LegacySupport.h"
#include "ui/SmallViews.h"
#include "ui/VLTextPopoverManager.h"
#include "web/GKHttpModule.h"
#include "web/ServerSettings.h"
#include "web/UserData.h"
#include "ui/EscapeCloses.h"
#include "ui/WindowPlacing.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace velune {

namespace st = shelltexts;
namespace mj = modeljson;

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

quint64 serverSeconds()
{
    return quint64(UtilTools::serverTimeMillisecond() / 1000);
}

bool isChatId(const QString& id)
{
    return id.startsWith(QLatin1String("group_")) || id.toLongLong() >= 1000;
}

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

QString orEmpty(const QString& value)
{
    return value.isNull() || value == QLatin1String("null") ? QString() : value;
}

// Query values are percent-encoded, so an id cannot add parameters of its own.
QString queryValue(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(orEmpty(value)));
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

    m_panes = new QWidget(this);
    auto* stack = new QStackedLayout(m_panes);
    stack->setStackingMode(QStackedLayout::StackAll);
    root->addWidget(m_panes, 1);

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

    // The bar over the content while the connection is lost.
    m_reconnectBar = new QWidget(m_panes);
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
    stack->addWidget(m_reconnectBar);
    m_reconnectBar->setFixedHeight(38);
    m_reconnectBar->raise();
    m_panes->installEventFilter(this);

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
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize || event->type() == QEvent::Show)
        m_reconnectBar->setGeometry(0, 0, m_panes->width(), 38);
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
    m_reconnectBar->raise();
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
        self->m_reconnectBar->raise();
    });
}

void GKMainWindowController::openSessionChatWithSessionID(const QString& id)
{
    if (id.isEmpty())
        return;
    ShellSessions& sessions = ShellSessions::instance();
    if (id == sessions.currentChatingSessionID() && isChatId(id)) {
        changeMainWindowByChattingWindowType(ChatPane);
        readMessage(id);
        if (id.startsWith(QLatin1String("group_")) && m_hooks.groupChatOpened)
            m_hooks.groupChatOpened(id);
        updateNameStateTextFieldString(sessions.getSessionBySessionID(id));
        return;
    }
    stopPlayAudio();
    if (id.toLongLong() != 26) {
        const QString previous = sessions.currentChatingSessionID();
        // A draft left behind moves its session up.
        if (!previous.isEmpty() && !ShellChatPanes::instance().draftForSessionID(previous).isEmpty())
            sessions.updateSession(previous, serverSeconds());
        sessions.sortSessions();
        m_recent->updateData();
        sessions.setCurrentChatingSessionID(id);
    }
    if (!id.startsWith(QLatin1String("group_")) && id.toLongLong() <= 999) {
        openServiceAccount(id);
        return;
    }

    if (m_currentChat)
        m_currentChat->hide();
    m_currentChat = nullptr;
    QWidget* pane = ShellChatPanes::instance().openChattingWindowForSessionID(id);
    if (!pane) {
        MTSessionEntityPtr session = sessions.getSessionBySessionID(id);
        if (!session) {
            // A group id opens a group session, everything else a single chat.
            session = id.startsWith(QLatin1String("group_"))
                          ? MTSessionEntity::initWithOriginID(MTSessionEntity::getOriginIDFromSessionID(id), 2)
                          : MTSessionEntity::initWithOriginID(id, 1);
            session->updateUpdateTime(serverSeconds());
            sessions.addSessions({session}, true);
        }
        pane = ShellChatPanes::instance().createPaneForSession(session);
    }
    m_currentChat = pane;
    m_showAppLookAlert->hide();
    updateNameStateTextFieldString(sessions.getSessionBySessionID(id));
    changeMainWindowByChattingWindowType(ChatPane);
    readMessage(id);
    if (id.startsWith(QLatin1String("group_")) && m_hooks.groupChatOpened)
        m_hooks.groupChatOpened(id);
}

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
        checkDefCompanyIdWithSessionid(id);
        const QString url = QStringLiteral("%1oa/allow/wap/notice/noticeMessage.do?employeeId=%2&companyId=%3&newSSO=1")
                                .arg(oaBase, queryValue(me.employeeId), queryValue(me.defCompanyId));
        openWebWithUrl({url, st::kOaNotice, true, 0, false, id});
        break;
    }
    case 10: {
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
        const qint64 sso = session ? session->isSsourl() : 0;
        const qint64 companyList = session ? session->isShowCompanyList() : 0;
        const QString url = session ? session->appurl() : QString();
        const QString title = session ? session->name() : QString();
        const qint64 diff = session ? session->isDiffGroup() : 0;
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
    if (const MTSessionEntityPtr session = ShellSessions::instance().getSessionBySessionID(id))
        UserData::instance().checkDefCompanyIdWithCompanyId(session->companyId());
}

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
    if (sessions.getUnreadMessageCountForSessionID(id) != 0) {
        sessions.sendSessionReadACK(id);
        sessions.clearUnreadMessagesForSessionID(id);
        return;
    }
    const MTSessionEntityPtr session = sessions.getSessionBySessionID(id);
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
    const QString next = sessions.jumpToNextSessionFromSessionId(id);
    sessions.removeSessionAndClearUnreadMessagesForSessionID(id);
    if (!needMoveToNextSession && id != sessions.currentChatingSessionID())
        return;
    if (!next.isEmpty()) {
        recentContactsSelectCellBySessionID(next);
        openSessionChatWithSessionID(next);
    } else {
        closeCurrentChatDetailView();
        sessions.setCurrentChatingSessionID(QString());
    }
}

void GKMainWindowController::removeSessionAndCloseViewBySessionId(const QString& id)
{
    ShellSessions& sessions = ShellSessions::instance();
    if (!sessions.sessions().contains(id))
        return;
    sessions.removeSessionAndClearUnreadMessagesForSessionID(id);
    closeCurrentChatDetailView();
    sessions.setCurrentChatingSessionID(QString());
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

void GKMainWindowController::showRemindToLookPCOrAPP(const QString& text)
{
    m_showAppLookAlert->setText(text);
    m_showAppLookAlert->show();
    m_showAppLookAlert->raise();
}

void GKMainWindowController::closeCurrentChatDetailView()
{
    m_showAppLookAlert->hide();
    showAPPOrPCTFAndCloseCurrentChatDetailView();
}

void GKMainWindowController::showAPPOrPCTFAndCloseCurrentChatDetailView()
{
    if (m_currentChat)
        m_currentChat->hide();
    if (m_webPane)
        m_webPane->hide();
}

void GKMainWindowController::closeCurrentContactDetailView()
{
    m_showAppLookAlert->hide();
    if (m_userDetails)
        m_userDetails->hide();
    if (m_groupDetails)
        m_groupDetails->hide();
    if (m_hooks.closeContactDetails)
        m_hooks.closeContactDetails();
}

void GKMainWindowController::leftBarContactsClicked()
{
    // The chat's mention list would float over the contacts.
    ShellChatPanes::instance().closeMentionPicker(m_currentChat);
    if (m_hooks.loadManagedGroups)
        m_hooks.loadManagedGroups();
    if (m_hooks.contactsTabClicked)
        m_hooks.contactsTabClicked();
}

void GKMainWindowController::closeCurrentView()
{
    closeCurrentChatDetailView();
    closeCurrentContactDetailView();
}

void GKMainWindowController::stopChattingTaskBySessionId(const QString& id)
{
    if (m_hooks.stopTransfers)
        m_hooks.stopTransfers(id);
}

void GKMainWindowController::showUserInfoWindowInObj(QObject*, const MTUserEntityPtr& user)
{
    if (user && m_hooks.showUserInfo)
        m_hooks.showUserInfo(user);
}

// ---- detail pages -----------------------------------------------------------------------------

void GKMainWindowController::setUserContentViewController(QWidget* page)
{
    m_userDetails = page;
    if (page && page->parentWidget() != m_contactSplitRight)
        page->setParent(m_contactSplitRight);
}

void GKMainWindowController::showGroupInfosSelectUserEntity(const MTGroupEntityPtr& group)
{
    if (!group)
        return;
    if (m_groupDetails)
        m_groupDetails->deleteLater();
    m_groupDetails = nullptr;
    if (!m_hooks.makeGroupDetails)
        return;
    QWidget* page = m_hooks.makeGroupDetails(group, this);
    if (!page)
        return;
    page->setParent(m_contactSplitRight);
    page->setGeometry(m_contactSplitRight->rect());
    page->hide();
    m_groupDetails = page;
    changeMainWindowByChattingWindowType(GroupDetails);
}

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

void GKMainWindowController::showMyInfo()
{
    showUserInfoWindowInObj(nullptr, VLUserModule::shareInstance().myUserEntity());
}

void GKMainWindowController::leftChangeUseravatar(const QImage& image)
{
    if (image.isNull())
        return;
    QLabel* avatar = m_leftBar->avatarImageView();
    avatar->setPixmap(QPixmap::fromImage(image.scaled(avatar->size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)));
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

// ---- badges -----------------------------------------------------------------------------------

QString GKMainWindowController::badgeText(quint64 count)
{
    if (count == 0)
        return QStringLiteral("");
    return count >= 100 ? st::kTooManyUnread : QString::number(count);
}

void GKMainWindowController::renderTotalUnreadedCount(quint64 count)
{
    StatusItem::instance().setBadge(badgeText(count));
    StatusItem::instance().setTitle(badgeText(count));
}

void GKMainWindowController::setFriendUnreadedCount(quint64 count)
{
    m_leftBar->setMessageCount(qint64(count), 1);
}

// ---- connection -------------------------------------------------------------------------------

void GKMainWindowController::handleReconnectViewShow(bool show)
{
    m_reconnectText->setText(show ? st::kDisconnected : st::kConnected);
    m_reconnectBar->setVisible(show);
    if (show)
        m_reconnectBar->raise();
    m_reconnectFlag = show ? 1 : 0;
    NotificationCenter::defaultCenter().post(st::kAppIMConnectFailure, nullptr, {{st::kObjectKey, m_reconnectFlag}});
}

void GKMainWindowController::showReconnectView()
{
    handleReconnectViewShow(true);
}

void GKMainWindowController::hideReconnectView()
{
    handleReconnectViewShow(false);
}

void GKMainWindowController::clickReconnectBtn()
{
    m_reconnectText->setText(st::kLoggingIn);
    GKClientState& state = GKClientState::shareInstance();
    const quint64 generation = ++m_reconnectGeneration;
    QPointer<GKMainWindowController> self(this);
    if (state.networkState() == GKClientState::NetworkNone) {
        Clock::instance().singleShot(500, [self, generation] {
            if (self && self->m_reconnectGeneration == generation)
                self->m_reconnectText->setText(st::kDisconnected);
        });
        return;
    }
    // Marking the client offline wakes the upkeep; its re-login must not take the place of the
    // button's own login, which would then never answer.
    if (!m_hooks.reloginWithIM)
        ImLoginSequence::instance().holdRelogin(true);
    if (state.userState() == GKClientState::UserOnline)
        state.setUserState(GKClientState::UserOffline);
    auto finished = [self, generation](bool success) {
        if (!self || self->m_reconnectGeneration != generation)
            return;
        if (success)
            self->handleReconnectViewShow(false);
        else
            self->m_reconnectText->setText(st::kDisconnected);
    };
    if (m_hooks.reloginWithIM) {
        m_hooks.reloginWithIM(finished);
        return;
    }
    // The whole IM half again, from the primary host.
    GKLoginManager::instance().loginWithIMSuccess([finished](const MTUserEntityPtr&) { finished(true); },
                                                  [finished](const QString&) { finished(false); });
}

void GKMainWindowController::onStatusItemClick()
{
    if (UserData::instance().cUserId.isEmpty()) {
        if (m_hooks.showLoginWindow)
            m_hooks.showLoginWindow();
        return;
    }
    if (isActiveWindow()) {
        NotificationCenter::defaultCenter().post(st::kClickChatIcon);
        return;
    }
    show();
    raise();
    activateWindow();
}

// ---- new messages -----------------------------------------------------------------------------

void GKMainWindowController::n_receiveMessageNotification(const MTMessageEntityPtr& message)
{
    if (!message || UserData::instance().cUserId.isEmpty())
        return;
    const bool inFront = m_hooks.appIsActiveAndMainWindowIsKey ? m_hooks.appIsActiveAndMainWindowIsKey()
                                                                : (QApplication::activeWindow() == this);
    if (inFront)
        return;
    bool mentionsMe = false;
    if (message->sessionType() == 2 && message->senderID() != GKClientState::shareInstance().userID()) {
        const QString content = mj::text(mj::parseObject(message->jsonMsgContent()), QStringLiteral("content"));
        const QString name = UserData::instance().cRealName;
        // An empty own name would make every "@" a mention.
        mentionsMe = !content.isEmpty()
                     && (content.contains(st::kAtAll) || (!name.isEmpty() && content.contains(QLatin1Char('@') + name)));
    }
    if (mentionsMe || !ShellSessions::instance().getShieldSessionIDs().contains(message->sessionID()))
        p_promptNewMessage(message);
}

void GKMainWindowController::p_promptNewMessage(const MTMessageEntityPtr& message)
{
    if (!m_hooks.playNewMessageSound || m_hooks.playNewMessageSound())
        GKCommonApi::playSound(QStringLiteral("message.wav"));
    if (m_hooks.showBubbleHint && !m_hooks.showBubbleHint())
        return;
    const QString sender = message->senderID();
    const qint64 senderId = sender.toLongLong();
    if (senderId > 999) {
        if (sender == GKClientState::shareInstance().userID())
            return;
        MTUserEntityPtr user = ModelServices::users().getOriginEntityWithOriginID(sender);
        if (!user)
            user = ModelServices::users().getTempUserByImId(sender);
        if (!user)
            return;
        const QString title = user->showNickNameByMessage(message.get());
        QString content;
        if (message->msgType() == 2 || message->msgType() == 18) {
            content = st::kBannerVoice;
        } else {
            content = message->messageContent();
            const QJsonValue parsed = mj::parse(message->jsonMsgContent());
            if (parsed.isObject()) {
                const QJsonObject d = parsed.toObject();
                if (d.contains(QLatin1String("real_content"))) {
                    content = mj::text(d, QStringLiteral("content"));
                } else {
                    const QJsonValue ext = d.value(QLatin1String("exttyp"));
                    switch (ext.isNull() ? 0 : mj::integer(ext)) {
                    case 10: content = st::kBannerFile; break;
                    case 11: content = st::kBannerCard; break;
                    case 12: content = st::kBannerLongText; break;
                    case 15: {
                        const UserData& me = UserData::instance();
                        const QString own = me.cRealName.isEmpty() ? me.cMobile : me.cRealName;
                        content = mj::text(d, QStringLiteral("content"));
                        if (own != mj::text(d, QStringLiteral("name")))
                            content = st::kOther.arg(content);
                        break;
                    }
                    case 16: content = st::kBannerVideo; break;
                    case 17: content = st::kBannerLocation; break;
                    case 18: content = st::kBannerOa; break;
                    case 21: content = st::kBannerChatRecord; break;
                    case 22: {
                        const QJsonArray members = d.value(QLatin1String("members")).toArray();
                        if (mj::integer(d, QStringLiteral("meetingState")) == 3 && !members.isEmpty()
                            && !mj::containsNumber(members, GKClientState::shareInstance().userID().toLongLong()))
                            return;
                        content = mj::text(d, QStringLiteral("content"));
                        break;
                    }
                    case 23:
                    case 24: content = mj::text(d, QStringLiteral("content")); break;
                    default:
                        if (!d.contains(QLatin1String("content")) && message->isGroupMessage())
                            content = st::kBannerGroupMessage;
                        break;
                    }
                }
            }
        }
        notifyUserNewMsg(message->sessionID(), title, content);
        return;
    }
    QString title;
    if (senderId == 10)
        title = st::kApprovalAssistant;
    else if (senderId == 21)
        title = st::kOaNotice;
    else if (const MTSessionEntityPtr session = ShellSessions::instance().getSessionBySessionID(sender))
        title = session->name();
    notifyUserNewMsg(message->sessionID(), title, message->messageContent());
}

void GKMainWindowController::notifyUserNewMsg(const QString& sessionId, const QString& title,
                                              const std::optional<QString>& content)
{
    if (!content)
        return;
    Banner banner;
    const MTSessionEntityPtr session = ShellSessions::instance().getSessionBySessionID(sessionId);
    const bool group = session && session->sessionType() == 2;
    if (group) {
        QString name = session->storedName();
        if (name.isEmpty() || name == st::kDefaultGroupName || name == st::kGroupChat) {
            const MTGroupEntityPtr entity = ModelServices::groups().getOriginEntityWithOriginID(session->originID());
            name = entity ? entity->name() : QString();
            if (name.isEmpty() || name == st::kDefaultGroupName)
                name = st::kGroupChat;
        }
        banner.title = name;
    } else {
        banner.title = title.isNull() || title == QLatin1String("null") ? QString() : title;
    }

    const QString opening = QString::fromLatin1("&$#@~^@[{:");
    const QString closing = QString::fromLatin1(":}]&$~@#@");
    const QString c = *content;
    QString body = c;
    const QJsonValue parsed = mj::parse(c);
    if (parsed.isObject()) {
        const QJsonObject d = parsed.toObject();
        if (d.contains(QLatin1String("exttyp"))) {
            if (mj::integer(d, QStringLiteral("exttyp")) == 21)
                body = st::kChatRecord;
        } else if (mj::integer(d, QStringLiteral("type")) == 6) {
            body = st::kNotice.arg(mj::text(d.value(QLatin1String("notice_content")).toObject(), QStringLiteral("title")));
        } else if (!mj::text(d, QStringLiteral("type")).isEmpty()) {
            body = st::kGroupNotice;
        }
    } else if (!parsed.isUndefined() || !c.contains(opening)) {
        if (c.endsWith(QLatin1String(".spx")) || c.endsWith(QLatin1String(".wav")))
            body = st::kVoice;
    } else {
        body = c.mid(c.lastIndexOf(opening) + opening.size());
        if (body.contains(closing))
            body = st::kImage;
    }
    static const QRegularExpression image(QStringLiteral("&\\$#@~\\^@\\[\\{:[\\w|\\W]+?:\\}\\]&\\$~@#@"));
    body.replace(image, st::kImage);
    banner.informativeText = group ? st::kSenderPrefix.arg(title, body) : body;
    banner.userInfo = {{QStringLiteral("sessionId"), sessionId}, {QStringLiteral("userkey"), UserData::instance().cUserId}};
    BannerSink::instance().deliver(banner);
}

void GKMainWindowController::userNotificationCenterDidActivate(const QVariantMap& userInfo)
{
    const QString key = userInfo.value(QStringLiteral("userkey")).toString();
    // Banners of another account are ignored.
    if (userInfo.isEmpty() || key.isEmpty() || key != UserData::instance().cUserId)
        return;
    show();
    raise();
    activateWindow();
    const QString id = userInfo.value(QStringLiteral("sessionId")).toString();
    if (id == kFriendRequestSessionID) {
        closeCurrentContactDetailView();
        m_leftBar->changeLeftBarItemUIByTag(1);
        changeChatAndContactsUIByIndex(1);
        return;
    }
    if (id.isEmpty())
        return;
    ShellSessions& sessions = ShellSessions::instance();
    if (m_selectedIndexInLeftBar == 0 && id == sessions.currentChatingSessionID()) {
        openSessionChatWithSessionID(id);
        return;
    }
    m_leftBar->changeLeftBarItemUIByTag(0);
    changeChatAndContactsUIByIndex(0);
    openSessionChatWithSessionID(id);
    if (sessions.sessions().contains(id)) {
        NotificationCenter::defaultCenter().post(st::kRecentContactsReload, nullptr, {{st::kObjectKey, id}});
        recentContactsSelectCellBySessionID(id);
    } else {
        NotificationCenter::defaultCenter().post(st::kRecentContactsReload, nullptr,
                                                 {{st::kObjectKey, id}, {st::kTypeKey, st::kAddSession}});
    }
}

// ---- network watch ------------------------------------------------------------------------------

void GKMainWindowController::starListeningWiFiChange()
{
    connect(&WifiNetwork::shared(), &WifiNetwork::networkChanged, this, &GKMainWindowController::returnNetWorkJudge);
    returnNetWorkJudge();
}

void GKMainWindowController::returnNetWorkJudge()
{
    if (NetworkReachability::sharedMonitor().currentStatus() == NetworkReachability::Status::NotReachable) {
        Log::info(QStringLiteral("Connection not established"));
        return;
    }
    const std::optional<QString> current = WifiNetwork::shared().currentSsid();
    if (!current || current->isEmpty())
        return;
    if (!m_wifiName) {
        m_wifiName = current;
        return;
    }
    if (*m_wifiName == *current)
        return;
    const QString previous = *std::exchange(m_wifiName, current);
    const QString preRelease = DeploymentSettings::instance().string(QStringLiteral("network.preReleaseWifi"));
    if (UserData::instance().cUserId.isEmpty() || preRelease.isEmpty())
        return;
    if ((previous == preRelease || *current == preRelease) && m_hooks.forceLogout)
        m_hooks.forceLogout(st::kPreReleaseWifiLogout);
}

// ---- server settings and version --------------------------------------------------------------

void GKMainWindowController::reqVeluneSettingWithMsgRevoke()
{
    if (ServerSettings::serverFileEncryptSwitch() != QLatin1String("-1"))
        return;
    const QString base = GKHttpModule::baseUrl(WebHostKind::CustomerService);
    if (base.isEmpty())
        return;
    QString url = base;
    if (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    url += QStringLiteral("/velune/allow/setting/option.do");
    GKHttpModule::httpsPostWithUrl(url, {{QStringLiteral("futype"), QStringLiteral("11,13,17")}, {QStringLiteral("sflag"), QStringLiteral("4")}},
                                   [](const QJsonObject& reply) {
                                       const QString v11 = mj::text(reply, QStringLiteral("value11"));
                                       ServerSettings::setServerFileEncryptSwitch(
                                           v11.isNull() || v11 == QLatin1String("null") ? QString(QLatin1String("")) : v11);
                                       // Without a usable value the recall limit stays as it was.
                                       const qint64 minutes = mj::integer(reply, QStringLiteral("value13"));
                                       if (minutes > 0)
                                           ServerSettings::setManagerRecallTimeLimit(minutes * 60);
                                       const qint64 members = mj::integer(reply, QStringLiteral("value17"));
                                       if (members != 0)
                                           ServerSettings::setGroupMemberLimit(members);
                                   });
}

void GKMainWindowController::updateNameStateTextFieldString(const MTSessionEntityPtr& session)
{
    if (!session || session->sessionType() != 1)
        return;
    const MTUserEntityPtr peer = ModelServices::users().getOriginEntityWithOriginID(session->originID());
    const QString base = GKHttpModule::baseUrl(WebHostKind::Business);
    if (!peer || base.isEmpty())
        return;
    const QJsonObject params{{QStringLiteral("oid"), peer->userId()},
                             {QStringLiteral("uid"), UserData::instance().cUserId},
                             {QStringLiteral("oa"), QStringLiteral("1")}};
    const QString id = session->sessionID();
    GKHttpModule::httpsPostWithUrl(base + QStringLiteral("velune/allow/user/extend/getUserState.do"), GKHttpModule::envelope(params),
                                   [id](const QJsonObject& reply) {
                                       // A late answer for a chat the user has left is dropped.
                                       if (ShellSessions::instance().currentChatingSessionID() != id)
                                           return;
                                       if (mj::text(reply, QStringLiteral("result")) != QLatin1String("true"))
                                           return;
                                       ShellChatPanes::instance().setStateText(id, mj::text(reply, QStringLiteral("data")));
                                   });
}

void GKMainWindowController::loadVersionCheck()
{
    const QString base = GKHttpModule::baseUrl(WebHostKind::VersionCheck);
    if (base.isEmpty())
        return;
    QPointer<GKMainWindowController> self(this);
    GKHttpModule::httpsPostWithUrl(
        base + QStringLiteral("interfaceCtr/getVersion.do"),
        {{QStringLiteral("version"), UtilTools::getVersion()}, {QStringLiteral("i_type"), QStringLiteral("38")}},
        [self](const QJsonObject& reply) {
            if (!self || !reply.value(QLatin1String("result")).toBool())
                return;
            const qint64 mandatory = mj::integer(reply, QStringLiteral("Mandatory"));
            if (mandatory == -1)
                return;
            const QString version = mj::text(reply, QStringLiteral("Version"));
            if (mandatory != 1 && version == VLUserConfig::sharedInstance().theIgnoreUpdateVersion())
                return;
            // Without a file the application's page in the store is the way to the update. The
            // address is encoded as a query's characters allow.
            QString address = mj::text(reply, QStringLiteral("FileUrl"));
            if (address.isEmpty())
                address = DeploymentSettings::instance().string(QStringLiteral("web.storePage"));
            const QUrl download(QString::fromLatin1(QUrl::toPercentEncoding(address, "!$&'()*+,/:;=?@")),
                                QUrl::StrictMode);
            // Only web addresses are opened from the server's answer.
            const bool usable = download.isValid()
                                && (download.scheme() == QLatin1String("http") || download.scheme() == QLatin1String("https"));
            const QString title = QStringLiteral("新版本%1来了").arg(version);
            const QString info = mj::text(reply, QStringLiteral("UpdateInfo"));
            if (mandatory == 1) {
                Alerts::instance().showAlert(title, info, {QStringLiteral("立即更新")}, [self, usable, download](int) {
                    if (usable)
                        ExternalOpen::open(download);
                    if (self && self->m_hooks.forceLogout)
                        self->m_hooks.forceLogout(QString());
                });
                return;
            }
            Alerts::instance().showAlert(title, info, {QStringLiteral("立即更新"), QStringLiteral("跳过此版本")},
                                         [usable, download, version](int answer) {
                                             if (answer == Alerts::kFirstButton && usable)
                                                 ExternalOpen::open(download);
                                             else if (answer == Alerts::kFirstButton + 1)
                                                 VLUserConfig::sharedInstance().updateIgnoreVersion(version);
                                         });
        });
}

// ---- logout -----------------------------------------------------------------------------------

void GKMainWindowController::logoutRemoveDataAndReloadView()
{
    stopPlayAudio();
    hide();
    if (m_currentChat)
        m_currentChat->hide();
    m_currentChat = nullptr;
    closeCurrentView();
    ShellSessions::instance().setCurrentChatingSessionID(QString());
    ShellChatPanes::instance().removeAllChattingController();
    if (m_webPane)
        m_webPane->deleteLater();
    m_webPane = nullptr;
    if (m_userDetails)
        m_userDetails->deleteLater();
    m_userDetails = nullptr;
    if (m_groupDetails)
        m_groupDetails->deleteLater();
    m_groupDetails = nullptr;
    renderTotalUnreadedCount(0);
    // The left bar's badges are a clean-up step of their own (installMainWindow).
    // The next user starts from the defaults and fetches their own settings.
    ServerSettings::reset();
    m_recent->updateData();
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
