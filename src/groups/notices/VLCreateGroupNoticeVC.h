#pragma once

#include "groups/notices/NoticeDraft.h"

#include <QDialog>

#include <functional>

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace velune::notices {

class VLGroupAttachmentProgressCellView;

// The sheet in which a manager writes a notice: a title of at most 30 units, a text of at
// most 800 and up to five files of at most 20 MiB, each uploaded as soon as it is chosen.
// Publishing goes through the list's callback once title, text and every upload are there.
// The list keeps the sheet, so a cancelled draft is there at the next opening.
class VLCreateGroupNoticeVC : public QDialog {
    Q_OBJECT
public:
    // (local path, upload id): starts the upload whose outcome the draft follows.
    using Uploader = std::function<void(const QString& path, const QString& fileId)>;
    static constexpr int kChosenFileDelayMs = 500;

    explicit VLCreateGroupNoticeVC(QWidget* parent = nullptr);

    bool isCreate() const { return m_isCreate; }
    void setIsCreate(bool create) { m_isCreate = create; }
    void setCreateBlock(std::function<void()> block) { m_createBlock = std::move(block); }
    void setUploader(Uploader uploader) { m_uploader = std::move(uploader); }

    QLineEdit* titleTF() const { return m_title; }
    QPlainTextEdit* contentTV() const { return m_content; }
    QPushButton* createBtn() const { return m_createButton; }
    QPushButton* cancelBtn() const { return m_cancelButton; }
    QPushButton* attachmentBtn() const { return m_attachButton; }
    QListWidget* tableView() const { return m_table; }
    VLGroupAttachmentProgressCellView* cellAt(int row) const;

    NoticeDraft& draft() { return m_draft; }
    const NoticeAttachments& dataArray() const { return m_draft.attachments(); }
    // Title, text or an attachment.
    bool hasDraft() const;
    // Fills the sheet with a notice to edit (its attachments copied).
    void fill(const QString& title, const QString& text, const NoticeAttachments& attachments);
    void clearDraft();

    // A file the open panel answered: refused with a short text, or attached and uploading.
    void addAttachmentPath(const QString& path);
    // The publish button: refused with a short text, or the list's callback.
    void clickCreate();

private:
    void titleChanged();
    void textChanged();
    void reloadTable();
    void updateButtons();
    void chooseFile();

    bool m_isCreate = true;
    std::function<void()> m_createBlock;
    Uploader m_uploader;
    NoticeDraft m_draft;
    QLineEdit* m_title = nullptr;
    QPlainTextEdit* m_content = nullptr;
    QListWidget* m_table = nullptr;
    QPushButton* m_attachButton = nullptr;
    QPushButton* m_createButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};

} // namespace velune::notices
