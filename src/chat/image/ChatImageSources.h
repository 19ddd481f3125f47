#pragma once

#include "ui/AvatarViews.h"

namespace velune {

// The remote image views' pictures in the running client: the image cache, the shared image
// downloader and the application's images.
class ChatImageSources : public RemoteImageSources, public ImageDownloader {
public:
    static void install();

    ImageDownloader* downloader() override { return this; }
    void loadFileWithURL(const QString& url, bool cache, bool checkIsGif, bool notifyReloadList,
                         const QString& sessionId, unsigned type, Completion done) override;
};

} // namespace velune
