/*
 * Moves single notice attachments to and from the cloud store, each transfer on its own with no
 * queue or limit between them. An upload opens the file as a device, hands it to a client made for
 * that one transfer and reports through notifications that carry the file id. A download signs the
 * address, fetches the body into memory, saves it under a free name in Downloads and reports
 * through the caller's callback. Failures found before a transfer starts are reported from the
 * event loop, so the caller has returned by the time it hears of them.
 */
#include "files/NoticeAttachmentTransfers.h"

#include "core/Clock.h"
#include "core/NotificationCenter.h"
#include "core/cloud/CloudTools.h"
#include "core/crypto/Rc4ReadDevice.h"
#include "core/util/FileSaves.h"
#include "core/util/StallWatch.h"
#include "core/util/UtilToolsFiles.h"
#include "files/FileDesktop.h"
#include "files/FilesTexts.h"
#include "ui/Alerts.h"
#include "upload/CloudUploadManager.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

namespace velune {

namespace {

// %1 takes the attachment's name; this is the alert's title, and the reason goes in its body.
const QString kFailedFormat = QStringLiteral("文件%1下载失败：");
const QString kFailedButton = QStringLiteral("朕知道了");
const QString kStalledText = QStringLiteral("下载超时");

// Success and failure share one notification: listeners tell them apart by whether the url key is
// there.
void postComplete(const QString& fileId, const QString& url = QString())
{
    QVariantMap info{{QStringLiteral("oldurl"), fileId}};
    if (!url.isEmpty())
        info.insert(QStringLiteral("url"), url);
    NotificationCenter::defaultCenter().post(NoticeAttachmentTransfers::kUploadComplete, nullptr, info);
}

} // namespace

// The object is never deleted, so the callbacks that hold it stay valid until the process ends.
NoticeAttachmentTransfers& NoticeAttachmentTransfers::instance()
{
    static auto* transfers = new NoticeAttachmentTransfers;
    return *transfers;
}

NoticeAttachmentTransfers::NoticeAttachmentTransfers(QObject* parent)
    : QObject(parent), m_http(new QNetworkAccessManager(this))
{
}

void NoticeAttachmentTransfers::uploadSingleFileByPath(const QString& path, const QString& fileId, bool notice)
{
    // Notice attachments are stored in the clear for every member; others as chat files are.
    std::unique_ptr<QIODevice> body;
    if (notice) {
        auto plain = std::make_unique<Rc4ReadDevice>(path, QByteArray());
        if (!path.isEmpty() && plain->open(QIODevice::ReadOnly))
            body = std::move(plain);
    } else {
        body = UtilTools::qiNiuRc4EncryptFile(path);
    }
    if (!body) {
        // A file gone since it was chosen: the upload fails as any other would, after this call.
        QTimer::singleShot(0, this, [fileId] { postComplete(fileId); });
        return;
    }
    // The store key is made from the file id, not from the local path.
    const QString key = UtilTools::qiNiuMacATTACHKeyByName(fileId);
    const QString token = notice ? UtilTools::tokenQNUploadManagerForNotice() : UtilTools::tokenQNUploadManager();
    // Shared by pointer because the handler may be copied, and the copies must use one clock. It
    // starts at the present time, so the first progress is posted after 300 ms at the earliest.
    auto lastPost = std::make_shared<qint64>(Clock::instance().monotonicMs());
    CloudUploadOption option;
    option.progressHandler = [fileId, lastPost](const QString&, double fraction) {
        const qint64 now = Clock::instance().monotonicMs();
        // Posts at 0, 100 and 350 ms after the start shrink to the one at 350. The full fraction
        // is left out because the completion notification reports the end.
        if (now - *lastPost < kProgressIntervalMs || fraction >= 1.0)
            return;
        *lastPost = now;
        NotificationCenter::defaultCenter().post(kUploadProgress, nullptr,
                                                 {{QStringLiteral("oldurl"), fileId}, {QStringLiteral("percent"), float(fraction)}});
    };
    // The client asks this whether to stop; uploads started here are never cancelled.
    option.cancellationSignal = [] { return false; };
    auto* client = new CloudUploadManager(this);
    client->putDevice(
        std::move(body), key, token,
        [client, path, fileId, key, notice](const UtilTools::UploadResponseInfo& info, const QString&,
                                            const std::optional<QJsonObject>& body) {
            // Deleted later rather than now, since the handler may still be running inside the
            // client.
            client->deleteLater();
            if (!body)
                UtilTools::saveQiNiuUploadErrorByPath(path, info);
            // Both are needed: a 200 without a JSON body counts as a failed upload.
            if (info.statusCode.value_or(0) == 200 && body)
                postComplete(fileId, notice ? UtilTools::urlQNUploadManagerForNoticeByKey(key)
                                            : UtilTools::urlQNUploadManagerByKey(key));
            else
                postComplete(fileId);
        },
        option);
}

// An empty address returns without an alert and without calling done. The other outcomes call done
// once, if it was given, and failures show the alert first.
void NoticeAttachmentTransfers::downloadSingleFileByUrl(const QString& url, const QString& name, DownloadDone done)
{
    if (url.isEmpty())
        return;
    const auto failed = [name, done](const QString& description) {
        Alerts::instance().showAlert(kFailedFormat.arg(name), description, kFailedButton);
        if (done)
            done(false, description);
    };
    const QUrl address(UtilTools::kfQiNiuUrlSign(url));
    // Addresses come from other members' notices: only the web, never local files.
    if (!address.isValid() || (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https"))) {
        QTimer::singleShot(0, this, [failed] { failed(QStringLiteral("unsupported URL")); });
        return;
    }
    QNetworkRequest request(address);
    // Redirects are followed except from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_http->get(request);
    StallWatch::watch(reply, kDownloadStallMs);
    connect(reply, &QNetworkReply::finished, this, [reply, name, failed, done] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Asked before the reply's own error, so a stalled download is reported as a timeout and
        // not by the network's wording.
        if (StallWatch::stalled(reply))
            return failed(kStalledText);
        if (reply->error() != QNetworkReply::NoError)
            return failed(reply->errorString());
        // An error page is no attachment.
        if (status < 200 || status >= 300)
            return failed(QStringLiteral("HTTP %1").arg(status));
        // The free name is found and the file written off the GUI thread; the user hears after.
        const QString wanted = name.isEmpty() ? QStringLiteral("file") : name;
        // The first function chooses the path, the bytes are written there, and the last function
        // hears the result. The whole body is in memory at this point.
        FileSaves::saveAs(
            [wanted] {
                // The folder may not exist yet in this home directory.
                QDir().mkpath(QDir(QDir::homePath()).filePath(QStringLiteral("Downloads")));
                return UtilTools::downloadPathByName(wanted, false);
            },
            reply->readAll(),
            [failed, done](const QString& path, const QString& error) {
                // An empty error text means the file was saved.
                if (!error.isEmpty())
                    return failed(error);
                FileDesktop::revealFile(path);
                if (done)
                    done(true, path);
            });
    });
}

} // namespace velune
