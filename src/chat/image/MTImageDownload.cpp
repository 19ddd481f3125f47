/*
 * Turns an image URL into a local file path: the cache is searched on a worker, and on a miss the
 * file is fetched, written, decrypted and thumbnailed before callers hear back on the main thread.
 * The shared state is _downloadingImageUrls: a URL's entry collects later callers while the
 * download runs and is taken out before they are called back. A first attempt that fails without
 * an HTTP error status goes through p_loadAgain once, which ends the request whatever its result.
 * The table belongs to the main thread, so the loading calls repost themselves there.
 */
#include "chat/image/MTImageDownload.h"

#include "chat/ChatServices.h"
#include "chat/ChatTexts.h"
#include "chat/cache/GKChattingWindowManager.h"
#include "core/Logging.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "core/cloud/CloudTools.h"
#include "core/image/MTImageCache.h"
#include "core/util/FileCopy.h"
#include "core/util/UtilToolsFiles.h"
#include "core/util/UtilToolsImage.h"
#include "im/requests/message/MessageRequests.h" // the entity's QVariant type
#include "model/MTMessageEntity.h"
#include "ui/ImageHelpers.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QUrl>

#include <memory>

namespace velune {

namespace {

// A negative limit reads everything. A file that can't be opened gives an empty array, just as an
// empty file does, so callers can't tell the two apart.
QByteArray readFile(const QString& path, qint64 limit = -1)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return limit < 0 ? file.readAll() : file.read(limit);
}

// Judges by the first 16 bytes, not by the extension, and so never reads a large file just to
// learn its type.
bool isGifFile(const QString& path)
{
    return UtilTools::contentTypeForImageData(readFile(path, 16)) == u"gif";
}

ImageDownloadError argumentError(const QString& domain)
{
    return ImageDownloadError{domain, 0, 0, domain};
}

// File error codes are not negative, so they can't match kBadServerResponse: a failed write in the
// first attempt leads to the second one.
ImageDownloadError fileError(const QFileDevice& file)
{
    return ImageDownloadError{ImageDownloadError::fileDomain, int(file.error()), 0, file.errorString()};
}

} // namespace

MTImageDownload& MTImageDownload::shareInstance()
{
    // Lives for the process: its network manager must not outlast the application object.
    static MTImageDownload* instance = new MTImageDownload;
    return *instance;
}

MTImageDownload::MTImageDownload() : m_manager(new QNetworkAccessManager(this)) {}

// The shorter forms fill in false for the flags they leave out, an empty session id and type 0,
// and end in the full overload.
void MTImageDownload::loadFileWithURL(const QString& url, const MTMessageEntityPtr& message,
                                      ImageDownloadCompletion completion)
{
    loadFileWithURL(url, message, false, false, false, QString(), 0, std::move(completion));
}

// The single bool here is checkIsGif, while the next overload puts cache first: adding a bool to a
// call changes what the one already there means.
void MTImageDownload::loadFileWithURL(const QString& url, const MTMessageEntityPtr& message, bool checkIsGif,
                                      ImageDownloadCompletion completion)
{
    loadFileWithURL(url, message, false, checkIsGif, false, QString(), 0, std::move(completion));
}

void MTImageDownload::loadFileWithURL(const QString& url, const MTMessageEntityPtr& message, bool cache,
                                      bool checkIsGif, ImageDownloadCompletion completion)
{
    loadFileWithURL(url, message, cache, checkIsGif, false, QString(), 0, std::move(completion));
}

void MTImageDownload::loadFileWithURL(const QString& url, const MTMessageEntityPtr& message, bool cache,
                                      bool checkIsGif, bool notifyReloadList, ImageDownloadCompletion completion)
{
    loadFileWithURL(url, message, cache, checkIsGif, notifyReloadList, QString(), 0, std::move(completion));
}

