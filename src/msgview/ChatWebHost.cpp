/*
 * Supplies the default answers to the chat page's requests and keeps the table of page action
 * handlers. Messages and favourites are read through MTDatabaseUtil, transfers go to
 * ChatFileServices and web calls to GKHttpModule, while operations that need a chat pane give a
 * neutral value or do nothing. Callers get the installed host, or a fallback of the base class,
 * from MsgViewServices::host(). The default pageAction runs what features registered with
 * setPageActionHandler.
 */
#include "msgview/ChatWebHost.h"

#include "msgview/ChatFileServices.h"

#include <QHash>

#include "core/GKClientState.h"
#include "core/MainQueue.h"
#include "im/requests/message/HistoryRequests.h"
#include "sessions/GKMessageSendManager.h"
#include "sessions/MessageSendTexts.h"
#include "web/ServerSettings.h"
#include "web/UserData.h"
#include "db/MTDatabaseUtil.h"
#include "model/MTMessageEntity.h"
#include "msgview/MsgViewTexts.h"
#include "msgview/VLChatWebController.h"
#include "msgview/history/VLChatHistoryWindowC.h"
#include "ui/VLWindowControllersManager.h"
#include <QWidget>

#include "ui/Alerts.h"
#include "ui/VLTextPopoverManager.h"
#include "ui/ExternalOpen.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace velune {

namespace {
ChatWebHost* g_host = nullptr;

// Clamps ids above the signed range to the largest qint64. A plain cast would turn 2^64 - 1 into
// -1 and sort it below the positive ids.
qint64 storeId(quint64 id)
{
    return id > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(id);
}
} // namespace

// Asks for the messages below beforeId, without that message itself. done is called untested, so
// it must not be empty.
void ChatWebHost::getHistoryMessage(const QString& sessionId, quint64 beforeId, int count, HistoryCompletion done)
{
    MTDatabaseUtil::instance().loadMessageForSessionIDMessageID(
        sessionId, storeId(beforeId), false, 0, [done = std::move(done), count](QList<MTMessageEntityPtr> messages) {
            // The page is newest first, so cutting the tail drops the oldest: 15 messages with
            // count 10 keep the first 10. An empty page reaches done as an empty list, not as a
            // missing value.
            if (messages.size() > count)
                messages = messages.mid(0, count);
            done(messages);
        });
}

void ChatWebHost::loadMessagesAfter(const QString& sessionId, quint64 messageId, bool ascending, PageCompletion done)
{
    MTDatabaseUtil::instance().loadMessageForSessionIDAfterMessage(sessionId, storeId(messageId), ascending,
                                                                   std::move(done));
}

void ChatWebHost::loadMessagesBefore(const QString& sessionId, quint64 messageId, bool containThisId,
                                     PageCompletion done)
{
    MTDatabaseUtil::instance().loadMessageForSessionIDMessageID(sessionId, storeId(messageId), containThisId, 0,
                                                                std::move(done));
}

void ChatWebHost::readMessageForId(quint64 id, const QString& sessionId, MessageFound done)
{
    MTDatabaseUtil::instance().loadMessagesForMessageIDs({{id, sessionId}}, [done = std::move(done)](QList<MTMessageEntityPtr> found) {
        // value(0) yields a null pointer for an empty result, which is how a missing message is
        // reported.
        if (done)
            done(found.value(0));
    });
}

void ChatWebHost::cancelTransfersOfMessage(const MTMessageEntityPtr& message)
{
    if (!message)
        return;
    // A file transfer is known by the file_unique in the message's JSON, a video by the session id
    // followed directly by the server id: ab and 42 give ab42. Other kinds of message are left
    // alone.
    if (message->msgContentType() == MsgContentFile)
        ChatFileServices::instance().cancelDownload(
            QJsonDocument::fromJson(message->jsonMsgContent().toUtf8()).object().value(QStringLiteral("file_unique")).toString(),
            message);
    else if (message->msgContentType() == MsgContentVideo)
        ChatFileServices::instance().cancelVideo(message->sessionID() + QString::number(message->messageServerID()), message);
}
bool ChatWebHost::hasChattingPane(const QString&) const { return false; }
bool ChatWebHost::canRefreshWeb(const QString&) const { return true; }
QString ChatWebHost::currentChatingSessionID() const { return {}; }
bool ChatWebHost::messagesAreSeen() const { return false; }
void ChatWebHost::sendSessionReadACK(const QString&) {}
void ChatWebHost::clearUnreadMessagesForSessionID(const QString&) {}
qint64 ChatWebHost::storedSessionLastMsgID(const QString&) const { return 0; }
void ChatWebHost::playAudioByPath(const QString&) {}
void ChatWebHost::stopPlayAudio() {}
void ChatWebHost::stopPlayAudioByPath(const QString&) {}
void ChatWebHost::openURL(const QUrl& url) { ExternalOpen::open(url); }
QString ChatWebHost::ownerInfo() const { return {}; }
bool ChatWebHost::isPrivacyGroup(const QString&) const { return false; }
bool ChatWebHost::isRobot(const QString&) const { return false; }
double ChatWebHost::managerRecallSeconds() const { return double(ServerSettings::managerRecallTimeLimit()); }

