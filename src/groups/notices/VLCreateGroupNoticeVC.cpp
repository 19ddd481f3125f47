/*
 * Builds the sheet for writing a notice and keeps its fields, draft and buttons in step. Each edit
 * of title or text passes a length check that cuts the excess before the buttons are updated. A
 * chosen file is checked, appended to the draft as uploading and handed to the uploader; the draft
 * hears the outcome, and its signals rebuild the table or refresh a single row. Publishing checks
 * everything once more and then calls the callback the owner has set, which reads the fields and
 * the draft from the sheet.
 */
#include "groups/notices/VLCreateGroupNoticeVC.h"

#include "chat/ChatServices.h"
#include "core/Clock.h"
#include "core/util/UtilToolsFiles.h"
#include "files/NoticeAttachmentTransfers.h"
#include "groups/notices/NoticeTexts.h"
#include "groups/notices/VLGroupAttachmentProgressCellView.h"
#include "ui/VLTextPopoverManager.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace velune::notices {

namespace nt = noticetexts;

namespace {

// Adding content to the layout makes the frame its parent, so the frame owns it from then on. The
// style names the frame's object name, which keeps the border off the widgets inside.
QFrame* framed(QWidget* content, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("noticeFrame"));
    frame->setStyleSheet(QStringLiteral("#noticeFrame { border: 1px solid rgb(229, 229, 229); border-radius: 3px; background: white; }"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(content);
    return frame;
}

} // namespace

VLCreateGroupNoticeVC::VLCreateGroupNoticeVC(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("VLCreateGroupNoticeVC"));
    setWindowTitle(nt::kComposerTitle);
    setWindowModality(Qt::WindowModal);
    resize(480, 520);
    setStyleSheet(QStringLiteral("QDialog { background: white; }"));
    // The default, which setUploader can replace. With an empty function a file is still attached
    // but no upload starts.
    m_uploader = [](const QString& path, const QString& fileId) {
        NoticeAttachmentTransfers::instance().uploadSingleFileByPath(path, fileId, true);
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);

    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("titleTF"));
    m_title->setPlaceholderText(nt::kTitlePlaceholder);
    m_title->setFrame(false);
    m_title->setMinimumHeight(26);
    layout->addWidget(framed(m_title, this));

    m_content = new QPlainTextEdit(this);
    m_content->setObjectName(QStringLiteral("contentTV"));
    m_content->setPlaceholderText(nt::kTextPlaceholder);
    m_content->setFrameShape(QFrame::NoFrame);
    QFont font = m_content->font();
    font.setFamilies({QStringLiteral("PingFang SC"), font.family()});
    font.setPixelSize(14);
    m_content->setFont(font);
    m_content->setStyleSheet(QStringLiteral("color: rgb(51, 51, 51);"));
    layout->addWidget(framed(m_content, this), 1);

    m_table = new QListWidget(this);
    m_table->setObjectName(QStringLiteral("attachmentTable"));
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setStyleSheet(QStringLiteral("QListWidget { background: rgb(247, 247, 247); }"));
    // Room for the full number of attachments from the start, so the sheet's layout does not move
    // as rows come and go.
    m_table->setFixedHeight(kMaxAttachments * VLGroupAttachmentProgressCellView::kHeight + 4);
    layout->addWidget(m_table);

    auto* buttons = new QHBoxLayout;
    m_attachButton = new QPushButton(nt::kAttach, this);
    m_attachButton->setObjectName(QStringLiteral("attachmentBtn"));
    m_attachButton->setFlat(true);
    m_attachButton->setCursor(Qt::PointingHandCursor);
    m_attachButton->setStyleSheet(QStringLiteral("QPushButton { color: rgb(255, 152, 0); border: none; }"
                                                 "QPushButton:disabled { color: #bbbbbb; }"));
    m_cancelButton = new QPushButton(nt::kCancelButton, this);
    m_cancelButton->setObjectName(QStringLiteral("cancelBtn"));
    m_cancelButton->setFixedSize(80, 30);
    m_cancelButton->setStyleSheet(QStringLiteral("QPushButton { color: rgb(255, 152, 0); background: white; "
                                                 "border: 1px solid rgb(255, 152, 0); border-radius: 3px; }"));
    m_createButton = new QPushButton(nt::kPublish, this);
    m_createButton->setObjectName(QStringLiteral("createBtn"));
    m_createButton->setFixedSize(80, 30);
    m_createButton->setStyleSheet(QStringLiteral("QPushButton { color: white; background: rgb(255, 152, 0); border: none; "
                                                 "border-radius: 3px; } QPushButton:disabled { background: rgb(255, 204, 128); }"));
    m_createButton->setEnabled(false);
    buttons->addWidget(m_attachButton);
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_createButton);
    layout->addLayout(buttons);

    connect(m_title, &QLineEdit::textChanged, this, [this] { titleChanged(); });
    connect(m_content, &QPlainTextEdit::textChanged, this, [this] { textChanged(); });
    connect(m_attachButton, &QPushButton::clicked, this, [this] { chooseFile(); });
    connect(m_createButton, &QPushButton::clicked, this, [this] { clickCreate(); });
    // The draft stays for the next opening.
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { hide(); });
    connect(&m_draft, &NoticeDraft::listChanged, this, [this] { reloadTable(); });
    connect(&m_draft, &NoticeDraft::attachmentChanged, this, [this](const NoticeAttachmentPtr& a) {
        // Rows are matched by the shared record itself, so progress refreshes one cell without
        // rebuilding the table.
        for (int row = 0; row < m_table->count(); ++row)
            if (auto* cell = cellAt(row); cell && cell->contentDic() == a)
                cell->refresh();
    });
    updateButtons();
}

