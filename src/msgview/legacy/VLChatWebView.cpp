/*
 * Bridges a local chat page and the client inside a web view. An injected script turns each page
 * call into a prompt, which the page object unpacks and passes to nativeCall for a JSON answer
 * while the script waits. Results that take time, such as history, come back later through
 * callPage, which runs named page functions. A module holds the session and the loading flag that
 * keeps page loads from overlapping. The caller sets module, delegate and record fields first,
 * then reloadWebViewByHtmlPath, which copies them on, registers observers and loads the page;
 * messages added to the bottom before it is ready are queued.
 */
#include "msgview/legacy/VLChatWebView.h"

#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "core/util/UtilHooks.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "msgview/ChatWebHost.h"
#include "msgview/ChatPageCommon.h"
#include "msgview/MsgViewTexts.h"
#include "msgview/PageArgs.h"
#include "msgview/ScriptLiteral.h"
#include "msgview/VLChatWKWebView.h"
#include "msgview/history/VLChatHistoryWindowC.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <limits>

namespace velune {

namespace {

using msgview::messageOf;

// window.native with one synchronous method per script name, and the page set's action
// handler mapped onto it; the "get" and "is" answers go back through VLCallBack as in the
// live view.
const char* const kShim = R"JS(
(function () {
  'use strict';
  var names = %1;
  function call(name, args) {
    var answer = prompt('%2' + JSON.stringify({ m: name, a: Array.prototype.slice.call(args) }));
    try { return JSON.parse(answer); } catch (e) { return null; }
  }
  var native = { __velune: true };
  names.forEach(function (n) { native[n] = function () { return call(n, arguments); }; });
  window.native = native;
  window.bounds = %3;
  var answered = { getOwnInfo: 1, getServerTime: 1, isPrivacyGroup: 1, isRobot: 1 };
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  window.webkit.messageHandlers.veluneMacJS = {
    postMessage: function (m) {
      if (!m || typeof native[m.body] !== 'function') return;
      var args = m.data === undefined ? [] : [typeof m.data === 'object' ? JSON.stringify(m.data) : m.data];
      var result = native[m.body].apply(null, args);
      if (!answered[m.body] || !window.VLCallBack || !window.VLCallBack[m.body]) return;
      var text = result === true ? '1' : result === false ? '0' : result === null || result === undefined ? '' :
                 typeof result === 'object' ? JSON.stringify(result) : String(result);
      window.VLCallBack[m.body](text);
    }
  };
})();
)JS";

// Gives any JSON value as text. QJsonDocument takes just an array or an object at the top, so the
// value is wrapped in an array and the brackets are cut off again: null becomes [null] and then
// null, and a string keeps its quotes.
QString jsonText(const QJsonValue& value)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// Reads an id through its text form. Text that is not an unsigned number gives 0, which
// historyPageCount answers with a full page.
quint64 idOf(const QJsonValue& value)
{
    return msgview::pageText(value.toVariant()).toULongLong();
}

} // namespace

// ---------------------------------------------------------------- page

VLLegacyChatPage::VLLegacyChatPage(QWebEngineProfile* profile, VLChatWebView* view)
    : QWebEnginePage(profile, view), m_view(view)
{
}

void VLLegacyChatPage::javaScriptAlert(const QUrl&, const QString& msg)
{
    MsgViewServices::host().showPageAlert(m_view.data(), msg);
}

// Carries the window.native calls. The prompt blocks the page's script until this returns, which
// is what makes those calls synchronous, so slow work must not be waited for here.
bool VLLegacyChatPage::javaScriptPrompt(const QUrl&, const QString& msg, const QString&, QString* result)
{
    // Returning false would count as a cancelled prompt and give the script null.
    if (!result)
        return false;
    // A prompt without the prefix is not a native call: getOwnInfo gets the owner's data and other
    // text is echoed back. Prefixed calls also end up here once the view is gone.
    if (!msg.startsWith(kPrefix) || !m_view) {
        *result = msg == QLatin1String("getOwnInfo") ? MsgViewServices::host().ownerInfo() : msg;
        return true;
    }
    // For example vlnative:{"m":"isRobot","a":["7"]} calls nativeCall with isRobot and the list
    // ["7"]. Text that does not parse gives an empty object, hence an empty method name, which
    // nativeCall answers with null.
    const QJsonObject call = QJsonDocument::fromJson(msg.mid(kPrefix.size()).toUtf8()).object();
    *result = m_view->nativeCall(call.value(QStringLiteral("m")).toString(), call.value(QStringLiteral("a")).toArray());
    return true;
}

