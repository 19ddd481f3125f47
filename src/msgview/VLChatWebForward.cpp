/*
 * Takes the message ids the page sends, as JSON text or a bridge list, looks up the first and
 * hands the message to the caller's callback together with the view to show it over. A message
 * that was deleted or recalled gets a tip instead of the callback. Empty input, or a lookup that
 * yields no message, ends without a word to the user.
 */
#include "msgview/ChatWebHost.h"
#include "msgview/MsgViewTexts.h"
#include "msgview/VLChatWebController.h"

#include "model/MTMessageEntity.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velune {

namespace {

// The ids of the page's array, as texts; a text of JSON or a list from the bridge.
QStringList idsOf(const QVariant& data)
{
    QVariantList list;
    if (data.typeId() == QMetaType::QVariantList || data.typeId() == QMetaType::QStringList) {
        list = data.toList();
    } else {
        const QString text = data.toString();
        if (text.isEmpty())
            return {};
        // Text that is not a JSON array parses to an empty list, so bad input ends as no ids.
        list = QJsonDocument::fromJson(text.toUtf8()).array().toVariantList();
    }
    QStringList ids;
    for (const QVariant& v : list) {
        // A double goes through qint64 so that 42.0 becomes "42", with no fraction or exponent in
        // the id.
        const QString id = v.typeId() == QMetaType::Double ? QString::number(qint64(v.toDouble())) : v.toString();
        if (!id.isEmpty())
            ids << id;
    }
    return ids;
}
} // namespace

void VLChatWebController::x_forwardMessages(const QVariant& data,
                                            const std::function<void(QWidget*, const MTMessageEntityPtr&)>& open)
{
    const QStringList ids = idsOf(data);
    if (ids.isEmpty())
        return;
    // Only the first message is forwarded.
    findMsgFromShowMessagesOrDBById(ids.first(), [=, this](const MTMessageEntityPtr& message) mutable {
        if (!message)
            return;
        QWidget* view = m_sink ? m_sink->tipView() : nullptr;
        if (message->msgContentType() == MsgContentRecalledRemoved) {
            MsgViewServices::host().showTip(view, msgview::texts::kForwardDeleted);
            return;
        }
        if (message->msgContentType() == MsgContentRecalled) {
            MsgViewServices::host().showTip(view, msgview::texts::kForwardRecalled);
            return;
        }
        if (open)
            open(view, message);
    });
}

} // namespace velune
