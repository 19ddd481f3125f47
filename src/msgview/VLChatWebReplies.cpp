// The chat page's quoted messages and OA links.
#include "msgview/VLChatWebController.h"
#include "msgview/VLLookReplyMsgDetailVC.h"

#include "core/Logging.h"
#include "core/text/RichText.h"
#include "core/text/UtilToolsMarkers.h"
#include "core/util/StringAddition.h"
#include "model/MTMessageEntity.h"
#include "msgview/ChatFileServices.h"
#include "msgview/MsgViewTexts.h"
#include "ui/Alerts.h"
#include "web/UserData.h"

#include <QEvent>
#include <QHideEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace velune {

namespace {

// Shows the message a reply quotes and opens the links of OA messages. A click on a quote is
// resolved to an id, the message is fetched, and its content type decides between a preview,
// another handler and a text popover. The popover is created on first use, then measured, placed,
// shown and filled again for each later message. An OA link first needs a matching company of the
// user, then a server answer with the addresses, and goes through openOaAddress, which checks the
// scheme. Callbacks given to the services test m_alive before they touch the controller, which may
// be gone by then.
QJsonObject objectOf(const QString& json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// Ids and numbers reach us as JSON numbers or texts.
QString idText(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double n = value.toDouble();
        // Whole numbers go through qint64 to keep their digits: 1234567890 stays "1234567890",
        // where QString::number on the double would give "1.23457e+09".
        if (n == std::floor(n))
            return QString::number(qint64(n));
        return QString::number(n);
    }
    // Spelled out so that a flag sent as true and one sent as "true" compare equal, as the OA
    // reply's "result" needs. Null, missing values and objects fall through to an empty text.
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

QString idText(const QVariant& value)
{
    return idText(QJsonValue::fromVariant(value));
}

QJsonObject contentOf(const MTMessageEntityPtr& message)
{
    // A null message gives an empty object, so callers can read keys from it and simply get empty
    // values.
    return message ? MTMessageEntity::contentDicByMsg(message.get()).toObject() : QJsonObject();
}

QFont popoverFont()
{
    // Used both to measure the text and to show it. If the two fonts differed, the height worked
    // out in p_showReplyPopoverView would not fit the popover's text.
    QFont font;
    font.setPointSizeF(13);
    return font;
}

void oaAlert(const QString& text, const QString& button = msgview::texts::kIKnow)
{
    Alerts::instance().showAlert(msgview::texts::kAlertTitle, text, button);
}

} // namespace

// ---------------------------------------------------------------- popover

VLLookReplyMsgDetailVC::VLLookReplyMsgDetailVC(QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    // The style sheet selects by this name, which keeps the border and background off the child
    // widgets. The two must change together.
    setObjectName(QStringLiteral("VLLookReplyMsgDetailVC"));
    setFrameShape(QFrame::StyledPanel);
    setStyleSheet(QStringLiteral("#VLLookReplyMsgDetailVC { background: white; border: 1px solid #dcdcdc; }"));
    auto* layout = new QVBoxLayout(this);
    // Half of kPadding on each side adds up to one kPadding per direction, the amount
    // replyPopoverRect adds to the text height.
    layout->setContentsMargins(kPadding / 2, kPadding / 2, kPadding / 2, kPadding / 2);
    textView = new QTextBrowser(this);
    textView->setFrameShape(QFrame::NoFrame);
    textView->setOpenLinks(false);
    textView->setFont(popoverFont());
    textView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The document used for measuring also has margin 0; a margin here would make the shown text
    // taller than the measured one.
    textView->document()->setDocumentMargin(0);
    // Mouse events of a text browser arrive at its viewport, so a filter on the browser itself
    // would miss the clicks.
    textView->viewport()->installEventFilter(this);
    layout->addWidget(textView);
}

void VLLookReplyMsgDetailVC::setText(const RichText& text)
{
    // The same popover serves one quoted message after another, so the previous text has to go
    // first.
    textView->clear();
    text.writeTo(*textView->document());
}

QString VLLookReplyMsgDetailVC::plainText() const
{
    return textView->toPlainText();
}

void VLLookReplyMsgDetailVC::showBigImage()
{
    // Both fields are set by replyDetailClick after the popover is shown; until then a click does
    // nothing.
    if (!wkWebView || !message)
        return;
    const quint64 type = message->msgContentType();
    // replyDetailClick sends type 1 straight to the preview, so on that path it is type 200 that
    // gets here with a popover open.
    if (type == 1 || type == 200)
        wkWebView->showPreviewWVCByArr({message}, QString());
}

bool VLLookReplyMsgDetailVC::eventFilter(QObject* watched, QEvent* event)
{
    // The click is observed, not consumed: the event still goes on to the base class and the
    // browser.
    if (watched == textView->viewport() && event->type() == QEvent::MouseButtonRelease)
        showBigImage();
    return QFrame::eventFilter(watched, event);
}

void VLLookReplyMsgDetailVC::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // Sent for each way of hiding, be it a click outside the popup or close() from the scroll
    // handler, so the controller's m_replyDetailPopoverShow follows the real state.
    emit closed();
}