// Called on the main thread, this reports an argument error before it returns; a cached or
// downloaded file is reported later, from the event loop. Callers must be ready for both.
void MTImageDownload::loadFileWithURL(const QString& url, const MTMessageEntityPtr& message, bool cache,
                                      bool checkIsGif, bool notifyReloadList, const QString& sessionId,
                                      unsigned type, ImageDownloadCompletion completion)
{
    // The in-flight table belongs to the main thread.
    if (!MainQueue::isCurrent()) {
        // Everything is captured by value, since the reference parameters may be gone by the time
        // the main thread runs this.
        MainQueue::async([=] {
            shareInstance().loadFileWithURL(url, message, cache, checkIsGif, notifyReloadList, sessionId, type,
                                            completion);
        });
        return;
    }
    // For the early exits only: it refers to completion, which is moved away further down, so it
    // must not be called after that.
    const auto complete = [&completion](const QString& path, const QImage& image,
                                        const std::optional<ImageDownloadError>& error) {
        if (completion)
            completion(path, image, error);
    };
    if (url.isEmpty()) {
        complete(QString(), QImage(), argumentError(ChatTexts::imageUrlEmpty));
        return;
    }
    // The joining call's own cache, GIF, reload, session and type arguments are dropped: the file
    // goes where the first caller asked, and the joiner is given that path.
    if (const auto waiting = _downloadingImageUrls.find(url); waiting != _downloadingImageUrls.end()) {
        waiting->append(Waiter{message, std::move(completion)});
        return;
    }
    // Only computed: a type without a folder has no file to look at either.
    const QString key = UtilTools::deleteVLCustomUrl(url);
    // The full file is stored under key, while the table is keyed by the whole url. Two URLs that
    // reduce to the same key therefore have separate entries and the same target path.
    const QString targetPath = MTImageCache::shareInstance().getFilePathWithKey(key, sessionId, type);
    if (targetPath.isEmpty()) {
        complete(QString(), QImage(), argumentError(ChatTexts::imageUrlNoFileName));
        return;
    }

    // The cache is looked at on the looks' worker (a thumbnail may be made from the full file
    // there): a chat page or an avatar never waits for the disk.
    struct Found {
        // Empty means a miss, and the download starts.
        QString path;
        // Filled on the GIF branch only; other hits hand over the path with a null image.
        QImage gif;
    };
    auto found = std::make_shared<Found>();
    FileCopy::runAsync(
        FileCopy::Queue::Looks,
        [found, url, key, checkIsGif, sessionId, type] {
            auto& imageCache = MTImageCache::shareInstance();
            // The GIF test comes first and looks under key, the name of the full file. The lookup
            // after it uses the name that thumbnails are stored under, and could answer with a
            // scaled picture instead of the GIF.
            if (checkIsGif) {
                const QString path = imageCache.filePathWithKey(key, sessionId, type);
                if (!path.isEmpty() && isGifFile(path)) {
                    *found = Found{path, imageCache.imageFromCacheWithKey(key, true, false, sessionId, type)};
                    return;
                }
            }
            found->path = imageCache.filePathWithKey(UtilTools::deletePasswordForVLCustomUrl(url), sessionId, type);
        },
        [=, this, completion = std::move(completion)]() mutable {
            // A cache hit answers this caller alone: no table entry was made, and neither the
            // message nor the list gets a notification.
            if (!found->path.isEmpty()) {
                if (completion)
                    completion(found->path, found->gif, std::nullopt);
                return;
            }
            p_startDownload(url, key, targetPath, Waiter{message, std::move(completion)}, cache, checkIsGif,
                            notifyReloadList, sessionId, type);
        });
}

