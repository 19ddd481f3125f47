// The chat page's live updates: the notifications it observes and what each changes on the page.

#include "msgview/VLChatWebController.h"

#include "chat/ChatTexts.h"
#include "core/GKClientState.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/SystemNotifications.h"
#include "core/UtilTools.h"
#include "core/util/FileCopy.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "msgview/ChatPageCommon.h"
#include "msgview/MsgViewTexts.h"
#include "msgview/PageArgs.h"
#include "msgview/ScriptLiteral.h"
#include "msgview/VLLookReplyMsgDetailVC.h"
#include "upload/MTVideoCache.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace velune {

namespace {

using msgview::integerOf;
using msgview::messageOf;

// The names onlyRegisterObserverForChatting clears before it adds them again. A notification added
// there belongs in this list too, or a second call would leave its old handler beside the new one.
const QStringList kChatNotifications = {msgview::texts::kMessageUpdate, msgview::texts::kUpdateWebViewMessage,
                                        msgview::texts::kFileMessageSendComplete, msgview::texts::kFileReceipt,
                                        msgview::texts::kReceiveMessage, msgview::texts::kMonitorExtendMsg};

} // namespace

void VLChatWebController::removeObservers() { NotificationCenter::defaultCenter().removeObserver(this); }

// Drops whatever this controller observes, the chatting and other-page sets included, before
// adding the common set. So it has to run before onlyRegisterObserverForChatting and
// registerOtherWebObserver; called after them it would silence both.
void VLChatWebController::registerCommonObserver()
{
    // The common set starts empty each load so a reload never delivers twice.
    removeObservers();
    auto& center = NotificationCenter::defaultCenter();
    for (const QString& name : {msgview::texts::kUploadProgress, msgview::texts::kDownloadProgress,
                                msgview::texts::kDownloadCompletion})
        center.addObserver(this, name, [this](const Notification& note) { p_updateFile(note.userInfo); });
    center.addObserver(this, msgview::texts::kVideoState, [this](const Notification& note) { p_updateVideo(note.userInfo); });
    center.addObserver(this, MTVideoCache::kVideoCacheRead, [this](const Notification& note) {
        p_videoRecordsRead(note.userInfo.value(QStringLiteral("sessionId")).toString());
    });
    center.addObserver(this, FileCopy::kFileLooksChanged, [this](const Notification& note) {
        p_fileLooksChanged(note.userInfo.value(QStringLiteral("paths")).toStringList());
    });
    // The page unmarks the voice it asked for once it is over.
    center.addObserver(this, msgview::texts::kVoicePlayEnded, [this](const Notification& note) {
        const QString path = note.userInfo.value(QStringLiteral("path")).toString();
        // The end of an earlier voice can arrive after another was started. If playingAudioPath is
        // already B, the end of A is ignored and B stays marked.
        if (playingAudioPath.isEmpty() || playingAudioPath != path)
            return;
        playingAudioPath.clear();
        evaluate(msgview::scriptCall(QStringLiteral("voicePlayEnded"), {path}));
    });
    // A sleeping machine plays nothing on.
    center.addObserver(this, SystemNotifications::kWillSleep, [this](const Notification&) {
        // The path is left set here; the voice-ended handler above clears it when the notice for
        // that path arrives.
        if (!playingAudioPath.isEmpty())
            MsgViewServices::host().stopPlayAudioByPath(playingAudioPath);
    });
}

// Clears just its own names first, so it can be called again without doubling handlers and without
// touching the common set.
void VLChatWebController::onlyRegisterObserverForChatting()
{
    auto& center = NotificationCenter::defaultCenter();
    for (const QString& name : kChatNotifications)
        center.removeObserver(this, name);
    // An entry missing from userInfo turns into an empty id, 0 or a null message, and
    // messageCancelNotification refuses each of these.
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

// Removes nothing itself, so it relies on registerCommonObserver having cleared the old handlers
// before it is called for a new load.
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
        // A favourite is addressed on the page by its collect id, other messages by their server
        // id, so the two need different script functions.
        if (const auto favourite = std::dynamic_pointer_cast<VLCollectMessage>(message))
            evaluate(msgview::scriptCall(QStringLiteral("updateEncryptCollectVideo"), {favourite->collectId()}));
        else
            p_updateEncryptVideoByMsg(message);
    });
}

