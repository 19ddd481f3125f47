/*
 * Connects the upload, file download and video download managers to the rest of the client.
 * installFiles registers the service object used by the chat pages, the hooks for sending files
 * and the entries for running activities. A send has two stages: sendFileIntoSession reserves a
 * name in the chat's folder on the copy queue, then sendTakenFile creates the message, passes the
 * copy to the upload manager and shows the message in an open pane. The functions that cancel or
 * ask about transfers go through the same three managers.
 */
#include "files/FilesInstall.h"

#include "chat/ChatServices.h"
#include "chat/cache/GKChattingWindowManager.h"
#include "chat/pane/GKChattingViewController.h"
#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "core/util/GKPathHelp.h"
#include "core/Logging.h"
#include "core/util/FileCopy.h"
#include "core/util/UtilToolsFiles.h"
#include "files/FileDesktop.h"
#include "files/FilesTexts.h"
#include "files/GKPlayVideoController.h"
#include "files/VLDownFileQueueManager.h"
#include "files/VLDownFileWindowC.h"
#include "files/VLDownVideoManager.h"
#include "files/VLFileUpLoadManager.h"
#include "model/MTMessageEntity.h"
#include "msgview/ChatFileServices.h"
#include "msgview/VLChatWebController.h"
#include "sessions/MTSessionModule.h"
#include "shell/VLRunningActivities.h"
#include "ui/VLWindowControllersManager.h"
#include "upload/MTVideoCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>

