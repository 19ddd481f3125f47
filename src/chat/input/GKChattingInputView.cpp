/*
 * Runs the chat input: certain keys become commands that the delegate may take over, clipboard
 * data becomes text and inline attachments, and a selection becomes mime data for copying. Pasted
 * data in the application's own format goes to customVelunePaste, other data to customOtherPaste.
 * Both resolve file URLs through resolvePastedURL and place text through richInsert; a file that
 * can't be shown inline is announced instead of inserted. Dropped files skip all this and go
 * straight to the delegate, which may be null and is tested before each call.
 */
#include "chat/input/GKChattingInputView.h"

#include "chat/ChatTexts.h"
#include "chat/input/GKChattingViewModule.h"
#include "chat/input/InputObjectHandler.h"
#include "chat/input/InputText.h"
#include "core/NotificationCenter.h"
#include "core/crypto/DeviceTools.h"
#include "core/image/MTImageCache.h"
#include "core/text/UtilToolsMarkers.h"
#include "core/util/UtilToolsImage.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QUrl>

namespace velune {

namespace {

// Turns a%20b.png into "a b.png", so that a plain path can be cut out of the URL afterwards.
QString decoded(const QString& url) { return QUrl::fromPercentEncoding(url.toUtf8()); }

// A fragment is copied out of a document, so the attachment is first put into a scratch one; the
// copy outlives it.
QTextDocumentFragment attachmentFragment(const InputAttachmentPtr& a)
{
    QTextDocument doc;
    QTextCursor cursor(&doc);
    InputAttachments::insert(cursor, a);
    return QTextDocumentFragment(&doc);
}

// The URLs are fully encoded because resolvePastedURL decodes them once: a file name that really
// contains %20 travels as %2520 and comes out right.
QStringList localFileUrls(const QMimeData& data)
{
    QStringList urls;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile())
            urls << url.toString(QUrl::FullyEncoded);
    return urls;
}

} // namespace

// GKSendingTextView

GKSendingTextView::GKSendingTextView(QWidget* parent) : QTextEdit(parent)
{
    QFont font = this->font();
    font.setPointSize(14);
    setFont(font);
    document()->setDefaultFont(font);
}

// Only notes that Return or Enter was pressed and whether Alt was held; insertText decides from
// this whether a newline sends.
void GKSendingTextView::interpretKeyEvent(const QKeyEvent* event)
{
    if (event->type() == QEvent::KeyPress && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        m_nextIsReturn = true;
        m_optionPressedWithNext = event->modifiers() & Qt::AltModifier;
    }
}

// With sending enabled and a Return noted without Alt, a final newline means send and is not
// inserted itself: "hi" plus newline inserts "hi" and sends, a lone newline just sends. With Alt
// held the newline is inserted as text.
void GKSendingTextView::insertText(const QString& text)
{
    if (m_sendingEnabled && m_nextIsReturn && text.endsWith(u'\n') && !m_optionPressedWithNext) {
        if (text.size() > 1)
            textCursor().insertText(text.left(text.size() - 1));
        sendContent();
        return;
    }
    textCursor().insertText(text);
}

void GKSendingTextView::insertText(const QTextDocumentFragment& fragment)
{
    // textCursor() hands out a copy, so it is set back below for the view to take over the
    // position after the insert.
    QTextCursor cursor = textCursor();
    cursor.insertFragment(fragment);
    setTextCursor(cursor);
}

// Does nothing until an action is set.
void GKSendingTextView::sendContent()
{
    if (m_action)
        m_action(this);
}

// GKChattingInputView

GKChattingInputView::GKChattingInputView(QWidget* parent) : GKSendingTextView(parent)
{
    setAcceptRichText(false);
    setAcceptDrops(true);
    // Tab moves on to the next control, as in every other field; it types nothing here.
    setTabChangesFocus(true);
    InputObjectHandler::install(*document());
    // This also fires for the signal that richInsert emits itself, so the delegate may be told
    // twice about one paste.
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (m_delegate)
            m_delegate->textDidChange();
    });
}

void GKChattingInputView::focusOutEvent(QFocusEvent* event)
{
    GKSendingTextView::focusOutEvent(event);
    if (m_delegate)
        m_delegate->textDidEndEditing();
}