// ---------------------------------------------------------------- quoted message

void VLChatWebController::vlClickLookReplyMsgByJson(const QString& json)
{
    const QJsonObject dic = objectOf(json);
    if (dic.isEmpty())
        return;
    // The popover opens on the side away from the message: msgAtLeft true makes this false and
    // opens it to the right. A missing value reads as false and opens it to the left.
    const bool popShowLeft = !dic.value(QStringLiteral("msgAtLeft")).toBool();
    const QVariantMap locations = dic.value(QStringLiteral("msgLocations")).toObject().toVariantMap();

    // The quoted message from the store, else from the server; neither is waited for.
    const auto lookQuoted = [this, locations, popShowLeft](const QString& replyId) {
        // A text that is not a number converts to 0, so "abc" ends here just as "0" does.
        const quint64 id = replyId.toULongLong();
        if (id == 0)
            return;
        std::weak_ptr<bool> alive = m_alive;
        MsgViewServices::host().readMessageForId(
            id, currentSessionId(), [this, alive, id, locations, popShowLeft](const MTMessageEntityPtr& quoted) {
                if (alive.expired())
                    return;
                if (quoted) {
                    replyDetailClick(quoted, locations, popShowLeft);
                    return;
                }
                // Asked only after the store had no such message. An empty answer, or one whose
                // first entry is null, ends the click without a popover.
                MsgViewServices::host().loadMessageById(
                    id, currentSessionId(), [this, alive, locations, popShowLeft](QList<MTMessageEntityPtr> found) {
                        if (alive.expired() || found.isEmpty() || !found.first())
                            return;
                        replyDetailClick(found.first(), locations, popShowLeft);
                    });
            });
    };
    // The page may name the quoted message directly. If it does not, ServerID names the reply
    // itself, and the quoted id has to be read from that reply's content.
    const QString replyId = idText(dic.value(QStringLiteral("reply_msgid")));
    if (!replyId.isEmpty()) {
        lookQuoted(replyId);
        return;
    }
    const QString serverId = idText(dic.value(QStringLiteral("ServerID")));
    if (serverId.isEmpty())
        return;
    findMsgFromShowMessagesOrDBById(serverId, [this, lookQuoted](const MTMessageEntityPtr& reply) {
        if (!reply)
            return;
        const QString quotedId = idText(contentOf(reply).value(QStringLiteral("reply_msgid")));
        // The reply is known but names no quoted message, so the user gets a tip instead of a
        // click without effect.
        if (quotedId.isEmpty()) {
            MsgViewServices::host().showTip(m_sink->tipView(), msgview::texts::kReplyNotFound);
            return;
        }
        lookQuoted(quotedId);
    });
}

