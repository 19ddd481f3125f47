#pragma once

#include "im/ImError.h"
#include "model/ModelServices.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTextDocumentFragment>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace velune {

// The input in the form the message hub sends: its message text (emotion tokens, inline
// markers around local paths) and the distinct local files to upload, taken in that order so
// that pictures held in memory are already written when the file list is made.
struct OutgoingText {
    QString text;
    QStringList filePaths;
    int length = 0; // UTF-16 units of the input, attachments one each
};

using SendCompletion = std::function<void(const MTMessageEntityPtr& message, const std::optional<ImError>& error)>;

// What the chat pane uses of the message hub: history anchors, the input history and the
// text road of sending. The sessions subsystem installs the real hub.
class ChatMessageHub {
public:
    virtual ~ChatMessageHub() = default;
    virtual quint64 getLastMessageIDForSessionID(const QString& sessionId) const;
    // Newest first; none at or beyond the end.
    virtual std::optional<QTextDocumentFragment> getInputHistoryForSessionID(const QString& sessionId,
                                                                             quint64 index) const;
    virtual void addInputHistory(const QTextDocumentFragment& content, const QString& sessionId);
    // Returns the new entity at once; the completion runs on the main queue once the server
    // answered (or at once on an immediate failure). Nothing without a hub.
    virtual MTMessageEntityPtr sendMessage(const OutgoingText& content, const QString& sessionId,
                                           const QVariantMap& atUserDic, const QVariantMap& replyDic,
                                           SendCompletion completion);
    // One picture as an image message. Nothing without a hub.
    virtual MTMessageEntityPtr sendOneImageMessageByPath(const QString& path, const QString& sessionId,
                                                         SendCompletion completion);
    // A collected emotion: an image-marker text around its full address; imagePath is the
    // cached file whose size travels with it (may be empty). Nothing without a hub.
    virtual MTMessageEntityPtr sendCollectedEmotion(const QString& address, const QString& imagePath,
                                                    const QString& sessionId, SendCompletion completion);
    // A stored message of the session by its id, read without waiting: found (null when not
    // stored) exactly once on the main queue, in the order asked.
    using MessageFound = std::function<void(const MTMessageEntityPtr&)>;
    virtual void loadMessageForMessageID(quint64 messageId, const QString& sessionId, MessageFound found);
    // Sends a failed message again; the returned entity is the one to draw.
    virtual MTMessageEntityPtr sendByMsgEntity(const MTMessageEntityPtr& message, const QString& sessionId,
                                               SendCompletion completion);
    // Asks the server for the recalls of the session made while this client was away; the
    // answer arrives as recall pushes. Nothing without a hub or a stored message. Does not wait
    // for the store.
    virtual void getOfflineCancelMessage(const QString& sessionId);
};

// The chat page's actions that belong to the pane: replies, mentions, re-edit and resend.
// The message view forwards its page's calls here.
class ChatPageActions {
public:
    virtual ~ChatPageActions() = default;
    virtual void vlChatReplyOneMessage(quint64 messageId) = 0;
    virtual void vlChatAtUserWithUid(const QString& userId) = 0;
    // JSON text with "imid" (0 = all members).
    virtual void vlClickAtNameOfUser(const QString& json) = 0;
    virtual void vlChatReEditMsgByServerID(quint64 messageId) = 0;
    // JSON text with "messageServerId".
    virtual void vlClickToResendMsg(const QString& json) = 0;
};

// Where a session's messages are drawn. The chat web view implements it; until it is there a
// plain list stands in (PlaceholderMessageView).
class GKChattingViewModule;
class ChatMessageView {
public:
    virtual ~ChatMessageView() = default;
    virtual QWidget* widget() = 0;
    virtual void setModule(GKChattingViewModule* module) = 0;
    virtual void reloadWebViewByHtmlPath(const QString& htmlPath, bool isFromChatIcon) = 0;
    virtual void reUpdateDataToWebViewIsFromChatIcon(bool isFromChatIcon) = 0;
    virtual void p_addMessagesOnWebView(const QList<MTMessageEntityPtr>& messages, bool top) = 0;
    virtual void x_updateMessageForMessageID(quint64 messageID, quint64 state, quint64 messageServerID) = 0;
    virtual int showMessagesCount() const = 0;
    virtual void clearShowMessages() = 0;
    virtual quint64 maxMsgServerIdOfChat() const = 0;
    virtual void evaluateJavaScript(const QString& script) = 0;
    virtual bool isPlayingAudio() const { return false; }
    // Stops the voice message the page plays, when there is one.
    virtual void stopPlayingAudio() {}
    virtual void removeChatWeViewAllNotification() = 0;
    // Redraws a shown message whose image, or video cover, has finished downloading.
    virtual void p_updateEncryptImageByMsg(const MTMessageEntityPtr&) {}
    virtual void p_updateEncryptVideoByMsg(const MTMessageEntityPtr&) {}
    // A system line at the bottom of the page (refused files, window shakes).
    virtual void p_addSystemNotificationOnWebView(const QString&) {}
    // Where the page's actions go; not owned, nullptr stops them.
    virtual void setPageActions(ChatPageActions*) {}
};
using ChatMessageViewFactory = std::function<std::unique_ptr<ChatMessageView>(QWidget* parent)>;