// Makes the table entry, fetches the file and settles the entry: success tells messages and
// callers, failure either reports the error or passes everyone on to p_loadAgain.
void MTImageDownload::p_startDownload(const QString& url, const QString& key, const QString& targetPath, Waiter waiter,
                                      bool cache, bool checkIsGif, bool notifyReloadList, const QString& sessionId,
                                      unsigned type)
{
    // Another call for the URL may have started its download while this one looked.
    if (const auto waiting = _downloadingImageUrls.find(url); waiting != _downloadingImageUrls.end()) {
        waiting->append(std::move(waiter));
        return;
    }
    // From here the URL counts as in flight. Each path through the callback below has to take the
    // entry out again, or later callers would join a download that never ends.
    _downloadingImageUrls.insert(url, Waiters{std::move(waiter)});
    // Runs on the worker once the file is in place, so it must not touch the table. Decryption
    // comes first because the thumbnail and the memory cache are both made from the file's
    // contents.
    const auto afterWrite = [=, this] {
        if (UtilTools::isQiNiuEncryptURL(QUrl(key)))
            dencryImageDataByPath(targetPath, url);
        if (UtilTools::isVLCompressImg(url)) {
            // A GIF that was asked for as one gets no thumbnail: QImage holds a single frame, so
            // scaling would lose the animation.
            if (checkIsGif && isGifFile(targetPath)) {
                if (cache)
                    MTImageCache::shareInstance().cacheImageToMemoryByFilePath(targetPath, key);
            } else {
                VLdealImageByUrl(url, targetPath, cache, sessionId, type);
            }
        } else if (cache) {
            MTImageCache::shareInstance().cacheImageToMemoryByFilePath(targetPath, key);
        }
    };
    p_download(key, targetPath, afterWrite, [=, this](const std::optional<ImageDownloadError>& error) {
        if (error) {
            // The waiting list leaves the table before anyone is called back, so that a call
            // made from a callback starts afresh instead of joining a finished download.
            const Waiters waiting = p_takeWaiting(url);
            // An HTTP error status ends the request here. Other failures, such as a timeout or a
            // failed write, go on to the second attempt.
            if (error->code == ImageDownloadError::kBadServerResponse) {
                p_complete(waiting, QString(), error);
                return;
            }
            Log::warn(QStringLiteral("图片下载失败，重新下载：%1 %2").arg(Log::loggableAddress(QUrl(url)), error->description));
            // Everyone who waited on the first download waits on the second, in the same folder.
            p_loadAgain(url, waiting, cache, sessionId, type);
            return;
        }
        const Waiters waiting = p_takeWaiting(url);
        p_notifyDowned(waiting);
        // Callers get the full file's path even when a thumbnail was made; a later call for the
        // URL looks in the cache under the thumbnail's name.
        p_complete(waiting, targetPath, std::nullopt);
        if (notifyReloadList)
            NotificationCenter::defaultCenter().post(ChatTexts::GKNotificationNotifyReloadList);
    });
}

// Wraps its one caller in a waiting list, so that a direct call and the automatic retry share
// p_loadAgain.
void MTImageDownload::loadFileWithURLAgain(const QString& url, const MTMessageEntityPtr& message, bool cache,
                                           ImageDownloadCompletion completion, const QString& sessionId,
                                           unsigned type)
{
    if (!MainQueue::isCurrent()) {
        MainQueue::async([=] { shareInstance().loadFileWithURLAgain(url, message, cache, completion, sessionId, type); });
        return;
    }
    p_loadAgain(url, Waiters{Waiter{message, std::move(completion)}}, cache, sessionId, type);
}