void VLChatWebController::replyDetailClick(const MTMessageEntityPtr& message, const QVariantMap& msgLocations,
                                           bool popShowLeft)
{
    if (!message)
        return;
    const quint64 type = message->msgContentType();
    // Asks for the thumbnails before the branches below, because types 1 and 16 return from the
    // switch and would miss a later call.
    if (type == 1 || type == 200 || type == 16)
        p_startThumbnailDownloads({message});
    ChatWebHost& host = MsgViewServices::host();
    // Each listed case returns after handing the message to its handler; the remaining types, 200
    // among them, go on to the text popover below.
    switch (type) {
    case 1: showPreviewWVCByArr({message}, QString()); return;
    case 17: host.pageAction(*this, QStringLiteral("clickLookLocation"), message->jsonMsgContent()); return;
    case 21:
        // Built with the same keys a page call would carry, so the file handler is entered as from
        // a click. The message itself travels inside the variant.
        x_operateFile(QVariantMap{{QStringLiteral("msg"), QVariant::fromValue(message)},
                                  {QStringLiteral("needShowDownFileWindow"), true},
                                  {QStringLiteral("state"), QStringLiteral("quickLookFile")}});
        return;
    case 22: host.pageAction(*this, QStringLiteral("clickLookMsgRecord"), QVariant::fromValue(message)); return;
    case 16: {
        std::weak_ptr<bool> alive = m_alive;
        ChatFileServices::instance().findVideoFile(message, [this, alive, message](const QString& path) {
            if (alive.expired())
                return;
            // An empty path means the video is not in the cache: the state is then "down",
            // otherwise "play".
            x_operateVideo(QVariantMap{{QStringLiteral("msg"), QVariant::fromValue(message)},
                                       {QStringLiteral("needShowDownFileWindow"), true},
                                       {QStringLiteral("state"), path.isEmpty() ? QStringLiteral("down") : QStringLiteral("play")}});
        });
        return;
    }
    case 20: host.pageAction(*this, QStringLiteral("clickLookUserCard"), message->jsonMsgContent()); return;
    default: break;
    }
    const QString text = replyDetailText(message);
    // Picture addresses are replaced first; the emotion step then receives that result as its
    // starting point, so the order of the two calls matters.
    RichText attributed = UtilTools::changeImageUrlToImageAttriStrByContent(text, false);
    attributed = UtilTools::changeEmotionTextToImageAttriStrByContent(text, &attributed, 20);
    // Sizing uses the attributed text passed in, not the browser's content, so the popover can be
    // shown before setText fills it. replyMsgDetailVC() below returns the same popover.
    p_showReplyPopoverView(message, msgLocations, popShowLeft, attributed);
    VLLookReplyMsgDetailVC* detail = replyMsgDetailVC();
    detail->wkWebView = this;
    detail->message = message;
    detail->setText(attributed);
}

QString VLChatWebController::replyDetailText(const MTMessageEntityPtr& message)
{
    const QJsonObject content = contentOf(message);
    // A null message counts as type 0 and, with its empty content, yields an empty text.
    switch (message ? message->msgContentType() : 0) {
    case 18: return content.value(QStringLiteral("title")).toString();
    case 13: {
        // A type 13 message can arrive without text; the fixed text keeps the popover from opening
        // blank.
        const QString text = content.value(QStringLiteral("content")).toString();
        return text.isEmpty() ? msgview::texts::kReplyRecalledEmpty : text;
    }
    default: return content.value(QStringLiteral("content")).toString();
    }
}

// Returns a mark 1 wide and 6 high on the message's edge, in the view's coordinates. With left
// 100, top 50 and width 200 it sits at x 100 when opening left and x 300 when opening right, with
// y 62. Missing keys count as 0.
QRect VLChatWebController::replyAnchorRect(const QVariantMap& msgLocations, bool popShowLeft)
{
    const double left = msgLocations.value(QStringLiteral("left")).toDouble();
    const double top = msgLocations.value(QStringLiteral("top")).toDouble();
    const double width = msgLocations.value(QStringLiteral("width")).toDouble();
    const double x = popShowLeft ? left : left + width;
    return QRect(qRound(x), qRound(top + 12), 1, 6);
}

