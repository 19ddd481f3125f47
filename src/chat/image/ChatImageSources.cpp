/*
 * Passes image requests made through RemoteImageSources on to the shared downloader, without a
 * message, and flattens its structured error into one string.
 */
#include "chat/image/ChatImageSources.h"

#include "chat/image/MTImageDownload.h"

namespace velune {

void ChatImageSources::install()
{
    // One static object serves the whole process, so the pointer registered below stays valid.
    static ChatImageSources sources;
    RemoteImageSources::setInstance(&sources);
}

void ChatImageSources::loadFileWithURL(const QString& url, bool cache, bool checkIsGif, bool notifyReloadList,
                                       const QString& sessionId, unsigned type, Completion done)
{
    MTImageDownload::shareInstance().loadFileWithURL(
        url, nullptr, cache, checkIsGif, notifyReloadList, sessionId, type,
        [done = std::move(done)](const QString& path, const QImage& image,
                                 const std::optional<ImageDownloadError>& error) {
            // An error without a description is reported by its domain.
            if (done)
                done(path, image, error ? (error->description.isEmpty() ? error->domain : error->description) : QString());
        });
}

} // namespace velune
