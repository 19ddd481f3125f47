#pragma once

#include "model/ModelServices.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace velune {

// Why an image did not arrive. The two argument errors carry their text as the domain and
// code 0; a download failure carries the network's wording.
struct ImageDownloadError {
    // An HTTP error status from the media host.
    static constexpr int kBadServerResponse = -1011;
    static inline const QString networkDomain = QStringLiteral("network");
    static inline const QString fileDomain = QStringLiteral("file");

    QString domain;
    int code = 0;        // 0, kBadServerResponse, a QNetworkReply::NetworkError or a QFileDevice::FileError
    int httpStatus = 0;  // the reply's status, 0 without one
    QString description;
};

// (file path or null, image or null, error); on the main thread.
using ImageDownloadCompletion = std::function<void(const QString& filePath, const QImage& image,
                                                   const std::optional<ImageDownloadError>& error)>;

// Fetches the images that messages, avatars and rows show into the image cache (type 0 chat
// images, 1 avatars), decrypting those of the encrypted media host and making the thumbnails
// that URLs ask for. One download per URL at a time: later callers for a URL on its way join
// it, and when it ends every caller gets its completion and every waiting message is told,
// through the chat pane and the notifications. The cache is looked at, and a download written
// and finished, on the looks' worker: a cached file, too, is answered once the loop turns.
// Main thread only.
class MTImageDownload : public QObject {
public:
    // Transfers that stall this long fail, so that a URL never stays in flight for good.
    static constexpr int kTransferTimeoutMs = 60'000;

    static MTImageDownload& shareInstance();

    void loadFileWithURL(const QString& url, const MTMessageEntityPtr& message, bool cache, bool checkIsGif,
                         bool notifyReloadList, const QString& sessionId, unsigned type,
                         ImageDownloadCompletion completion);
    void loadFileWithURL(const QString& url, const MTMessageEntityPtr& message, ImageDownloadCompletion completion);
    void loadFileWithURL(const QString& url, const MTMessageEntityPtr& message, bool checkIsGif,
                         ImageDownloadCompletion completion);
    void loadFileWithURL(const QString& url, const MTMessageEntityPtr& message, bool cache, bool checkIsGif,
                         ImageDownloadCompletion completion);
    void loadFileWithURL(const QString& url, const MTMessageEntityPtr& message, bool cache, bool checkIsGif,
                         bool notifyReloadList, ImageDownloadCompletion completion);

    // The second download after a failed first one: no GIF check, no third try.
    void loadFileWithURLAgain(const QString& url, const MTMessageEntityPtr& message, bool cache,
                              ImageDownloadCompletion completion, const QString& sessionId = QString(),
                              unsigned type = 0);

    // Caches the thumbnail the URL's size keys ask for, made from the downloaded file, under
    // the URL without its password.
    void VLdealImageByUrl(const QString& url, const QString& targetPath, bool cache, const QString& sessionId,
                          unsigned type);
    // Decrypts a downloaded file in place with the key made from the URL's password; without
    // a password the file stays as it is.
    void dencryImageDataByPath(const QString& path, const QString& vlUrl);

    bool isDownloading(const QString& url) const { return _downloadingImageUrls.contains(url); }
    QList<MTMessageEntityPtr> waitingMessages(const QString& url) const;

private:
    using DownloadDone = std::function<void(const std::optional<ImageDownloadError>& error)>;
    // One caller of a download: its message (may be null) and its completion (may be empty).
    struct Waiter {
        MTMessageEntityPtr message;
        ImageDownloadCompletion completion;
    };
    using Waiters = QList<Waiter>;

    MTImageDownload();
    void p_loadAgain(const QString& url, const Waiters& waiting, bool cache, const QString& sessionId, unsigned type);
    void p_startDownload(const QString& url, const QString& key, const QString& targetPath, Waiter waiter, bool cache,
                         bool checkIsGif, bool notifyReloadList, const QString& sessionId, unsigned type);
    // Writes the address's body to targetPath only when the transfer succeeded, and runs
    // afterWrite on the same worker once it is there; done runs on the main thread.
    void p_download(const QString& address, const QString& targetPath, std::function<void()> afterWrite,
                    DownloadDone done);
    Waiters p_takeWaiting(const QString& url);
    void p_notifyDowned(const Waiters& waiting);
    static void p_complete(const Waiters& waiting, const QString& path, const std::optional<ImageDownloadError>& error);

    QHash<QString, Waiters> _downloadingImageUrls;
    QNetworkAccessManager* m_manager;
};

} // namespace velune