// Asks the delegate before Backspace or Delete reaches the base class. A selection is asked about
// as a whole, otherwise one character beside the caret: at position 5, Backspace asks about {4, 1}
// and Delete about {5, 1}.
bool GKChattingInputView::deletionAllowed(const QKeyEvent* event)
{
    if (!m_delegate)
        return true;
    const QTextCursor cursor = textCursor();
    int from = cursor.selectionStart();
    int length = cursor.selectionEnd() - from;
    if (length == 0) {
        // At either end there is nothing to remove, so the key passes without a question. The
        // count includes the final paragraph separator: "abc" counts 4, which makes position 3 the
        // end.
        if (event->key() == Qt::Key_Backspace) {
            if (from == 0)
                return true;
            --from;
        } else if (from >= document()->characterCount() - 1)
            return true;
        length = 1;
    }
    // The two lists run in parallel, one range with one replacement; the null string stands for a
    // removal.
    return m_delegate->textViewShouldChangeTextInRanges({{from, length}}, {QString()});
}

// The undo history is cleared after the action has run, so that undo can't bring sent text back
// into the input.
void GKChattingInputView::sendContent()
{
    GKSendingTextView::sendContent();
    document()->clearUndoRedoStacks();
}

// Return, Enter and the arrow keys are offered to the delegate as commands, and its true ends the
// handling. Other keys go to the base class unless they paste or the delegate forbids the
// deletion.
void GKChattingInputView::keyPressEvent(QKeyEvent* event)
{
    interpretKeyEvent(event);
    const int key = event->key();
    const auto mods = event->modifiers();
    // Handled before the delegate is asked, so Shift+Return breaks the line whatever the delegate
    // would do with Return. With Control held as well, it goes on as a command.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (mods & Qt::ShiftModifier) && !(mods & Qt::ControlModifier)) {
        insertLineBreak();
        return;
    }
    InputCommandEvent command;
    command.modifiers = mods;
    switch (key) {
    case Qt::Key_Return:
        command.command = InputCommand::InsertNewline;
        // Return and Enter share one command; the character, 13 here and 3 below, lets the
        // delegate tell them apart.
        command.character = 13;
        break;
    case Qt::Key_Enter:
        command.command = InputCommand::InsertNewline;
        command.character = 3;
        break;
    case Qt::Key_Up:
        command.command = (mods & Qt::AltModifier) ? InputCommand::MoveBackward : InputCommand::MoveUp;
        break;
    case Qt::Key_Down:
        command.command = (mods & Qt::AltModifier) ? InputCommand::MoveForward : InputCommand::MoveDown;
        break;
    case Qt::Key_Left:
        command.command = InputCommand::MoveLeft;
        break;
    case Qt::Key_Right:
        command.command = InputCommand::MoveRight;
        break;
    default:
        if (event->matches(QKeySequence::Paste)) {
            paste();
            return;
        }
        if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && !deletionAllowed(event))
            return;
        GKSendingTextView::keyPressEvent(event);
        return;
    }
    if (m_delegate && m_delegate->textViewDoCommandBySelector(command))
        return;
    // A Return that the delegate declines still breaks the line, while declined arrow keys get the
    // usual caret movement below.
    if (command.command == InputCommand::InsertNewline) {
        insertLineBreak();
        return;
    }
    GKSendingTextView::keyPressEvent(event);
}

// A line separator keeps the text in one block, where a newline would start a new paragraph.
// Copying turns it back into a newline.
void GKChattingInputView::insertLineBreak() { textCursor().insertText(QString(QChar::LineSeparator)); }

void GKChattingInputView::setImageWithPath(const QString& path)
{
    insertText(attachmentFragment(InputAttachments::imageWithPath(path)));
}

void GKChattingInputView::insertAttachment(const InputAttachmentPtr& attachment)
{
    QTextCursor cursor = textCursor();
    InputAttachments::insert(cursor, attachment);
    setTextCursor(cursor);
}

void GKChattingInputView::addAttachmentOfImage(const QImage& image)
{
    insertAttachment(InputAttachments::imageInMemory(image));
}

void GKChattingInputView::addAttachmentOfPath(const QString& path)
{
    insertAttachment(InputAttachments::pathAttachment(path));
}

// clear() also drops the undo history, so the former content can't be brought back by undo.
void GKChattingInputView::setContent(const QTextDocumentFragment& content)
{
    clear();
    QTextCursor cursor(document());
    cursor.insertFragment(content);
    setTextCursor(cursor);
}

// The file is not inserted; its path goes out as a notification, with this view passed along as
// the second argument.
void GKChattingInputView::announceFile(const QString& path)
{
    NotificationCenter::defaultCenter().post(ChatTexts::kNotificationChangeFileSend, this,
                                             {{ChatTexts::objectKey, path}});
}

