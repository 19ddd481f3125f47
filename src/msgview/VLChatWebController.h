#pragma once

#include "msgview/ChatWebHost.h"
#include "msgview/VLChatWebModule.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

class QMimeData;
class QWidget;

namespace velune {

class RichText;
class VLCollectMessage;
class VLLookReplyMsgDetailVC;
class VLPreviewImageWindowController;

// Where the controller's scripts and page loads go: the web view, or a recorder in tests.
class ChatScriptSink {
public:
    virtual ~ChatScriptSink() = default;
    // Runs the script in the page; done (may be empty) learns whether it ran without a
    // script error, and the error text when not.
    virtual void evaluateScript(const QString& script, std::function<void(bool ok, const QString& error)> done) = 0;
    // Loads the page file; the sink later calls pageLoadFinished on the controller.
    virtual void loadPage(const QUrl& url) = 0;
    // The widget tips are shown over and the view's height.
    virtual QWidget* tipView() { return nullptr; }
    // The page's messages stop reaching the controller (teardown); a new page load attaches them again.
    virtual void detachBridge() {}
    virtual int viewHeight() const { return 0; }
};

// The message list's logic behind the chat web view: which page, the one rendering
// operation, history paging, the live updates from the message hub, and the page's bridge
// actions. Main thread only.
class VLChatWebController : public QObject {
    Q_OBJECT
public:
    static constexpr quint64 kNoType = std::numeric_limits<quint64>::max();
    // The anchor's value for "start from the newest message".
    static constexpr quint64 kNewestEnd = std::numeric_limits<quint64>::max();
    static constexpr int kPageSize = 15;
    static constexpr int kBusyReleaseMs = 60 * 1000;

    explicit VLChatWebController(ChatScriptSink* sink, QObject* parent = nullptr);
    ~VLChatWebController() override;

    // ---- state ----
    VLChatWebModulePtr module;
    VLChatWKWebViewDelegate* chatWebDelegate = nullptr; // not owned
    quint64 webType = 0;
    QList<MTMessageEntityPtr> showMessages;
    quint64 maxMsgServerIdOfChat = 0;
    quint64 afterMsgServerId = 0;
    quint64 beforeMsgServerId = 0;
    quint64 locationMsgServerId = 0;
    QVariantMap msgRecordDic;
    bool justShowMsgRecord = false;
    bool isLoadingMsgRecords = false;
    bool collectMsgCanNotLoad = false;
    QString playingAudioPath;
    // Set by the history and record windows: they render with the history function.
    bool isHistoryWindow = false;

    bool webIsFinish() const { return m_webIsFinish; }
    bool isChattingWeb() const { return m_isChattingWeb; }
    bool isPullDownEmpty() const { return m_isPullDownEmpty; }
    bool needManualAddMsg() const { return m_needManualAddMsg; }

    // ---- page ----
    // Loads a page of the page set (a full path); records are rendered once it is ready.
    void reloadWebViewByHtmlPath(const QString& path, bool isFromChatIcon,
                                 const QList<MTMessageEntityPtr>& msgRecords = {});
    // The chat page of the page-set folder for a session; the anchor starts at the session's
    // last message (or the newest end when it has none).
    void loadSession(const MTSessionEntityPtr& session);
    // Asks for the first page of messages (deferred until the page is ready).
    void reUpdateDataToWebViewIsFromChatIcon(bool isFromChatIcon);
    // Called by the sink when the navigation ended.
    void pageLoadFinished(bool ok, const QString& error = QString());
    // Detaches before the host goes away.
    void removeChatWeViewAllNotification();

    // ---- rendering ----
    void p_addMessagesOnWebView(const QList<MTMessageEntityPtr>& messages, bool top, bool checkAddIsSucc = false,
                                quint64 type = kNoType, bool isPullDown = false, bool isPullUp = false,
                                const QString& searchStr = QString());
    // For the chat pane: new messages at the end, older ones at the top, a changed message again.
    void appendMessages(const QList<MTMessageEntityPtr>& messages) { p_addMessagesOnWebView(messages, false); }
    void prependMessages(const QList<MTMessageEntityPtr>& messages) { p_addMessagesOnWebView(messages, true); }
    void updateMessage(const MTMessageEntityPtr& message) { p_addMessagesOnWebView({message}, false); }

