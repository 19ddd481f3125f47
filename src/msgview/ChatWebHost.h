#pragma once

#include "model/ModelServices.h"
#include "web/GKHttpModule.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QJsonObject>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace velune {

class VLChatWebController;
class VLCollectMessage;

// What the chat pane hears from its message page. Every operation defaults to nothing, so a
// host implements only what it handles.
class VLChatWKWebViewDelegate {
public:
    virtual ~VLChatWKWebViewDelegate() = default;
    virtual void vlChatReplyOneMessage(quint64 serverId) { Q_UNUSED(serverId); }
    virtual void vlChatAtUserWithUid(const QString& userId) { Q_UNUSED(userId); }
    // JSON text with "imid" (0 = all members).
    virtual void vlClickAtNameOfUser(const QString& json) { Q_UNUSED(json); }
    virtual void vlChatReEditMsgByServerID(quint64 serverId) { Q_UNUSED(serverId); }
    virtual void vlClickLookReplyMsgByJson(const QString& json) { Q_UNUSED(json); }
    // JSON text with "messageServerId".
    virtual void vlClickToResendMsg(const QString& json) { Q_UNUSED(json); }
};

// What the message views need of the modules around them: the message module's history, the
// chat panes, the session module's read marks, the main window and the desktop. The
// application installs one host (MsgViewServices::setHost); the default finds nothing, answers
// history from the local store and opens links with the desktop.
class ChatWebHost {
public:
    virtual ~ChatWebHost() = default;

    using HistoryCompletion = std::function<void(std::optional<QList<MTMessageEntityPtr>>)>;
    // Up to count messages of the session before the id, newest first, answered on the main
    // queue; no value when there is no answer.
    virtual void getHistoryMessage(const QString& sessionId, quint64 beforeId, int count, HistoryCompletion done);

    // The local store's pages around a located message (at most 15): from the id on
    // (ascending, or newest first), and below the id (or up to and including it), newest first.
    using PageCompletion = std::function<void(QList<MTMessageEntityPtr>)>;
    virtual void loadMessagesAfter(const QString& sessionId, quint64 messageId, bool ascending, PageCompletion done);
    virtual void loadMessagesBefore(const QString& sessionId, quint64 messageId, bool containThisId,
                                    PageCompletion done);
    // A stored message by its local or server id, read without waiting: done on the main
    // queue, in the order asked (null when none is stored).
    using MessageFound = std::function<void(MTMessageEntityPtr)>;
    virtual void readMessageForId(quint64 id, const QString& sessionId, MessageFound done);
    // Starts the download of a message's thumbnail into the image cache; the page is told when
    // it is there.
    virtual void loadThumbnail(const QString& url, const MTMessageEntityPtr& message);
    // Downloads a picture of a message into the image cache again; done runs on the main
    // queue when it arrived. By default the download tells the open pane itself.
    virtual void reloadImage(const QString& url, const MTMessageEntityPtr& message, std::function<void()> done);
    // Queues the download of a file or video message that is not on disk (the files feature);
    // nothing by default.
    virtual void addMessageInfoToDownManager(const MTMessageEntityPtr& message);
    // The quick preview of a file or link of a file message; nothing by default.
    virtual void handlePreviewUrl(const QString& pathOrUrl);
    // A recalled file or video stops its download.
    virtual void cancelTransfersOfMessage(const MTMessageEntityPtr& message);

    // The chat panes: whether one exists for the session, whether it has no messages in flight
    // (its page may be rebuilt), and the session open in the main window's chat pane.
    virtual bool hasChattingPane(const QString& sessionId) const;
    virtual bool canRefreshWeb(const QString& sessionId) const;
    virtual QString currentChatingSessionID() const;

    // True while the main window shows the messages tab and is the key window of the active
    // application: then an incoming message of the open chat counts as read.
    virtual bool messagesAreSeen() const;
    virtual void sendSessionReadACK(const QString& sessionId);
    virtual void clearUnreadMessagesForSessionID(const QString& sessionId);
    // The last message id the session module keeps for the session.
    virtual qint64 storedSessionLastMsgID(const QString& sessionId) const;

    // Voice playback through the main window.
    virtual void playAudioByPath(const QString& path);
    virtual void stopPlayAudio();
    virtual void stopPlayAudioByPath(const QString& path);

    // Asks the server to recall a message shown in the session's page; the result comes back
    // as the recall notification.
    virtual void cancelMessage(const MTMessageEntityPtr& message, const QString& sessionId);

