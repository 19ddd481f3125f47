#pragma once

#include "model/ModelServices.h"

#include <QString>

#include <functional>

class QObject;
class QWidget;

namespace velune {

// The file services the message views use: the transfer queues, the receive window, the
// desktop and the video player. The files subsystem installs them; until then nothing
// happens and the page offers no file actions beyond showing the messages.
class ChatFileServices {
public:
    virtual ~ChatFileServices() = default;
    virtual void downloadFile(const MTMessageEntityPtr& message, bool showFinder, bool needFileReceipt);
    virtual void cancelDownload(const QString& fileId, const MTMessageEntityPtr& recallMessage);
    virtual void cancelUpload(const QString& fileId);
    virtual void uploadFile(const QString& path, const MTMessageEntityPtr& message, const MTSessionEntityPtr& session);
    virtual void downloadVideo(const MTMessageEntityPtr& message);
    virtual void cancelVideo(const QString& videoId, const MTMessageEntityPtr& recallMessage);
    // The receive window of a view (one per view, owned by the services, gone with the view).
    virtual void showDownFileWindow(const MTMessageEntityPtr& message, QObject* view);
    virtual void revealFile(const QString& path);
    virtual void previewFile(const QString& pathOrUrl);
    virtual void playVideo(const MTMessageEntityPtr& message, int width, int height);
    // The recorded local file of a video when it is on disk, looked for off the GUI thread:
    // done(path, empty when none) on the main queue, in the order of the calls.
    virtual void findVideoFile(const MTMessageEntityPtr& message, std::function<void(QString)> done) const;

    static ChatFileServices& instance();
    // nullptr restores the empty default; the caller keeps the services alive while installed.
    static void set(ChatFileServices* services);
};

} // namespace velune