    // ---- live updates ----
    void registerCommonObserver();
    void onlyRegisterObserverForChatting();
    void registerOtherWebObserver();
    void p_receiveMessageNotification(const MTMessageEntityPtr& message);
    void p_updateWebViewMessageNotification(const MTMessageEntityPtr& message);
    void updateFileMessageState(const MTMessageEntityPtr& message);
    void n_receiveFileReceiptMessage(const MTMessageEntityPtr& message, qint64 oriMsgId);
    // A recall: the first shown message with that server id takes the replacement's content.
    void messageCancelNotification(const QString& sessionId, quint64 serverId, const MTMessageEntityPtr& replacement);
    void monitorExtendMsgAPINotification(const QString& sessionId, qint64 cmdType);
    void x_updateMessageForMessageID(quint64 localId, quint64 state, quint64 serverId);
    void p_addSystemNotificationOnWebView(const QString& text);
    void scrollWebViewToBottom();
    bool checkGroupIsBlock();
    // Files dropped on the view: the existing ones, in order.
    static QStringList existingDroppedPaths(const QStringList& paths);

    // ---- paging ----
    bool canResponseH5Call();
    void x_loadMoreHistoryMessage();
    void x_getHistoryMessageBeforeMessageID(quint64 messageId, bool checkAddIsSucc = false);
    void x_loadMoreHistoryMessagePullDownFirst();
    void x_loadMoreHistoryMessagePullDown();
    void x_loadMoreHistoryMessagePullUp();
    void getThisMessagesPullUp(quint64 messageId, bool top, bool pullUpNoData = false);
    void getThisMessagesPullDown(quint64 messageId, bool isContainThisId);
    // How many messages a page before the id asks for.
    static int historyPageCount(quint64 beforeId);

    // ---- session identity and look-ups ----
    QString currentSessionId() const;
    qint32 currentSessionType() const;
    bool isMatchChattingController(const QString& sessionId) const { return sessionId == currentSessionId(); }
    MTMessageEntityPtr findMsgFromShowMessagesById(quint64 id) const;
    // A message of the page by a favourite's, server or local id: from a record view's own list
    // at once (none for an empty id), else read from the store without waiting; found follows on
    // the main queue, in the order asked, and not at all once the page is gone.
    using MessageFound = std::function<void(const MTMessageEntityPtr&)>;
    void findMsgFromShowMessagesOrDBById(const QString& id, MessageFound found) const;
    // The widget tips of the page's actions are shown over.
    QWidget* tipView() const { return m_sink->tipView(); }

    // ---- bridge ----
    // One message the page posted to the handler.
    void userContentControllerDidReceiveScriptMessage(const QString& handlerName, const QVariant& body);
    // Answers a "get"/"is" action: VLCallBack.<name>('<value>').
    void vEluCallBackJsWithBody(const QString& name, const QVariant& value);
    // The page's prompt panel.
    QString promptAnswer(const QString& prompt) const;
    // Only these schemes leave the client.
    static bool isOpenableUrl(const QUrl& url);
    void x_openURL(const QString& text);
    // A message's downloaded picture or video frame is in the cache: the page loads it again
    // (again 1 or 2 name the page's retry functions).
    void p_updateEncryptImageByMsg(const MTMessageEntityPtr& message, int again = 0);
    void p_updateEncryptVideoByMsg(const MTMessageEntityPtr& message);
    // Recalls the first shown message with that server id (0 names no sent message).
    void x_cancelMessage(qint64 serverId);
    // The page's forward of the first server id of a JSON array: a tip for a deleted or
    // recalled message, else open gets the message (and the view to show a picker over).
    void x_forwardMessages(const QVariant& data, const std::function<void(QWidget* over, const MTMessageEntityPtr&)>& open);

    // ---- favourites and chat records ----
    // A page id names a favourite when its text is not the decimal of its number.
    static bool isCollectMsgIDById(const QString& id);
    MTMessageEntityPtr findCollectMsgFromShowMessagesById(const QString& collectId) const;
    // The page's "收藏" of a shown or stored message.
    void x_clickToCollectMsg(const QString& id);
    void collectMessageEntity(const MTMessageEntityPtr& message);
    // The record a favourite is saved as; none when a copy of its file has no folder to go to.
    static std::optional<QJsonObject> getCollectMessage(const MTMessageEntityPtr& message);
    static QString handleUserNameByMsg(const MTMessageEntityPtr& message);
    // The chat's name as a favourite's sender name.
    QString collectFromName() const;
    // The page's "删除" of a favourite: asks first, then deletes at the back end and here.
    void x_clickToDeleteCollectMsg(const QString& collectId);
    // The next 15 favourites after those shown; refused while a page is on its way.
    void x_loadMoreCollectMessagePullUpCompletion(std::function<void(QList<MTMessageEntityPtr>)> completion = {});
    // {"ServerID": id} from the page, or a message entity: opens the chat record.
    void x_clickLookMsgRecord(const QVariant& data);
    void loadMsgRecordByMsg(const MTMessageEntityPtr& message);
    void loadLocationCollectDataByMsg(const std::shared_ptr<VLCollectMessage>& favourite);
    void requestMessageDetailByMsg(const std::shared_ptr<VLCollectMessage>& favourite);
    // A record's messages as the server sent them, with replies made plain and deleted ones
    // dropped, in order.
    static QList<MTMessageEntityPtr> cleanRecordMessages(const QList<MTMessageEntityPtr>& messages);
    // Opens (or reuses) this view's record window with the messages.
    void showMsgRecordWindowByMsgs(const QList<MTMessageEntityPtr>& messages, const QVariantMap& msgJsonDic);
    QPointer<QWidget> msgsRecordWinC;