VLGroupAttachmentProgressCellView* VLCreateGroupNoticeVC::cellAt(int row) const
{
    // Null when the row has no such widget; callers check the result.
    return qobject_cast<VLGroupAttachmentProgressCellView*>(m_table->itemWidget(m_table->item(row)));
}

bool VLCreateGroupNoticeVC::hasDraft() const
{
    return !m_title->text().isEmpty() || !m_content->toPlainText().isEmpty() || !m_draft.attachments().isEmpty();
}

void VLCreateGroupNoticeVC::fill(const QString& title, const QString& text, const NoticeAttachments& attachments)
{
    // Setting title and text runs the same length checks as typing, so a notice beyond the limits
    // is cut here and the short text is shown.
    m_title->setText(title);
    m_content->setPlainText(text);
    m_draft.setAttachments(copyAttachments(attachments));
    updateButtons();
}

void VLCreateGroupNoticeVC::clearDraft()
{
    // Empties the fields and the draft only; isCreate and the visibility of the sheet stay as they
    // are.
    m_title->clear();
    m_content->clear();
    m_draft.clear();
    updateButtons();
}

void VLCreateGroupNoticeVC::titleChanged()
{
    const QString text = m_title->text();
    if (text.size() > kTitleLimit) {
        VLTextPopoverManager::instance().showHudWithText(nt::kTitleTooLong, this);
        m_title->setText(cutToUnits(text, kTitleLimit)); // comes back here once, within the limit
        return;
    }
    updateButtons();
}

void VLCreateGroupNoticeVC::textChanged()
{
    const QString text = m_content->toPlainText();
    if (text.size() > kTextLimit) {
        VLTextPopoverManager::instance().showHudWithText(nt::kTextTooLong, this);
        // Triggers textChanged again with the shortened text, and that inner call updates the
        // buttons, hence the return below. Replacing the whole text also resets the undo history
        // and puts the cursor at the start, so it is moved to the end afterwards.
        m_content->setPlainText(cutToUnits(text, kTextLimit));
        m_content->moveCursor(QTextCursor::End);
        return;
    }
    updateButtons();
}