void ChatWebHost::showTip(QWidget* view, const QString& text)
{
    if (view)
        VLTextPopoverManager::instance().showHudWithText(text, view);
    else
        Alerts::instance().showAlert(msgview::texts::kAlertTitle, text, msgview::texts::kOk);
}

void ChatWebHost::showPageAlert(QWidget*, const QString& text)
{
    Alerts::instance().showAlert(QString(), text, msgview::texts::kPanelOk);
}

bool ChatWebHost::confirmPage(QWidget*, const QString& text)
{
    bool confirmed = false;
    // The callback writes to a local by reference and the value is returned next, so this relies
    // on showAlert calling back before it returns. The flag starts as false, so only the first
    // button confirms.
    Alerts::instance().showAlert(QString(), text, {msgview::texts::kPanelOk, msgview::texts::kCancel},
                                 [&confirmed](int response) { confirmed = response == Alerts::kFirstButton; });
    return confirmed;
}

void ChatWebHost::showDragBgView() {}
void ChatWebHost::hiddenDragBgView() {}
void ChatWebHost::dragFileWithfilePath(const QString&) {}

void ChatWebHost::loadThumbnail(const QString& url, const MTMessageEntityPtr& message)
{
    ModelServices::chat().loadImageWithURL(url, message ? message->sessionID() : QString(), 0);
}

void ChatWebHost::reloadImage(const QString& url, const MTMessageEntityPtr& message, std::function<void()>)
{
    loadThumbnail(url, message);
}

void ChatWebHost::addMessageInfoToDownManager(const MTMessageEntityPtr& message)
{
    // A null message goes to downloadFile too, so installed services must accept null there. The
    // flags are showFinder off and needFileReceipt on.
    if (message && message->msgContentType() == MsgContentVideo)
        ChatFileServices::instance().downloadVideo(message);
    else
        ChatFileServices::instance().downloadFile(message, false, true);
}

void ChatWebHost::handlePreviewUrl(const QString& pathOrUrl) { ChatFileServices::instance().previewFile(pathOrUrl); }

void ChatWebHost::cancelMessage(const MTMessageEntityPtr&, const QString&) {}

void ChatWebHost::loadMessageById(quint64, const QString&, MessagesCompletion) {}

void ChatWebHost::postOaMessageUrl(const QVariantMap& params, WebSuccess success, WebFailure failure)
{
    QString base = GKHttpModule::baseUrl(WebHostKind::Oa);
    // Every trailing slash goes, so "host//" becomes "host" before the path is added; an empty
    // base ends the loop at once.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    GKHttpModule::httpsPostWithUrl(base + msgview::texts::kOaMessageUrlPath, params, std::move(success),
                                   std::move(failure));
}

void ChatWebHost::authLoginToJumpUrl(const QString&, SignOnCompletion done)
{
    // Reports success with an empty token before this method returns, so a caller must have its
    // state ready before the call.
    if (done)
        done(true, QString());
}

void ChatWebHost::readCollectMessageForId(const QString& collectId, FavouriteFound done)
{
    MTDatabaseUtil::instance().loadCollectMessage(collectId, std::move(done));
}

void ChatWebHost::loadCollectPage(qint64 index, int count, CollectCompletion done)
{
    // The id "-1" selects the favourites themselves; loadCollectDetails runs the same query with a
    // real id for the messages kept under it. The query takes count before index, the reverse of
    // this method.
    MTDatabaseUtil::instance().getCollectMessagePageCount(QStringLiteral("-1"), count, index, std::move(done));
}

void ChatWebHost::loadCollectDetails(const QString& collectId, CollectCompletion done)
{
    MTDatabaseUtil::instance().getCollectMessagePageCount(collectId, 0, 0, std::move(done));
}

void ChatWebHost::storeCollectRows(const QVariantList& rows, std::function<void(bool ok)> done)
{
    MTDatabaseUtil::instance().inserCollectMessageInBackground(rows, [done = std::move(done)](std::optional<MTDatabaseError> error) {
        if (done)
            done(!error);
    });
}

void ChatWebHost::requestCollectMessage(const QJsonObject& record, QWidget* view)
{
    GKMessageSendManager::instance().requestCollectMessage(record, std::nullopt, view);
}

void ChatWebHost::deleteCollectMessage(const std::shared_ptr<VLCollectMessage>& favourite, QWidget* view,
                                       std::function<void()> success)
{
    GKMessageSendManager::instance().deleteCollectMessage(favourite, view, std::move(success));
}

