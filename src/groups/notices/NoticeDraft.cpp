/*
 * Holds the attachments of a notice being written and turns upload notifications into changes of
 * their state. A notification finds its record by the upload id, which the record carries in url
 * until a successful completion overwrites it with the download address.
 */
#include "groups/notices/NoticeDraft.h"

#include "core/NotificationCenter.h"
#include "files/NoticeAttachmentTransfers.h"
#include "groups/notices/NoticeTexts.h"

namespace velune::notices {

namespace nt = noticetexts;

NoticeDraft::NoticeDraft(QObject* parent) : QObject(parent)
{
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, NoticeAttachmentTransfers::kUploadProgress, [this](const Notification& note) {
        const auto a = byUploadId(note.userInfo.value(QStringLiteral("oldurl")).toString());
        if (!a)
            return;
        a->progress = note.userInfo.value(QStringLiteral("percent")).toDouble();
        emit attachmentChanged(a);
    });
    center.addObserver(this, NoticeAttachmentTransfers::kUploadComplete, [this](const Notification& note) {
        const auto a = byUploadId(note.userInfo.value(QStringLiteral("oldurl")).toString());
        if (!a)
            return;
        const QString url = note.userInfo.value(QStringLiteral("url")).toString();
        a->progress = -1;
        // A completion without a URL is a failure. url then keeps the upload id, so a later
        // completion for that id can still make the record a success.
        if (url.isEmpty()) {
            a->state = nt::kStateFail;
        } else {
            a->state = nt::kStateSuccess;
            a->url = url;
        }
        emit attachmentChanged(a);
    });
}

// The observers capture this, so they must be gone before the object is.
NoticeDraft::~NoticeDraft() { NotificationCenter::defaultCenter().removeObserver(this); }

void NoticeDraft::setAttachments(NoticeAttachments attachments)
{
    m_attachments = std::move(attachments);
    emit listChanged();
}

void NoticeDraft::append(const NoticeAttachmentPtr& attachment)
{
    // A full list drops the attachment without a signal, so callers check isFull first.
    if (!attachment || isFull())
        return;
    m_attachments << attachment;
    emit listChanged();
}

void NoticeDraft::remove(const NoticeAttachmentPtr& attachment)
{
    // Shared pointers compare by identity: a copy with equal fields removes nothing.
    if (m_attachments.removeOne(attachment))
        emit listChanged();
}

NoticeAttachmentPtr NoticeDraft::byUploadId(const QString& fileId) const
{
    if (fileId.isEmpty())
        return nullptr;
    // Only a record still uploading takes an outcome; a finished one keeps its URL.
    for (const auto& a : m_attachments)
        if (a && a->url == fileId && a->state != nt::kStateSuccess)
            return a;
    return nullptr;
}

} // namespace velune::notices