void VLCreateGroupNoticeVC::updateButtons()
{
    // Uploads are not considered here: with one still running the button stays enabled, and
    // clickCreate answers with the reason.
    m_createButton->setEnabled(!m_title->text().isEmpty() && !m_content->toPlainText().isEmpty());
    m_attachButton->setEnabled(!m_draft.isFull());
}

void VLCreateGroupNoticeVC::reloadTable()
{
    // The rows are rebuilt from scratch on each change of the list, so a cell obtained from cellAt
    // must not be kept across one.
    m_table->clear();
    for (const NoticeAttachmentPtr& a : m_draft.attachments()) {
        auto* item = new QListWidgetItem(m_table);
        item->setSizeHint(QSize(0, VLGroupAttachmentProgressCellView::kHeight));
        auto* cell = new VLGroupAttachmentProgressCellView(m_table);
        cell->setContentDic(a);
        // The callback holds the record weakly, so it does not keep it alive and does nothing once
        // it is gone.
        std::weak_ptr<NoticeAttachment> weak = a;
        cell->setDeleteBlock([this, weak] {
            // Removing a finished upload leaves the file in the cloud store.
            if (const auto held = weak.lock())
                m_draft.remove(held);
        });
        m_table->setItemWidget(item, cell);
    }
    updateButtons();
}

void VLCreateGroupNoticeVC::chooseFile()
{
    // The answer and the delay after it can outlast the sheet; the guarded pointer is tested when
    // the delay ends.
    QPointer<VLCreateGroupNoticeVC> self(this);
    ChatServices::hooks().chooseFiles(this, false, {}, [self](const QStringList& paths) {
        if (paths.isEmpty())
            return;
        const QString path = paths.first();
        Clock::instance().singleShot(kChosenFileDelayMs, [self, path] {
            if (self)
                self->addAttachmentPath(path);
        });
    });
}

void VLCreateGroupNoticeVC::addAttachmentPath(const QString& path)
{
    // Needed although the attach button is disabled at the limit: append would drop the record
    // silently, yet the uploader below would still start.
    if (m_draft.isFull())
        return;
    const QString refusal = refusalForFile(path);
    if (!refusal.isEmpty()) {
        VLTextPopoverManager::instance().showHudWithText(refusal, this);
        return;
    }
    auto a = std::make_shared<NoticeAttachment>();
    a->name = QFileInfo(path).fileName();
    a->size = UtilTools::fileLengthForPath(path);
    a->url = UtilTools::getFileId(path);
    // Two files chosen within one millisecond would share an upload id.
    const auto taken = [this](const QString& id) {
        for (const auto& other : m_draft.attachments())
            if (other->url == id)
                return true;
        return false;
    };
    // Notifications find their record by this id, so with a duplicate both uploads would report to
    // the first record. If the id is taken, 1 is put in front of a fresh one, then 2, and so on
    // until no attachment of the draft has it.
    for (int n = 1; taken(a->url); ++n)
        a->url = QString::number(n) + UtilTools::getFileId(path);
    a->state = nt::kStateNew;
    // The record must be in the draft before the uploader runs, so that even a notification sent
    // during that call finds it. Appending also rebuilds the table at once, which lets the scroll
    // below reach the new row.
    m_draft.append(a);
    m_table->scrollToBottom();
    if (m_uploader)
        m_uploader(path, a->url);
}

void VLCreateGroupNoticeVC::clickCreate()
{
    // The button's state covers only empty fields, and this method is public, so title, text and
    // uploads are all checked here.
    const QString refusal = publishRefusal(m_title->text(), m_content->toPlainText(), m_draft.attachments());
    if (!refusal.isEmpty()) {
        VLTextPopoverManager::instance().showHudWithText(refusal, this);
        return;
    }
    // Nothing here hides or clears the sheet, so the draft is still there if publishing fails.
    if (m_createBlock)
        m_createBlock();
}

} // namespace velune::notices