// Takes a new message of this session to the page, or notes it for later. It either draws the
// message at once, records it while the page is still loading, or just resets the paging anchor
// when the page is not the one to update.
void VLChatWebController::p_receiveMessageNotification(const MTMessageEntityPtr& message)
{
    if (!message || !module || !module->session() || message->sessionID() != module->session()->sessionID())
        return;
    ChatWebHost& host = MsgViewServices::host();
    const QString sessionId = message->sessionID();
    // The page is passed over only when all three hold: a chat pane exists for the session, the
    // host can refresh it, and another session is the current one.
    const bool toPage = !host.hasChattingPane(sessionId) || !host.canRefreshWeb(sessionId) ||
                        host.currentChatingSessionID() == sessionId;
    if (!toPage) {
        // The message is not drawn, so the anchor goes back to the newest end; the next page load
        // then no longer starts below the old anchor, which would leave this message out.
        module->setFirstMessageID(VLChatWebController::kNewestEnd);
    } else {
        const MTSessionEntityPtr& session = module->session();
        // The session's last id only moves forward. With 130 stored, a late message 125 or an
        // unnumbered one with id 0 leaves it at 130.
        if (qint64(message->messageServerID()) > session->lastMsgID())
            session->setLastMsgID(qint64(message->messageServerID()));
        // An unfinished page can't draw yet, so the flags record that a message arrived and the
        // anchor is raised to let the load reach it. With anchor 100, a stored last id of 120
        // lifts it to 120; if this message is 130 and is now the session's last, it then goes to
        // 130. An anchor still at its maximum start value passes neither test and stays.
        if (!m_webIsFinish) {
            m_needManualAddMsg = true;
            m_arrivedWhileLoading = true;
            const qint64 stored = host.storedSessionLastMsgID(sessionId);
            if (stored > 0 && quint64(stored) > module->firstMessageID())
                module->setFirstMessageID(quint64(stored));
            if (session->lastMsgID() > 0 && module->firstMessageID() < quint64(session->lastMsgID()))
                module->setFirstMessageID(message->messageServerID());
            // Leaving here also skips the read acknowledgement below, as nothing has been shown
            // yet.
            return;
        }
        p_addMessagesOnWebView({message}, false);
    }
    // Being the current session is not enough: the read receipt goes out and the unread count is
    // cleared only if the host also says messages are seen.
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
    // A recalled message is left out, so a transfer that completes after the recall does not put a
    // send state on the recall line.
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
    // Scrolls only when the receipt concerns the newest known message or a later one. With a
    // highest id of 500, a receipt for 500 scrolls, while one for 480 leaves the reader where they
    // are.
    if (oriMsgId != 0 && quint64(oriMsgId) >= maxMsgServerIdOfChat)
        scrollWebViewToBottom();
}

