#pragma once

#include "model/ModelServices.h"
#include "shell/main/GKLeftBarViewController.h"
#include "shell/main/SatelliteWindows.h"
#include "shell/main/VLRecentContactsViewController.h"
#include "ui/VoicePlayer.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSplitter>
#include <QWidget>

#include <functional>
#include <optional>

namespace velune {

struct Notification;

// What a group-details page asks of its window.
class GroupDetailsDelegate {
public:
    virtual ~GroupDetailsDelegate() = default;
    // The page's send-message button: the group's chat.
    virtual void groupInfoPageSelectUserEntity(const MTGroupEntityPtr& group) = 0;
};

// A page the web-application pane opens.
struct WebPageRequest {
    QString url;
    QString title;
    bool isOA = false;
    qint64 isDiff = 0;
    bool isSso = false;
    QString sessionID;
};

// What the main window leaves to other subsystems; each is optional.
struct MainWindowHooks {
    // The IM half of the login again, from the primary host (reconnect button).
    std::function<void(std::function<void(bool success)>)> reloginWithIM;
    // The forced logout with its reason (kick, remote logout).
    std::function<void(const QString& reason)> forceLogout;
    // The web-application pane for a page; a plain pane when none.
    std::function<QWidget*(const WebPageRequest&)> makeWebPane;
    // The personal card.
    std::function<void(const MTUserEntityPtr&)> showUserInfo;
    // The contacts item of the left bar was clicked (also when already selected).
    std::function<void()> contactsTabClicked;
    // The groups the user administers, fetched again for the contacts tree at each such click.
    std::function<void()> loadManagedGroups;
    // Removes the details pages of the contacts split.
    std::function<void()> closeContactDetails;
    // Cancels the session's transfers.
    std::function<void(const QString& sessionId)> stopTransfers;
    // The user's preferences for new messages.
    std::function<bool()> playNewMessageSound;
    std::function<bool()> showBubbleHint;
    // True while the client is in front with the main window key.
    std::function<bool()> appIsActiveAndMainWindowIsKey;
    // The login window, when the status item is clicked while nobody is signed in.
    std::function<void()> showLoginWindow;
    // A group chat was opened (its robots and preferences are read again, its meeting looked at).
    std::function<void(const QString& sessionId)> groupChatOpened;
    // Adds a part's step to groupChatOpened, after the steps already there. Parts add theirs
    // at each login; a part whose step is there already adds nothing, so steps never stack.
    void addGroupChatOpenedStep(const QString& part, std::function<void(const QString& sessionId)> step);
    QSet<QString> groupChatOpenedParts;
    // The group-details page of the contacts split; none is shown without it.
    std::function<QWidget*(const MTGroupEntityPtr& group, GroupDetailsDelegate* delegate)> makeGroupDetails;
    // The favourites pane was shown: its page goes into the pane's right part (made the
    // first time) and refreshes.
    std::function<void(QWidget* rightPart)> showFavourites;
};

// The one main window of the signed-in client: the left bar, and per left-bar index a split
// of the recent-sessions list and the chat pane, the contacts, or the favourites.
class GKMainWindowController : public QWidget,
                               public GKLeftBarHost,
                               public RecentContactsHost,
                               public GroupDetailsDelegate {
    Q_OBJECT
public:
    enum PaneType : quint64 { ChatPane = 0, WebPane = 1, UserDetails = 2, GroupDetails = 3 };
    static constexpr int kFirstColumnWidth = 275;

    static GKMainWindowController& instance();
    static bool hasInstance();
    // Tests make their own windows; the shared one is made on first use.
    GKMainWindowController();
    ~GKMainWindowController() override;

    MainWindowHooks& hooks() { return m_hooks; }

    // ---- panes and navigation ----
    void changeChatAndContactsUIByIndex(qint64 index) override;
    void leftBarContactsClicked() override;
    void leftBarAvatarClicked() override { showMyInfo(); }
    // The signed-in user's own card.
    void showMyInfo();
    void changeMainWindowByChattingWindowType(quint64 type);
    void openSessionChatWithSessionID(const QString& id) override;
    void openUserChatWithUser(const QString& userId);
    void openChatWithSession(const MTSessionEntityPtr& session, bool isAddNewSession);
    void openGroupChatWithGroup(const QString& groupId);
    void recentContactsSelectCellBySessionID(const QString& id);
    void readMessage(const QString& id);
    void removeSessionFromSessionId(const QString& id, bool needMoveToNextSession) override;
    void removeSessionAndCloseViewBySessionId(const QString& id);
    void openWebWithUrl(const WebPageRequest& page);
    void showRemindToLookPCOrAPP(const QString& text);
    void closeCurrentChatDetailView();
    void showAPPOrPCTFAndCloseCurrentChatDetailView();
    void closeCurrentContactDetailView();
    void closeCurrentView();
    void stopChattingTaskBySessionId(const QString& id) override;
    void showUserInfoWindowInObj(QObject* anchor, const MTUserEntityPtr& user) override;

    // ---- detail pages ----
    // The contacts tab's user page; shown by pane type 2 above the group page.
    void setUserContentViewController(QWidget* page);
    QWidget* userContentViewController() const { return m_userDetails; }
    QWidget* groupDetailsViewController() const { return m_groupDetails; }
    // A new group page in place of the old one (outline selection and "Notification_showGroupInfo").
    void showGroupInfosSelectUserEntity(const MTGroupEntityPtr& group);
    void groupInfoPageSelectUserEntity(const MTGroupEntityPtr& group) override;

    // ---- satellite windows ----
    SatelliteWindows& satellites() { return *m_satellites; }
    QWidget* currentChatHistoryWindowC() { return m_satellites->currentChatHistoryWindow(); }
    void closeFileOrNoticeWindow() { m_satellites->closeFileOrNoticeWindow(); }
    void leftChangeUseravatar(const QImage& image);

    // ---- voice messages and shakes ----
    void playAudioByPath(const QString& path);
    void stopPlayAudio();
    void stopPlayAudioByPath(const QString& path);
    VoicePlayer& voicePlayer() { return *m_voice; }
    // A shake command from another user ({"fromid", "content"}).
    void n_receiveP2PMessageNotification(const QVariantMap& command);
    void shakeTheWindow();
    int shakeCount() const { return m_shakeCount; }

    // ---- badges, prompts and state ----
    void observeUnreadCount();
    void renderTotalUnreadedCount(quint64 count);
    void setFriendUnreadedCount(quint64 count);
    static QString badgeText(quint64 count);
    void handleReconnectViewShow(bool show);
    void showReconnectView();
    void hideReconnectView();
    void clickReconnectBtn();
    void onStatusItemClick();
    void n_receiveMessageNotification(const MTMessageEntityPtr& message);
    void notifyUserNewMsg(const QString& sessionId, const QString& title, const std::optional<QString>& content);
    void userNotificationCenterDidActivate(const QVariantMap& userInfo);
    void reqVeluneSettingWithMsgRevoke();
    // ---- network watch ----
    // Joining or leaving the pre-release Wi-Fi network while signed in logs the user out, so
    // that data of the two environments never mix.
    void starListeningWiFiChange();
    void returnNetWorkJudge();
    std::optional<QString> wifiName() const { return m_wifiName; }
    // The one-to-one peer's state text in the chat head, asked of the business host.
    void updateNameStateTextFieldString(const MTSessionEntityPtr& session);
    void loadVersionCheck();
    void logoutRemoveDataAndReloadView();

    // ---- getters ----
    GKLeftBarViewController* leftBarViewController() const { return m_leftBar; }
    VLRecentContactsViewController* recentContacts() const { return m_recent; }
    QWidget* currentChattingViewController() const { return m_currentChat; }
    QWidget* webPane() const { return m_webPane; }
    qint64 selectedIndexInLeftBar() const { return m_selectedIndexInLeftBar; }
    QSplitter* messageSplit() const { return m_messageSplit; }
    QSplitter* contactSplit() const { return m_contactSplit; }
    QWidget* contactSplitLeft() const { return m_contactSplitLeft; }
    QWidget* contactSplitRight() const { return m_contactSplitRight; }
    QSplitter* collectSplit() const { return m_collectSplit; }
    QWidget* chattingBackgroudView() const { return m_chattingBackground; }
    QLabel* showAppLookAlert() const { return m_showAppLookAlert; }
    QWidget* reconnectBar() const { return m_reconnectBar; }
    QString reconnectText() const { return m_reconnectText->text(); }
    int reconnectFlag() const { return m_reconnectFlag; }
    QPushButton* reconnectButton() const { return m_reconnectButton; }

    // Groups show their badge in the left bar without "26", the friend-request notices.
    static inline const QString kFriendRequestSessionID = QStringLiteral("26");
    // The shake's line is written once the pane of its session exists.
    static constexpr int kShakeLineDelayMs = 100;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The recent-sessions list reloads with the session: a new one is added, a known one selected.
    void showSessionInList(const QString& id, bool added);
    void buildWindow();
    void registerObservers();
    void showPane(QWidget* pane);
    void p_promptNewMessage(const MTMessageEntityPtr& message);
    void checkDefCompanyIdWithSessionid(const QString& id);
    void openServiceAccount(const QString& id);

    MainWindowHooks m_hooks;
    GKLeftBarViewController* m_leftBar;
    QWidget* m_panes;
    QSplitter* m_messageSplit;
    QSplitter* m_contactSplit;
    QSplitter* m_collectSplit;
    QWidget* m_firstColumnView;
    QWidget* m_chattingBackground;
    QWidget* m_contactSplitLeft;
    QWidget* m_contactSplitRight;
    QWidget* m_collectSplitRight;
    QLabel* m_showAppLookAlert;
    QWidget* m_reconnectBar;
    QLabel* m_reconnectText;
    QPushButton* m_reconnectButton;
    int m_reconnectFlag = 0;
    VLRecentContactsViewController* m_recent;
    QPointer<QWidget> m_currentChat;
    QPointer<QWidget> m_webPane;
    qint64 m_selectedIndexInLeftBar = 0;
    quint64 m_reconnectGeneration = 0;
    QPointer<QWidget> m_userDetails;
    QPointer<QWidget> m_groupDetails;
    SatelliteWindows* m_satellites;
    VoicePlayer* m_voice;
    int m_shakeCount = 0;
    std::optional<QString> m_wifiName;
};

} // namespace velune
