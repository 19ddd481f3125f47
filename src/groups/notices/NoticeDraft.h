#pragma once

#include "groups/notices/NoticeRecords.h"

#include <QObject>

namespace velune::notices {

// The composer's attachments and their uploads. It follows the single-upload notifications
// itself, so an attachment's state lives here whether or not a row shows it.
class NoticeDraft : public QObject {
    Q_OBJECT
public:
    explicit NoticeDraft(QObject* parent = nullptr);
    ~NoticeDraft() override;

    const NoticeAttachments& attachments() const { return m_attachments; }
    void setAttachments(NoticeAttachments attachments);
    void append(const NoticeAttachmentPtr& attachment);
    void remove(const NoticeAttachmentPtr& attachment);
    void clear() { setAttachments({}); }
    bool isFull() const { return m_attachments.size() >= kMaxAttachments; }

signals:
    // The list itself changed.
    void listChanged();
    // One attachment's progress or state changed.
    void attachmentChanged(const velune::notices::NoticeAttachmentPtr& attachment);

private:
    NoticeAttachmentPtr byUploadId(const QString& fileId) const;

    NoticeAttachments m_attachments;
};

} // namespace velune::notices