namespace velune::files {

namespace {

namespace ft = filetexts;

// Null when the session has no chat window or the window is of another type, so callers have to
// test it.
std::shared_ptr<GKChattingViewController> paneFor(const QString& sessionId)
{
    return std::dynamic_pointer_cast<GKChattingViewController>(
        GKChattingWindowManager::instance().chattingWindowForSessionID(sessionId));
}

// Forwards the chat pages' requests to the managers; the only state of its own is the table of
// download windows, one for each page.
class FilesChatServices : public ChatFileServices {
public:
    void downloadFile(const MTMessageEntityPtr& message, bool showFinder, bool needFileReceipt) override
    {
        VLDownFileQueueManager::instance().addMessageInfoToDownManager(message, showFinder, needFileReceipt);
    }
    void cancelDownload(const QString& fileId, const MTMessageEntityPtr& recallMessage) override
    {
        VLDownFileQueueManager::instance().removeDownFileWithFileid(fileId, recallMessage);
    }
    void cancelUpload(const QString& fileId) override { VLFileUpLoadManager::instance().cancelUpFileWithFileid(fileId); }
    void uploadFile(const QString& path, const MTMessageEntityPtr& message, const MTSessionEntityPtr& session) override
    {
        VLFileUpLoadManager::instance().addFilePath(path, message, session);
    }
    void downloadVideo(const MTMessageEntityPtr& message) override
    {
        VLDownVideoManager::instance().addMessageInfoToDownManager(message);
    }
    void cancelVideo(const QString& videoId, const MTMessageEntityPtr& recallMessage) override
    {
        VLDownVideoManager::instance().removeDownVideoWithVideoid(videoId, recallMessage);
    }
    void showDownFileWindow(const MTMessageEntityPtr& message, QObject* view) override
    {
        if (!view)
            return;
        // operator[] inserts a null entry for a page not seen before. The QPointer also turns null
        // when its window is destroyed, so both cases lead to a new window below.
        QPointer<VLDownFileWindowC>& window = m_windows[view];
        if (!window) {
            // The new window is also the context of the connection below. If it is destroyed
            // before its page, the connection goes with it, and a replacement window makes its
            // own.
            window = new VLDownFileWindowC;
            // The window goes with its page, and so does its entry here and in the registry.
            QObject::connect(view, &QObject::destroyed, window.data(), [this, view, w = window] {
                // The page is already being destroyed, so its address serves only as a key here.
                // The window is reached through the captured copy, because remove() has just
                // destroyed the pointer held in the table.
                m_windows.remove(view);
                if (w)
                    w->deleteLater();
            });
            // Each page's window has an entry of its own, so that a logout closes every one.
            VLWindowControllersManager::instance().addWindow(
                window.data(), ft::kDownFileWindowKey + QStringLiteral("/") + QString::number(quintptr(view), 16));
        }
        window->show();
        window->raise();
        // Set on each call, so a page's one window is reused and turns to the message asked for
        // last.
        window->setMessage(message);
    }
    void revealFile(const QString& path) override { FileDesktop::revealFile(path); }
    void previewFile(const QString& pathOrUrl) override { FileDesktop::previewFile(pathOrUrl); }
    void playVideo(const MTMessageEntityPtr& message, int width, int height) override
    {
        GKPlayVideoController::openWithMessage(message, width, height);
    }
    void findVideoFile(const MTMessageEntityPtr& message, std::function<void(QString)> done) const override
    {
        // The lookup below dereferences the message, so a null one is left to the base class,
        // which also takes over the callback.
        if (!message) {
            ChatFileServices::findVideoFile(message, std::move(done));
            return;
        }
        MTVideoCache::shareInstance().findVideoFile(VLDownVideoManager::videoIdOf(*message), message->sessionID(),
                                                    std::move(done));
    }

private:
    // Keyed by the page's address, which is not dereferenced through the table; a null value
    // counts as no window.
    QHash<const QObject*, QPointer<VLDownFileWindowC>> m_windows;
};

// The rest of a send once the file's name in the chat's folder is taken.
void sendTakenFile(const QString& path, const QString& destination, qint64 size, const QString& sessionId,
                   std::function<void(bool copied)> sourceDone);

} // namespace

// True means only that the work was queued; whether the file could be taken is learned later
// through sourceDone. When false is returned, sourceDone is not called.
bool sendFileIntoSession(const QString& path, const QString& sessionId, std::function<void(bool copied)> sourceDone)
{
    const QString folder = UtilTools::sessionFilesFolder(sessionId, true, ft::kFileCache);
    if (folder.isEmpty() || path.isEmpty())
        return false;
    // The folder, the look at the file and its name in the folder are taken on the file-copy
    // queue ahead of the copy, so a second file of that name sent meanwhile gets another.
    struct Taken {
        QString destination;
        qint64 size = 0;
    };
    // Shared by the two functions below: the first fills it on the copy queue and the second reads
    // it afterwards. A destination left empty is the sign of failure.
    auto taken = std::make_shared<Taken>();
    FileCopy::runAsync(
        FileCopy::Queue::Copies,
        [path, folder, taken] {
            const QFileInfo source(path);
            if (!source.isFile() || !QDir().mkpath(folder))
                return;
            const QString destination = UtilTools::legalFileNameWithName(source.fileName(), folder).file;
            QFile reserved(destination);
            // NewOnly makes the open fail if the file exists, so checking for the name and taking
            // it are one step. If another file gets the name after it was chosen, the send fails
            // instead of overwriting that file. The empty file left behind holds the name until
            // the copy is made.
            if (destination.isEmpty() || !reserved.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                return;
            reserved.close();
            // Written only after the reservation has succeeded, so each early return above leaves
            // it empty.
            taken->destination = destination;
            taken->size = source.size();
        },
        [path, sessionId, taken, sourceDone = std::move(sourceDone)]() mutable {
            // A missing source, a folder that cannot be made and a name that cannot be reserved
            // all end here. No message has been created yet, so there is nothing to take back in
            // the chat.
            if (taken->destination.isEmpty()) {
                Log::info(QStringLiteral("file not sent: it could not be taken into the chat's folder"));
                if (sourceDone)
                    sourceDone(false);
                return;
            }
            sendTakenFile(path, taken->destination, taken->size, sessionId, std::move(sourceDone));
        });
    return true;
}

namespace {

void sendTakenFile(const QString& path, const QString& destination, qint64 size, const QString& sessionId,
                   std::function<void(bool copied)> sourceDone)
{
    // The name shown comes from the source path, not from the destination: if the copy had to take
    // another name because "a.txt" was already in the folder, the message still says "a.txt".
    const QString name = QFileInfo(path).fileName();
    const QString fileId = VLChatWebController::makeFileId();
    const MTMessageEntityPtr message =
        VLChatWebController::createNewFileMessageWithFileName(name, path, fileId, sessionId, size);
    const MTSessionEntityPtr session = MTSessionModule::shareInstance().getSessionBySessionID(sessionId);
    const auto pane = paneFor(sessionId);
    // Put on the pane's in-flight list before the upload manager gets the message, so it is listed
    // before any work on it can end. Without an open pane the send goes on all the same.
    if (pane)
        pane->addTaskingMsg(message);
    VLFileUpLoadManager::instance().addFileCopy(path, destination, message, session, std::move(sourceDone));
    if (pane && pane->wkWebView())
        pane->wkWebView()->p_addMessagesOnWebView({message}, false);
    // Posted whether or not a pane is open, with the session's id as its object entry.
    NotificationCenter::defaultCenter().post(ft::kRecentReload, nullptr, {{ft::kObject, sessionId}});
}

} // namespace

void cancelAllTransfers()
{
    VLFileUpLoadManager::instance().removeAllUpFile();
    VLDownFileQueueManager::instance().removeALLDownFile();
    VLDownVideoManager::instance().removeALLDownVideo();
}

void cancelTransfersOfSession(const QString& sessionId)
{
    // An empty id names no session, so the managers are not asked to match their tasks against it.
    if (sessionId.isEmpty())
        return;
    VLFileUpLoadManager::instance().removeUpFileWithSessionID(sessionId);
    VLDownFileQueueManager::instance().removeDownFileWithSessionID(sessionId);
    VLDownVideoManager::instance().removeDownVideoWithSessionID(sessionId);
}

bool hasRunningTransfers()
{
    // One busy manager is enough, and the later ones are then not asked.
    return VLFileUpLoadManager::instance().isFileUpManagerSending() ||
           VLDownFileQueueManager::instance().isFileQueueManagerDowning() ||
           VLDownVideoManager::instance().isVideoQueueManagerDowning();
}

// A value already in the environment is kept, while an empty one counts as unset. It has to run
// before Qt Multimedia chooses its back end, since the variable is read at that point.
void prepareProcess()
{
    // Qt's FFmpeg media back end plays without GStreamer plugins installed.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

void installFiles()
{
    // Only the address is passed on, so the object is static to outlive this call.
    static FilesChatServices services;
    ChatFileServices::set(&services);

    // The cache folders are made once per account, off the GUI thread: the paths the chat page
    // asks for while it draws are only computed.
    static const bool foldersFollowTheUser = [] {
        // As the initialiser of a static this runs once, so a second installFiles does not connect
        // again. The connection sees only changes made after it, so it has to be in place before
        // the user id is set. The id is copied into the task because that runs later on another
        // queue.
        QObject::connect(&GKClientState::shareInstance(), &GKClientState::userIDChanged, &GKClientState::shareInstance(),
                         [](const QString& userID) {
                             FileCopy::runAsync(FileCopy::Queue::Looks,
                                                [userID] { GKPathHelp::makeUserCacheFolders(userID); });
                         });
        return true;
    }();
    Q_UNUSED(foldersFollowTheUser);

    ChatHooks& hooks = ChatServices::hooks();
    hooks.sendFileWithPath = [](const QString& path, const QString& sessionId) {
        // No callback is passed here, so this hook's caller learns only whether the send was
        // queued.
        return sendFileIntoSession(path, sessionId);
    };
    hooks.sendOwnFileWithPath = [](const QString& path, const QString& sessionId,
                                   std::function<void(bool)> sourceDone) {
        return sendFileIntoSession(path, sessionId, std::move(sourceDone));
    };
    // The earlier hook is kept by value and asked about the other buttons, so features installed
    // before this one go on working. It may be empty, which is why it is tested before the call.
    auto previous = hooks.toolbarFeature;
    hooks.toolbarFeature = [previous](const QString& button) {
        return button == QLatin1String("fileButton") || (previous && previous(button));
    };

    auto& activities = VLRunningActivities::instance();
    // Each activity pairs a question, whether it is running, with the action that stops it. The
    // actions are the same calls that cancelAllTransfers makes, but here each kind can be stopped
    // on its own.
    activities.registerActivity(VLRunningActivities::Kind::FileDownloads,
                                {[] { return VLDownFileQueueManager::instance().isFileQueueManagerDowning(); },
                                 [] { VLDownFileQueueManager::instance().removeALLDownFile(); }});
    activities.registerActivity(VLRunningActivities::Kind::FileUploads,
                                {[] { return VLFileUpLoadManager::instance().isFileUpManagerSending(); },
                                 [] { VLFileUpLoadManager::instance().removeAllUpFile(); }});
    activities.registerActivity(VLRunningActivities::Kind::VideoDownloads,
                                {[] { return VLDownVideoManager::instance().isVideoQueueManagerDowning(); },
                                 [] { VLDownVideoManager::instance().removeALLDownVideo(); }});
}

} // namespace velune::files
