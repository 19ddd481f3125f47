#include "msgview/ChatWebHost.h"

#include "msgview/ChatFileServices.h"

#include <QHash>

#include "core/MainQueue.h"
#include "db/MTDatabaseUtil.h"
#include "model/MTMessageEntity.h"
#include "msgview/MsgViewTexts.h"
#include <QWidget>

#include "ui/Alerts.h"
#include "ui/VLTextPopoverManager.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace velune {

namespace {
ChatWebHost* g_host = nullptr;

qint64 storeId(quint64 id)
{
    return id > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(id);
}
} // namespace

void ChatWebHost::getHistoryMessage(const QString& sessionId, quint64 beforeId, int count, HistoryCompletion done)
{
    MTDatabaseUtil::instance().loadMessageForSessionIDMessageID(
        sessionId, storeId(beforeId), false, 0, [done = std::move(done), count](QList<MTMessageEntityPtr> messages) {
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

MTMessageEntityPtr ChatWebHost::messageForId(quint64 id, const QString& sessionId) const
{
    return MTDatabaseUtil::instance().getMessageForMessageID(id, sessionId);
}

void ChatWebHost::cancelTransfersOfMessage(const MTMessageEntityPtr& message)
{
    if (!message)
        return;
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
void ChatWebHost::openURL(const QUrl& url) { QDesktopServices::openUrl(url); }
QString ChatWebHost::ownerInfo() const { return {}; }
bool ChatWebHost::isPrivacyGroup(const QString&) const { return false; }
bool ChatWebHost::isRobot(const QString&) const { return false; }
double ChatWebHost::managerRecallSeconds() const { return 60; }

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
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    GKHttpModule::httpsPostWithUrl(base + msgview::texts::kOaMessageUrlPath, params, std::move(success),
                                   std::move(failure));
}

void ChatWebHost::authLoginToJumpUrl(const QString&, SignOnCompletion done)
{
    if (done)
        done(true, QString());
}

void ChatWebHost::pageAction(VLChatWebController& view, const QString& action, const QVariant& data)
{
    if (const auto handler = MsgViewServices::pageActionHandler(action))
        handler(view, data);
}

namespace {
QHash<QString, MsgViewServices::PageActionHandler>& pageActionHandlers()
{
    static QHash<QString, MsgViewServices::PageActionHandler> handlers;
    return handlers;
}
} // namespace

void MsgViewServices::setPageActionHandler(const QString& action, PageActionHandler handler)
{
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
    names.sort();
    return names;
}

ChatWebHost& MsgViewServices::host()
{
    static ChatWebHost fallback;
    return g_host ? *g_host : fallback;
}

void MsgViewServices::setHost(ChatWebHost* host) { g_host = host; }

} // namespace velune