// Keeps the view on the one page set by setPageUrl. Followed links and subframe loads are refused,
// while the same file with another query or fragment is accepted.
bool VLLegacyChatPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (type == NavigationTypeLinkClicked)
        return false;
    return isMainFrame && url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery) == m_pageUrl;
}

// ---------------------------------------------------------------- view

const QStringList& VLChatWebView::scriptNames()
{
    // This list has two uses: the injected script builds one window.native method per name, and
    // nativeCall forwards a name it does not handle itself if it is listed here. A new operation
    // therefore needs its name here to be reachable from the page.
    static const QStringList names{
        "getInitMsg", "getUserById", "isRobot", "isPrivacyGroup", "getOwnInfo", "getServerTime", "getHistoryMsg",
        "loadMoreHistoryMessage", "loadMoreHistoryMessagePullUp", "loadMoreHistoryMessagePullDown",
        "loadMoreHistoryMessagePullDownFirst", "webViewStartScroll", "webViewTestErrorInfo", "previewImagesForURL",
        "saveAnotherWithFileSrc", "beginCopy", "operateFile", "operateVideo", "cancelMessage", "replyOneMessage",
        "clickToResendMsg", "clickReEditMsgByServerID", "clickLookReplyMsgByJson", "forwardMessages", "openOAUrl",
        "openURL", "chatWithUid", "atUserWithUid", "clickAtNameOfUser", "viewInfoWithUid", "clickLookUserCard",
        "clickLookLocation", "clickLookNotice", "clickLookMsgRecord", "addCustomEmoji"};
    return names;
}

VLChatWebView::VLChatWebView(QWidget* parent)
    : QWebEngineView(parent), m_page(new VLLegacyChatPage(VLChatWKWebView::pageProfile(), this)),
      m_operations(new VLChatWebController(this, this))
{
    QWebEngineSettings* settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    // The page is a local file, so these two settings let it show files from disk but keep it from
    // loading remote addresses itself.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    setPage(m_page);
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        // Set before the queue is drained, since p_addMessagesOnWebView would otherwise put the
        // same messages back in the queue. After a failed load the queue is emptied without being
        // shown.
        m_pageReady = ok;
        // Records handed over with the page wait for it, however long it takes.
        const QList<MTMessageEntityPtr> waiting = std::exchange(m_waitingRecords, {});
        if (ok && !waiting.isEmpty())
            p_addMessagesOnWebView(waiting, false);
        emit pageReady(ok);
    });
}

VLChatWebView::~VLChatWebView()
{
    // The observers hold a plain pointer to this view, so they have to go before it does.
    NotificationCenter::defaultCenter().removeObserver(this);
    // Deleted here, while the view's members still exist; as a plain child it would go later, in
    // the base class destructor, after they are destroyed.
    delete m_page;
}

// A chat record, when set, takes precedence over the module's session. The record holds the bare
// id, so type 2 gets the prefix that session ids carry: id 15 becomes group_15. With neither
// record nor session the result is empty, and the type is 0.
QString VLChatWebView::currentSessionId() const
{
    if (!msgRecordDic.isEmpty()) {
        const QString id = msgview::pageText(msgRecordDic.value(QStringLiteral("boundle_session_id")));
        return currentSessionType() == 2 ? QStringLiteral("group_") + id : id;
    }
    return module && module->session() ? module->session()->sessionID() : QString();
}

qint32 VLChatWebView::currentSessionType() const
{
    if (!msgRecordDic.isEmpty())
        return msgview::pageText(msgRecordDic.value(QStringLiteral("boundle_session_type"))).toInt();
    return module && module->session() ? module->session()->sessionType() : 0;
}

// Asks for no more messages than can lie below the id: 5 gives 5, while 0, 20 and above give the
// full page of 20.
int VLChatWebView::historyPageCount(quint64 beforeId)
{
    return beforeId >= 1 && beforeId < quint64(kHistoryPageSize) ? int(beforeId) : kHistoryPageSize;
}

