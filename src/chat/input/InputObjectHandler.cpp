/*
 * Measures and paints the chat input's inline objects when the document layout asks for them. Both
 * callbacks read the attachment back out of the character format, so document and position play no
 * part. A Path attachment becomes a small box with the file's name, while other kinds are drawn
 * from their picture.
 */
#include "chat/input/InputObjectHandler.h"

#include "chat/input/InputAttachment.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QPainter>
#include <QTextDocument>

namespace velune {

QSizeF InputObjectHandler::intrinsicSize(QTextDocument*, int, const QTextFormat& format)
{
    const auto a = InputAttachments::fromFormat(format);
    if (!a)
        return {};
    if (a->kind == InputAttachment::Kind::Path) {
        const QFontMetricsF metrics(QFont{});
        // The 20 units before the name hold the 16 unit box plus a gap; drawObject shifts its text
        // by the same 20, so change both together.
        return QSizeF(20 + metrics.horizontalAdvance(QFileInfo(a->path).fileName()), qMax(20.0, metrics.height()));
    }
    return a->size.isValid() ? a->size : QSizeF(16, 16);
}

void InputObjectHandler::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                                    const QTextFormat& format)
{
    const auto a = InputAttachments::fromFormat(format);
    if (!a)
        return;
    if (a->kind == InputAttachment::Kind::Path) {
        painter->drawRect(QRectF(rect.left(), rect.top() + 2, 16, 16));
        painter->drawText(rect.adjusted(20, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QFileInfo(a->path).fileName());
        return;
    }
    if (!a->icon.isNull())
        painter->drawImage(rect, a->icon);
    else if (!a->image.isNull())
        painter->drawImage(rect, a->image);
}

void InputObjectHandler::install(QTextDocument& document)
{
    document.documentLayout()->registerHandler(InputAttachments::kObjectType, new InputObjectHandler(&document));
}

} // namespace velune