// Takes a whole list because a failed first download hands over everyone who waited on it; an
// argument error, too, is reported to all of them.
void MTImageDownload::p_loadAgain(const QString& url, const Waiters& waiting, bool cache, const QString& sessionId,
                                  unsigned type)
{
    if (url.isEmpty()) {
        p_complete(waiting, QString(), argumentError(ChatTexts::imageUrlEmpty));
        return;
    }
    // The download joined here may be a first attempt, in which case its retry covers these
    // callers as well.
    if (const auto entry = _downloadingImageUrls.find(url); entry != _downloadingImageUrls.end()) {
        entry->append(waiting);
        return;
    }
    const QString key = UtilTools::deleteVLCustomUrl(url);
    const QString targetPath = MTImageCache::shareInstance().getFilePathWithKey(key, sessionId, type);
    if (targetPath.isEmpty()) {
        p_complete(waiting, QString(), argumentError(ChatTexts::imageUrlNoFileName));
        return;
    }
    // Those waiting are in the table while the cache is looked at, so that a call meanwhile joins them.
    _downloadingImageUrls.insert(url, waiting);
    auto cached = std::make_shared<QString>();
    FileCopy::runAsync(
        FileCopy::Queue::Looks,
        [cached, url, sessionId, type] {
            *cached = MTImageCache::shareInstance().filePathWithKey(UtilTools::deletePasswordForVLCustomUrl(url),
                                                                    sessionId, type);
        },
        [=, this] {
            if (!cached->isEmpty()) {
                // The callers are completed without p_notifyDowned, which follows a real download
                // only.
                p_complete(p_takeWaiting(url), *cached, std::nullopt);
                return;
            }
            // The same order as in p_startDownload, decryption before the thumbnail, but a GIF is
            // scaled like any other picture.
            const auto afterWrite = [=, this] {
                if (UtilTools::isQiNiuEncryptURL(QUrl(key)))
                    dencryImageDataByPath(targetPath, url);
                if (UtilTools::isVLCompressImg(url))
                    VLdealImageByUrl(url, targetPath, cache, sessionId, type);
                else if (cache)
                    MTImageCache::shareInstance().cacheImageToMemoryByFilePath(targetPath, url);
            };
            p_download(key, targetPath, afterWrite, [=, this](const std::optional<ImageDownloadError>& error) {
                if (error) {
                    const Waiters failed = p_takeWaiting(url);
                    Log::warn(QStringLiteral("图片重新下载失败：%1 %2").arg(Log::loggableAddress(QUrl(url)), error->description));
                    p_complete(failed, QString(), error);
                    return;
                }
                const Waiters done = p_takeWaiting(url);
                p_notifyDowned(done);
                p_complete(done, targetPath, std::nullopt);
            });
        });
}

// The work changes threads twice: the reply finishes on the main thread, the body is written on
// the worker, and done runs on the main thread again. One shared error is filled by either the
// network step or the write step, so done has a single result to look at.
void MTImageDownload::p_download(const QString& address, const QString& targetPath, std::function<void()> afterWrite,
                                 DownloadDone done)
{
    QNetworkRequest request{QUrl(address)};
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply* reply = m_manager->get(request);
    connect(reply, &QNetworkReply::finished, this, [reply, targetPath, afterWrite, done] {
        // Deferred, because the reply is still emitting its signal and must not be deleted inside
        // it.
        reply->deleteLater();
        auto error = std::make_shared<std::optional<ImageDownloadError>>();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError) {
            // A 404 becomes kBadServerResponse and is not tried again. A refused connection has
            // status 0, keeps Qt's code 1 and gets the second attempt.
            const int code = status >= 400 ? ImageDownloadError::kBadServerResponse : int(reply->error());
            *error = ImageDownloadError{ImageDownloadError::networkDomain, code, status, reply->errorString()};
        }
        // Read here, since the reply belongs to this thread and is deleted once the loop turns;
        // the worker gets only the bytes.
        const QByteArray body = *error ? QByteArray() : reply->readAll();
        // The file is written (beside the target, renamed over it when whole; not synced, as it
        // is a cache) and finished on the looks' worker; done hears on the main thread.
        FileCopy::runAsync(
            FileCopy::Queue::Looks,
            [error, body, targetPath, afterWrite] {
                // A failure writes nothing (an unfinished copy removes itself with the file
                // object), and leaves alone a file another writer put there meanwhile.
                if (*error)
                    return;
                // Qt replaces XXXXXX with a unique string, so two writers of one target don't
                // share an unfinished file.
                QTemporaryFile file(targetPath + QStringLiteral(".XXXXXX"));
                // The steps stop at the first failure. With a body of 5000 bytes, a write that
                // reports 4096 ends here and the move into place is not attempted.
                if (!UtilTools::openCacheFile(file, targetPath) || file.write(body) != body.size()
                    || !UtilTools::moveCacheFileIntoPlace(file, targetPath)) {
                    *error = fileError(file);
                    return;
                }
                // Runs before done is called, so a caller given the path finds decryption and
                // thumbnailing already behind it.
                afterWrite();
            },
            [error, done] { done(*error); });
    });
}