// The rest of what the chat window needs of subsystems beside and above it (groups, files,
// the main window). Each hook has a plain default, so the pane works on its own.
struct ChatHooks {
    // Groups: the server's answer for group ids (none on error, an empty list when the
    // server has no such group for this user).
    std::function<void(const QStringList& groupIds,
                       std::function<void(std::optional<QList<MTGroupEntityPtr>> groups)> completion)>
        fetchGroupsFromRemote;
    // Groups: the members of a group resolved to users.
    std::function<void(const MTGroupEntityPtr& group, std::function<void(QList<MTUserEntityPtr> users)> completion)>
        resolveGroupMembers;
    // Files: sends a file as a file message into the session; false when it could not be
    // taken (nothing was sent).
    std::function<bool(const QString& path, const QString& sessionId)> sendFileWithPath;
    // The same for a file the pane wrote for the message: sourceDone runs once the copy has
    // ended; when it copied, the pane removes its file, otherwise the file is the message's
    // only copy and stays.
    std::function<bool(const QString& path, const QString& sessionId, std::function<void(bool copied)> sourceDone)>
        sendOwnFileWithPath;
    // Main window.
    std::function<void()> closeFileOrNoticeWindow;
    std::function<void(const QString& groupId)> closeConferenceWindow;
    // Meetings: the session id of the running meeting, empty while none runs.
    std::function<QString()> runningMeetingSessionId;
    // Meetings: leaves the running meeting; the others stay in it.
    std::function<void()> leaveRunningMeeting;
    std::function<void(const QString& sessionId)> stopChattingTaskBySessionId;
    std::function<QString()> currentChatingSessionID;
    std::function<bool()> appIsActiveAndMainWindowIsKey;
    std::function<void(const QString& sessionId, const QString& name)> updateSessionName;
    // The folder of the unpacked page set (user default "HtmlPrePath").
    std::function<QString()> htmlPrePath;
    // The send-key preference "MsgSendKey": 1 means Ctrl+Return sends.
    std::function<int()> msgSendKey;
    // The open panel as a sheet on window: the chosen paths, or nothing when cancelled.
    // suffixes limits the choice to those extensions (none: any file).
    std::function<void(QWidget* window, bool multiple, const QStringList& suffixes,
                       std::function<void(const QStringList& paths)> chosen)>
        chooseFiles;
    // Whether the feature behind a toolbar button (by object name) is there; buttons without
    // one stay hidden whatever the session allows.
    std::function<bool(const QString& button)> toolbarFeature;
    // A peer-to-peer command (6/1537, no reply): sender, receiver, command text.
    std::function<void(const QString& fromId, const QString& toId, const QString& command)> sendP2PCommand;
    // Groups: the group's "atAll" preference (0: every member may mention all members), and a
    // refresh of its administrators that answers in every case.
    std::function<void(const QString& groupId, std::function<void(int atAll)> completion)> loadGroupAtAllPreference;
    std::function<void(const MTGroupEntityPtr& group, std::function<void()> completion)> loadGroupManagers;
    // The history button: the session's stored history in the history window.
    std::function<void(const MTSessionEntityPtr& session)> openChatHistory;
    // Groups: the information panel beside a pane (the head bar's information button), and
    // sliding it away. Without them the button does nothing.
    std::function<void(QWidget* pane, const MTSessionEntityPtr& session)> showChatInfoPanel;
    std::function<void(QWidget* pane)> closeChatInfoPanel;
    // Groups: fills the pane's member-list slot for the session (a group's members) or empties
    // and hides it (other sessions). Without it the slot stays hidden.
    std::function<void(QWidget* slot, const MTSessionEntityPtr& session)> showMemberList;
    // The chat's avatar in the head bar: a group's member window, or the peer's card.
    std::function<void(QWidget* pane, const MTSessionEntityPtr& session)> clickTheUserIcon;
    // Meetings: the back end's room information of a group session (reply, or none on a
    // failed request).
    std::function<void(const QString& sessionId, std::function<void(std::optional<QJsonObject> reply)> done)>
        requestRoomInfo;
    // Meetings: joins the meeting announced in the pane's bar; the pane's busy state ends
    // through its stopIndicator() in every case.
    std::function<void(QWidget* pane, const MTSessionEntityPtr& session, const QJsonObject& roomInfo)> joinAnnouncedMeeting;
    // Meetings: the meeting-room button after the pane's own checks (announced: the bar shows
    // a meeting of this group).
    std::function<void(QWidget* pane, const MTGroupEntityPtr& group, const MTSessionEntityPtr& session, bool announced)>
        openMeetingRoom;
};

// What the chat pane uses of the remote assistance: the session's peer and state, and the
// user's choices from the toolbar and the assistance bar. Until the assistance installs itself
// there is no session and the choices do nothing.
class ChatAssistance {
public:
    virtual ~ChatAssistance() = default;
    // The peer's IM id (empty when there is no session) and the state: 0 idle, 1 own invitation
    // sent, 2 own request sent, 3 invitation received, 4 request received, 5 running.
    virtual QString peerId() const { return QString(); }
    virtual quint64 controlType() const { return 0; }
    virtual void inviteToControlWithImid(const QString&) {}
    virtual void requestToControlWithImid(const QString&) {}
    virtual void acceptInvitOrAssistance() {}
    virtual void cancleInviteOrRequest() {}
};

class ChatServices {
public:
    static ChatMessageHub& hub();
    static ChatAssistance& assistance();
    // The caller keeps it alive while installed; nullptr restores the empty default.
    static void setAssistance(ChatAssistance* assistance);
    // The caller keeps the hub alive while installed; nullptr restores the empty default.
    static void setHub(ChatMessageHub* hub);
    static ChatHooks& hooks();
    static void resetHooks();
    // The stand-ins used until a subsystem installs its own (the wiring test compares against them).
    static ChatHooks defaultHooks();
    static std::unique_ptr<ChatMessageView> makeMessageView(QWidget* parent);
    static void setMessageViewFactory(ChatMessageViewFactory factory);
};

} // namespace velune