// Turns a shown message into its recall notice. The entity in showMessages is changed in place, so
// whoever shares that pointer sees the recalled content too; a message not in showMessages is left
// alone and no script runs.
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
    // Must come before the content type is overwritten below: afterwards the message no longer
    // counts as a file or video, and its running transfers would not be cancelled.
    if (shown->msgContentType() == MsgContentFile || shown->msgContentType() == MsgContentVideo)
        MsgViewServices::host().cancelTransfersOfMessage(shown);
    shown->setMsgContentType(replacement->msgContentType());
    shown->setJsonMsgContent(replacement->jsonMsgContent());
    shown->setMessageContent(replacement->messageContent());

    // Read after the three setters, so the text is that of the recall and not of the old content.
    QString text = shown->messageWithContentType(false);
    if (const MTUserEntityPtr sender = ModelServices::users().getLocalAllUserByOriginID(shown->senderID())) {
        const QString realName = sender->realName();
        const QString shownName = sender->showNickNameByMessage(shown.get());
        // The last test keeps a name from being expanded twice. If the real name is "Ann" and the
        // shown name "Ann (Sales)", a text that already holds "Ann (Sales)" would otherwise become
        // "Ann (Sales) (Sales)".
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
    // Other command types pass through this notification as well; only 7, for the session this
    // page shows, refreshes the manager flag.
    if (!isMatchChattingController(sessionId) || cmdType != 7)
        return;
    const MTGroupEntityPtr group = ModelServices::groups().getOriginEntityWithOriginID(sessionId);
    const QJsonObject flag{{"isManager", group && group->selfIsManager() ? "1" : "0"},
                           {"managerTime", MsgViewServices::host().managerRecallSeconds()}};
    // The object travels as one string argument holding JSON, not as a script object.
    evaluate(msgview::scriptCall(QStringLiteral("setManagerFlag"),
                        {QString::fromUtf8(QJsonDocument(flag).toJson(QJsonDocument::Compact))}));
}

void VLChatWebController::x_updateMessageForMessageID(quint64 localId, quint64 state, quint64 serverId)
{
    // The highest id only rises, so a status update with server id 0 does not lower it.
    // n_receiveFileReceiptMessage compares against this value to decide on scrolling.
    if (serverId > maxMsgServerIdOfChat)
        maxMsgServerIdOfChat = serverId;
    evaluate(msgview::scriptCall(QStringLiteral("updateStatus"),
                        {QString::number(localId), QString::number(state), QString::number(serverId)}));
}

// Shows a notice as a message row built here rather than one taken from the model. Until the page
// is finished the raw text waits in m_noticesWaitingForPage, in order of arrival; it is escaped
// only when the record is built, so queued text must not be escaped beforehand.
void VLChatWebController::p_addSystemNotificationOnWebView(const QString& text)
{
    if (!m_webIsFinish) {
        m_noticesWaitingForPage << text;
        return;
    }
    const bool group = module && module->session() && module->session()->sessionType() == 2;
    // Both ids are 0 because no model message stands behind this row, so lookups by server id
    // can't find it. The time is in seconds with its fraction kept: 1500 ms becomes 1.5. Session
    // type 2 selects message type 17; any other type, or no session, gives 1.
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
    // The record list is encoded twice: first to JSON text, then as the string field "msg" of the
    // outer object. That outer object goes into the call as a bare literal, so the page gets an
    // object whose "msg" it still has to parse.
    const QString list = QString::fromUtf8(QJsonDocument(QJsonArray{record}).toJson(QJsonDocument::Indented));
    const QJsonObject arg{{"top", false}, {"msg", list}};
    evaluate(msgview::texts::kRenderMessage + QLatin1Char('(') +
             QString::fromUtf8(QJsonDocument(arg).toJson(QJsonDocument::Compact)) + QLatin1Char(')'));
    // Comes after the render call, so that the new row is already part of the page when it
    // scrolls.
    scrollWebViewToBottom();
}

void VLChatWebController::scrollWebViewToBottom() { evaluate(QStringLiteral("scrollRecordBottom()")); }

// True means the group is blocked and the user has already been shown the tip, so a caller only
// has to stop. Sessions of a type other than 2, and groups with no local entity, count as not
// blocked.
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

// Keeps the order and any duplicates of the dropped paths. Folders pass as well, because the test
// is for existence and not for a regular file.
QStringList VLChatWebController::existingDroppedPaths(const QStringList& paths)
{
    QStringList out;
    for (const QString& p : paths)
        if (!p.isEmpty() && QFileInfo::exists(p))
            out << p;
    return out;
}

} // namespace velune
