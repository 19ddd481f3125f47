/*
 * Drives a chat page inside a web view: loads the HTML, turns message entities into script calls
 * that draw rows, and pages through history in both directions. A load resets the page state, and
 * pageLoadFinished then starts the first history request and flushes what queued up meanwhile.
 * Answers from the host come back through p_addMessagesOnWebView, whose script callback moves the
 * paging cursors in afterRender. The loading flag on module ties this together, since
 * canResponseH5Call refuses a new load while it is set. Asynchronous callbacks hold a weak
 * reference to m_alive and drop their work once the controller is gone.
 */
#include "msgview/VLChatWebController.h"

#include <QPointer>

#include "chat/ChatTexts.h"
#include "core/Clock.h"
#include "core/Logging.h"
#include "core/PageSetReady.h"
#include "core/NotificationCenter.h"
#include "core/SystemNotifications.h"
#include "core/defaults/UserDefaults.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "msgview/MsgViewTexts.h"
#include "msgview/PageArgs.h"
#include "msgview/ScriptLiteral.h"
#include "msgview/VLLookReplyMsgDetailVC.h"

#include <QFileInfo>
#include <QJsonDocument>

#include <utility>

namespace velune {

namespace {

using msgview::integerOf;

// The server id to step below, skipping messages the server never numbered.
std::optional<quint64> oldestServerId(const QList<MTMessageEntityPtr>& messages)
{
    // Walks from the back because history batches carry their oldest message last. Null entries
    // and messages with server id 0 are passed over, so ids 90, 85, 0 give 85. The result is at
    // least 1, which lets callers subtract 1 without wrapping around.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it)
        if ((*it) && (*it)->messageServerID() != 0)
            return (*it)->messageServerID();
    return std::nullopt;
}

} // namespace

VLChatWebController::VLChatWebController(ChatScriptSink* sink, QObject* parent) : QObject(parent), m_sink(sink) {}

VLChatWebController::~VLChatWebController()
{
    *m_alive = false;
    NotificationCenter::defaultCenter().removeObserver(this);
    delete m_replyMsgDetailVC.data();
    // The record window lives as long as the view that opened it.
    if (msgsRecordWinC)
        msgsRecordWinC->close();
}

// ---------------------------------------------------------------- page

void VLChatWebController::reloadWebViewByHtmlPath(const QString& path, bool isFromChatIcon,
                                                  const QList<MTMessageEntityPtr>& msgRecords)
{
    if (module)
        module->setLoadingHistoryMessage(false);
    // The page state is reset before any load is requested. m_webIsFinish must be false here so
    // that reUpdateDataToWebViewIsFromChatIcon defers its work, and m_pageLoading must be true so
    // that plain additions are queued rather than sent to a page about to be replaced.
    m_isFromChatIcon = isFromChatIcon;
    maxMsgServerIdOfChat = 0;
    m_needManualAddMsg = false;
    m_webIsFinish = false;
    m_pageLoading = true;

    registerCommonObserver();
    // The file name alone decides which observers are registered. The flag also matters later,
    // because rows on a page other than message.html are serialized as message records.
    m_isChattingWeb = QFileInfo(path).fileName() == QLatin1String("message.html");
    if (m_isChattingWeb)
        onlyRegisterObserverForChatting();
    else
        registerOtherWebObserver();

    // An empty list leaves records from an earlier call in place instead of erasing them.
    if (!msgRecords.isEmpty())
        m_msgRecords = msgRecords;

    const QUrl url = QUrl::fromLocalFile(path);
    // With rows on screen the old page is emptied first and the new one is loaded from that
    // script's callback, whether or not the script succeeded. showMessages is cleared at once, so
    // look-ups stop finding old rows before the page has reacted.
    if (!showMessages.isEmpty()) {
        showMessages.clear();
        std::weak_ptr<bool> alive = m_alive;
        evaluate(QStringLiteral("clearMessage()"), [this, alive, url](bool, const QString&) {
            if (!alive.expired())
                loadPageWhenReady(url);
        });
    } else {
        loadPageWhenReady(url);
    }
}

void VLChatWebController::loadPageWhenReady(const QUrl& url)
{
    // Several requests made before the page set is ready collapse into one load. Each call
    // overwrites the address, but only the first registers a waiter: asking for A and then B loads
    // B once.
    m_pageToLoad = url;
    if (std::exchange(m_waitingForPageSet, true))
        return;
    std::weak_ptr<bool> alive = m_alive;
    PageSetReady::whenReady([this, alive] {
        const auto live = alive.lock();
        if (!live || !*live)
            return;
        // Lowered before loadPage so that a request made during or after the load registers a
        // waiter of its own.
        m_waitingForPageSet = false;
        m_sink->loadPage(std::exchange(m_pageToLoad, QUrl()));
    });
}

void VLChatWebController::loadSession(const MTSessionEntityPtr& session)
{
    // The module has to exist before the reload below, which clears the loading flag on it. The
    // cursor starts one past the newest message: with a last id of 100, firstMessageID becomes 101
    // and the first history request is made with 101.
    module = VLChatWebModule::initWithSession(session);
    if (session && session->lastMsgID() > 0)
        module->setFirstMessageID(quint64(session->lastMsgID()) + 1);
    QString folder = ModelServices::chat().htmlPrePath();
    if (folder.isEmpty())
        folder = UserDefaults::standard().string(QStringLiteral("HtmlPrePath"));
    reloadWebViewByHtmlPath(folder + msgview::texts::kChatPage, false);
    // Comes after the reload, which has marked the page unfinished. While that holds, this call
    // just records the wish in m_needManualAddMsg, and pageLoadFinished carries it out.
    reUpdateDataToWebViewIsFromChatIcon(false);
}

void VLChatWebController::reUpdateDataToWebViewIsFromChatIcon(bool isFromChatIcon)
{
    if (!m_webIsFinish) {
        m_needManualAddMsg = true;
        return;
    }
    if (module)
        module->setLoadingHistoryMessage(false);
    m_isFromChatIcon = isFromChatIcon;
    if (isFromChatIcon)
        x_loadMoreHistoryMessagePullDownFirst();
    else
        x_loadMoreHistoryMessage();
}

void VLChatWebController::pageLoadFinished(bool ok, const QString& error)
{
    // Lowered before anything is drawn, otherwise the flush further down would put the queued
    // messages straight back into m_waitingForPage.
    m_pageLoading = false;
    // On failure the queued messages and notices are dropped, and m_webIsFinish stays false as the
    // reload left it, so history requests through reUpdateDataToWebViewIsFromChatIcon remain
    // deferred.
    if (!ok) {
        Log::info(msgview::texts::kWebFail.arg(error));
        m_arrivedWhileLoading = false;
        m_waitingForPage.clear();
        m_noticesWaitingForPage.clear();
        return;
    }
    // Must precede the deferred call below, which would otherwise see an unfinished page and
    // merely set its flag again.
    m_webIsFinish = true;
    if (m_needManualAddMsg) {
        m_needManualAddMsg = false;
        reUpdateDataToWebViewIsFromChatIcon(false);
    }
    // What arrived while the page loaded is on screen now: seen in the key window, it is read, or
    // a badge would stay for a message the user has in front of him.
    if (std::exchange(m_arrivedWhileLoading, false) && module && module->session()) {
        ChatWebHost& host = MsgViewServices::host();
        const QString sessionId = module->session()->sessionID();
        if (host.messagesAreSeen() && host.currentChatingSessionID() == sessionId) {
            host.sendSessionReadACK(sessionId);
            host.clearUnreadMessagesForSessionID(sessionId);
        }
    }
    // Messages sent or updated while the page loaded; the page replaces a row it already has.
    if (!m_waitingForPage.isEmpty())
        p_addMessagesOnWebView(std::exchange(m_waitingForPage, {}), false);
    evaluate(msgview::scriptCall(QStringLiteral("webViewBoundChange"), {QString::number(m_sink->viewHeight())}));
    // isLoadingMsgRecords keeps the same records from being drawn a second time if another page
    // load finishes.
    if (!m_msgRecords.isEmpty() && !isLoadingMsgRecords) {
        isLoadingMsgRecords = true;
        p_addMessagesOnWebView(m_msgRecords, false);
    }
    for (const QString& text : std::exchange(m_noticesWaitingForPage, {}))
        p_addSystemNotificationOnWebView(text);
}

void VLChatWebController::removeChatWeViewAllNotification()
{
    chatWebDelegate = nullptr;
    // The queues are emptied so that a page load finishing later has nothing left to draw for this
    // chat.
    m_waitingForPage.clear();
    m_noticesWaitingForPage.clear();
    // Once the page is cleared, nothing it still posts reaches this view.
    QPointer<VLChatWebController> self(this);
    evaluate(QStringLiteral("clearMessage()"), [self](bool, const QString&) {
        if (self)
            self->m_sink->detachBridge();
    });
    // Dropping the module also invalidates a pending history answer: its callback compares the
    // module it was started with to the current one and returns when they differ.
    module.reset();
    showMessages.clear();
    removeObservers();
    if (!playingAudioPath.isEmpty()) {
        MsgViewServices::host().stopPlayAudioByPath(playingAudioPath);
        playingAudioPath.clear();
    }
}

void VLChatWebController::evaluate(const QString& script, std::function<void(bool, const QString&)> done)
{
    m_sink->evaluateScript(script, std::move(done));
}

// ---------------------------------------------------------------- rendering

QString VLChatWebController::renderFunction(quint64 type)
{
    // Not a pure look-up: type 3 also sets webType, which the row loop in p_addMessagesOnWebView
    // reads, so this has to run before that loop. In a history window the early return leaves
    // webType untouched.
    if (isHistoryWindow)
        return msgview::texts::kRenderHistoryMessage;
    if (type == 3) {
        webType = 3;
        return msgview::texts::kRenderHistoryMessage;
    }
    return msgview::texts::kRenderMessage;
}

void VLChatWebController::p_addMessagesOnWebView(const QList<MTMessageEntityPtr>& messages, bool top,
                                                 bool checkAddIsSucc, quint64 type, bool isPullDown, bool isPullUp,
                                                 const QString& searchStr)
{
    // Only plain additions wait for the page. Paging, searches and typed batches go through at
    // once, because their callers depend on the script callback to release the loading flag or
    // move a cursor.
    if (m_pageLoading && !top && !checkAddIsSucc && type == kNoType && !isPullDown && !isPullUp &&
        searchStr.isEmpty()) {
        m_waitingForPage << messages;
        return;
    }
    const QString function = renderFunction(type);
    std::weak_ptr<bool> alive = m_alive;
    // An empty batch is still sent, as {"msg":"[]","top":true} for example, so the page hears that
    // its request brought nothing. The loading flag is released only with checkAddIsSucc;
    // canResponseH5Call relies on this to answer the page without ending the load in progress.
    if (messages.isEmpty()) {
        const QJsonObject arg{{"top", top}, {"msg", QStringLiteral("[]")}};
        evaluate(function + QLatin1Char('(') + QString::fromUtf8(QJsonDocument(arg).toJson(QJsonDocument::Compact)) +
                     QLatin1Char(')'),
                 [this, alive, checkAddIsSucc, type](bool ok, const QString&) {
                     if (alive.expired())
                         return;
                     if (checkAddIsSucc) {
                         if (module)
                             module->setLoadingHistoryMessage(false);
                         if (type == 3)
                             collectMsgCanNotLoad = true;
                     }
                     emit rendered(ok);
                 });
        return;
    }

    // The whole batch is remembered, including rows the loop leaves out, so
    // findMsgFromShowMessagesById can return a message that was never drawn.
    showMessages.append(messages);
    QStringList records;
    for (const MTMessageEntityPtr& message : messages) {
        if (!message)
            continue;
        // Tracks the highest server id among messages in send state 1; others do not raise it.
        if (message->sendState() == 1 && message->messageServerID() > maxMsgServerIdOfChat)
            maxMsgServerIdOfChat = message->messageServerID();
        if (message->msgContentType() == MsgContentRecalledRemoved && webType != 3)
            continue;
        if (!m_isFromChatIcon && type != 3 && locationMsgServerId != 0 &&
            message->messageServerID() == locationMsgServerId)
            message->setIsLocation(true);
        // With webType 3 a recalled message is shown as text, with real_content taken out before
        // the JSON reaches the page. The entity itself is changed, so other holders of the same
        // pointer see the new content and type too.
        if (webType == 3 && message->msgContentType() == MsgContentRecalled) {
            QJsonObject content = QJsonDocument::fromJson(message->jsonMsgContent().toUtf8()).object();
            content.remove(QStringLiteral("real_content"));
            const QString json = QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
            message->setJsonMsgContent(json);
            message->setMessageContent(json);
            message->setMsgContentType(MsgContentText);
        }
        const bool recordFlag = !msgRecordDic.isEmpty() || !m_isChattingWeb;
        const QString record = message->toJsonIsMsgRecord(recordFlag, false, searchStr);
        if (!record.isEmpty())
            records << record;
    }
    const QString list = records.isEmpty() ? QStringLiteral("[]")
                                           : QStringLiteral("[\n") + records.join(QStringLiteral(",\n")) +
                                                 QStringLiteral("\n]");
    // The rows travel as a string inside the argument object, not as a nested array, so their
    // quotes are escaped once more and the page has to parse msg separately.
    const QJsonObject arg{{"top", top}, {"msg", list}};
    const QString script = function + QLatin1Char('(') +
                           QString::fromUtf8(QJsonDocument(arg).toJson(QJsonDocument::Compact)) + QLatin1Char(')');
    evaluate(script, [this, alive, messages, top, checkAddIsSucc, type, isPullDown, isPullUp](bool ok,
                                                                                              const QString& error) {
        if (alive.expired())
            return;
        // A failed script skips afterRender, so the cursors stay where they were and the same
        // stretch of history can be requested again.
        if (!ok) {
            Log::info(msgview::texts::kAddMsgFail.arg(error));
            emit rendered(false);
            return;
        }
        if (checkAddIsSucc)
            afterRender(messages, top, checkAddIsSucc, type, isPullDown, isPullUp);
        emit rendered(true);
    });
    // Applies to one batch only: the flag is dropped here so that later pages do not pull the view
    // back to the bottom.
    if (m_isFromChatIcon) {
        m_isFromChatIcon = false;
        scrollWebViewToBottom();
    }
    p_startThumbnailDownloads(messages);
}

void VLChatWebController::afterRender(const QList<MTMessageEntityPtr>& messages, bool top, bool, quint64 type,
                                      bool isPullDown, bool isPullUp)
{
    // Expects a non-empty batch, since first() and last() are used unchecked; the empty case
    // returns earlier in p_addMessagesOnWebView. Cursors move here, after the page has accepted
    // the rows, so a batch that failed to draw is not skipped.
    if (module)
        module->setLoadingHistoryMessage(false);
    if (isPullUp) {
        // The newest message sits first in a batch added at the top and last in one added at the
        // bottom. If its server id is 70, the next pull up starts from 71.
        const MTMessageEntityPtr& edge = top ? messages.first() : messages.last();
        if (edge)
            afterMsgServerId = edge->messageServerID() + 1;
    } else if (isPullDown) {
        // Stored without subtracting 1, because x_loadMoreHistoryMessagePullDown asks for messages
        // before this id with the id itself excluded.
        if (messages.last())
            beforeMsgServerId = messages.last()->messageServerID();
    } else if (type == 3) {
        collectMsgCanNotLoad = false;
    } else if (module) {
        if (const auto id = oldestServerId(messages))
            module->setFirstMessageID(*id - 1);
    }
}

void VLChatWebController::p_startThumbnailDownloads(const QList<MTMessageEntityPtr>& messages)
{
    for (const MTMessageEntityPtr& message : messages)
        for (const QString& url : thumbnailUrlsOfMessage(message))
            MsgViewServices::host().loadThumbnail(url, message);
}

// ---------------------------------------------------------------- paging

int VLChatWebController::historyPageCount(quint64 beforeId)
{
    // Near the start of a chat the request shrinks to the ids that can still exist: a cursor of 9
    // asks for 9 messages. From 15 up, and also at 0, the normal page size applies.
    return beforeId >= 1 && beforeId <= 14 ? int(beforeId) : kPageSize;
}

bool VLChatWebController::canResponseH5Call()
{
    // More than a query: when a load is running, it answers the page with an empty batch and arms
    // a timer that frees the flag, so a load whose answer never came cannot block paging for good.
    if (!module || !module->loadingHistoryMessage())
        return true;
    p_addMessagesOnWebView({}, true);
    std::weak_ptr<bool> alive = m_alive;
    // Each new load raises the counter. If the timer was armed at 4 and a load has since made it
    // 5, the timer leaves the flag alone.
    const quint64 generation = m_busyGeneration;
    VLChatWebModulePtr held = module;
    Clock::instance().singleShot(kBusyReleaseMs, [this, alive, generation, held] {
        // A load started since then keeps its own flag.
        if (!alive.expired() && generation == m_busyGeneration && module == held)
            held->setLoadingHistoryMessage(false);
    });
    return false;
}

void VLChatWebController::x_loadMoreHistoryMessage()
{
    if (!module || !canResponseH5Call())
        return;
    // The flag is raised after canResponseH5Call, which would otherwise refuse this very request.
    module->setLoadingHistoryMessage(true);
    ++m_busyGeneration;
    x_getHistoryMessageBeforeMessageID(module->firstMessageID(), true);
}

void VLChatWebController::x_getHistoryMessageBeforeMessageID(quint64 messageId, bool checkAddIsSucc)
{
    if (!module || !module->session())
        return;
    std::weak_ptr<bool> alive = m_alive;
    VLChatWebModulePtr held = module;
    MsgViewServices::host().getHistoryMessage(
        module->session()->sessionID(), messageId, historyPageCount(messageId),
        [this, alive, held, checkAddIsSucc](std::optional<QList<MTMessageEntityPtr>> answer) {
            // Comparing modules drops answers for a chat that was closed or replaced while the
            // request was under way.
            if (alive.expired() || module != held)
                return;
            if (!checkAddIsSucc)
                module->setLoadingHistoryMessage(false);
            // No answer differs from an empty one: nothing is drawn and m_isPullDownEmpty keeps
            // its value, so a failed request is not taken for the end of the history.
            if (!answer)
                return;
            if (!answer->isEmpty()) {
                m_isPullDownEmpty = false;
                const MTMessageEntityPtr last = answer->last();
                if (!last || last->sessionID() != currentSessionId()) {
                    // The user moved to another chat meanwhile: drop it and free the next load.
                    module->setLoadingHistoryMessage(false);
                    return;
                }
                // Without checkAddIsSucc afterRender does not run, so the cursor is moved here,
                // before drawing. A batch whose oldest numbered message is 80 sets it to 79.
                if (!checkAddIsSucc)
                    if (const auto id = oldestServerId(*answer))
                        module->setFirstMessageID(*id - 1);
                p_addMessagesOnWebView(*answer, true, checkAddIsSucc);
            } else {
                m_isPullDownEmpty = true;
                // The flag is left raised at the end of the history, and the empty batch is sent
                // without checkAddIsSucc so its callback does not lower it. The next request then
                // meets the busy path in canResponseH5Call, whose timer releases it.
                module->setLoadingHistoryMessage(true);
                p_addMessagesOnWebView({}, true);
            }
        });
}

void VLChatWebController::x_loadMoreHistoryMessagePullDownFirst()
{
    if (justShowMsgRecord) {
        evaluate(QStringLiteral("justShowMsgRecord()"));
        return;
    }
    if (!module || !module->session() || !canResponseH5Call())
        return;
    module->setLoadingHistoryMessage(true);
    ++m_busyGeneration;
    if (m_isFromChatIcon) {
        // Splits the history at one point for both directions. With beforeMsgServerId at 50, this
        // load fetches 50 and older, while later pull ups begin at 51, so no message is fetched
        // twice.
        afterMsgServerId = beforeMsgServerId + 1;
        getThisMessagesPullDown(beforeMsgServerId, true);
    } else {
        getThisMessagesPullUp(afterMsgServerId, true);
    }
}

void VLChatWebController::x_loadMoreHistoryMessagePullDown()
{
    if (justShowMsgRecord || !module || !module->session() || !canResponseH5Call())
        return;
    module->setLoadingHistoryMessage(true);
    ++m_busyGeneration;
    getThisMessagesPullDown(beforeMsgServerId, false);
}

void VLChatWebController::x_loadMoreHistoryMessagePullUp()
{
    if (justShowMsgRecord || !module || !module->session() || !canResponseH5Call())
        return;
    module->setLoadingHistoryMessage(true);
    ++m_busyGeneration;
    getThisMessagesPullUp(afterMsgServerId, false, true);
}

void VLChatWebController::getThisMessagesPullUp(quint64 messageId, bool top, bool pullUpNoData)
{
    if (!module || !module->session())
        return;
    std::weak_ptr<bool> alive = m_alive;
    MsgViewServices::host().loadMessagesAfter(
        module->session()->sessionID(), messageId, !top,
        [this, alive, top, pullUpNoData](QList<MTMessageEntityPtr> messages) {
            if (alive.expired())
                return;
            // Only the opening load may set m_isPullDownEmpty here. A later pull up that finds
            // nothing newer says nothing about older history.
            if (!pullUpNoData)
                m_isPullDownEmpty = messages.isEmpty();
            p_addMessagesOnWebView(messages, top, true, kNoType, false, true);
        });
}

void VLChatWebController::getThisMessagesPullDown(quint64 messageId, bool isContainThisId)
{
    if (!module || !module->session())
        return;
    std::weak_ptr<bool> alive = m_alive;
    MsgViewServices::host().loadMessagesBefore(module->session()->sessionID(), messageId, isContainThisId,
                                               [this, alive](QList<MTMessageEntityPtr> messages) {
                                                   if (alive.expired())
                                                       return;
                                                   m_isPullDownEmpty = messages.isEmpty();
                                                   p_addMessagesOnWebView(messages, true, true, kNoType, true,
                                                                          false);
                                               });
}

// ---------------------------------------------------------------- identity and look-ups

QString VLChatWebController::currentSessionId() const
{
    // An opened message record takes precedence over the live session. Type 2 ids are stored
    // without their prefix, so 17 becomes group_17, while other types are returned as stored.
    if (!msgRecordDic.isEmpty()) {
        const QString id = msgRecordDic.value(QStringLiteral("boundle_session_id")).toString();
        return currentSessionType() == 2 ? QStringLiteral("group_") + id : id;
    }
    return module && module->session() ? module->session()->sessionID() : QString();
}

qint32 VLChatWebController::currentSessionType() const
{
    if (!msgRecordDic.isEmpty())
        return qint32(integerOf(msgRecordDic.value(QStringLiteral("boundle_session_type"))));
    return module && module->session() ? module->session()->sessionType() : 0;
}

MTMessageEntityPtr VLChatWebController::findMsgFromShowMessagesById(quint64 id) const
{
    for (const MTMessageEntityPtr& m : showMessages) {
        if (!m)
            continue;
        // One parameter serves two id spaces, split by size: 4321 is compared with server ids,
        // 1000000005 with message ids. The first match in display order wins, and an empty pointer
        // means the message is not among those shown.
        if (id < 1000000000ull ? m->messageServerID() == id : m->messageID() == id)
            return m;
    }
    return {};
}

} // namespace velune
