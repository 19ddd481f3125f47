#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;

namespace velune {

// The one-shot transfers of group-notice attachments, outside the group-file queue: an upload
// of one file into the cloud store that reports by two notifications, and a download of one
// attachment into the Downloads folder that shows the file in the file manager. Main thread.
class NoticeAttachmentTransfers : public QObject {
    Q_OBJECT
public:
    // {"oldurl": file id, "percent": fraction}, at most once per interval and never for 1.0.
    static inline const QString kUploadProgress = QStringLiteral("uploadSingleFileProgressNotification");
    // {"oldurl": file id, "url": download URL} when stored, {"oldurl": file id} otherwise.
    static inline const QString kUploadComplete = QStringLiteral("uploadSingleFileCompleteNotification");
    static constexpr qint64 kProgressIntervalMs = 300;
    // A download that moves no byte for this long fails (as the chat's file downloads do).
    static constexpr int kDownloadStallMs = 60'000;

    static NoticeAttachmentTransfers& instance();

    // notice: stored as it is under the attachment key with the notice token; otherwise the
    // chat-file encryption, token and URL apply.
    void uploadSingleFileByPath(const QString& path, const QString& fileId, bool notice);

    // The saved file's path, or the failure's description (also shown as an alert).
    using DownloadDone = std::function<void(bool ok, const QString& pathOrError)>;
    void downloadSingleFileByUrl(const QString& url, const QString& name, DownloadDone done = {});

private:
    explicit NoticeAttachmentTransfers(QObject* parent = nullptr);
    QNetworkAccessManager* m_http;
};

} // namespace velune