void VLChatWebView::callPage(const QString& function, const QJsonArray& args)
{
    // The arguments are written as a JSON array and lose its brackets, so ["a",true] becomes
    // "a",true and an empty list becomes nothing. JSON quoting keeps text from breaking out of its
    // argument; the function name goes in as it is and must be a plain identifier.
    const QString list = QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    // A function the page lacks does nothing.
    m_page->runJavaScript(QStringLiteral("(typeof %1 === 'function') && %1(%2)").arg(function, list),
                          QWebEngineScript::MainWorld);
}

void VLChatWebView::evaluateScript(const QString& script, std::function<void(bool, const QString&)> done)
{
    // The wrapper turns the outcome into a string: OK on success, or ERR: and the message when the
    // script throws. Cutting four characters leaves boom from ERR:boom and nothing from OK. A
    // script that does not parse yields no string, so it is reported as failed with an empty
    // message.
    m_page->runJavaScript(QStringLiteral("(function(){try{") + script +
                              QStringLiteral(";return 'OK';}catch(e){return 'ERR:'+String(e&&e.message||e);}})()"),
                          QWebEngineScript::MainWorld, [done = std::move(done)](const QVariant& result) {
                              if (done)
                                  done(result.toString() == QLatin1String("OK"), result.toString().mid(4));
                          });
}

void VLChatWebView::reloadWebViewByHtmlPath(const QString& path, bool isFromChatIcon,
                                            const QList<MTMessageEntityPtr>& msgRecords)
{
    // Addressed to the page still loaded, so its old messages go away while the new one loads.
    callPage(QStringLiteral("clearMessage"));
    showMessages.clear();
    m_isFromChatIcon = isFromChatIcon;
    m_pageReady = false;
    // Has to be known before registerObservers, which follows new messages just for message.html;
    // it also decides which JSON form messages are drawn in.
    m_isChattingWeb = QFileInfo(path).fileName() == QLatin1String("message.html");
    registerObservers();
    // The inner controller gets copies of these fields, so a module or delegate assigned to the
    // view later does not reach it until the next reload.
    m_operations->module = module;
    m_operations->chatWebDelegate = chatWebDelegate;
    m_operations->showMessages.clear();

    // Scripts stay with the page across loads; without this, each reload would add another copy of
    // both.
    m_page->scripts().clear();
    QWebEngineScript shim;
    shim.setName(QStringLiteral("vlNative"));
    shim.setSourceCode(QString::fromUtf8(kShim).arg(
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(scriptNames())).toJson(QJsonDocument::Compact)),
        VLLegacyChatPage::kPrefix, QString::number(height())));
    // Injected at document creation so that window.native and window.bounds exist before the
    // page's own scripts run.
    shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
    shim.setWorldId(QWebEngineScript::MainWorld);
    shim.setRunsOnSubFrames(false);
    m_page->scripts().insert(shim);
    m_page->scripts().insert(msgview::pageActionsScript());

    const QUrl url = QUrl::fromLocalFile(path);
    // Must come before load, because acceptNavigationRequest compares the request with this
    // address and would refuse the new page.
    m_page->setPageUrl(url);
    m_page->load(url);
    // A request begun for the previous page must not block the first load of this one.
    if (module)
        module->setLoadingHistoryMessage(false);
    // Replaces whatever was still queued for the previous page; the loadFinished handler shows
    // these.
    m_waitingRecords = msgRecords;
}

void VLChatWebView::registerObservers()
{
    auto& center = NotificationCenter::defaultCenter();
    // Each reload registers again, so the old observers go first; otherwise one notification would
    // be handled twice.
    center.removeObserver(this);
    // File transfers and video downloads on every page, drawn as the live view draws them.
    for (const QString& name : {msgview::texts::kUploadProgress, msgview::texts::kDownloadProgress,
                                msgview::texts::kDownloadCompletion})
        center.addObserver(this, name, [this](const Notification& note) { m_operations->p_updateFile(note.userInfo); });
    center.addObserver(this, msgview::texts::kVideoState,
                       [this](const Notification& note) { m_operations->p_updateVideo(note.userInfo); });
    if (!m_isChattingWeb)
        return;
    center.addObserver(this, msgview::texts::kReceiveMessage, [this](const Notification& note) { p_receiveMessage(messageOf(note)); });
    center.addObserver(this, msgview::texts::kUpdateWebViewMessage, [this](const Notification& note) {
        const MTMessageEntityPtr m = messageOf(note);
        // The notification is not limited to one session, so messages of other chats are dropped
        // here; p_receiveMessage makes its own check.
        if (m && m->sessionID() == currentSessionId())
            p_addMessagesOnWebView({m}, false);
    });
    center.addObserver(this, msgview::texts::kMessageUpdate,
                       [this](const Notification& note) { messageCancelNotification(note.userInfo); });
}

