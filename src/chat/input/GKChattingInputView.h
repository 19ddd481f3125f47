#pragma once

#include "chat/input/InputAttachment.h"
#include "chat/pane/SendKeyMatrix.h"

#include <QTextDocumentFragment>
#include <QTextEdit>

#include <functional>
#include <optional>

class QMimeData;

namespace velune {

// Our forms of the pasteboard. The chat page's copy puts an ordered JSON list of items
// ({"text": …} or {"file": file URL}) under the own type; a copy from the input puts its
// objects in order under the input's type, beside plain text, file URLs and an image.
inline constexpr char kVelunePasteboardType[] = "application/x-com.VeluneMac.cn";
inline constexpr char kInputObjectsType[] = "application/x-velune-input-objects";

// Where the input hands what it does not keep itself: the chat pane it belongs to.
class GKChattingInputDelegate {
public:
    virtual ~GKChattingInputDelegate() = default;
    // A command the text system is about to perform; true when the pane took it.
    virtual bool textViewDoCommandBySelector(const InputCommandEvent& command) = 0;
    virtual void showDragBgView() {}
    virtual void hiddenDragBgView() {}
    virtual void dragFileWithfilePath(const QString&) {}
    // A deletion or replacement about to happen over (position, length) ranges; false refuses it.
    virtual bool textViewShouldChangeTextInRanges(const QList<QPair<int, int>>& ranges, const QStringList& replacements)
    {
        Q_UNUSED(ranges);
        Q_UNUSED(replacements);
        return true;
    }
    // The text changed.
    virtual void textDidChange() {}
    // The input lost the keyboard focus.
    virtual void textDidEndEditing() {}
};

// A text view that sends its content on Return: a Return key press is remembered, and text
// ending in a line feed that arrives after it is sent instead of inserted.
class GKSendingTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit GKSendingTextView(QWidget* parent = nullptr);

    bool sendingEnabled() const { return m_sendingEnabled; }
    void setSendingEnabled(bool enabled) { m_sendingEnabled = enabled; }
    void setTarget(std::function<void(GKSendingTextView*)> action) { m_action = std::move(action); }
    bool nextIsReturn() const { return m_nextIsReturn; }

    // Inserts at the selection (the text system's road for typed and pasted text).
    virtual void insertText(const QString& text);
    void insertText(const QTextDocumentFragment& fragment);
    virtual void sendContent();

protected:
    void interpretKeyEvent(const QKeyEvent* event);

private:
    bool m_nextIsReturn = false;
    bool m_optionPressedWithNext = false;
    bool m_sendingEnabled = true;
    std::function<void(GKSendingTextView*)> m_action;
};

// The chat input: text with emotions, pictures and files as attachments; the paste, copy and
// drop roads decide what lands in it. Sending and Return handling belong to the chat pane.
class GKChattingInputView : public GKSendingTextView {
    Q_OBJECT
public:
    explicit GKChattingInputView(QWidget* parent = nullptr);

    void setInputDelegate(GKChattingInputDelegate* delegate) { m_delegate = delegate; }

    void paste();
    void customVelunePaste(const QMimeData& data);
    void customOtherPaste(const QMimeData& data);
    // The Edit menu's paste (screenshots arrive this way).
    void pasteAsPlainTextWithTraits();
    void pasteAsPlainTextWithTraits(const QMimeData& data);
    void insertLineBreak();
    void setImageWithPath(const QString& path);
    void addAttachmentOfImage(const QImage& image);
    void addAttachmentOfPath(const QString& path);
    void insertAttachment(const InputAttachmentPtr& attachment);
    // Replaces the whole content (an input-history entry, or empty).
    void setContent(const QTextDocumentFragment& content);
    void sendContent() override;

    // A file URL, cache URL or emotion file named by text, as input content; none when it
    // names nothing that stays in the input. Files that do not stay are announced with
    // "kNotificationChangeFileSend". announced tells which happened.
    std::optional<QTextDocumentFragment> resolvePastedURL(const QString& url, bool* announced = nullptr);
    static InputAttachmentPtr getEmotionAttriWithUrl(const QString& url);
    // The objects a copy of the selection writes, in order.
    static QMimeData* beginVeluneCopyByInputView(QTextEdit* view);

    // The text system's paste and drop of data: the road of paste().
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void richInsert(QTextDocument& text, const QList<QTextDocumentFragment>& attachments = {});
    void announceFile(const QString& path);
    void finishPaste();
    bool deletionAllowed(const QKeyEvent* event);

    GKChattingInputDelegate* m_delegate = nullptr;
};

} // namespace velune