    // ---- previews, save and copy ----
    // Files the client wrote itself: below the application folder. Looks at the disk.
    static bool isClientFile(const QString& path);
    // Whether path is a file and one of the client's, looked at off the GUI thread: done on the
    // main queue, in the order of the calls.
    struct FileLook {
        bool isFile = false;
        bool isClientFile = false;
    };
    static void lookAtFile(const QString& path, std::function<void(FileLook)> done);
    // The rest of a save-as once the file to save is known (empty: fetched again instead).
    void saveAnotherFrom(const QString& file, const MTMessageEntityPtr& message, bool image, const QString& name);
    // The 300-point thumbnail URLs of a message's pictures and video frame, with its password.
    static QStringList thumbnailUrlsOfMessage(const MTMessageEntityPtr& message);
    // The inline picture URLs of a message's content text, in order.
    static QStringList imageUrlsOfMessage(const MTMessageEntityPtr& message);
    // The cached full-size picture of the thumbnail path among the URLs; the path itself when
    // none matches.
    static QString getOriginImagePath(const QStringList& imageUrls, const QString& srcH5);
    // The URL whose thumbnail or picture is cached at the path, or whose file name it has; "".
    static QString getOriginImageUrl(const QStringList& imageUrls, const QString& srcH5);
    // The preview list of the messages' pictures (cached files, in order) and the index of the
    // last entry equal to the clicked path (0 when none).
    // Looks at the disk: off the GUI thread.
    static std::pair<QStringList, int> previewList(const QList<MTMessageEntityPtr>& messages, const QString& srcH5);
    // The same in two halves: the pictures' paths, without a look at the disk, and the list of
    // those that may be shown (a peer's local path only when it is the client's own file).
    struct PreviewCandidate {
        QString path;
        bool local = false;
    };
    static QList<PreviewCandidate> previewCandidates(const QList<MTMessageEntityPtr>& messages);
    static std::pair<QStringList, int> previewListOf(const QList<PreviewCandidate>& candidates, const QString& srcH5);
    // {"src", "msgServerId"/"messageServerId"} from the page; isFile for the file operations.
    void x_previewImagesForURL(const QVariant& data, bool isFile = false);
    // The rest of the preview once the picture's message (if any) is known.
    void previewImageAt(QString src, const MTMessageEntityPtr& message, bool isFile);
    // Opens the one preview window with the messages' pictures at the clicked one.
    // The list is made off the GUI thread; the window opens with it.
    void showPreviewWVCByArr(const QList<MTMessageEntityPtr>& messages, const QString& srcH5);
    void showPreviewWindow(const QStringList& list, int index);
    // Downloads the message's thumbnails again; the page reloads each one that arrives.
    void redownImage(const MTMessageEntityPtr& message);
    // The same, then the page's retry function of that number.
    void refreshImage(const MTMessageEntityPtr& message, int again);
    // "H5替换失败First,<id>" / "H5替换失败Again1,<id>": a retry 1.5 s later.
    void x_webViewTestErrorInfo(const QString& text);
    static constexpr int kImageRetryMs = 1500;
    // {"fileSrc", "messageServerId", "sourceType", "isFile"}.
    void x_saveAnotherWithFileSrc(const QVariant& data);
    // The name the save panel suggests: a cached file's hashed name, or a file's own name.
    static QString suggestedSaveName(const QString& name, bool isFile);
    // [{"type", "path", "messageServerId"}] of the page's selection.
    void x_beginCopy(const QVariant& data);
    void pasteToBoardByItems(const QVariantList& items);
    // The clipboard content of the items; null for an empty list.
    static QMimeData* pasteboardDataForItems(const QVariantList& items);

    // The open preview window of this view, dropped when it closes.
    QPointer<VLPreviewImageWindowController> previewWVC;

    // ---- quoted messages and OA links ----
    // {"msgAtLeft", "reply_msgid" or "ServerID", "msgLocations": {"left", "top", "width"}}.
    void vlClickLookReplyMsgByJson(const QString& json);
    void replyDetailClick(const MTMessageEntityPtr& message, const QVariantMap& msgLocations, bool popShowLeft);
    // The text the popover shows for a quoted message.
    static QString replyDetailText(const MTMessageEntityPtr& message);
    // The 1 x 6 rectangle the popover points at, in the view's coordinates.
    static QRect replyAnchorRect(const QVariantMap& msgLocations, bool popShowLeft);
    // The popover's frame next to the anchor, in the view's coordinates.
    static QRect replyPopoverRect(const QRect& anchor, bool popShowLeft, int textHeight);
    // The page scrolled: the popover closes.
    void x_webViewStartScroll();
    bool replyDetailPopoverShow() const { return m_replyDetailPopoverShow; }
    VLLookReplyMsgDetailVC* replyMsgDetailVC();
    // {"messageServerId"} of an OA message: asks the OA service for its address and opens it.
    void loadOAUrlById(const QString& json);
    void loadSLoginNew(const QString& newUrl, const QString& oldUrl);
    // Only web addresses leave the client from OA replies.
    static bool isOpenableOaUrl(const QUrl& url);