void VLChatWebView::p_addMessagesOnWebView(const QList<MTMessageEntityPtr>& messages, bool top)
{
    if (!m_pageReady) {
        // The page is not there yet: the messages wait for it.
        if (!top)
            m_waitingRecords.append(messages);
        return;
    }
    const QString function = qobject_cast<VLChatHistoryWindowC*>(window()) ? msgview::texts::kRenderHistoryMessage
                                                                           : msgview::texts::kRenderMessage;
    // An empty batch is still sent, as this is how the page learns that its request brought
    // nothing.
    if (messages.isEmpty()) {
        callPage(function, {QStringLiteral("[]"), top});
        return;
    }
    showMessages.append(messages);
    m_operations->showMessages.append(messages);
    QJsonArray records;
    for (const MTMessageEntityPtr& message : messages) {
        if (!message || message->msgContentType() == MsgContentRecalledRemoved)
            continue;
        // Marks the message the view was asked to locate. A view opened from the chat icon goes to
        // the bottom instead, so its first batch is left unmarked.
        if (!m_isFromChatIcon && locationMsgServerId != 0 && message->messageServerID() == locationMsgServerId)
            message->setIsLocation(true);
        const QString record = !msgRecordDic.isEmpty() || !m_isChattingWeb ? message->toJsonIsMsgRecord(true)
                                                                             : message->toJson();
        // Each message is a JSON string inside the array, and the array itself is passed as a
        // string, so the page has to parse twice: first the list, then each entry.
        records.append(record);
    }
    callPage(function, {QString::fromUtf8(QJsonDocument(records).toJson(QJsonDocument::Indented)), top});
    // Applies to the first batch that is not empty after a reload. It is cleared here so that
    // later batches, such as older history, do not throw the reader back to the bottom.
    if (m_isFromChatIcon) {
        m_isFromChatIcon = false;
        callPage(QStringLiteral("scrollRecordBottom"));
    }
    for (const MTMessageEntityPtr& message : messages)
        if (message)
            for (const QString& url : VLChatWebController::thumbnailUrlsOfMessage(message))
                MsgViewServices::host().loadThumbnail(url, message);
}

void VLChatWebView::p_addSystemNotificationOnWebView(const QString& text)
{
    if (!module || !module->session())
        return;
    const auto& session = module->session();
    // This line exists on the page only: it is not stored or added to showMessages, and its ids
    // are 0, which messageCancelNotification ignores. The text is escaped because the page takes
    // content as HTML.
    const QJsonObject record{{"ID", 0},
                             {"ServerID", 0},
                             {"MessageType", session->sessionType() == 2 ? 17 : 1},
                             {"MessageTime", qint64(UtilTools::serverTimeMillisecond() / 1000)},
                             {"SessionID", session->sessionID()},
                             {"SenderID", GKClientState::shareInstance().userID()},
                             {"TargetID", session->originID()},
                             {"MessageContent", msgview::htmlEscape(text)},
                             {"SendState", 1},
                             {"MsgContentType", 11}};
    const QJsonArray list{QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Indented))};
    callPage(msgview::texts::kRenderMessage, {QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Indented)), false});
    callPage(QStringLiteral("scrollRecordBottom"));
}

void VLChatWebView::x_updateMessageForMessageID(quint64 localId, int state, quint64 serverId)
{
    // The ids become JavaScript numbers, which are exact up to 2^53.
    callPage(QStringLiteral("updateStatus"), {double(localId), state, double(serverId)});
}