QRect VLChatWebController::replyPopoverRect(const QRect& anchor, bool popShowLeft, int textHeight)
{
    const QSize size(VLLookReplyMsgDetailVC::kWidth, textHeight + VLLookReplyMsgDetailVC::kPadding);
    // QRect::right() is the last column inside the rectangle, hence the +1. An anchor at x 300 and
    // 1 wide puts the popover at 301; on the left side it ends just before the anchor.
    const int x = popShowLeft ? anchor.left() - size.width() : anchor.right() + 1;
    // Centred on the anchor's middle.
    const int y = anchor.top() + anchor.height() / 2 - size.height() / 2;
    // With an anchor at y 62 and 6 high, the middle is 65, so a popover 60 high starts at y 35.
    return QRect(QPoint(x, y), size);
}

VLLookReplyMsgDetailVC* VLChatWebController::replyMsgDetailVC()
{
    if (!m_replyMsgDetailVC) {
        auto* detail = new VLLookReplyMsgDetailVC(m_sink ? m_sink->tipView() : nullptr);
        m_replyMsgDetailVC = detail;
        // Closing resets the flag but keeps the popover for the next quote. The comparison ignores
        // a signal from a popover that is no longer the current one.
        connect(detail, &VLLookReplyMsgDetailVC::closed, this, [this, detail] {
            if (m_replyMsgDetailVC == detail)
                m_replyDetailPopoverShow = false;
        });
    }
    return m_replyMsgDetailVC;
}

void VLChatWebController::p_showReplyPopoverView(const MTMessageEntityPtr& message, const QVariantMap& msgLocations,
                                                 bool popShowLeft, const RichText& attStr)
{
    double height = 0;
    const QString plain = attStr.string();
    // When the text equals the message's own content, nothing was replaced by pictures and a plain
    // text measurement will do. Otherwise the text is laid out in a scratch document with the
    // popover's font, margin and text width.
    if (plain == message->messageContent()) {
        height = StringAddition::heightForWidth(plain, VLLookReplyMsgDetailVC::kTextWidth, popoverFont());
    } else {
        QTextDocument document;
        document.setDefaultFont(popoverFont());
        document.setDocumentMargin(0);
        attStr.writeTo(document);
        document.setTextWidth(VLLookReplyMsgDetailVC::kTextWidth);
        height = document.size().height();
    }
    VLLookReplyMsgDetailVC* detail = replyMsgDetailVC();
    const QRect anchor = replyAnchorRect(msgLocations, popShowLeft);
    // Rounded up so the last line is not cut: a height of 40.2 becomes 41.
    QRect frame = replyPopoverRect(anchor, popShowLeft, int(std::ceil(height)));
    detail->anchorRect = anchor;
    detail->opensRight = !popShowLeft;
    // The frame was computed in the view's coordinates, but a popup window is placed in screen
    // coordinates. Without this step it would appear offset by the view's position on the screen.
    if (QWidget* view = m_sink ? m_sink->tipView() : nullptr)
        frame.moveTopLeft(view->mapToGlobal(frame.topLeft()));
    detail->setGeometry(frame);
    detail->show();
    m_replyDetailPopoverShow = true;
}

void VLChatWebController::x_webViewStartScroll()
{
    // The popover is placed once, beside its message; scrolling moves the message away from under
    // it, so it is closed.
    if (m_replyDetailPopoverShow && m_replyMsgDetailVC)
        m_replyMsgDetailVC->close();
    m_replyDetailPopoverShow = false;
}

// ---------------------------------------------------------------- OA links

bool VLChatWebController::isOpenableOaUrl(const QUrl& url)
{
    // Narrows the general rule by one scheme: mailto addresses are refused for OA links.
    return isOpenableUrl(url) && url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) != 0;
}

void VLChatWebController::openOaAddress(const QString& address)
{
    // Strict parsing turns a malformed address into an invalid QUrl instead of repairing it, so
    // the scheme check does not judge a guessed address.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!isOpenableOaUrl(url)) {
        // Logs the scheme and not the address, which may carry the login value added by
        // loadSLoginNew.
        Log::info(QStringLiteral("refused OA address scheme: %1").arg(url.scheme()));
        return;
    }
    MsgViewServices::host().openURL(url);
}

