#include "msgview/VLChatWebController.h"

#include <QPointer>

#include "chat/ChatTexts.h"
#include "core/AppFolder.h"
#include "core/Clock.h"
#include "core/GKClientState.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/SystemNotifications.h"
#include "core/UtilTools.h"
#include "core/defaults/UserDefaults.h"
#include "im/requests/message/MessageRequests.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "msgview/ChatPageCommon.h"
#include "msgview/MsgViewTexts.h"
#include "msgview/ScriptLiteral.h"
#include "msgview/VLLookReplyMsgDetailVC.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWidget>

#include <utility>

namespace velune {

namespace {

using msgview::messageOf;

// NSString integerValue: optional sign and leading digits of a text, or the number itself.
qint64 integerOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        int i = 0;
        bool negative = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            negative = text[i++] == '-';
        qint64 n = 0;
        for (; i < text.size() && text[i].isDigit(); ++i)
            n = n * 10 + text[i].digitValue();
        return negative ? -n : n;
    }
    return value.isValid() ? value.toLongLong() : 0;
}

QString textOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
        return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
    return value.toString();
}

// The server id to step below, skipping messages the server never numbered.
std::optional<quint64> oldestServerId(const QList<MTMessageEntityPtr>& messages)
{
    for (auto it = messages.crbegin(); it != messages.crend(); ++it)
        if ((*it) && (*it)->messageServerID() != 0)
            return (*it)->messageServerID();
    return std::nullopt;
}

bool underFolder(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    return !canonical.isEmpty() && !root.isEmpty() && canonical.startsWith(root + QLatin1Char('/'));
}

const QStringList kChatNotifications = {msgview::texts::kMessageUpdate, msgview::texts::kUpdateWebViewMessage,
                                        msgview::texts::kFileMessageSendComplete, msgview::texts::kFileReceipt,
                                        msgview::texts::kReceiveMessage, msgview::texts::kMonitorExtendMsg};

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
    m_isFromChatIcon = isFromChatIcon;
    maxMsgServerIdOfChat = 0;
    m_needManualAddMsg = false;
    m_webIsFinish = false;
    m_pageLoading = true;

    registerCommonObserver();
    m_isChattingWeb = QFileInfo(path).fileName() == QLatin1String("message.html");
    if (m_isChattingWeb)
        onlyRegisterObserverForChatting();
    else
        registerOtherWebObserver();

    if (!msgRecords.isEmpty())
        m_msgRecords = msgRecords;

    const QUrl url = QUrl::fromLocalFile(path);
    if (!showMessages.isEmpty()) {
        showMessages.clear();
        std::weak_ptr<bool> alive = m_alive;
        evaluate(QStringLiteral("clearMessage()"), [this, alive, url](bool, const QString&) {
            if (!alive.expired())
                m_sink->loadPage(url);
        });
    } else {
        m_sink->loadPage(url);
    }
}