// Guards the page's load requests and must be asked before the caller sets the loading flag, since
// it reads that flag. While a load is running it refuses, but answers with an empty batch so that
// the page is not left waiting.
bool VLChatWebView::canResponseH5Call()
{
    if (!module || !module->loadingHistoryMessage())
        return true;
    p_addMessagesOnWebView({}, true);
    // Only the latest refusal's timer may free the flag.
    const quint64 generation = ++m_busyGeneration;
    std::weak_ptr<bool> alive = m_alive;
    QTimer::singleShot(kBusyReleaseMs, this, [this, alive, generation] {
        if (!alive.expired() && generation == m_busyGeneration && module)
            module->setLoadingHistoryMessage(false);
    });
    return false;
}

void VLChatWebView::getHistoryMessageBefore(quint64 serverId)
{
    if (!module || !module->session())
        return;
    const QString sessionId = module->session()->sessionID();
    // The host's callback is not tied to this object's lifetime. The weak pointer expires when the
    // view is destroyed, and is tested before any member is touched.
    std::weak_ptr<bool> alive = m_alive;
    MsgViewServices::host().getHistoryMessage(
        sessionId, serverId, historyPageCount(serverId),
        [this, alive, sessionId](std::optional<QList<MTMessageEntityPtr>> list) {
            if (alive.expired() || !module)
                return;
            module->setLoadingHistoryMessage(false);
            // No list means the request failed: the flag is already free, so the page can ask
            // again, and the paging position is unchanged.
            if (!list)
                return;
            if (list->isEmpty()) {
                m_isPullDownEmpty = true;
                // Set again on purpose: with nothing older left, further requests are refused by
                // canResponseH5Call without asking the host, until its timer frees the flag.
                module->setLoadingHistoryMessage(true);
                p_addMessagesOnWebView({}, true);
                return;
            }
            m_isPullDownEmpty = false;
            const MTMessageEntityPtr last = list->last();
            if (!last || last->sessionID() != sessionId)
                return;
            // The last entry is taken as the oldest and the next request starts just below it:
            // after a batch ending at id 41, firstMessageID is 40.
            if (last->messageServerID() > 0)
                module->setFirstMessageID(last->messageServerID() - 1);
            p_addMessagesOnWebView(*list, true);
        });
}

void VLChatWebView::getThisMessagesPullUp(quint64 messageId, bool top)
{
    if (!module || !module->session())
        return;
    std::weak_ptr<bool> alive = m_alive;
    MsgViewServices::host().loadMessagesAfter(module->session()->sessionID(), messageId, !top,
                                              [this, alive, top](QList<MTMessageEntityPtr> list) {
                                                  if (alive.expired() || !module)
                                                      return;
                                                  module->setLoadingHistoryMessage(false);
                                                  m_isPullDownEmpty = list.isEmpty();
                                                  if (!list.isEmpty()) {
                                                      // Moves the lower bound for the next request past
                                                      // the batch: an edge message with id 120 gives 121.
                                                      // An empty list leaves the bound where it was.
                                                      const auto& edge = top ? list.first() : list.last();
                                                      if (edge)
                                                          afterMsgServerId = edge->messageServerID() + 1;
                                                  }
                                                  p_addMessagesOnWebView(list, top);
                                              });
}

void VLChatWebView::getThisMessagesPullDown(quint64 messageId, bool containThisId)
{
    if (!module || !module->session())
        return;
    std::weak_ptr<bool> alive = m_alive;
    MsgViewServices::host().loadMessagesBefore(module->session()->sessionID(), messageId, containThisId,
                                               [this, alive](QList<MTMessageEntityPtr> list) {
                                                   if (alive.expired() || !module)
                                                       return;
                                                   module->setLoadingHistoryMessage(false);
                                                   m_isPullDownEmpty = list.isEmpty();
                                                   // The id is kept as it is, without subtracting one,
                                                   // because later pulls pass containThisId as false.
                                                   if (!list.isEmpty() && list.last())
                                                       beforeMsgServerId = list.last()->messageServerID();
                                                   p_addMessagesOnWebView(list, true);
                                               });
}