void ChatWebHost::postCollectDetail(const QString& collectId, WebSuccess success, WebFailure failure)
{
    const QVariantMap fields = GKHttpModule::envelope(
        {{QStringLiteral("uid"), UserData::instance().cUserId}, {QStringLiteral("id"), collectId}});
    // Without an envelope no request is made: failure runs with a default error before this method
    // returns.
    if (fields.isEmpty()) {
        if (failure)
            failure(WebError{});
        return;
    }
    GKHttpModule::httpsPostWithUrl(GKHttpModule::baseUrl(WebHostKind::Business) + sendtexts::kCollectDetailPath, fields,
                                   std::move(success), std::move(failure));
}

void ChatWebHost::loadMessagesByBundleKey(const QString& key, BundleCompletion done)
{
    auto api = std::make_shared<GetMessageMultipleAPI>();
    api->requestWithObject(QVariantList{GKClientState::shareInstance().userID(), key},
                           [done](const QVariant& result, const std::optional<ImError>& error) {
                               QList<MTMessageEntityPtr> messages;
                               // Entries that hold no message, or a null one, are skipped. An
                               // invalid result reads as an empty list, so done gets a usable list
                               // even beside ok false.
                               for (const QVariant& v : result.toList())
                                   if (const auto m = v.value<MTMessageEntityPtr>())
                                       messages << m;
                               if (done)
                                   done(!error, messages);
                           });
}

void ChatWebHost::showMsgRecordWindow(VLChatWebController& view, const QList<MTMessageEntityPtr>& messages,
                                      const QVariantMap& msgJsonDic)
{
    // The cast gives null when the view has no record window yet; one is then made and remembered
    // for the next record.
    auto* window = qobject_cast<VLChatHistoryWindowC*>(view.msgsRecordWinC.data());
    // Noted before a window is made, so that only a new one is centred and a reused one stays
    // where the user put it.
    const bool existed = window != nullptr;
    if (!window) {
        window = new VLChatHistoryWindowC;
        view.msgsRecordWinC = window;
    }
    // A module of its own: the record page's paging must not move the chat page's.
    window->showMsgRecordByMsgs(messages, msgJsonDic,
                                view.module ? VLChatWebModule::initWithSession(view.module->session()) : nullptr);
    const QString title = msgJsonDic.value(QStringLiteral("boundle_title")).toString();
    window->setWindowTitle(title.isEmpty() ? msgview::texts::kRecordTitle : title);
    if (!existed)
        window->centreOnScreen();
    window->show();
    window->raise();
    window->activateWindow();
    // A reused window is added again, under the key of the record it now shows.
    const QString key = msgview::texts::kRecordWindowKey.arg(msgJsonDic.value(QStringLiteral("boundle_key")).toString());
    // Its entry goes with the window.
    VLWindowControllersManager::instance().addWindow(window, key);
}

void ChatWebHost::askQuestion(const QString& title, const QString& text, const QStringList& buttons,
                              std::function<void(int)> done)
{
    Alerts::instance().showAlert(title, text, buttons, [done](int response) {
        if (done)
            done(response);
    });
}

void ChatWebHost::pageAction(VLChatWebController& view, const QString& action, const QVariant& data)
{
    // The look-up returns a copy, so a handler may replace its own entry while it runs. An action
    // without a handler gives an empty function and is ignored.
    if (const auto handler = MsgViewServices::pageActionHandler(action))
        handler(view, data);
}

namespace {
// A local static is built on first use, so features can register during static initialisation in
// any order. The table has no lock: setting and looking up belong on one thread.
QHash<QString, MsgViewServices::PageActionHandler>& pageActionHandlers()
{
    static QHash<QString, MsgViewServices::PageActionHandler> handlers;
    return handlers;
}
} // namespace

void MsgViewServices::setPageActionHandler(const QString& action, PageActionHandler handler)
{
    // A second handler for the same action replaces the first. An empty one stays in the table but
    // is left out of pageActionNames, which withdraws the action from that list.
    pageActionHandlers().insert(action, std::move(handler));
}

MsgViewServices::PageActionHandler MsgViewServices::pageActionHandler(const QString& action)
{
    return pageActionHandlers().value(action);
}

QStringList MsgViewServices::pageActionNames()
{
    QStringList names;
    for (auto it = pageActionHandlers().cbegin(); it != pageActionHandlers().cend(); ++it)
        if (it.value())
            names << it.key();
    // A hash has no fixed order, so sorting keeps the list the same from run to run.
    names.sort();
    return names;
}

ChatWebHost& MsgViewServices::host()
{
    // The pointer is read on each call, so a reference kept from before setHost still names the
    // earlier host.
    static ChatWebHost fallback;
    return g_host ? *g_host : fallback;
}

void MsgViewServices::setHost(ChatWebHost* host) { g_host = host; }

} // namespace velune
