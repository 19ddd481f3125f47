#pragma once

#include <QByteArray>
#include <QImage>
#include <QMetaType>
#include <QSizeF>
#include <QString>
#include <QTextCharFormat>

#include <memory>

class QTextCursor;
class QTextDocument;
class QTextFormat;

namespace velune {

// One attachment of the chat input. It sits in the input's document as the object
// replacement character U+FFFC whose character format carries the attachment; copies of the
// document share the same attachment objects.
struct InputAttachment {
    enum class Kind {
        Emotion,    // a built-in emotion: the token is what the message text gets
        Changeable, // a picture: with realURL the file it came from, else held in memory
        Path,       // a file referred to by its path (the Edit menu's paste of files)
        Plain,      // an attachment of pasted rich text: a file name and maybe its data
    };
    Kind kind = Kind::Plain;

    QString emotionFileName; // the emotion image's name among the resources ("bq3@2x.png")
    QString emotionPath;     // that image's path, "@2x" removed
    QString emotionText;     // the token, "[微笑]"

    QString realURL; // Changeable: the picture's file; null for a picture held in memory
    QString path;    // Path: the file

    // The file wrapper: its preferred name (an absolute path when it refers to a file) and,
    // for pictures held in memory, the data written when the message text is made.
    QString preferredFileName;
    QByteArray contents;

    QImage image; // a picture held in memory, full size
    QImage icon;  // what the input shows
    QSizeF size;  // shown size in points

    bool isEmotion() const { return kind == Kind::Emotion; }
};
using InputAttachmentPtr = std::shared_ptr<InputAttachment>;

namespace InputAttachments {

inline constexpr int kObjectType = QTextFormat::UserObject + 22;
inline constexpr int kAttachmentProperty = QTextFormat::UserProperty + 22;
// The empty object of a PDF page that keeps a source attachment's place.
inline constexpr int kEmptyObjectType = QTextFormat::UserObject + 23;

QTextCharFormat format(const InputAttachmentPtr& attachment);
InputAttachmentPtr fromFormat(const QTextFormat& format);
// The attachment at a document position (counted in UTF-16 units, blocks joined by one unit).
InputAttachmentPtr attachmentAt(const QTextDocument& document, int position);
void insert(QTextCursor& cursor, const InputAttachmentPtr& attachment);

// The emotion form: a file reference to path with the image as icon.
InputAttachmentPtr emotion(const QString& imageName, const QImage& image, const QString& token, const QString& path,
                           double side = 0);
// A picture given by its file: shown with its longer side at most 120 points.
InputAttachmentPtr imageWithPath(const QString& path);
// A picture held in memory (pasted data, screenshots), fitted into 120 by 120 points.
InputAttachmentPtr imageInMemory(const QImage& image);
// A file referred to by its path, shown by its name.
InputAttachmentPtr pathAttachment(const QString& path);

// The input's length as the send limits count it: every attachment one unit.
int length(const QTextDocument& document);

} // namespace InputAttachments

} // namespace velune

Q_DECLARE_METATYPE(velune::InputAttachmentPtr)