// Looks in the user directory, then among temporary users, then among robots. A robot has no user
// entity, so one is filled in from its name and icon for this answer. An unknown id gives an empty
// string.
QString VLChatWebView::userInfo(const QString& userId) const
{
    UserDirectory& users = ModelServices::users();
    MTUserEntityPtr user = users.getOriginEntityWithOriginID(userId);
    if (!user)
        user = users.getTempUserByImId(userId);
    bool robot = false;
    if (!user && !users.getRobotNameByImid(userId).isEmpty()) {
        robot = true;
        user = MTUserEntity::create();
        user->setID(userId);
        const QString name = users.getRobotNameByImid(userId);
        user->setEmpname(name);
        user->setRealName(name);
        user->setPyRealName(name);
        user->setAvatar(users.getRobotIconByImid(userId));
        user->setGender(2);
        user->setStatus(1);
    }
    return user ? user->toJsonByIsRobotSession(robot, module ? module->session().get() : nullptr) : QString();
}

// Answers one page call. Loading methods return their first argument at once and the messages
// follow through a page function; methods with nothing to return give null.
QString VLChatWebView::nativeCall(const QString& method, const QJsonArray& args)
{
    ChatWebHost& host = MsgViewServices::host();
    const QJsonValue first = args.isEmpty() ? QJsonValue() : args.at(0);
    const QString text = msgview::pageText(first.toVariant());
    QJsonValue result = QJsonValue::Null;
    if (method == QLatin1String("getInitMsg")) {
        result = first;
    } else if (method == QLatin1String("getUserById")) {
        // userInfo already returns JSON text, which jsonText quotes once more, so the page
        // receives a string and has to parse it itself.
        result = userInfo(text);
    } else if (method == QLatin1String("isRobot")) {
        result = host.isRobot(text);
    } else if (method == QLatin1String("isPrivacyGroup")) {
        result = host.isPrivacyGroup(currentSessionId());
    } else if (method == QLatin1String("getOwnInfo")) {
        result = host.ownerInfo();
    } else if (method == QLatin1String("getServerTime")) {
        // Seconds with their fraction: 1500 ms gives 1.5.
        result = UtilTools::serverTimeMillisecond() / 1000.0;
    } else if (method == QLatin1String("getHistoryMsg")) {
        getHistoryMessageBefore(idOf(first));
    } else if (method == QLatin1String("loadMoreHistoryMessage")) {
        // The order matters: the check comes first, then the flag, then the request, whose
        // callback clears the flag.
        if (module && canResponseH5Call()) {
            module->setLoadingHistoryMessage(true);
            getHistoryMessageBefore(module->firstMessageID());
        }
        result = first;
    } else if (method == QLatin1String("loadMoreHistoryMessagePullDownFirst")) {
        if (justShowMsgRecord) {
            callPage(QStringLiteral("justShowMsgRecord"));
        } else if (module && canResponseH5Call()) {
            module->setLoadingHistoryMessage(true);
            if (m_isFromChatIcon) {
                // Opened from the chat icon, the view starts around beforeMsgServerId. With 500,
                // older messages are requested from 500 with containThisId on, and later pulls for
                // newer ones start at 501, so the two directions do not overlap.
                afterMsgServerId = beforeMsgServerId + 1;
                getThisMessagesPullDown(beforeMsgServerId, true);
            } else {
                getThisMessagesPullUp(afterMsgServerId, true);
            }
        }
        result = first;
    } else if (method == QLatin1String("loadMoreHistoryMessagePullUp")) {
        if (!justShowMsgRecord && module && canResponseH5Call()) {
            module->setLoadingHistoryMessage(true);
            getThisMessagesPullUp(afterMsgServerId, false);
        }
        result = first;
    } else if (method == QLatin1String("loadMoreHistoryMessagePullDown")) {
        if (!justShowMsgRecord && module && canResponseH5Call()) {
            module->setLoadingHistoryMessage(true);
            getThisMessagesPullDown(beforeMsgServerId, false);
        }
        result = first;
    } else if (method == QLatin1String("previewImagesForURL")) {
        // Handled apart from the other operations because it takes a second argument; the
        // forwarding below passes on the first one alone.
        m_operations->x_previewImagesForURL(msgview::parsedPageData(first.toVariant()),
                                            args.size() > 1 && msgview::pageFlag(args.at(1).toVariant()));
    } else if (scriptNames().contains(method)) {
        // The message operations are the live view's.
        m_operations->userContentControllerDidReceiveScriptMessage(
            msgview::texts::kHandlerName, QVariantMap{{QStringLiteral("body"), method}, {QStringLiteral("data"), first.toVariant()}});
    }
    return jsonText(result);
}