// Each paste handler ends here, early exits included, so that the caret is in view whatever was
// inserted.
void GKChattingInputView::finishPaste() { ensureCursorVisible(); }

InputAttachmentPtr GKChattingInputView::getEmotionAttriWithUrl(const QString& url)
{
    if (url.isEmpty())
        return nullptr;
    const QString last = url.split(u'/').last();
    const QString imageName =
        last.contains(QStringLiteral("@2x")) ? last : QString(last).replace(QStringLiteral(".png"), QStringLiteral("@2x.png"));
    const auto catalog = UtilTools::emotionCatalog();
    if (!catalog)
        return nullptr;
    const QString token = catalog->getTextWithEmotion(imageName);
    if (token.isEmpty())
        return nullptr;
    // The picture is loaded from this resource, but the attachment is given the path with any @2x
    // taken out.
    const QString resource = catalog->resourcePath(imageName);
    const QImage image(resource);
    if (resource.isEmpty() || image.isNull())
        return nullptr;
    return InputAttachments::emotion(imageName, image, token, QString(resource).remove(QStringLiteral("@2x")));
}

// There are three outcomes: content to insert; no content with announced set, when the file went
// to announceFile; and no content with it unset, when the URL can't be used here. Callers that
// fall back to text need the last two kept apart. announced may be null.
std::optional<QTextDocumentFragment> GKChattingInputView::resolvePastedURL(const QString& url, bool* announced)
{
    if (announced)
        *announced = false;
    const QString u = decoded(url);
    if (u.startsWith(QStringLiteral("file://localhost")))
        return attachmentFragment(InputAttachments::imageWithPath(u.mid(16)));
    if (u.startsWith(QStringLiteral("http://")) || u.startsWith(QStringLiteral("https://"))) {
        // Chat images of the file server are taken from the local image cache only.
        const QString path = MTImageCache::shareInstance().filePathWithKey2(u);
        if (path.isEmpty())
            return std::nullopt;
        return attachmentFragment(InputAttachments::imageWithPath(path));
    }
    if (!u.startsWith(QStringLiteral("file://")))
        return std::nullopt;
    // Tried before the type and size checks, so that the image file of an emotion comes in as the
    // emotion and not as a picture.
    if (const auto emotion = getEmotionAttriWithUrl(u))
        return attachmentFragment(emotion);
    const QString path = u.mid(7);
    const QString mime = UtilTools::MIMEType(path);
    if (mime.startsWith(QStringLiteral("image/"))) {
        QFile file(path);
        const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        // A picture judged too big falls through and is announced like a file of any other type.
        if (!UtilTools::isImageTooBigByData(data))
            return attachmentFragment(InputAttachments::imageWithPath(path));
    }
    announceFile(path);
    if (announced)
        *announced = true;
    return std::nullopt;
}

void GKChattingInputView::paste()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data)
        return;
    // The application's own format wins over whatever else the clipboard offers, as its object
    // list keeps text and files in their order.
    if (data->hasFormat(QString::fromLatin1(kVelunePasteboardType)))
        customVelunePaste(*data);
    else
        customOtherPaste(*data);
}

// Expects a JSON array of objects that hold a "file" URL or a "text", and inserts them in turn: a
// text "a" followed by a file gives the letter and then the picture. An object with both keys
// counts as a file, one with neither is passed over, and malformed JSON acts as an empty array.
void GKChattingInputView::customVelunePaste(const QMimeData& data)
{
    const QJsonArray items =
        QJsonDocument::fromJson(data.data(QString::fromLatin1(kVelunePasteboardType))).array();
    for (const QJsonValue& value : items) {
        const QJsonObject item = value.toObject();
        if (item.contains(QStringLiteral("file"))) {
            if (auto content = resolvePastedURL(item.value(QStringLiteral("file")).toString()))
                insertText(*content);
        } else if (item.contains(QStringLiteral("text"))) {
            QTextDocument text;
            QTextCursor(&text).insertText(item.value(QStringLiteral("text")).toString(), currentCharFormat());
            richInsert(text);
        }
    }
    finishPaste();
}

