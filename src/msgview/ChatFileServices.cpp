/*
 * Lets the message views call file operations before any are installed: the base class does
 * nothing, except that findVideoFile reports no file, and instance() falls back to an object of
 * it. After set(), instance() returns the installed services instead.
 */
#include "msgview/ChatFileServices.h"

#include "core/MainQueue.h"

namespace velune {

namespace {
ChatFileServices* g_services = nullptr;
} // namespace

void ChatFileServices::downloadFile(const MTMessageEntityPtr&, bool, bool) {}
void ChatFileServices::cancelDownload(const QString&, const MTMessageEntityPtr&) {}
void ChatFileServices::cancelUpload(const QString&) {}
void ChatFileServices::uploadFile(const QString&, const MTMessageEntityPtr&, const MTSessionEntityPtr&) {}
void ChatFileServices::downloadVideo(const MTMessageEntityPtr&) {}
void ChatFileServices::cancelVideo(const QString&, const MTMessageEntityPtr&) {}
void ChatFileServices::showDownFileWindow(const MTMessageEntityPtr&, QObject*) {}
void ChatFileServices::revealFile(const QString&) {}
void ChatFileServices::previewFile(const QString&) {}
void ChatFileServices::playVideo(const MTMessageEntityPtr&, int, int) {}
void ChatFileServices::findVideoFile(const MTMessageEntityPtr&, std::function<void(QString)> done) const
{
    // Posted rather than called directly, so the answer comes through the main queue, as it would
    // after a real search.
    MainQueue::async([done = std::move(done)] {
        if (done)
            done(QString());
    });
}

ChatFileServices& ChatFileServices::instance()
{
    static ChatFileServices none;
    return g_services ? *g_services : none;
}

void ChatFileServices::set(ChatFileServices* services) { g_services = services; }

} // namespace velune