void VLChatWebController::loadSession(const MTSessionEntityPtr& session)
{
    module = VLChatWebModule::initWithSession(session);
    if (session && session->lastMsgID() > 0)
        module->setFirstMessageID(quint64(session->lastMsgID()) + 1);
    QString folder = ModelServices::chat().htmlPrePath();
    if (folder.isEmpty())
        folder = UserDefaults::standard().string(QStringLiteral("HtmlPrePath"));
    reloadWebViewByHtmlPath(folder + msgview::texts::kChatPage, false);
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
    m_pageLoading = false;
    if (!ok) {
        Log::info(msgview::texts::kWebFail.arg(error));
        m_waitingForPage.clear();
        m_noticesWaitingForPage.clear();
        return;
    }
    m_webIsFinish = true;
    if (m_needManualAddMsg) {
        m_needManualAddMsg = false;
        reUpdateDataToWebViewIsFromChatIcon(false);
    }
    // Messages sent or updated while the page loaded; the page replaces a row it already has.
    if (!m_waitingForPage.isEmpty())
        p_addMessagesOnWebView(std::exchange(m_waitingForPage, {}), false);
    evaluate(msgview::scriptCall(QStringLiteral("webViewBoundChange"), {QString::number(m_sink->viewHeight())}));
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
    m_waitingForPage.clear();
    m_noticesWaitingForPage.clear();
    // Once the page is cleared, nothing it still posts reaches this view.
    QPointer<VLChatWebController> self(this);
    evaluate(QStringLiteral("clearMessage()"), [self](bool, const QString&) {
        if (self)
            self->m_sink->detachBridge();
    });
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
    if (m_pageLoading && !top && !checkAddIsSucc && type == kNoType && !isPullDown && !isPullUp &&
        searchStr.isEmpty()) {
        m_waitingForPage << messages;
        return;
    }
    const QString function = renderFunction(type);
    std::weak_ptr<bool> alive = m_alive;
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

    showMessages.append(messages);
    QStringList records;
    for (const MTMessageEntityPtr& message : messages) {
        if (!message)
            continue;
        if (message->sendState() == 1 && message->messageServerID() > maxMsgServerIdOfChat)
            maxMsgServerIdOfChat = message->messageServerID();
        if (message->msgContentType() == MsgContentRecalledRemoved && webType != 3)
            continue;
        if (!m_isFromChatIcon && type != 3 && locationMsgServerId != 0 &&
            message->messageServerID() == locationMsgServerId)
            message->setIsLocation(true);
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
    const QJsonObject arg{{"top", top}, {"msg", list}};
    const QString script = function + QLatin1Char('(') +
                           QString::fromUtf8(QJsonDocument(arg).toJson(QJsonDocument::Compact)) + QLatin1Char(')');
    evaluate(script, [this, alive, messages, top, checkAddIsSucc, type, isPullDown, isPullUp](bool ok,
                                                                                              const QString& error) {
        if (alive.expired())
            return;
        if (!ok) {
            Log::info(msgview::texts::kAddMsgFail.arg(error));
            emit rendered(false);
            return;
        }
        if (checkAddIsSucc)
            afterRender(messages, top, checkAddIsSucc, type, isPullDown, isPullUp);
        emit rendered(true);
    });
    if (m_isFromChatIcon) {
        m_isFromChatIcon = false;
        scrollWebViewToBottom();
    }
    p_startThumbnailDownloads(messages);
}

void VLChatWebController::afterRender(const QList<MTMessageEntityPtr>& messages, bool top, bool, quint64 type,
                                      bool isPullDown, bool isPullUp)
{
    if (module)
        module->setLoadingHistoryMessage(false);
    if (isPullUp) {
        const MTMessageEntityPtr& edge = top ? messages.first() : messages.last();
        if (edge)
            afterMsgServerId = edge->messageServerID() + 1;
    } else if (isPullDown) {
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

// ---------------------------------------------------------------- live updates

void VLChatWebController::removeObservers() { NotificationCenter::defaultCenter().removeObserver(this); }

void VLChatWebController::registerCommonObserver()
{
    // The common set starts empty each load so a reload never delivers twice.
    removeObservers();
    auto& center = NotificationCenter::defaultCenter();
    for (const QString& name : {msgview::texts::kUploadProgress, msgview::texts::kDownloadProgress,
                                msgview::texts::kDownloadCompletion})
        center.addObserver(this, name, [this](const Notification& note) { p_updateFile(note.userInfo); });
    center.addObserver(this, msgview::texts::kVideoState, [this](const Notification& note) { p_updateVideo(note.userInfo); });
    // The page unmarks the voice it asked for once it is over.
    center.addObserver(this, msgview::texts::kVoicePlayEnded, [this](const Notification& note) {
        const QString path = note.userInfo.value(QStringLiteral("path")).toString();
        if (playingAudioPath.isEmpty() || playingAudioPath != path)
            return;
        playingAudioPath.clear();
        evaluate(msgview::scriptCall(QStringLiteral("voicePlayEnded"), {path}));
    });
    // A sleeping machine plays nothing on.
    center.addObserver(this, SystemNotifications::kWillSleep, [this](const Notification&) {
        if (!playingAudioPath.isEmpty())
            MsgViewServices::host().stopPlayAudioByPath(playingAudioPath);
    });
}

void VLChatWebController::onlyRegisterObserverForChatting()
{
    auto& center = NotificationCenter::defaultCenter();
    for (const QString& name : kChatNotifications)
        center.removeObserver(this, name);
    center.addObserver(this, msgview::texts::kMessageUpdate, [this](const Notification& note) {
        messageCancelNotification(note.userInfo.value(QStringLiteral("sessionid")).toString(),
                                  quint64(integerOf(note.userInfo.value(QStringLiteral("msg_id")))),
                                  note.userInfo.value(QStringLiteral("msg")).value<MTMessageEntityPtr>());
    });
    center.addObserver(this, msgview::texts::kUpdateWebViewMessage,
                       [this](const Notification& note) { p_updateWebViewMessageNotification(messageOf(note)); });
    center.addObserver(this, msgview::texts::kFileMessageSendComplete,
                       [this](const Notification& note) { updateFileMessageState(messageOf(note)); });
    center.addObserver(this, msgview::texts::kFileReceipt, [this](const Notification& note) {
        n_receiveFileReceiptMessage(messageOf(note), integerOf(note.userInfo.value(QStringLiteral("oriMsgId"))));
    });
    center.addObserver(this, msgview::texts::kReceiveMessage,
                       [this](const Notification& note) { p_receiveMessageNotification(messageOf(note)); });
    center.addObserver(this, msgview::texts::kMonitorExtendMsg, [this](const Notification& note) {
        monitorExtendMsgAPINotification(note.userInfo.value(QStringLiteral("sessionid")).toString(),
                                        integerOf(note.userInfo.value(QStringLiteral("cmdType"))));
    });
}

void VLChatWebController::registerOtherWebObserver()
{
    // The download tells only the open chat pane's page; every other page follows its messages'
    // pictures and video frames here.
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, ChatTexts::GKNotificationEncryImageDowned, [this](const Notification& note) {
        const MTMessageEntityPtr message = messageOf(note);
        if (acceptsTransferMessage(message))
            p_updateEncryptImageByMsg(message);
    });
    center.addObserver(this, ChatTexts::GKNotificationEncryVideoImageDowned, [this](const Notification& note) {
        const MTMessageEntityPtr message = messageOf(note);
        if (!acceptsTransferMessage(message))
            return;
        if (const auto favourite = std::dynamic_pointer_cast<VLCollectMessage>(message))
            evaluate(msgview::scriptCall(QStringLiteral("updateEncryptCollectVideo"), {favourite->collectId()}));
        else
            p_updateEncryptVideoByMsg(message);
    });
}

void VLChatWebController::p_receiveMessageNotification(const MTMessageEntityPtr& message)
{
    if (!message || !module || !module->session() || message->sessionID() != module->session()->sessionID())
        return;
    ChatWebHost& host = MsgViewServices::host();
    const QString sessionId = message->sessionID();
    const bool toPage = !host.hasChattingPane(sessionId) || !host.canRefreshWeb(sessionId) ||
                        host.currentChatingSessionID() == sessionId;
    if (!toPage) {
        module->setFirstMessageID(VLChatWebController::kNewestEnd);
    } else {
        const MTSessionEntityPtr& session = module->session();
        if (qint64(message->messageServerID()) > session->lastMsgID())
            session->setLastMsgID(qint64(message->messageServerID()));
        if (!m_webIsFinish) {
            m_needManualAddMsg = true;
            const qint64 stored = host.storedSessionLastMsgID(sessionId);
            if (stored > 0 && quint64(stored) > module->firstMessageID())
                module->setFirstMessageID(quint64(stored));
            if (session->lastMsgID() > 0 && module->firstMessageID() < quint64(session->lastMsgID()))
                module->setFirstMessageID(message->messageServerID());
            return;
        }
        p_addMessagesOnWebView({message}, false);
    }
    if (host.messagesAreSeen() && host.currentChatingSessionID() == sessionId) {
        host.sendSessionReadACK(sessionId);
        host.clearUnreadMessagesForSessionID(sessionId);
    }
}

void VLChatWebController::p_updateWebViewMessageNotification(const MTMessageEntityPtr& message)
{
    if (message && module && module->session() && message->sessionID() == module->session()->sessionID())
        p_addMessagesOnWebView({message}, false);
}

void VLChatWebController::updateFileMessageState(const MTMessageEntityPtr& message)
{
    if (!message || !isMatchChattingController(message->sessionID()) ||
        message->msgContentType() == MsgContentRecalled)
        return;
    x_updateMessageForMessageID(message->messageID(), message->sendState(), message->messageServerID());
}

void VLChatWebController::n_receiveFileReceiptMessage(const MTMessageEntityPtr& message, qint64 oriMsgId)
{
    if (!message || !isMatchChattingController(message->sessionID()))
        return;
    p_addMessagesOnWebView({message}, false);
    if (oriMsgId != 0 && quint64(oriMsgId) >= maxMsgServerIdOfChat)
        scrollWebViewToBottom();
}

void VLChatWebController::messageCancelNotification(const QString& sessionId, quint64 serverId,
                                                    const MTMessageEntityPtr& replacement)
{
    // Unsent messages all carry server id 0; a recall always names a numbered message.
    if (!module || !module->session() || sessionId != module->session()->sessionID() || serverId == 0 || !replacement)
        return;
    MTMessageEntityPtr shown;
    for (const MTMessageEntityPtr& m : std::as_const(showMessages)) {
        if (m && m->messageServerID() == serverId) {
            shown = m;
            break;
        }
    }
    if (!shown)
        return;
    if (shown->msgContentType() == MsgContentFile || shown->msgContentType() == MsgContentVideo)
        MsgViewServices::host().cancelTransfersOfMessage(shown);
    shown->setMsgContentType(replacement->msgContentType());
    shown->setJsonMsgContent(replacement->jsonMsgContent());
    shown->setMessageContent(replacement->messageContent());

    QString text = shown->messageWithContentType(false);
    if (const MTUserEntityPtr sender = ModelServices::users().getLocalAllUserByOriginID(shown->senderID())) {
        const QString realName = sender->realName();
        const QString shownName = sender->showNickNameByMessage(shown.get());
        if (!realName.isEmpty() && !shownName.isEmpty() && text.contains(realName) && !text.contains(shownName))
            text.replace(realName, shownName);
    }
    evaluate(msgview::scriptCall(QStringLiteral("messageCancelUpdate"),
                        {QString::number(serverId), msgview::htmlEscape(text),
                         shown->cancelMsgCanEdit() ? QStringLiteral("1") : QStringLiteral("0"),
                         QString::number(shown->messageTime())}));
}

void VLChatWebController::monitorExtendMsgAPINotification(const QString& sessionId, qint64 cmdType)
{
    if (!isMatchChattingController(sessionId) || cmdType != 7)
        return;
    const MTGroupEntityPtr group = ModelServices::groups().getOriginEntityWithOriginID(sessionId);
    const QJsonObject flag{{"isManager", group && group->selfIsManager() ? "1" : "0"},
                           {"managerTime", MsgViewServices::host().managerRecallSeconds()}};
    evaluate(msgview::scriptCall(QStringLiteral("setManagerFlag"),
                        {QString::fromUtf8(QJsonDocument(flag).toJson(QJsonDocument::Compact))}));
}

void VLChatWebController::x_updateMessageForMessageID(quint64 localId, quint64 state, quint64 serverId)
{
    if (serverId > maxMsgServerIdOfChat)
        maxMsgServerIdOfChat = serverId;
    evaluate(msgview::scriptCall(QStringLiteral("updateStatus"),
                        {QString::number(localId), QString::number(state), QString::number(serverId)}));
}

void VLChatWebController::p_addSystemNotificationOnWebView(const QString& text)
{
    if (!m_webIsFinish) {
        m_noticesWaitingForPage << text;
        return;
    }
    const bool group = module && module->session() && module->session()->sessionType() == 2;
    QJsonObject record{
        {"ID", 0},
        {"ServerID", 0},
        {"MessageType", group ? 17 : 1},
        {"MessageTime", UtilTools::serverTimeMillisecond() / 1000.0},
        {"SessionID", module && module->session() ? module->session()->sessionID() : QString()},
        {"SenderID", GKClientState::shareInstance().userID()},
        {"TargetID", module && module->session() ? module->session()->originID() : QString()},
        // The page shows this field as markup, so the notice text is escaped here.
        {"MessageContent", msgview::htmlEscape(text)},
        {"SendState", 1},
        {"MsgContentType", 11},
    };
    const QString list = QString::fromUtf8(QJsonDocument(QJsonArray{record}).toJson(QJsonDocument::Indented));
    const QJsonObject arg{{"top", false}, {"msg", list}};
    evaluate(msgview::texts::kRenderMessage + QLatin1Char('(') +
             QString::fromUtf8(QJsonDocument(arg).toJson(QJsonDocument::Compact)) + QLatin1Char(')'));
    scrollWebViewToBottom();
}

void VLChatWebController::scrollWebViewToBottom() { evaluate(QStringLiteral("scrollRecordBottom()")); }

bool VLChatWebController::checkGroupIsBlock()
{
    if (currentSessionType() != 2)
        return false;
    const MTGroupEntityPtr group =
        ModelServices::groups().getOriginEntityWithOriginID(MTSessionEntity::getOriginIDFromSessionID(currentSessionId()));
    if (!group || !group->isGroupBlock())
        return false;
    MsgViewServices::host().showTip(m_sink->tipView(), msgview::texts::kGroupBlocked);
    return true;
}

QStringList VLChatWebController::existingDroppedPaths(const QStringList& paths)
{
    QStringList out;
    for (const QString& p : paths)
        if (!p.isEmpty() && QFileInfo::exists(p))
            out << p;
    return out;
}

// ---------------------------------------------------------------- paging

int VLChatWebController::historyPageCount(quint64 beforeId)
{
    return beforeId >= 1 && beforeId <= 14 ? int(beforeId) : kPageSize;
}

bool VLChatWebController::canResponseH5Call()
{
    if (!module || !module->loadingHistoryMessage())
        return true;
    p_addMessagesOnWebView({}, true);
    std::weak_ptr<bool> alive = m_alive;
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
            if (alive.expired() || module != held)
                return;
            if (!checkAddIsSucc)
                module->setLoadingHistoryMessage(false);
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
                if (!checkAddIsSucc)
                    if (const auto id = oldestServerId(*answer))
                        module->setFirstMessageID(*id - 1);
                p_addMessagesOnWebView(*answer, true, checkAddIsSucc);
            } else {
                m_isPullDownEmpty = true;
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
        if (id < 1000000000ull ? m->messageServerID() == id : m->messageID() == id)
            return m;
    }
    return {};
}

// ---------------------------------------------------------------- bridge

void VLChatWebController::userContentControllerDidReceiveScriptMessage(const QString& handlerName,
                                                                       const QVariant& body)
{
    if (handlerName != msgview::texts::kHandlerName)
        return;
    QVariantMap map;
    if (body.typeId() == QMetaType::QVariantMap)
        map = body.toMap();
    else if (body.typeId() == QMetaType::QJsonObject)
        map = body.toJsonObject().toVariantMap();
    else if (body.typeId() == QMetaType::QJsonValue && body.toJsonValue().isObject())
        map = body.toJsonValue().toObject().toVariantMap();
    else
        return;
    const QString action = map.value(QStringLiteral("body")).toString();
    if (action.isEmpty())
        return;
    dispatch(action, map.value(QStringLiteral("data")));
}

void VLChatWebController::dispatch(const QString& action, const QVariant& data)
{
    ChatWebHost& host = MsgViewServices::host();
    VLChatWKWebViewDelegate* delegate = chatWebDelegate;

    if (action.startsWith(QLatin1String("click"))) {
        if (action == QLatin1String("clickAtNameOfUser")) {
            if (delegate)
                delegate->vlClickAtNameOfUser(textOf(data));
        } else if (action == QLatin1String("clickPlayAudio")) {
            const QString path = textOf(data);
            // Only voice files the client wrote itself are played.
            if (!underFolder(path, applicationSupportDirectory()))
                return;
            playingAudioPath = path;
            host.playAudioByPath(path);
        } else if (action == QLatin1String("clickReEditMsgByServerID")) {
            if (delegate)
                delegate->vlChatReEditMsgByServerID(quint64(integerOf(data)));
        } else if (action == QLatin1String("clickLookReplyMsgByJson")) {
            vlClickLookReplyMsgByJson(textOf(data));
        } else if (action == QLatin1String("clickStopPlayAudio")) {
            host.stopPlayAudio();
        } else if (action == QLatin1String("clickToResendMsg")) {
            if (delegate)
                delegate->vlClickToResendMsg(textOf(data));
        } else if (action == QLatin1String("clickLookLocation") || action == QLatin1String("clickLookMsgRecord") ||
                   action == QLatin1String("clickLookNotice") ||
                   action == QLatin1String("clickLookUserCard") || action == QLatin1String("clickToCollectMsg") ||
                   action == QLatin1String("clickToDeleteCollectMsg")) {
            host.pageAction(*this, action, data);
        }
        return;
    }
    if (action.startsWith(QLatin1String("get"))) {
        if (action == QLatin1String("getOwnInfo"))
            vEluCallBackJsWithBody(action, host.ownerInfo());
        else if (action == QLatin1String("getServerTime"))
            vEluCallBackJsWithBody(action, UtilTools::serverTimeMillisecond() / 1000.0);
        return;
    }
    if (action.startsWith(QLatin1String("is"))) {
        if (action == QLatin1String("isPrivacyGroup"))
            vEluCallBackJsWithBody(action, host.isPrivacyGroup(currentSessionId()) ? 1 : 0);
        else if (action == QLatin1String("isRobot"))
            vEluCallBackJsWithBody(action, host.isRobot(textOf(data)) ? 1 : 0);
        return;
    }
    if (action.startsWith(QLatin1String("load"))) {
        if (action == QLatin1String("loadMoreHistoryMessage"))
            x_loadMoreHistoryMessage();
        else if (action == QLatin1String("loadMoreHistoryMessagePullDown"))
            x_loadMoreHistoryMessagePullDown();
        else if (action == QLatin1String("loadMoreHistoryMessagePullDownFirst"))
            x_loadMoreHistoryMessagePullDownFirst();
        else if (action == QLatin1String("loadMoreHistoryMessagePullUp"))
            x_loadMoreHistoryMessagePullUp();
        else if (action == QLatin1String("loadMoreCollectMessagePullUp"))
            host.pageAction(*this, action, data);
        return;
    }
    if (action.startsWith(QLatin1String("open"))) {
        if (action == QLatin1String("openURL"))
            x_openURL(textOf(data));
        else if (action == QLatin1String("openOAUrl"))
            loadOAUrlById(textOf(data));
        return;
    }
    if (action.startsWith(QLatin1String("operate"))) {
        if (action == QLatin1String("operateFile"))
            x_operateFile(data);
        else if (action == QLatin1String("operateVideo"))
            x_operateVideo(data);
        return;
    }
    if (action.startsWith(QLatin1String("webView"))) {
        if (action == QLatin1String("webViewTestErrorInfo"))
            x_webViewTestErrorInfo(textOf(data));
        else if (action == QLatin1String("webViewStartScroll")) {
            x_webViewStartScroll();
            host.pageAction(*this, action, data);
        }
        return;
    }
    if (action == QLatin1String("atUserWithUid")) {
        if (delegate)
            delegate->vlChatAtUserWithUid(textOf(data));
    } else if (action == QLatin1String("replyOneMessage")) {
        if (delegate)
            delegate->vlChatReplyOneMessage(quint64(integerOf(data)));
    } else if (action == QLatin1String("cancelMessage")) {
        x_cancelMessage(integerOf(data));
    } else if (action == QLatin1String("chatWithUid") || action == QLatin1String("viewInfoWithUid")) {
        host.pageAction(*this, action, QVariant(textOf(data)));
    } else if (action == QLatin1String("previewImagesForURL")) {
        x_previewImagesForURL(data);
    } else if (action == QLatin1String("saveAnotherWithFileSrc")) {
        x_saveAnotherWithFileSrc(data);
    } else if (action == QLatin1String("beginCopy")) {
        x_beginCopy(data);
    } else if (action == QLatin1String("addCustomEmoji") || action == QLatin1String("forwardMessages")) {
        host.pageAction(*this, action, data);
    }
}

void VLChatWebController::vEluCallBackJsWithBody(const QString& name, const QVariant& value)
{
    if (name.isEmpty())
        return;
    QString text;
    switch (value.typeId()) {
    case QMetaType::Bool: text = value.toBool() ? QStringLiteral("1") : QStringLiteral("0"); break;
    case QMetaType::Double:
    case QMetaType::Float: text = QString::number(value.toDouble(), 'f', 3); break;
    default: text = value.isValid() && !value.isNull() ? value.toString() : QString();
    }
    // Line breaks go; spaces inside names and paths stay.
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    text = text.trimmed();
    if (text == QLatin1String("null"))
        text.clear();
    evaluate(QStringLiteral("VLCallBack.") + name + QLatin1Char('(') + msgview::scriptString(text) + QLatin1Char(')'));
}

QString VLChatWebController::promptAnswer(const QString& prompt) const
{
    if (prompt == QLatin1String("getOwnInfo"))
        return MsgViewServices::host().ownerInfo();
    return prompt;
}

bool VLChatWebController::isClientFile(const QString& path)
{
    return underFolder(path, applicationSupportDirectory());
}

bool VLChatWebController::isOpenableUrl(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

void VLChatWebController::x_openURL(const QString& text)
{
    // Links typed with spaces in them still open: the spaces go, the scheme check stays.
    const QUrl url(QString(text).remove(QLatin1Char(' ')).trimmed(), QUrl::StrictMode);
    if (!isOpenableUrl(url)) {
        Log::info(QStringLiteral("refused link scheme: %1").arg(url.scheme()));
        return;
    }
    MsgViewServices::host().openURL(url);
}

void VLChatWebController::x_cancelMessage(qint64 serverId)
{
    if (serverId <= 0)
        return;
    for (const MTMessageEntityPtr& message : showMessages)
        if (message && message->messageServerID() == quint64(serverId)) {
            MsgViewServices::host().cancelMessage(message, currentSessionId());
            return;
        }
}

void VLChatWebController::p_updateEncryptImageByMsg(const MTMessageEntityPtr& message, int again)
{
    if (!message || message->msgContentType() == 13)
        return;
    QString function = message->msgContentType() == 24 ? QStringLiteral("updateEncryptReplyImage")
                                                       : QStringLiteral("updateEncryptImage");
    if (again == 1 || again == 2)
        function += QStringLiteral("Again%1").arg(again);
    evaluate(msgview::scriptCall(function, {QString::number(message->messageServerID())}));
}

void VLChatWebController::p_updateEncryptVideoByMsg(const MTMessageEntityPtr& message)
{
    if (!message || message->msgContentType() == 13)
        return;
    evaluate(msgview::scriptCall(QStringLiteral("updateEncryptVideo"), {QString::number(message->messageServerID())}));
}

} // namespace velune