    // Opens a link the page asked for (already checked to be http, https or mailto).
    virtual void openURL(const QUrl& url);
    // The signed-in user's record for the page (JSON text), and the page's look-ups.
    virtual QString ownerInfo() const;
    virtual bool isPrivacyGroup(const QString& sessionId) const;
    virtual bool isRobot(const QString& userId) const;
    // The managers' recall window in seconds.
    virtual double managerRecallSeconds() const;

    // Files dragged over the chat page: the current chat pane's drop overlay, and each
    // dropped file that exists, in order.
    virtual void showDragBgView();
    virtual void hiddenDragBgView();
    virtual void dragFileWithfilePath(const QString& path);

    // Short tip over a view, or an alert when there is no view.
    virtual void showTip(QWidget* view, const QString& text);
    // The page's alert panel.
    virtual void showPageAlert(QWidget* view, const QString& text);
    // The page's confirm(): true only when the person chose the first button.
    virtual bool confirmPage(QWidget* view, const QString& text);

    // The quoted message of a reply from the server when the local store lacks it; done runs
    // on the main queue with what the server returned. Nothing by default (no server look-up).
    using MessagesCompletion = std::function<void(QList<MTMessageEntityPtr>)>;
    virtual void loadMessageById(quint64 serverId, const QString& sessionId, MessagesCompletion done);
    // The OA service's message-address call (a form POST to the OA host).
    virtual void postOaMessageUrl(const QVariantMap& params, WebSuccess success, WebFailure failure);
    // Single sign-on into an address: done gets the token (empty when the reply has none) or,
    // on failure, ok false and the error's description. By default there is no sign-on
    // service: an empty token, so the caller opens the address without one.
    using SignOnCompletion = std::function<void(bool ok, const QString& tokenOrError)>;
    virtual void authLoginToJumpUrl(const QString& url, SignOnCompletion done);

    // ---- favourites and chat records ----
    using CollectCompletion = std::function<void(QList<std::shared_ptr<VLCollectMessage>>)>;
    // A stored favourite by its id, or a message stored with one (its "detailId"), read as
    // readMessageForId reads.
    using FavouriteFound = std::function<void(std::shared_ptr<VLCollectMessage>)>;
    virtual void readCollectMessageForId(const QString& collectId, FavouriteFound done);
    // count favourites from index on, newest saved first, answered on the main queue.
    virtual void loadCollectPage(qint64 index, int count, CollectCompletion done);
    // The messages kept with a saved chat record, oldest first, answered on the main queue.
    virtual void loadCollectDetails(const QString& collectId, CollectCompletion done);
    // Writes rows into the favourites table in one batch without waiting; done learns on the
    // main queue whether all were stored.
    virtual void storeCollectRows(const QVariantList& rows, std::function<void(bool ok)> done);
    // Saves a favourite record at the back end (tips over the view).
    virtual void requestCollectMessage(const QJsonObject& record, QWidget* view);
    // Deletes a favourite at the back end and here; success runs only when it went.
    virtual void deleteCollectMessage(const std::shared_ptr<VLCollectMessage>& favourite, QWidget* view,
                                      std::function<void()> success);
    // The web back end's messages of a saved chat record ("collect/detail.do").
    virtual void postCollectDetail(const QString& collectId, WebSuccess success, WebFailure failure);
    // A chat record's messages from the IM server by its bundle key; done runs on the main
    // queue with ok false when the request failed.
    using BundleCompletion = std::function<void(bool ok, QList<MTMessageEntityPtr>)>;
    virtual void loadMessagesByBundleKey(const QString& key, BundleCompletion done);
    // Opens (or reuses) the view's record window with a chat record's messages.
    virtual void showMsgRecordWindow(VLChatWebController& view, const QList<MTMessageEntityPtr>& messages,
                                     const QVariantMap& msgJsonDic);
    // Asks a question with buttons; done gets 1000 + the button's index.
    virtual void askQuestion(const QString& title, const QString& text, const QStringList& buttons,
                             std::function<void(int response)> done);

    // Page actions that belong to the features around the view (replies, forwarding, files,
    // favourites, people); the view answers the rest itself, pictures, save-as and copy too.
    virtual void pageAction(VLChatWebController& view, const QString& action, const QVariant& data);
};

class MsgViewServices {
public:
    using PageActionHandler = std::function<void(VLChatWebController& view, const QVariant& data)>;
    // The features above the view answer their page actions here; the default host's
    // pageAction runs them.
    static void setPageActionHandler(const QString& action, PageActionHandler handler);
    static PageActionHandler pageActionHandler(const QString& action);
    // The actions something handles: the page offers only those in its menus.
    static QStringList pageActionNames();

    static ChatWebHost& host();
    // nullptr restores the default; the caller keeps the host alive while installed.
    static void setHost(ChatWebHost* host);
};

} // namespace velune