// Works in stages: local files become attachments, then the clipboard's image is inserted, then
// its text, into which richInsert works the attachments. They are inserted by themselves only if
// no text was.
void GKChattingInputView::customOtherPaste(const QMimeData& data)
{
    const QStringList fileUrls = localFileUrls(data);
    // The item's file attachments; a file that is no picture takes the whole item with it.
    QList<QTextDocumentFragment> attachments;
    for (const QString& url : fileUrls) {
        bool announced = false;
        const auto content = resolvePastedURL(url, &announced);
        if (content) {
            attachments << *content;
            continue;
        }
        // Only a file that is no picture ends the paste. A picture too big for the input was
        // announced as well, but the files after it are still looked at.
        if (announced && !UtilTools::MIMEType(decoded(url).mid(7)).startsWith(QStringLiteral("image/"))) {
            finishPaste();
            return;
        }
    }
    QStringList urlStrings;
    for (const QUrl& url : data.urls())
        if (!url.isLocalFile())
            urlStrings << url.toString();

    bool imageDone = false;
    if (data.hasImage()) {
        // A copied file may come with its own pixels. If the PNG data equals a file's bytes, the
        // image is already among the files, and inserting it again would show it twice.
        const QByteArray png = data.data(QStringLiteral("image/png"));
        for (const QString& url : fileUrls) {
            QFile file(QUrl(url).toLocalFile());
            if (!png.isEmpty() && file.open(QIODevice::ReadOnly) && file.readAll() == png)
                imageDone = true;
        }
        if (!imageDone) {
            const QImage image = qvariant_cast<QImage>(data.imageData());
            if (!image.isNull())
                addAttachmentOfImage(image);
            imageDone = true;
        }
    }

    // Qt answers hasText() for a bare URL list too; only real text counts here.
    const bool plainText = data.hasFormat(QStringLiteral("text/plain"));
    bool textInserted = false;
    if (data.hasHtml() || plainText) {
        QTextDocument text;
        bool dropped = false;
        // When the clipboard offers both forms, the HTML is used and the plain text is not looked
        // at.
        if (data.hasHtml()) {
            QTextCursor(&text).insertFragment(QTextDocumentFragment::fromHtml(data.html()));
            GKChattingViewModule::convertForPasteWithTraitsUsingAttributes(text, currentCharFormat());
        } else {
            QString plain = data.text();
            if (urlStrings.contains(plain) && data.hasImage() && imageDone) {
                dropped = true; // a copied picture that also offers its address
            } else {
                // The text may list the names of the copied files, which are already there as
                // attachments. For photo.png, "photo.png" is removed from the text; only when that
                // is absent is "photo" looked for.
                for (const QString& url : fileUrls) {
                    const QFileInfo info(decoded(url).mid(7));
                    const QString name = info.fileName();
                    if (plain.contains(name))
                        plain.remove(name);
                    else if (plain.contains(info.completeBaseName()) && !info.completeBaseName().isEmpty())
                        plain.remove(info.completeBaseName());
                }
                QTextCursor(&text).insertText(plain, currentCharFormat());
            }
        }
        if (!dropped) {
            richInsert(text, attachments);
            textInserted = true;
        }
    }
    if (!textInserted)
        for (const auto& attachment : attachments)
            insertText(attachment);
    finishPaste();
}

void GKChattingInputView::pasteAsPlainTextWithTraits()
{
    if (const QMimeData* data = QApplication::clipboard()->mimeData())
        pasteAsPlainTextWithTraits(*data);
}

// Takes the first kind that applies, in this order: remote URL, HTML, local files, image, plain
// text. The typing format is saved at the start and set again at the end, so that what the user
// types next doesn't take on the look of the pasted text.
void GKChattingInputView::pasteAsPlainTextWithTraits(const QMimeData& data)
{
    const QTextCharFormat typing = currentCharFormat();
    QStringList remote;
    for (const QUrl& url : data.urls())
        if (!url.isLocalFile())
            remote << url.toString(QUrl::FullyEncoded);
    // Only the first remote URL is used. If it gives no content and was not announced, the
    // clipboard's text goes in, or the address itself when there is no text.
    if (!remote.isEmpty()) {
        bool announced = false;
        if (auto content = resolvePastedURL(remote.first(), &announced))
            insertText(*content);
        else if (!announced)
            textCursor().insertText(data.text().isEmpty() ? remote.first() : data.text(), typing);
    } else if (data.hasHtml()) {
        QTextDocument text;
        QTextCursor(&text).insertFragment(QTextDocumentFragment::fromHtml(data.html()));
        GKChattingViewModule::convertForPasteWithTraitsUsingAttributes(text, typing);
        richInsert(text);
    } else if (data.hasUrls()) {
        // Files from a file manager stay in the input as references to their paths.
        for (const QUrl& url : data.urls())
            if (url.isLocalFile() && QFileInfo(url.toLocalFile()).suffix().compare(QStringLiteral("textClipping"),
                                                                                  Qt::CaseInsensitive))
                addAttachmentOfPath(url.toLocalFile());
    } else if (data.hasImage()) {
        addAttachmentOfImage(qvariant_cast<QImage>(data.imageData()));
    } else if (data.hasFormat(QStringLiteral("text/plain"))) {
        QTextDocument text;
        QTextCursor(&text).insertText(data.text(), typing);
        richInsert(text);
    }
    setCurrentCharFormat(typing);
    finishPaste();
}