// A URL that is not in flight gives an empty list. Waiters without a message are left out, so the
// list may be shorter than the number of callers.
QList<MTMessageEntityPtr> MTImageDownload::waitingMessages(const QString& url) const
{
    QList<MTMessageEntityPtr> messages;
    for (const Waiter& waiter : _downloadingImageUrls.value(url)) {
        if (waiter.message)
            messages.append(waiter.message);
    }
    return messages;
}

// Returns and removes the entry in one step. A URL without an entry gives an empty list, and
// completing that does nothing.
MTImageDownload::Waiters MTImageDownload::p_takeWaiting(const QString& url)
{
    return _downloadingImageUrls.take(url);
}

// The image is null on this path; only a cached GIF is delivered with one. The loop runs over a
// list outside the table, so a callback that starts another load can't disturb it.
void MTImageDownload::p_complete(const Waiters& waiting, const QString& path,
                                 const std::optional<ImageDownloadError>& error)
{
    for (const Waiter& waiter : waiting) {
        if (waiter.completion)
            waiter.completion(path, QImage(), error);
    }
}

// Updates the open chat pane of each message and then posts the notification, which goes out even
// when no pane is open. It works per waiter: a message that waited twice is told twice.
void MTImageDownload::p_notifyDowned(const Waiters& waiting)
{
    for (const Waiter& waiter : waiting) {
        const MTMessageEntityPtr& message = waiter.message;
        if (!message)
            continue;
        const bool video = message->msgContentType() == MsgContentVideo;
        if (const ChattingPanePtr pane = GKChattingWindowManager::instance().chattingWindowForSessionID(message->sessionID())) {
            if (ChatMessageView* view = pane->paneMessageView()) {
                if (video)
                    view->p_updateEncryptVideoByMsg(message);
                else
                    view->p_updateEncryptImageByMsg(message);
            }
        }
        NotificationCenter::defaultCenter().post(
            video ? ChatTexts::GKNotificationEncryVideoImageDowned : ChatTexts::GKNotificationEncryImageDowned, nullptr,
            {{ChatTexts::messageKey, QVariant::fromValue(message)}});
    }
}

void MTImageDownload::VLdealImageByUrl(const QString& url, const QString& targetPath, bool cache,
                                       const QString& sessionId, unsigned type)
{
    if (targetPath.isEmpty())
        return;
    const QByteArray bytes = readFile(targetPath);
    const QImage image = QImage::fromData(bytes);
    // A file that can't be decoded as a picture gets no thumbnail and raises no error; the file
    // itself stays.
    if (image.isNull())
        return;
    const QImage scaled = ImageHelpers::imageByScalingProportionallyToWidth(
        image, double(UtilTools::VLCompressImgW(url)), double(UtilTools::VLCompressImgH(url)));
    const QString thumbKey = UtilTools::deletePasswordForVLCustomUrl(url);
    auto& imageCache = MTImageCache::shareInstance();
    // Equal cache keys mean that the scaler handed the image back unchanged, so the downloaded
    // bytes can be stored with it. A scaled image no longer matches those bytes and is passed
    // without them.
    if (scaled.cacheKey() == image.cacheKey())
        imageCache.cacheImage(image, bytes, thumbKey, cache, sessionId, type);
    else
        imageCache.cacheImage(scaled, thumbKey, cache, sessionId, type);
}

// Nothing marks a file as decrypted, so this has to run once per written file, which calling it
// from afterWrite ensures.
void MTImageDownload::dencryImageDataByPath(const QString& path, const QString& vlUrl)
{
    const QString password = UtilTools::VLEncryPassword(vlUrl);
    if (password.isEmpty())
        return;
    const QByteArray encrypted = readFile(path);
    if (encrypted.isEmpty())
        return;
    const QByteArray plain = UtilTools::qiNiuRc4DencryptorWithKeyByUserid(password, encrypted);
    // An empty result would wipe the file and an unchanged one needs no write, so both leave it as
    // it is.
    if (plain.isEmpty() || plain == encrypted)
        return;
    if (!UtilTools::replaceCacheFile(path, plain))
        Log::warn(QStringLiteral("图片解密后写入失败：%1").arg(path));
}

} // namespace velune
