/*
 * Converts the input's content to the shared run list and back. toRichText walks a temporary
 * document with forEachUnit, collecting plain units into one run until an attachment interrupts
 * it; fromRichText replays the runs through a cursor. An empty image path is the sign between the
 * two that a picture exists only as pixels.
 */
#include "chat/input/RichTextBridge.h"

#include "chat/input/InputAttachment.h"
#include "chat/input/InputText.h"

#include <QTextCursor>
#include <QTextDocument>

namespace velune::InputText {

RichText toRichText(const QTextDocumentFragment& content)
{
    QTextDocument doc;
    QTextCursor(&doc).insertFragment(content);
    RichText result;
    QString run;
    // Must run before an attachment is appended and once after the walk; otherwise text would land
    // behind the attachment or the last run would be lost.
    auto flush = [&] {
        if (!run.isEmpty())
            result.append(RichText(run));
        run.clear();
    };
    forEachUnit(doc, [&](int, QChar unit, const InputAttachmentPtr& a) {
        if (!a) {
            // Only the block break becomes a newline here; a line separator stays as it is, unlike
            // in getString.
            run += unit == QChar::ParagraphSeparator ? QChar(u'\n') : unit;
            return;
        }
        flush();
        TextRun r;
        r.size = a->size;
        if (a->isEmotion()) {
            r.kind = TextRun::Kind::Emotion;
            r.image = a->icon;
            r.emotionFileName = a->emotionFileName;
            r.emotionPath = a->emotionPath;
            r.emotionText = a->emotionText;
        } else {
            r.kind = TextRun::Kind::Image;
            r.image = a->image.isNull() ? a->icon : a->image;
            // A picture held in memory has a file once the message text wrote it.
            const bool inMemory = a->kind == InputAttachment::Kind::Changeable && a->realURL.isNull()
                                  && !a->preferredFileName.contains(QStringLiteral("screenCapture_"));
            // The path is left empty for a picture not yet written, so that fromRichText rebuilds
            // it from the image and does not look for a file that may not exist.
            r.imagePath = inMemory ? QString() : attachmentPath(*a);
        }
        result.append(RichText::attachment(r));
    });
    flush();
    return result;
}

QTextDocumentFragment fromRichText(const RichText& text)
{
    QTextDocument doc;
    QTextCursor cursor(&doc);
    for (const TextRun& r : text.runs()) {
        if (r.kind == TextRun::Kind::Text) {
            cursor.insertText(r.text);
        } else if (r.kind == TextRun::Kind::Emotion) {
            // The stored width is handed over as the side, which carries the shown size across the
            // conversion.
            InputAttachments::insert(cursor, InputAttachments::emotion(r.emotionFileName, r.image, r.emotionText,
                                                                       r.emotionPath, r.size.width()));
        } else if (!r.imagePath.isEmpty()) {
            InputAttachments::insert(cursor, InputAttachments::imageWithPath(r.imagePath));
        } else {
            InputAttachments::insert(cursor, InputAttachments::imageInMemory(r.image));
        }
    }
    return QTextDocumentFragment(&doc);
}

} // namespace velune::InputText
