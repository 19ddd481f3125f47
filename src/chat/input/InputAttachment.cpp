/*
 * Builds the attachments of the chat input and stores them in a text document. An attachment sits
 * in the text as a single object character whose format carries the shared pointer, so insert
 * writes that pair and attachmentAt reads it back. The builder functions only fill in the object;
 * it enters a document when passed to insert.
 */
#include "chat/input/InputAttachment.h"

#include "core/util/UtilToolsImage.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace velune::InputAttachments {

namespace {
constexpr double kShownSide = 120;
constexpr char16_t kObjectCharacter = 0xFFFC;
} // namespace

QTextCharFormat format(const InputAttachmentPtr& attachment)
{
    // The format holds a shared pointer, so the attachment lives as long as a document format
    // refers to it, and copied text refers to the same object.
    QTextCharFormat f;
    f.setObjectType(kObjectType);
    f.setProperty(kAttachmentProperty, QVariant::fromValue(attachment));
    return f;
}

InputAttachmentPtr fromFormat(const QTextFormat& format)
{
    if (format.objectType() != kObjectType)
        return nullptr;
    return format.property(kAttachmentProperty).value<InputAttachmentPtr>();
}

InputAttachmentPtr attachmentAt(const QTextDocument& document, int position)
{
    const QTextBlock block = document.findBlock(position);
    if (!block.isValid())
        return nullptr;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        // The range is half open: a fragment at 5 with length 2 covers 5 and 6. A paragraph
        // separator lies in no fragment and ends in the null below.
        if (position < fragment.position() || position >= fragment.position() + fragment.length())
            continue;
        // The format alone is not enough, as ordinary characters can carry it too.
        if (fragment.text().at(position - fragment.position()) != QChar(kObjectCharacter))
            return nullptr;
        return fromFormat(fragment.charFormat());
    }
    return nullptr;
}

void insert(QTextCursor& cursor, const InputAttachmentPtr& attachment)
{
    cursor.insertText(QString(QChar(kObjectCharacter)), format(attachment));
}

InputAttachmentPtr emotion(const QString& imageName, const QImage& image, const QString& token, const QString& path,
                           double side)
{
    auto a = std::make_shared<InputAttachment>();
    a->kind = InputAttachment::Kind::Emotion;
    a->emotionFileName = imageName;
    a->emotionPath = path;
    a->emotionText = token;
    a->preferredFileName = path;
    a->icon = image;
    // A positive side forces a square; otherwise the picture decides, and a null picture leaves
    // the size at its default.
    if (side > 0)
        a->size = QSizeF(side, side);
    else if (!image.isNull())
        a->size = UtilTools::physicalDimensionsByOriginalImage(image);
    return a;
}

InputAttachmentPtr imageWithPath(const QString& path)
{
    auto a = std::make_shared<InputAttachment>();
    a->kind = InputAttachment::Kind::Changeable;
    a->realURL = path;
    a->preferredFileName = path;
    QImageReader reader(path);
    // Applies the orientation stored in the file, so size and icon match the upright picture.
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    if (picture.isNull())
        return a; // no icon; nothing is reported
    const QSizeF points = UtilTools::physicalDimensionsByOriginalImage(picture);
    QSizeF shown = points;
    // Only shrinks: 480 by 240 becomes 120 by 60, while 60 by 40 stays as it is.
    if (points.width() > kShownSide || points.height() > kShownSide)
        shown = points.scaled(kShownSide, kShownSide, Qt::KeepAspectRatio);
    a->size = QSizeF(qRound(shown.width() * 1000) / 1000.0, qRound(shown.height() * 1000) / 1000.0);
    a->icon = shown == points ? picture
                              : picture.scaled(shown.toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return a;
}

InputAttachmentPtr imageInMemory(const QImage& image)
{
    auto a = std::make_shared<InputAttachment>();
    a->kind = InputAttachment::Kind::Changeable;
    a->image = image;
    a->size = UtilTools::sizeByScalingProportionallyByImage(image);
    // A very thin picture can have a side that rounds to 0, and scaling to an empty size gives a
    // null image, hence the minimum of 1.
    a->icon = image.isNull() ? image
                             : image.scaled(a->size.toSize().expandedTo(QSize(1, 1)), Qt::KeepAspectRatio,
                                            Qt::SmoothTransformation);
    // The data the message text writes into the image cache when the picture is sent.
    a->preferredFileName = QStringLiteral("image.png");
    // The buffer writes straight into the attachment's own bytes; a null image leaves them empty.
    QBuffer buffer(&a->contents);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return a;
}

InputAttachmentPtr pathAttachment(const QString& path)
{
    auto a = std::make_shared<InputAttachment>();
    a->kind = InputAttachment::Kind::Path;
    a->path = path;
    a->preferredFileName = path;
    a->size = QSizeF(32, 32);
    return a;
}

int length(const QTextDocument& document)
{
    // Qt counts the final paragraph separator, so an empty document reports 1 and gives 0 here;
    // "ab" plus one attachment gives 3.
    return qMax(0, document.characterCount() - 1);
}

} // namespace velune::InputAttachments