void VLChatWebView::p_receiveMessage(const MTMessageEntityPtr& message)
{
    if (!message || !module || !module->session() || message->sessionID() != module->session()->sessionID())
        return;
    ChatWebHost& host = MsgViewServices::host();
    const QString sessionId = message->sessionID();
    const bool open = host.currentChatingSessionID() == sessionId;
    // Draws the message when this chat is open, or when the host has no pane for it or says its
    // page cannot be refreshed.
    if (!host.hasChattingPane(sessionId) || !host.canRefreshWeb(sessionId) || open) {
        // The stored last id only moves up: an older message arriving late must not lower it.
        if (qint64(message->messageServerID()) > module->session()->lastMsgID())
            module->session()->setLastMsgID(qint64(message->messageServerID()));
        p_addMessagesOnWebView({message}, false);
    } else {
        // The message is not drawn here. Moving the paging position to the highest possible id
        // makes the next loadMoreHistoryMessage start again from the newest messages.
        module->setFirstMessageID(std::numeric_limits<quint64>::max());
    }
    // Being open is not enough: read state is sent and the unread count cleared only if the host
    // also says messages are seen.
    if (open && host.messagesAreSeen()) {
        host.sendSessionReadACK(sessionId);
        host.clearUnreadMessagesForSessionID(sessionId);
    }
}

// Turns a shown message into its replacement, in place, so its position in the list and on the
// page stays the same. It does nothing if the message is not among those shown.
void VLChatWebView::messageCancelNotification(const QVariantMap& info)
{
    if (!module || !module->session() || info.value(QStringLiteral("sessionid")).toString() != module->session()->sessionID())
        return;
    const quint64 serverId = msgview::pageText(info.value(QStringLiteral("msg_id"))).toULongLong();
    const MTMessageEntityPtr replacement = info.value(QStringLiteral("msg")).value<MTMessageEntityPtr>();
    if (serverId == 0 || !replacement)
        return;
    for (const MTMessageEntityPtr& shown : std::as_const(showMessages)) {
        if (!shown || shown->messageServerID() != serverId)
            continue;
        // Tested before the content type is overwritten below, as afterwards the message no longer
        // tells that it had a file or video to stop.
        if (shown->msgContentType() == MsgContentFile || shown->msgContentType() == MsgContentVideo)
            MsgViewServices::host().cancelTransfersOfMessage(shown);
        shown->setMsgContentType(replacement->msgContentType());
        shown->setJsonMsgContent(replacement->jsonMsgContent());
        shown->setMessageContent(replacement->messageContent());
        // Comes after the setters, because the text and the editable flag are read from the
        // changed message.
        callPage(QStringLiteral("messageCancelUpdate"),
                 {QString::number(serverId), msgview::htmlEscape(shown->messageWithContentType(false)),
                  shown->cancelMsgCanEdit(), double(shown->messageTime())});
        return;
    }
}

// Cuts the page off from the client: no more notifications, no window.native, and no scripts for a
// later load. Messages added to the bottom afterwards are queued, and reloadWebViewByHtmlPath sets
// everything up again.
void VLChatWebView::removeChatWeViewAllNotification()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    m_page->runJavaScript(QStringLiteral("delete window.native; delete window.bounds;"), QWebEngineScript::MainWorld);
    m_page->scripts().clear();
    m_pageReady = false;
    close();
}

void VLChatWebView::wheelEvent(QWheelEvent* event)
{
    // Once a load has come back empty, the page is no longer told about scrolling; the wheel event
    // itself is still handled.
    if (!m_isPullDownEmpty)
        callPage(QStringLiteral("beginScrollWheelChatPage"));
    QWebEngineView::wheelEvent(event);
}

void VLChatWebView::resizeEvent(QResizeEvent* event)
{
    QWebEngineView::resizeEvent(event);
    // Keeps the page's height current after the value injected as window.bounds at load. Before
    // the page has loaded, the function is missing and the call does nothing.
    callPage(QStringLiteral("webViewBoundChange"), {height()});
}

} // namespace velune