void VLChatWebController::loadOAUrlById(const QString& json)
{
    const QString serverId = idText(objectOf(json).value(QStringLiteral("messageServerId")));
    if (serverId.isEmpty())
        return;
    findMsgFromShowMessagesOrDBById(serverId, [=, this](const MTMessageEntityPtr& message) mutable {
        if (!message)
            return;
        const QJsonObject content = contentOf(message);
        const QString companyId = idText(content.value(QStringLiteral("companyId")));
        const UserData& user = UserData::instance();
        QVariantMap company;
        for (const QVariant& entry : user.companyList) {
            const QVariantMap map = entry.toMap();
            // An empty id must not match, or a company entry without a companyId would be taken
            // for the message's own.
            if (!companyId.isEmpty() && idText(map.value(QStringLiteral("companyId"))) == companyId) {
                company = map;
                break;
            }
        }
        // A matched entry holds at least its companyId, so empty means that the user does not
        // belong to the message's company. The server is not asked then.
        if (company.isEmpty()) {
            oaAlert(msgview::texts::kOaNoRight);
            return;
        }
        const QString formtype = idText(content.value(QStringLiteral("formtype")));
        // The ids go out as text whichever way they arrived. employeeId comes from the user's
        // entry for the matched company, not from the message.
        const QVariantMap params{
            {QStringLiteral("companyId"), companyId},
            {QStringLiteral("employeeId"), idText(company.value(QStringLiteral("employeeId")))},
            {QStringLiteral("formId"), idText(content.value(QStringLiteral("formId")))},
            {QStringLiteral("type"), formtype},
            {QStringLiteral("userId"), user.cUserId},
        };
        std::weak_ptr<bool> alive = m_alive;
        MsgViewServices::host().postOaMessageUrl(
            params,
            [this, alive, formtype](const QJsonObject& reply) {
                if (alive.expired())
                    return;
                if (idText(reply.value(QStringLiteral("result"))) != QLatin1String("true")) {
                    oaAlert(msgview::texts::kOaUnavailable);
                    return;
                }
                const QString message = idText(reply.value(QStringLiteral("message")));
                // A text from the server is shown and ends the attempt, even though the result was
                // "true" and addresses may have come along.
                if (!message.isEmpty()) {
                    oaAlert(message);
                    return;
                }
                const QString newUrl = reply.value(QStringLiteral("newUrl")).toString();
                const QString oldUrl = reply.value(QStringLiteral("oldUrl")).toString();
                // The order decides: form type "2" uses newUrl even when it contains "redirect_";
                // other types go through the login step for such an address. Failing both, newUrl
                // is opened, or oldUrl when newUrl is empty.
                if (formtype == QLatin1String("2")) {
                    openOaAddress(newUrl);
                } else if (newUrl.contains(QLatin1String("redirect_"))) {
                    loadSLoginNew(newUrl, oldUrl);
                } else if (!newUrl.isEmpty() || !oldUrl.isEmpty()) {
                    openOaAddress(newUrl.isEmpty() ? oldUrl : newUrl);
                } else {
                    oaAlert(msgview::texts::kOaUnavailable);
                }
            },
            [alive](const WebError&) {
                if (!alive.expired())
                    oaAlert(msgview::texts::kOaUnavailable);
            });
    });
}

void VLChatWebController::loadSLoginNew(const QString& newUrl, const QString& oldUrl)
{
    std::weak_ptr<bool> alive = m_alive;
    MsgViewServices::host().authLoginToJumpUrl(newUrl, [this, alive, newUrl, oldUrl](bool ok, const QString& value) {
        if (alive.expired())
            return;
        // The meaning of value depends on ok: after a failure it is the text to show, after a
        // success it is the login value to append.
        if (!ok) {
            if (value.isEmpty())
                oaAlert(msgview::texts::kOaUnavailable);
            else
                oaAlert(value, msgview::texts::kConfirm);
            return;
        }
        if (!value.isEmpty())
            openOaAddress(QStringLiteral("%1&u_snap=%2").arg(newUrl, value));
        else
            openOaAddress(oldUrl.isEmpty() ? newUrl : oldUrl);
    });
}

} // namespace velune