// Changes text in place, swapping known emotion pictures for emotions, then merges it with the
// attachments in a scratch document and inserts the result at the caret.
void GKChattingInputView::richInsert(QTextDocument& text, const QList<QTextDocumentFragment>& attachments)
{
    // Pictures of pasted rich text that name an emotion image become that emotion.
    QList<QPair<int, InputAttachmentPtr>> emotions;
    // Positions are collected first and replaced afterwards, since editing the document would
    // upset the block and fragment iterators.
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.charFormat().isImageFormat())
                continue;
            // Equal images side by side form one fragment, so each of its characters gets an
            // entry: position 4 with length 3 gives 4, 5 and 6.
            if (auto emotion = getEmotionAttriWithUrl(f.charFormat().toImageFormat().name()))
                for (int i = 0; i < f.length(); ++i)
                    emotions.append({f.position() + i, emotion});
        }
    // Runs from back to front, so a replacement can't shift the positions still waiting.
    for (auto it = emotions.crbegin(); it != emotions.crend(); ++it) {
        QTextCursor c(&text);
        c.setPosition(it->first);
        c.setPosition(it->first + 1, QTextCursor::KeepAnchor);
        InputAttachments::insert(c, it->second);
    }

    QTextDocument content;
    QTextCursor out(&content);
    if (attachments.isEmpty()) {
        out.insertFragment(QTextDocumentFragment(&text));
    } else {
        // Placeholders in the text mark where attachments go. Pieces a and b with attachments X, Y
        // and Z come out as a X b Y Z; with too few attachments, the spare placeholders simply
        // vanish.
        const QStringList pieces = text.toPlainText().split(ChatTexts::imagePlaceholder);
        // One piece means that the text has no placeholder, so the attachments follow it.
        if (pieces.size() < 2) {
            out.insertFragment(QTextDocumentFragment(&text));
            for (const auto& a : attachments)
                out.insertFragment(a);
        } else {
            qsizetype next = 0;
            for (const QString& piece : pieces) {
                out.insertText(piece, QTextCharFormat());
                if (next < attachments.size())
                    out.insertFragment(attachments.at(next++));
            }
            while (next < attachments.size())
                out.insertFragment(attachments.at(next++));
        }
    }
    QTextCursor cursor = textCursor();
    // The edit block makes the whole insert, including a replaced selection, a single undo step.
    cursor.beginEditBlock();
    cursor.insertFragment(QTextDocumentFragment(&content));
    cursor.endEditBlock();
    setTextCursor(cursor);
    // Tells listeners in any case, even when the pasted content turned out to be empty.
    emit textChanged();
}

