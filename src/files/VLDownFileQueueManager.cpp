/*
 * Downloads chat files with a limited number of transfers at once and keeps each file's stored
 * record in step. A request is first held in m_asking while its record is read, then becomes a
 * task in m_fileArray, waiting (1) or running (2), and leaves through finished() or
 * cancelWaiting(). Finishing frees a slot and starts the next waiting task. Completions are posted
 * after the record has been changed, since listeners may read it, except where a message has no
 * address or its file is already there. The slot count rises only in downFileFromServer and falls
 * only in finished, so a running task must leave by that road.
 */
#include "files/VLDownFileQueueManager.h"

#include "core/Clock.h"
#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "core/UtilTools.h"
#include "core/cloud/CloudTools.h"
#include "core/util/UtilToolsFiles.h"
#include "files/FileServicesSeams.h"
#include "files/FilesTexts.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "web/UserData.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

namespace velune {

namespace ft = filetexts;
namespace fm = filemessage;

namespace {

// Failed shares the fallback below the switch, so a kind not listed is also stored as a failed
// download.
QString stateOf(DownloadOutcome::Kind kind)
{
    switch (kind) {
    case DownloadOutcome::Done: return filestate::downed;
    case DownloadOutcome::NotFound: return filestate::downInvalid;
    case DownloadOutcome::Cancelled: return filestate::cancelDown;
    case DownloadOutcome::Failed: break;
    }
    return filestate::downFail;
}

// The session may be null; then the id's prefix alone decides.
bool isGroupSessionId(const QString& sessionId, const MTSessionEntityPtr& session)
{
    return sessionId.startsWith(QStringLiteral("group_")) || (session && session->sessionType() == 2);
}

} // namespace

VLDownFileQueueManager& VLDownFileQueueManager::instance()
{
    static VLDownFileQueueManager* manager = new VLDownFileQueueManager;
    return *manager;
}

FileModulePtr VLDownFileQueueManager::taskOf(const QString& fileId) const
{
    for (const FileModulePtr& task : m_fileArray)
        if (task->fileUnique == fileId)
            return task;
    return nullptr;
}

// 0 means unknown here, 1 waiting or still having its record read, 2 running.
quint64 VLDownFileQueueManager::isInDownState(const QString& fileId) const
{
    const FileModulePtr task = taskOf(fileId);
    if (!task)
        return m_asking.contains(fileId) ? 1 : 0;
    return task->fileState;
}

// Changes only the state of an existing record and creates none. The written callback runs after
// the change, whether or not a record was found.
void VLDownFileQueueManager::updateFileWithState(const QString& state, const QString& fileId,
                                                 std::function<void()> written)
{
    FileServicesSeams::instance().changeRecord(
        fileId,
        [state](VLFileEntityPtr record) {
            if (record)
                record->setFileState(state);
            return record;
        },
        [written = std::move(written)](VLFileEntityPtr) {
            if (written)
                written();
        });
}

void VLDownFileQueueManager::postCompletion(const MTMessageEntityPtr& message, const QString& count,
                                            const QString& state, const QString& path, bool withState)
{
    // The plain form, without state and path, serves files that wait, were cancelled while waiting
    // or have no address.
    QVariantMap info{{ft::kCompleted, count}, {ft::kMessage, QVariant::fromValue(message)}};
    if (withState) {
        info.insert(ft::kState, state);
        info.insert(ft::kPath, path);
    }
    NotificationCenter::defaultCenter().post(ft::kDownloadCompletion, nullptr, info);
}

void VLDownFileQueueManager::addMessageInfoToDownManager(const MTMessageEntityPtr& message, bool showFinder,
                                                         bool needFileReceipt)
{
    if (!message || message->msgContentType() != MsgContentFile)
        return;
    const QJsonObject content = fm::content(*message);
    if (content.isEmpty())
        return;
    const QString url = fm::text(content, QStringLiteral("file_url"));
    // Nothing can be fetched without an address, so listeners get a completion with count 0 and no
    // record is touched.
    if (url.isEmpty()) {
        postCompletion(message, QStringLiteral("0"));
        return;
    }
    const QString fileId = fm::text(content, QStringLiteral("file_unique"));
    if (fileId.isEmpty() || isInDownQueue(fileId))
        return;

    // The record is read and written on the store's queue, with the look at the saved file; the
    // task follows on the main queue. Until then the file counts as asked, so a second click
    // is ignored and a cancel finds it.
    const quint64 asked = ++m_askedCount;
    // The number tells two requests for one file apart. If request 7 is cancelled and the file is
    // asked for again as 8, the answer to 7 finds 8 here and does nothing.
    m_asking.insert(fileId, Asked{message, asked});
    struct Found {
        bool downed = false;
        QString path;
    };
    // Carries the result from the record change to the callback behind it. The first writes it
    // before the second reads it, so it needs no lock.
    auto found = std::make_shared<Found>();
    const QString name = fm::text(content, QStringLiteral("file_name"));
    const QString sessionId = message->sessionID();
    FileServicesSeams::instance().changeRecord(
        fileId,
        [found, fileId, url, name, sessionId](VLFileEntityPtr record) {
            // The record alone is not believed: if the user has deleted the saved file, it is
            // downloaded again.
            if (record && record->fileState() == filestate::downed && !record->savepath().isEmpty() &&
                QFileInfo(record->savepath()).isFile()) {
                found->downed = true;
                found->path = record->savepath();
                return VLFileEntityPtr();
            }
            // A record still saying "downing" has no task behind it (the queue was checked
            // before): it is what an abnormal end left, and starts again.
            if (!record) {
                record = std::make_shared<VLFileEntity>();
                record->setFileID(fileId);
                record->setFileUrl(url);
                record->setFilename(name);
                record->setSessionId(sessionId);
                record->setSavepath(QString());
            }
            // An existing record keeps its address, name and path and only has its state reset.
            record->setFileState(filestate::notDown);
            return record;
        },
        [self = QPointer<VLDownFileQueueManager>(this), found, fileId, asked, message, content, url, showFinder,
         needFileReceipt](VLFileEntityPtr) {
            // Cancelled while the record was read (and maybe asked again since), or the queue is gone.
            if (!self || self->m_asking.value(fileId).number != asked)
                return;
            // The entry goes away in the same callback that adds the task, so other main-thread
            // code sees no gap in which the file could be asked for twice.
            self->m_asking.remove(fileId);
            if (found->downed) {
                // The file is already there, so no task is made: no receipt is sent, and
                // showFinder has no effect on this path.
                self->postCompletion(message, fm::text(content, QStringLiteral("file_size")), filestate::downed,
                                     found->path, true);
                return;
            }
            FileServicesSeams::instance().addTaskingMsg(message);
            auto task = std::make_shared<FileModule>();
            task->fileName = fm::text(content, QStringLiteral("file_name"));
            task->fileSize = fm::text(content, QStringLiteral("file_size"));
            task->fileUrl = url;
            task->fileUnique = fileId;
            task->fileState = 1;
            task->sessionId = message->sessionID();
            task->messageEntity = message;
            task->showFinder = showFinder;
            task->needFileReceipt = needFileReceipt;
            // The task must be complete before startDownFile, which may start it at once and needs
            // its temporary path.
            self->initDownLoadTask(task);
            self->m_fileArray.append(task);
            self->startDownFile();
        });
}

// Prepares what the transfer needs. If safeName leaves the id abc as it is, the partial file is
// named .abc. plus the download extension; using the id keeps two files of the same name apart.
// Without a session folder the path stays empty, which downFileFromServer turns into a failure.
void VLDownFileQueueManager::initDownLoadTask(const FileModulePtr& task)
{
    const QString folder = UtilTools::sessionFilesFolder(task->sessionId, false, ft::kFileCache);
    if (!folder.isEmpty())
        task->tempPath = QDir(folder).filePath(u'.' + fm::safeName(task->fileUnique) + u'.' +
                                               QLatin1String(UtilTools::kDownloadExtension));
    // Only encrypted addresses get a key source; an empty one later means that no key is passed to
    // the job.
    if (UtilTools::isQiNiuEncryptURL(QUrl(task->fileUrl)))
        task->userIdSecretKey = fm::sourceId(*task->messageEntity);
    task->lastProgressMs = Clock::instance().monotonicMs();
}

// Starts at most one task, the oldest waiting one, which is enough because it is called after each
// added task and each finished one. With all slots taken, it marks the newest task as waiting
// instead; the earlier waiting ones were marked when they were added.
void VLDownFileQueueManager::startDownFile()
{
    if (m_downConcurrent < kMaxConcurrent) {
        for (const FileModulePtr& task : std::as_const(m_fileArray)) {
            if (task->fileState == 1) {
                downFileFromServer(task);
                return;
            }
        }
        return;
    }
    const FileModulePtr newest = m_fileArray.isEmpty() ? nullptr : m_fileArray.last();
    if (!newest || newest->fileState != 1)
        return;
    // The page hears once the record says so: it draws the file from the record.
    updateFileWithState(filestate::waitDown, newest->fileUnique,
                        [message = newest->messageEntity] { postCompletion(message, QStringLiteral("0")); });
}

void VLDownFileQueueManager::downFileFromServer(const FileModulePtr& task)
{
    // The slot is taken before anything can fail, because finished() gives one back for failures
    // too.
    ++m_downConcurrent;
    task->fileState = 2;
    updateFileWithState(filestate::downing, task->fileUnique);

    DownloadRequest request;
    request.url = signedDownloadUrl(task->fileUrl);
    request.folder = UtilTools::sessionFilesFolder(task->sessionId, false, ft::kFileCache);
    request.fileName = fm::safeName(task->fileName);
    request.tempPath = task->tempPath;
    if (!task->userIdSecretKey.isEmpty())
        request.rc4Key = UtilTools::qiNiuEPRc4SetSecretKeyByUserid(task->userIdSecretKey);
    task->downLoadTask = m_jobs(request);
    // The task owns the job and the job owns these callbacks. A strong pointer in them would close
    // a circle and keep all three alive.
    std::weak_ptr<FileModule> weak = task;
    task->downLoadTask->onProgress = [weak](qint64 received, qint64 total) {
        const FileModulePtr t = weak.lock();
        if (!t)
            return;
        const qint64 now = Clock::instance().monotonicMs();
        // Limits how often progress is posted, but lets the last step through: when received
        // equals total, it is posted however soon it follows the one before.
        if (now - t->lastProgressMs < kProgressIntervalMs && received != total)
            return;
        t->lastProgressMs = now;
        t->currentLength = received;
        NotificationCenter::defaultCenter().post(
            ft::kDownloadProgress, nullptr,
            {{ft::kCompleted, QString::number(received)}, {ft::kMessage, QVariant::fromValue(t->messageEntity)}});
    };
    task->downLoadTask->onFinished = [this, weak](const DownloadOutcome& outcome) {
        if (const FileModulePtr t = weak.lock())
            finished(t, outcome);
    };
    // Reported from the event loop because finished() removes the task from m_fileArray, while
    // startDownFile still holds a reference into that list.
    if (request.folder.isEmpty() || task->tempPath.isEmpty()) {
        QTimer::singleShot(0, this, [this, weak] {
            if (const FileModulePtr t = weak.lock())
                finished(t, {DownloadOutcome::Failed, {}, QStringLiteral("no download folder")});
        });
        return;
    }
    task->downLoadTask->start();
}

// The one exit for a started transfer, whether done, failed or cancelled. It writes the record,
// posts the completion, gives the slot back and starts the next task.
void VLDownFileQueueManager::finished(const FileModulePtr& task, const DownloadOutcome& outcome)
{
    // A task already gone has been settled; going on would free a second slot and post a second
    // completion.
    if (!m_fileArray.contains(task))
        return;
    auto& seams = FileServicesSeams::instance();
    seams.removeTaskingMsg(task->messageEntity);
    const QString state = stateOf(outcome.kind);
    QString count = QStringLiteral("0");
    if (outcome.kind == DownloadOutcome::Done) {
        // This is the size stated in the message, not the number of bytes received. Other outcomes
        // report 0.
        count = task->fileSize;
        startSendFileReceipt(task);
        if (task->showFinder)
            seams.revealFile(outcome.path);
    }
    seams.changeRecord(
        task->fileUnique,
        [state, path = outcome.path](VLFileEntityPtr record) {
            if (record) {
                // The path is overwritten for each outcome, so the record does not keep an older
                // one beside the new state.
                record->setFileState(state);
                record->setSavepath(path);
            }
            return record;
        },
        [message = task->messageEntity, count, state, path = outcome.path](VLFileEntityPtr) {
            // Checked when the callback runs, so a message recalled while the record was being
            // written gets no completion; the record is changed all the same.
            if (message && message->msgContentType() != MsgContentRecalled)
                postCompletion(message, count, state, path, true);
        });
    // The count has to fall before startDownFile below, or the freed slot would still look taken.
    if (m_downConcurrent > 0)
        --m_downConcurrent;
    m_fileArray.removeAll(task);
    // finished() is called from the job's own callback, so the job must outlive this call.
    deleteJobLater(std::move(task->downLoadTask));
    startDownFile();
}

// For tasks that never started: they hold no slot, so the count stays as it is and no other task
// is started.
void VLDownFileQueueManager::cancelWaiting(const FileModulePtr& task)
{
    FileServicesSeams::instance().removeTaskingMsg(task->messageEntity);
    updateFileWithState(filestate::cancelDown, task->fileUnique,
                        [message = task->messageEntity] { postCompletion(message, QStringLiteral("0")); });
    m_fileArray.removeAll(task);
}

// Cancels one file in whichever stage it is: record still being read, waiting or running. A file
// in none of these still has its record set to cancelled.
void VLDownFileQueueManager::removeDownFileWithFileid(const QString& fileId, const MTMessageEntityPtr& cancelMessage)
{
    if (fileId.isEmpty())
        return;
    const FileModulePtr task = taskOf(fileId);
    if (!task) {
        // Behind the record's first write, so the record ends cancelled. One whose record is
        // still being read ends as a cancelled transfer does.
        const MTMessageEntityPtr asked = m_asking.take(fileId).message;
        // When no request was pending this is null, so the record is written but nobody is
        // notified, even if cancelMessage was given.
        const MTMessageEntityPtr shown = asked && cancelMessage ? cancelMessage : asked;
        updateFileWithState(filestate::cancelDown, fileId, [shown] {
            if (shown && shown->msgContentType() != MsgContentRecalled)
                postCompletion(shown, QStringLiteral("0"), filestate::cancelDown, QString(), true);
        });
        return;
    }
    // The completion then carries the caller's message object, and finished() sees its content
    // type, for instance that it was recalled.
    if (cancelMessage)
        task->messageEntity = cancelMessage;
    // The running job is only asked to stop; its onFinished leads to finished(), which removes the
    // task and frees the slot.
    if (task->fileState == 2 && task->downLoadTask)
        task->downLoadTask->cancel();
    else
        cancelWaiting(task);
}

void VLDownFileQueueManager::removeDownFileWithSessionID(const QString& sessionId)
{
    // Works on a copy because cancelling removes entries from m_fileArray. keys() below likewise
    // returns its own list, so entries can be taken out of m_asking during the loop.
    const QList<FileModulePtr> copy = m_fileArray;
    for (const FileModulePtr& task : copy)
        if (task->sessionId == sessionId)
            removeDownFileWithFileid(task->fileUnique);
    for (const QString& fileId : m_asking.keys())
        if (m_asking.value(fileId).message->sessionID() == sessionId)
            removeDownFileWithFileid(fileId);
}

void VLDownFileQueueManager::removeALLDownFile()
{
    // Running transfers leave the queue through their own completion, so the slot count
    // stays right while they wind down.
    const QList<FileModulePtr> copy = m_fileArray;
    for (const FileModulePtr& task : copy) {
        // The state is read anew for each task: if a cancelled job ends at once and its slot
        // starts a task that was waiting, that task is now running and is cancelled as such.
        if (task->fileState == 2 && task->downLoadTask)
            task->downLoadTask->cancel();
        else
            cancelWaiting(task);
    }
    for (const QString& fileId : m_asking.keys())
        removeDownFileWithFileid(fileId);
}

// Only marks the records of running files as cancelled. The transfers, the queue and the waiting
// files are left as they are.
void VLDownFileQueueManager::terminateAndRemoveALLDownFile()
{
    for (const FileModulePtr& task : std::as_const(m_fileArray))
        if (task->fileState == 2)
            updateFileWithState(filestate::cancelDown, task->fileUnique);
}

// Builds the message that tells the sender the file has arrived, or returns null where none is
// due: in group sessions, for the user's own files and when no user id is known.
MTMessageEntityPtr VLDownFileQueueManager::receiptFor(const MTMessageEntity& file, const MTSessionEntityPtr& session)
{
    const QString ownId = GKClientState::shareInstance().userID();
    if (isGroupSessionId(file.sessionID(), session) || file.senderID() == ownId || ownId.isEmpty())
        return nullptr;
    QString name = fm::text(fm::content(file), QStringLiteral("file_name"));
    const UserData& user = UserData::instance();
    // The mobile number stands in when the user has no real name.
    const QString ownName = user.cRealName.isEmpty() ? user.cMobile : user.cRealName;
    // For report.pdf the content field reads 已成功接收文件"report.pdf". Building it as JSON also escapes
    // the quotes.
    const QJsonObject json{{QStringLiteral("name"), ownName},
                           {QStringLiteral("exttyp"), QStringLiteral("15")},
                           {QStringLiteral("content"), ft::kReceiptPrefix + u'"' + name + u'"'}};
    const QString text = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
    // The server clock gives milliseconds; message times are in seconds.
    const quint64 now = quint64(UtilTools::serverTimeMillisecond() / 1000);
    auto receipt = MTMessageEntity::initWithServerMessageIDType(0, 1, MsgContentFileReceipt, now, file.sessionID(), ownId,
                                                                file.sessionID(), text, 0);
    receipt->setJsonMsgContent(text);
    receipt->setSessionType(1);
    return receipt;
}

// Sends a receipt only if the task asked for one, the message is still a file message (a recall
// changes its type), it is recent enough and its session is known.
void VLDownFileQueueManager::startSendFileReceipt(const FileModulePtr& task)
{
    const MTMessageEntityPtr& file = task->messageEntity;
    if (!task->needFileReceipt || !file || file->msgContentType() != MsgContentFile)
        return;
    const qint64 now = UtilTools::serverTimeMillisecond() / 1000;
    // A file exactly kReceiptWindowSeconds old gets none. A message time ahead of the server clock
    // gives a negative age and passes.
    if (now - qint64(file->messageTime()) >= kReceiptWindowSeconds)
        return;
    auto& seams = FileServicesSeams::instance();
    const MTSessionEntityPtr session = seams.session(file->sessionID());
    if (!session)
        return;
    const MTMessageEntityPtr receipt = receiptFor(*file, session);
    if (!receipt)
        return;
    // Copied out so that the callback, which may run after the task is gone, does not need the
    // file message. The id lets listeners find the message that the receipt belongs to.
    const qint64 oriMsgId = qint64(file->messageServerID());
    const QString sessionId = file->sessionID();
    seams.sendMessage(
        receipt, session,
        [oriMsgId, sessionId](const MTMessageEntityPtr& sent) {
            FileServicesSeams::instance().recordSent(sent);
            auto& center = NotificationCenter::defaultCenter();
            center.post(ft::kFileReceipt, nullptr, {{ft::kObject, QVariant::fromValue(sent)}, {ft::kOriMsgId, oriMsgId}});
            center.post(ft::kRecentReload, nullptr, {{ft::kObject, sessionId}});
        },
        [](const MTMessageEntityPtr&) {}); // a receipt is never retried
}

} // namespace velune