    // ---- file and video messages ----
    // Whether a transfer notification's message belongs in this view.
    bool acceptsTransferMessage(const MTMessageEntityPtr& message) const;
    void p_updateFile(const QVariantMap& userInfo);
    void p_updateVideo(const QVariantMap& userInfo);
    // The session's video records have been read: its videos drawn before as not downloaded
    // are drawn again, in one call.
    void p_videoRecordsRead(const QString& sessionId);
    // Looks found these files gone or back: the file messages saved there are drawn again, in
    // one call.
    void p_fileLooksChanged(const QStringList& paths);
    // method(JSON of {"msg": page object}).
    void updateWebFileWithMessage(const MTMessageEntityPtr& message, const QString& method);
    void reUploadFileWithMessage(const MTMessageEntityPtr& message);
    // {"state", "file_unique", "messageServerId", "messageID", "needShowDownFileWindow", "sourceType"}.
    void x_operateFile(const QVariant& data);
    // {"state": "down" | "play", "messageServerId", "needShowDownFileWindow", "imgW", "imgH"}.
    void x_operateVideo(const QVariant& data);
    void openFileWithPath(const QString& path, const MTMessageEntityPtr& message);
    void showDownFileWindowByMsg(const MTMessageEntityPtr& message);
    // Makes (or, with the local id of a shown one, remakes) an outgoing file message and
    // queues its upload.
    MTMessageEntityPtr addFileMessageToWebViewWithName(const QString& name, const QString& path, const QString& fileId,
                                                       bool isReUpload, const QString& messageId);
    // A new outgoing file message of the session (send state 0, server id 0). Without a size
    // the file's is read from the disk.
    static MTMessageEntityPtr createNewFileMessageWithFileName(const QString& name, const QString& path,
                                                               const QString& fileId, const QString& sessionId,
                                                               qint64 size = -1);
    // md5(own IM id + "_" + server milliseconds + "_" + a counter of this process) + "-new".
    static QString makeFileId();
    void operateError();

    // Runs a script in the page (main queue order).
    void evaluate(const QString& script, std::function<void(bool ok, const QString& error)> done = {});

signals:
    // A render was handed to the page and it took it (or failed).
    void rendered(bool ok);
    // A chat record's messages are ready for its window.
    void recordOpened(const QList<MTMessageEntityPtr>& messages, const QVariantMap& msgJsonDic);

private:
    QString renderFunction(quint64 type);
    void p_startThumbnailDownloads(const QList<MTMessageEntityPtr>& messages);
    void afterRender(const QList<MTMessageEntityPtr>& messages, bool top, bool checkAddIsSucc, quint64 type,
                     bool isPullDown, bool isPullUp);
    void releaseBusyLater();
    void dispatch(const QString& action, const QVariant& data);
    void removeObservers();
    void p_showReplyPopoverView(const MTMessageEntityPtr& message, const QVariantMap& msgLocations, bool popShowLeft,
                                const RichText& attStr);
    void openOaAddress(const QString& address);
    // The page's files may still be unpacking after a sign-in: the newest asked-for page loads
    // once they are in place.
    void loadPageWhenReady(const QUrl& url);

    ChatScriptSink* m_sink;
    QUrl m_pageToLoad;
    bool m_waitingForPageSet = false;
    bool m_isPullDownEmpty = false;
    bool m_isFromChatIcon = false;
    bool m_isChattingWeb = false;
    bool m_webIsFinish = false;
    // A page load runs: plain additions wait for it (the page's functions do not exist yet).
    bool m_pageLoading = false;
    QList<MTMessageEntityPtr> m_waitingForPage;
    // Notices written before the page was ready; they follow the messages once it is.
    QStringList m_noticesWaitingForPage;
    bool m_needManualAddMsg = false;
    // A message came for this chat before its page could show it; read once the page does.
    bool m_arrivedWhileLoading = false;
    QList<MTMessageEntityPtr> m_msgRecords;
    // Tags the delayed release of the busy guard, so an old release never frees a newer load.
    quint64 m_busyGeneration = 0;
    QPointer<VLLookReplyMsgDetailVC> m_replyMsgDetailVC;
    bool m_replyDetailPopoverShow = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune
