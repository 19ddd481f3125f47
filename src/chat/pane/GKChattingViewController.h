#pragma once

#include "chat/ChatServices.h"
#include "chat/cache/GKChattingWindowManager.h"
#include "chat/emotion/EmotionPopoverViewMangager.h"
#include "chat/head/GKChattingHeadViewController.h"
#include "chat/input/GKChattingInputView.h"
#include "chat/input/GKChattingViewModule.h"
#include "chat/pane/ChatMeetingBar.h"
#include "chat/pane/VLGroupAtWindow.h"
#include "core/util/UtilToolsFiles.h"

#include <QMap>
#include <QPointer>
#include <QTextCharFormat>
#include <QWidget>

#include <limits>

class QPushButton;
class QProgressBar;
class QSplitter;
class QLabel;

namespace velune {

// The chat pane of one session: the message list above, the toolbar and the rich input below,
// the head bar on top. It decides whether the user may write, turns the input into a message
// and keeps the messages in flight and those that failed.
class GKChattingViewController : public QWidget,
                                 public ChattingPane,
                                 public GKChattingInputDelegate,
                                 public GKChattingViewModuleDataSource,
                                 public GKChattingHeadViewControllerDelegate,
                                 public EmotionViewControllerDelegate,
                                 public ChatPageActions,
                                 public ChatMeetingBar {
    Q_OBJECT
public:
    // A range of the input's text; a location of kNotFound means none.
    struct TextRange {
        static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();
        qint64 location = kNotFound;
        qint64 length = 0;
        bool isNotFound() const { return location == kNotFound; }
    };

    explicit GKChattingViewController(QWidget* parent = nullptr);
    ~GKChattingViewController() override;
    // A pane owned by a shared pointer (the pane cache), deleted later on the main queue.
    static std::shared_ptr<GKChattingViewController> create(QWidget* parent = nullptr);

    void setModule(const GKChattingViewModulePtr& module);
    const GKChattingViewModulePtr& module() const { return m_module; }
    MTSessionEntityPtr session() const override;

    void setDataToHeader();
    void p_updateWebView() { p_updateWebViewByIsRelogin(false); }
    void p_updateWebViewByIsRelogin(bool relogin);
    void p_reUpdateDataToWebView();
    void updateChattingUI();
    void updateChattingHeaderUI();
    bool canRefreshWeb() const;
    void addTaskingMsg(const MTMessageEntityPtr& message);
    void removeTaskingMsg(const MTMessageEntityPtr& message);
    bool isMatchChattingController(const QString& sessionId) const;
    void makeInputViewFirstResponder();
    bool currentSessionNeedLoadManager() const;

    // Sending
    void sendMsgToServer();
    // Whether the user may write here now. When the answer has to be asked for first, false;
    // a later yes runs whenAllowedLater (the action that asked), and nothing else.
    bool canSendMessage(std::function<void()> whenAllowedLater = {});
    bool checkGroupIsBlock();
    void sendMessageBlock(std::function<void(bool)> answer);
    void clickClearMessage();
    // The information panel beside the pane (head bar button), and sliding it away.
    void actionButtonWithChatInfo() override;
    // The group's notices window (head bar button, a notice in the chat page).
    void actionButtonWithNotice() override;
    // The head bar's group-files button.
    void actionButtonWithGroupFileBtn() override;
    void closeGroupInfoView();
    void clickTheUserIcon() override;
    // An open pane catches up with the sessions fetched after a (re)login.
    void n_receiveReLoginReloadRecentContacts(const QVariantList& sessions);

    // Files, pictures, emotions and shakes from the toolbar
    static inline const QStringList kImageTypes = {QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                                   QStringLiteral("gif"),  QStringLiteral("tiff"), QStringLiteral("heic"),
                                                   QStringLiteral("heif")};
    static constexpr quint64 kMaxFileBytes = 300'000'000;
    static constexpr int kTooBigDelayMs = 500;
    static constexpr int kShakeLockMs = 30'000;
    void imageClick();
    void fileClick();
    // The screenshot button, its arrow's menu, and the menu's capture without the main window.
    void screenCaptureClick();
    void screenCaptureExtendClick();
    void hideWindowCapture();
    void emotionClick();
    void sendFileWithPaths(const QStringList& paths);
    void sendFileWithPath(const QString& path);
    // A dropped file as a file, or as an image message when it is a picture of a fitting size.
    void sendDroppedFile(const QString& path);
    // Tells the refusal in the chat; true when there is none.
    bool tellRefusal(UtilTools::SendRefusal refusal);
    void sendOneImageMessageByPath(const QString& path);
    void sendWindowshake();
    bool isNoAllowShake() const { return m_isNoAllowShake; }
    // Whether the session allows a toolbar button (shown when its feature is there, too).
    bool toolbarButtonWanted(const QString& name) const { return m_wantedButtons.value(name, true); }

    // EmotionViewControllerDelegate
    void emotionViewControllerSelectEmotionFile(EmotionViewController* picker, const QString& file) override;
    void emotionViewControllerSelectEmotionUrlPath(EmotionViewController* picker, const QString& url,
                                                   const QString& path) override;

    // The @-member picker while it exists (made by the mention support); keys go to it while it shows.
    void setGroupAtWindow(QWidget* window) { m_groupAtWindow = window; }
    bool isGroupAtWindowVisible() const { return m_groupAtWindow && m_groupAtWindow->isVisible(); }
    void closeMentionPicker()
    {
        if (isGroupAtWindowVisible())
            m_groupAtWindow->close();
    }

    QVariantMap& atUserDic();

    // Mentions
    void beginAtLogicByUser(const MTUserEntityPtr& user, TextRange range, bool beResponser);
    void setUpAtUserDicByUser(const MTUserEntityPtr& user);
    void showGroupAtPoperBySearchStr(const QString& search);
    void handleLoadAtAllAuthority();
    void beginSelectOneRow();
    QPoint getCursorLocationInScreen() const;
    // Picker navigation on a key release; true when the key was the picker's.
    bool keyUp(const QKeyEvent* event);
    VLGroupAtWindow* groupAtWindow() const { return m_groupAt; }
    TextRange selectedRangeTemp() const { return m_selectedRangeTemp; }
    const QString& atSearchStr() const { return m_atSearchStr; }

    // Replies
    void beginReplyToMessage(const MTMessageEntityPtr& message) { startReply(message, false); }
    void clickCloseReplyView();
    QVariantMap replyMsgContentJsonByImids() const;
    // The quoted text of a message in the reply bar, before shortening.
    static QString insertReplyMessage(const MTMessageEntity& message);
    // Line breaks and tabs become spaces; beyond 50 units the text is cut, before a "[" among
    // units 45 to 49 when there is one, and "…" follows.
    static QString shortenReplySummary(QString summary);
    QLabel* replyNameLabel() const { return m_replyNameLabel; }
    QLabel* replySummaryLabel() const { return m_replySummaryLabel; }
    QPushButton* replyCloseButton() const { return m_replyCloseButton; }
    const QString& replyUserName() const { return m_replyUserName; }
    const QString& replyUserRealName() const { return m_replyUserRealName; }

    // Resend
    void beginResendMsgByMsg(const MTMessageEntityPtr& message);

    // The meeting bar of a group chat and the meeting-room button
    void checkConferenceStatus() override;
    void requestRoomInfoMethod();
    void hideConferenceBar() override;
    void setMeettingMTemp(const std::optional<QJsonObject>& roomInfo) override;
    const std::optional<QJsonObject>& meettingMTemp() const { return m_meettingMTemp; }
    void stopIndicator() override;
    QWidget* paneWidget() override { return this; }
    void clickJoinConference();
    void clickConferenceRoomBtn();
    QWidget* conferenceBgView() const { return m_conferenceBgView; }
    QLabel* meettingTitle() const { return m_meettingTitle; }
    QPushButton* joinConferenceBtn() const { return m_joinConferenceBtn; }
    QProgressBar* prIndicator() const { return m_prIndicator; }

    // ChatPageActions
    void vlChatReplyOneMessage(quint64 messageId) override;
    void vlChatAtUserWithUid(const QString& userId) override;
    void vlClickAtNameOfUser(const QString& json) override;
    void vlChatReEditMsgByServerID(quint64 messageId) override;
    void vlClickToResendMsg(const QString& json) override;
    const MTMessageEntityPtr& replyMsg() const { return m_replyMsg; }
    void setReplyMsg(const MTMessageEntityPtr& message) { m_replyMsg = message; }
    const QString& userRelationship() const { return m_userRelationship; }
    const QList<MTMessageEntityPtr>& taskingMsgs() const { return m_taskingMsgs; }
    const QMap<quint64, MTMessageEntityPtr>& sendFailMsgs() const { return m_sendFailMsgs; }

    GKChattingInputView* inputView() const { return m_inputView; }
    GKChattingHeadViewController* chattingHeadViewController() const { return m_head; }
    ChatMessageView* wkWebView() const { return m_webView.get(); }
    // Where a group chat's member list sits, right of the page.
    static constexpr int kMemberListWidth = 264;
    static constexpr int kMemberListMinWidth = 160;
    QWidget* memberListSlot() const { return m_memberListSlot; }
    QWidget* remoteControlBgView() const { return m_remoteControlBgView; }
    QLabel* remoteControlTitle() const { return m_remoteControlTitle; }
    QPushButton* remoteControlTrue() const { return m_remoteControlTrue; }
    QPushButton* remoteControlCancel() const { return m_remoteControlCancel; }
    // The assistance button's menu: invite the peer to this screen, or ask for the peer's.
    void remoteControlAction();
    void inviteRemote();
    void reqControlPc();
    void remoteAcceptButtonAction();
    void remoteCancelButtonActionn();
    QWidget* replyBgView() const { return m_replyBgView; }
    QPushButton* toolbarButton(const QString& name) const;

    // ChattingPane
    QString paneSessionID() const override;
    void updateChattingWithMsgCount(int count) override;
    int inputLength() const override;
    bool remoteControlBarVisible() const override;
    void updateRemoteControlView() override;
    void removePageAllNotification() override;
    void removeViewFromSuperview() override;
    void clearModule() override { setModule(nullptr); }
    ChatMessageView* paneMessageView() const override { return m_webView.get(); }

    // GKChattingInputDelegate
    bool textViewDoCommandBySelector(const InputCommandEvent& command) override;
    void showDragBgView() override;
    void hiddenDragBgView() override;
    void dragFileWithfilePath(const QString& path) override;
    bool textViewShouldChangeTextInRanges(const QList<QPair<int, int>>& ranges, const QStringList& replacements) override;
    void textDidChange() override;
    void textDidEndEditing() override;

    // GKChattingViewModuleDataSource
    QTextDocumentFragment getCurrentAttribute() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildViews();
    void buildReplyBar();
    void buildRemoteControlBar();
    void buildConferenceBar();
    void startReply(const MTMessageEntityPtr& message, bool fromPage);
    // then(the stored message, or null) once the hub has read it, while the pane lives and
    // still shows the chat it showed when asked.
    void p_withStoredMessage(quint64 messageId, const QString& sessionId,
                             std::function<void(const MTMessageEntityPtr&)> then);
    void p_reEditMessage(const MTMessageEntityPtr& message);
    void insertInputTextAtCaret(const QString& text);
    void closeGroupAtWindow();
    QTextCharFormat typingAttributes() const;
    MTGroupEntityPtr groupEntity() const;
    void resendFinished(const MTMessageEntityPtr& passed, const MTMessageEntityPtr& reported,
                        const std::optional<ImError>& error);
    void registerObservers();
    void p_sendInput();
    void showLongContentSheet();
    void sendFinished(const MTMessageEntityPtr& message, const std::optional<ImError>& error);
    void cleanMessageData();
    void sureCleanMessageWithName(const QString& name);
    void getTempUserIdImid(const QString& imId, std::function<void(bool)> answer);
    void isGoodFriend(const QString& userId, std::function<void(bool)> answer);
    void showToolbarButton(const QString& name, bool wanted);
    // The buttons that depend on the group as the store has it now.
    void showGroupButtons();
    void addSystemNotice(const QString& text);
    void later(int delayMs, std::function<void()> fn);
    // Hands a message to the hub, keeps it in flight and draws it; the answer ends it.
    void trackSend(const std::function<MTMessageEntityPtr(SendCompletion)>& send);

    GKChattingViewModulePtr m_module;
    std::unique_ptr<ChatMessageView> m_webView;
    GKChattingInputView* m_inputView = nullptr;
    GKChattingHeadViewController* m_head = nullptr;
    QSplitter* m_chatSplitView = nullptr;
    QWidget* m_memberListSlot = nullptr;
    QWidget* m_toolbar = nullptr;
    QWidget* m_replyBgView = nullptr;
    QWidget* m_conferenceBgView = nullptr;
    // Counts the bar's hides: an answer about the room asked before the last one is out of date.
    quint64 m_barHides = 0;
    QLabel* m_meettingTitle = nullptr;
    QPushButton* m_joinConferenceBtn = nullptr;
    QProgressBar* m_prIndicator = nullptr;
    std::optional<QJsonObject> m_meettingMTemp;
    QWidget* m_remoteControlBgView = nullptr;
    QLabel* m_remoteControlTitle = nullptr;
    QPushButton* m_remoteControlTrue = nullptr;
    QPushButton* m_remoteControlCancel = nullptr;
    QLabel* m_dragBgView = nullptr;
    QMap<QString, QPushButton*> m_buttons;
    QMap<QString, bool> m_wantedButtons;
    bool m_isNoAllowShake = false;
    QPointer<QWidget> m_groupAtWindow;

    QMap<quint64, MTMessageEntityPtr> m_sendFailMsgs;
    QList<MTMessageEntityPtr> m_taskingMsgs;
    std::optional<QVariantMap> m_atUserDic;
    MTMessageEntityPtr m_replyMsg;
    QString m_replyUserName;
    QString m_replyUserRealName;
    QLabel* m_replyNameLabel = nullptr;
    QLabel* m_replySummaryLabel = nullptr;
    QPushButton* m_replyCloseButton = nullptr;
    VLGroupAtWindow* m_groupAt = nullptr;
    TextRange m_selectedRangeTemp;
    QString m_atSearchStr;
    bool m_isSelectDel = false;
    bool m_groupAtIsInit = false;
    bool m_changingInput = false; // the pane edits the input itself
    QString m_userRelationship;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune
