#include "chat/image/MTImageDownload.h"

#include "chat/ChatServices.h"
#include "chat/ChatTexts.h"
#include "chat/cache/GKChattingWindowManager.h"
#include "core/Logging.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "core/cloud/CloudTools.h"
#include "core/image/MTImageCache.h"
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

QByteArray readFile(const QString& path, qint64 limit = -1)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return limit < 0 ? file.readAll() : file.read(limit);
}

bool isGifFile(const QString& path)
{
    return UtilTools::contentTypeForImageData(readFile(path, 16)) == u"gif";
}

ImageDownloadError argumentError(const QString& domain)
{
    return ImageDownloadError{domain, 0, 0, domain};
}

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

void MTImageDownload::loadFileWithURL(const QString& url, const MTMessageEntityPtr& message,
                                      ImageDownloadCompletion completion)
{
    loadFileWithURL(url, message, false, false, false, QString(), 0, std::move(completion));
}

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

void MTImageDownload::loadFileWithURL(const QString& url, const MTMessageEntityPtr& message, bool cache,
                                      bool checkIsGif, bool notifyReloadList, const QString& sessionId,
                                      unsigned type, ImageDownloadCompletion completion)
{
    // The in-flight table belongs to the main thread.
    if (!MainQueue::isCurrent()) {
        MainQueue::async([=] {
            shareInstance().loadFileWithURL(url, message, cache, checkIsGif, notifyReloadList, sessionId, type,
                                            completion);
        });
        return;
    }
    const auto complete = [&completion](const QString& path, const QImage& image,
                                        const std::optional<ImageDownloadError>& error) {
        if (completion)
            completion(path, image, error);
    };
    if (url.isEmpty()) {
        complete(QString(), QImage(), argumentError(ChatTexts::imageUrlEmpty));
        return;
    }
    if (const auto waiting = _downloadingImageUrls.find(url); waiting != _downloadingImageUrls.end()) {
        waiting->append(Waiter{message, std::move(completion)});
        return;
    }

    auto& imageCache = MTImageCache::shareInstance();
    const QString key = UtilTools::deleteVLCustomUrl(url);
    if (checkIsGif) {
        const QString path = imageCache.filePathWithKey(key, sessionId, type);
        if (!path.isEmpty() && isGifFile(path)) {
            complete(path, imageCache.imageFromCacheWithKey(key, true, false, sessionId, type), std::nullopt);
            return;
        }
    }
    const QString cached = imageCache.filePathWithKey(UtilTools::deletePasswordForVLCustomUrl(url), sessionId, type);
    if (!cached.isEmpty()) {
        complete(cached, QImage(), std::nullopt);
        return;
    }
    const QString targetPath = imageCache.getFilePathWithKey(key, sessionId, type);
    if (targetPath.isEmpty()) {
        complete(QString(), QImage(), argumentError(ChatTexts::imageUrlNoFileName));
        return;
    }

    _downloadingImageUrls.insert(url, Waiters{Waiter{message, std::move(completion)}});
    p_download(key, targetPath, [=, this](const std::optional<ImageDownloadError>& error) {
        if (error) {
            // The waiting list leaves the table before anyone is called back, so that a call
            // made from a callback starts afresh instead of joining a finished download.
            const Waiters waiting = p_takeWaiting(url);
            if (error->code == ImageDownloadError::kBadServerResponse) {
                p_complete(waiting, QString(), error);
                return;
            }
            Log::warn(QStringLiteral("图片下载失败，重新下载：%1 %2").arg(Log::loggableAddress(QUrl(url)), error->description));
            // Everyone who waited on the first download waits on the second, in the same folder.
            p_loadAgain(url, waiting, cache, sessionId, type);
            return;
        }
        if (UtilTools::isQiNiuEncryptURL(QUrl(key)))
            dencryImageDataByPath(targetPath, url);
        if (UtilTools::isVLCompressImg(url)) {
            if (checkIsGif && isGifFile(targetPath)) {
                if (cache)
                    MTImageCache::shareInstance().cacheImageToMemoryByFilePath(targetPath, key);
            } else {
                VLdealImageByUrl(url, targetPath, cache, sessionId, type);
            }
        } else if (cache) {
            MTImageCache::shareInstance().cacheImageToMemoryByFilePath(targetPath, key);
        }
        const Waiters waiting = p_takeWaiting(url);
        p_notifyDowned(waiting);
        p_complete(waiting, targetPath, std::nullopt);
        if (notifyReloadList)
            NotificationCenter::defaultCenter().post(ChatTexts::GKNotificationNotifyReloadList);
    });
}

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