// Walks the selection once and collects an ordered list of text, image and file objects, the file
// URLs and the plain text. The caller owns the result; null means that nothing is selected.
QMimeData* GKChattingInputView::beginVeluneCopyByInputView(QTextEdit* view)
{
    const QTextCursor selection = view->textCursor();
    if (!selection.hasSelection())
        return nullptr;
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();
    QJsonArray objects;
    QList<QUrl> urls;
    QImage image;
    QString plain;
    bool anyAttachment = false;
    QString run;
    // Characters gather in run until an attachment or the end of the selection is reached. If "ab"
    // and "cd" stand on either side of an attachment whose file is gone, the second flush joins
    // them into one object, "abcd".
    auto flushText = [&] {
        if (run.isEmpty())
            return;
        // Text next to text joins the object before it.
        if (!objects.isEmpty() && objects.last().toObject().contains(QStringLiteral("text"))) {
            // The array hands out a copy of its last object, so the longer text has to be put back
            // with replace.
            QJsonObject last = objects.last().toObject();
            last[QStringLiteral("text")] = last.value(QStringLiteral("text")).toString() + run;
            objects.replace(objects.size() - 1, last);
        } else {
            objects.append(QJsonObject{{QStringLiteral("text"), run}});
        }
        plain += run;
        run.clear();
    };
    InputText::forEachUnit(*view->document(), [&](int position, QChar unit, const InputAttachmentPtr& a) {
        // The walk covers the whole document, so units outside the selection are skipped here; end
        // itself is no longer part of it.
        if (position < start || position >= end)
            return;
        if (!a) {
            run += (unit == QChar::LineSeparator || unit == QChar::ParagraphSeparator) ? QChar(u'\n') : unit;
            return;
        }
        flushText();
        // An attachment is represented by a file path that depends on its kind. A picture held in
        // memory leaves through image instead, and its object records only that a picture stood
        // there.
        QString path;
        if (a->isEmotion())
            path = a->emotionPath;
        else if (a->kind == InputAttachment::Kind::Changeable && !a->image.isNull()) {
            image = a->image;
            objects.append(QJsonObject{{QStringLiteral("image"), true}});
            anyAttachment = true;
            return;
        } else if (a->kind == InputAttachment::Kind::Changeable)
            path = a->preferredFileName;
        else if (a->kind == InputAttachment::Kind::Path)
            path = a->path;
        // A file that no longer exists is left out. If no other attachment remains, the selection
        // is copied as text alone.
        if (path.isEmpty() || !QFileInfo::exists(path))
            return;
        const QUrl url = QUrl::fromLocalFile(path);
        urls << url;
        objects.append(QJsonObject{{QStringLiteral("file"), url.toString()}});
        anyAttachment = true;
    });
    flushText();
    auto* data = new QMimeData;
    if (!anyAttachment) {
        // Text alone: the whole selection as one rich text.
        const QTextDocumentFragment fragment = selection.selection();
        data->setHtml(fragment.toHtml());
        data->setText(fragment.toPlainText().replace(QChar::LineSeparator, u'\n'));
        data->setData(QString::fromLatin1(kInputObjectsType),
                      QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("text"), plain}}}).toJson(QJsonDocument::Compact));
        return data;
    }
    // The order of text and attachments survives only in this object list; the text, URLs and
    // image set below are separate formats.
    data->setData(QString::fromLatin1(kInputObjectsType), QJsonDocument(objects).toJson(QJsonDocument::Compact));
    if (!plain.isEmpty())
        data->setText(plain);
    if (!urls.isEmpty())
        data->setUrls(urls);
    if (!image.isNull())
        data->setImageData(image);
    return data;
}

// Without a selection the helper returns null, so an empty object stands in and Qt always receives
// one.
QMimeData* GKChattingInputView::createMimeDataFromSelection() const
{
    QMimeData* data = beginVeluneCopyByInputView(const_cast<GKChattingInputView*>(this));
    return data ? data : new QMimeData;
}

// Qt asks this before it inserts data, so a format newly handled by insertFromMimeData has to be
// accepted here too.
bool GKChattingInputView::canInsertFromMimeData(const QMimeData* source) const
{
    return source && (source->hasText() || source->hasHtml() || source->hasImage() || source->hasUrls()
                      || source->hasFormat(QString::fromLatin1(kVelunePasteboardType)));
}

// Qt's own route for pasted data, such as the context menu's Paste; it makes the same choice of
// format as paste().
void GKChattingInputView::insertFromMimeData(const QMimeData* source)
{
    if (!source)
        return;
    if (source->hasFormat(QString::fromLatin1(kVelunePasteboardType)))
        customVelunePaste(*source);
    else
        customOtherPaste(*source);
}

// Only drags that carry URLs are accepted. The background shown here is hidden again by both
// dragLeaveEvent and dropEvent, the two ways in which a drag ends.
void GKChattingInputView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        if (m_delegate)
            m_delegate->showDragBgView();
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

// Repeats the test of dragEnterEvent, so that the whole drag follows one rule and not QTextEdit's
// own.
void GKChattingInputView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void GKChattingInputView::dragLeaveEvent(QDragLeaveEvent*)
{
    if (m_delegate)
        m_delegate->hiddenDragBgView();
}

void GKChattingInputView::dropEvent(QDropEvent* event)
{
    // Dropped files never stay in the input; the pane sends them at once (and looks at them
    // off the GUI thread).
    if (m_delegate)
        m_delegate->hiddenDragBgView();
    for (const QUrl& url : event->mimeData()->urls()) {
        // The path is empty for a remote URL, which is passed over: a drop of one web link and two
        // files hands two paths to the delegate, one call each.
        const QString path = url.toLocalFile();
        if (!path.isEmpty() && m_delegate)
            m_delegate->dragFileWithfilePath(path);
    }
    event->acceptProposedAction();
}

} // namespace velune
