// The chat page's calls into the client: the bridge's dispatch, its answers, links and recalls.

#include "msgview/VLChatWebController.h"

#include "chat/ChatTexts.h"
#include "core/AppFolder.h"
#include "core/Logging.h"
#include "core/SystemNotifications.h"
#include "core/UtilTools.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "msgview/MsgViewTexts.h"
#include "msgview/PageArgs.h"
#include "msgview/ScriptLiteral.h"
#include "msgview/VLLookReplyMsgDetailVC.h"

#include <QFileInfo>
#include <QJsonDocument>

namespace velune {

namespace {

using msgview::integerOf;

// Gives an action's data as text whatever shape the page sent. Maps and lists need the JSON step
// because QVariant's own toString yields an empty string for them.
QString textOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
        return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
    return value.toString();
}

// Both sides are made canonical first, so links and ".." can't make a path outside the folder look
// as if it were inside. A path that doesn't exist has no canonical form and gives false.
bool underFolder(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    // The added slash keeps siblings apart: with root /data/app, the file /data/app2/x does not
    // match. The folder itself does not count as under it.
    return !canonical.isEmpty() && !root.isEmpty() && canonical.startsWith(root + QLatin1Char('/'));
}

} // namespace

// Entry point for the page's messages: unpacks the action name from "body" and its argument from
// "data", then hands both to dispatch. The bridge may deliver the object in three forms, which are
// brought to one map; another shape, another handler name or an empty action is dropped without an
// answer. A missing "data" goes on as an invalid QVariant.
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

// Routes by prefix first, then by exact name. Each prefix block returns even when no name in it
// matched, so an unknown action such as "getFoo" is dropped. A new action that begins with one of
// these prefixes must therefore be added inside its block; placed in the chain at the end, it
// would not be reached.
void VLChatWebController::dispatch(const QString& action, const QVariant& data)
{
    ChatWebHost& host = MsgViewServices::host();
    // May be null; the actions meant for the delegate are then ignored, while those for the host
    // still work.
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
            // Set before playback starts, so that the voice-ended handler finds a matching path
            // even if the voice is over at once.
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
            // This action is handled here and then also passed to the host, unlike its neighbour
            // above.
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
        // The uid is turned into text first, so the host gets a string even when the page sent a
        // number.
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

// Answers the page by calling VLCallBack.<name> with one string argument; whatever the value's
// type, the page receives text.
void VLChatWebController::vEluCallBackJsWithBody(const QString& name, const QVariant& value)
{
    if (name.isEmpty())
        return;
    QString text;
    switch (value.typeId()) {
    case QMetaType::Bool: text = value.toBool() ? QStringLiteral("1") : QStringLiteral("0"); break;
    case QMetaType::Double:
    // Three decimals keep the milliseconds of a time in seconds and avoid an exponent:
    // 1700000000123 ms, divided by 1000.0 in dispatch, arrives as "1700000000.123".
    case QMetaType::Float: text = QString::number(value.toDouble(), 'f', 3); break;
    default: text = value.isValid() && !value.isNull() ? value.toString() : QString();
    }
    // Line breaks go; spaces inside names and paths stay.
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    text = text.trimmed();
    // The word "null" standing alone is sent as an empty string, the same as an invalid or null
    // value.
    if (text == QLatin1String("null"))
        text.clear();
    // Only the text is turned into a script literal; the name goes into the script as it stands.
    // It must be a fixed identifier, as in dispatch, which passes a name only after matching it
    // exactly.
    evaluate(QStringLiteral("VLCallBack.") + name + QLatin1Char('(') + msgview::scriptString(text) + QLatin1Char(')'));
}

// The direct counterpart of the getOwnInfo action: the answer is the return value and no callback
// script runs. Any other prompt gets its own text back.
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
        // Logs the scheme alone, so the rest of the link stays out of the log.
        Log::info(QStringLiteral("refused link scheme: %1").arg(url.scheme()));
        return;
    }
    MsgViewServices::host().openURL(url);
}

void VLChatWebController::x_cancelMessage(qint64 serverId)
{
    // Zero is shared by all unsent messages and would match the wrong one; a negative id would
    // turn into a huge number in the unsigned comparison below.
    if (serverId <= 0)
        return;
    // Only a message held in showMessages can be recalled; an id the page names that is not among
    // them does nothing.
    for (const MTMessageEntityPtr& message : showMessages)
        if (message && message->messageServerID() == quint64(serverId)) {
            MsgViewServices::host().cancelMessage(message, currentSessionId());
            return;
        }
}

// Tells the page that a message's picture can be drawn, naming the script function from content
// type and attempt. Type 24 with again 2 calls updateEncryptReplyImageAgain2; an attempt other
// than 1 or 2 adds no suffix. Messages of type 13 are skipped.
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

// Skips type 13 like the picture update, but has one function for all other types and no repeat
// variants. Favourites don't come this way from registerOtherWebObserver, which addresses them by
// collect id.
void VLChatWebController::p_updateEncryptVideoByMsg(const MTMessageEntityPtr& message)
{
    if (!message || message->msgContentType() == 13)
        return;
    evaluate(msgview::scriptCall(QStringLiteral("updateEncryptVideo"), {QString::number(message->messageServerID())}));
}

} // namespace velune