void MTImageDownload::p_loadAgain(const QString& url, const Waiters& waiting, bool cache, const QString& sessionId,
                                  unsigned type)
{
    const auto complete = [&waiting](const QString& path, const std::optional<ImageDownloadError>& error) {
        p_complete(waiting, path, error);
    };
    if (url.isEmpty()) {
        complete(QString(), argumentError(ChatTexts::imageUrlEmpty));
        return;
    }
    if (const auto entry = _downloadingImageUrls.find(url); entry != _downloadingImageUrls.end()) {
        entry->append(waiting);
        return;
    }
    auto& imageCache = MTImageCache::shareInstance();
    const QString key = UtilTools::deleteVLCustomUrl(url);
    const QString cached = imageCache.filePathWithKey(UtilTools::deletePasswordForVLCustomUrl(url), sessionId, type);
    if (!cached.isEmpty()) {
        complete(cached, std::nullopt);
        return;
    }
    const QString targetPath = imageCache.getFilePathWithKey(key, sessionId, type);
    if (targetPath.isEmpty()) {
        complete(QString(), argumentError(ChatTexts::imageUrlNoFileName));
        return;
    }

    _downloadingImageUrls.insert(url, waiting);
    p_download(key, targetPath, [=, this](const std::optional<ImageDownloadError>& error) {
        if (error) {
            const Waiters failed = p_takeWaiting(url);
            Log::warn(QStringLiteral("图片重新下载失败：%1 %2").arg(Log::loggableAddress(QUrl(url)), error->description));
            p_complete(failed, QString(), error);
            return;
        }
        if (UtilTools::isQiNiuEncryptURL(QUrl(key)))
            dencryImageDataByPath(targetPath, url);
        if (UtilTools::isVLCompressImg(url))
            VLdealImageByUrl(url, targetPath, cache, sessionId, type);
        else if (cache)
            MTImageCache::shareInstance().cacheImageToMemoryByFilePath(targetPath, url);
        const Waiters done = p_takeWaiting(url);
        p_notifyDowned(done);
        p_complete(done, targetPath, std::nullopt);
    });
}

void MTImageDownload::p_download(const QString& address, const QString& targetPath, DownloadDone done)
{
    // Written beside the target and renamed over it when whole; not synced, as it is a cache.
    auto file = std::make_shared<QTemporaryFile>(targetPath + QStringLiteral(".XXXXXX"));
    if (!UtilTools::openCacheFile(*file, targetPath)) {
        // Failures are always answered later, as the network's are.
        MainQueue::async([done, error = fileError(*file)] { done(error); });
        return;
    }
    QNetworkRequest request{QUrl(address)};
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply* reply = m_manager->get(request);
    auto writeError = std::make_shared<std::optional<ImageDownloadError>>();
    connect(reply, &QNetworkReply::readyRead, reply, [reply, file, writeError] {
        const QByteArray chunk = reply->readAll();
        if (!*writeError && file->write(chunk) != chunk.size()) {
            *writeError = fileError(*file);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [reply, file, writeError, targetPath, done] {
        reply->deleteLater();
        std::optional<ImageDownloadError> error = *writeError;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!error && reply->error() != QNetworkReply::NoError) {
            const int code = status >= 400 ? ImageDownloadError::kBadServerResponse : int(reply->error());
            error = ImageDownloadError{ImageDownloadError::networkDomain, code, status, reply->errorString()};
        }
        if (!error) {
            const QByteArray rest = reply->readAll();
            if (file->write(rest) != rest.size() || !UtilTools::moveCacheFileIntoPlace(*file, targetPath))
                error = fileError(*file);
        }
        // An unfinished copy removes itself with the file object.
        if (error)
            QFile::remove(targetPath);
        done(error);
    });
}

QList<MTMessageEntityPtr> MTImageDownload::waitingMessages(const QString& url) const
{
    QList<MTMessageEntityPtr> messages;
    for (const Waiter& waiter : _downloadingImageUrls.value(url)) {
        if (waiter.message)
            messages.append(waiter.message);
    }
    return messages;
}

MTImageDownload::Waiters MTImageDownload::p_takeWaiting(const QString& url)
{
    return _downloadingImageUrls.take(url);
}

void MTImageDownload::p_complete(const Waiters& waiting, const QString& path,
                                 const std::optional<ImageDownloadError>& error)
{
    for (const Waiter& waiter : waiting) {
        if (waiter.completion)
            waiter.completion(path, QImage(), error);
    }
}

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
    if (image.isNull())
        return;
    const QImage scaled = ImageHelpers::imageByScalingProportionallyToWidth(
        image, double(UtilTools::VLCompressImgW(url)), double(UtilTools::VLCompressImgH(url)));
    const QString thumbKey = UtilTools::deletePasswordForVLCustomUrl(url);
    auto& imageCache = MTImageCache::shareInstance();
    if (scaled.cacheKey() == image.cacheKey())
        imageCache.cacheImage(image, bytes, thumbKey, cache, sessionId, type);
    else
        imageCache.cacheImage(scaled, thumbKey, cache, sessionId, type);
}

void MTImageDownload::dencryImageDataByPath(const QString& path, const QString& vlUrl)
{
    const QString password = UtilTools::VLEncryPassword(vlUrl);
    if (password.isEmpty())
        return;
    const QByteArray encrypted = readFile(path);
    if (encrypted.isEmpty())
        return;
    const QByteArray plain = UtilTools::qiNiuRc4DencryptorWithKeyByUserid(password, encrypted);
    if (plain.isEmpty() || plain == encrypted)
        return;
    if (!UtilTools::replaceCacheFile(path, plain))
        Log::warn(QStringLiteral("图片解密后写入失败：%1").arg(path));
}

} // namespace velune
