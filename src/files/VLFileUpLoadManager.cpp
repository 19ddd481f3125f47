/*
 * Uploads the files of messages one at a time, enciphered, and sends each message once its file is
 * stored. A task goes from enqueue to startUpFile, which marks the record and reads the path from
 * it, then to beginUpload for the transfer and to completed, which settles record and message and
 * starts the next one. m_running is the single upload slot and stays taken until completed;
 * m_current is the same task while it may still report progress, and a cancel clears it at once.
 * Queued tasks that still wait for their file copy keep their place, and changes to the head or
 * the slot must be followed by resume.
 */
#include "files/VLFileUpLoadManager.h"

#include "core/NotificationCenter.h"
#include "core/AppFolder.h"
#include "core/Logging.h"
#include "core/UtilTools.h"
#include "core/cloud/CloudTools.h"
#include "core/crypto/Digest.h"
#include "core/util/FileCopy.h"
#include "core/util/UtilToolsFiles.h"
#include "files/FileModule.h"
#include "files/FileServicesSeams.h"
#include "files/FilesTexts.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "upload/CloudUploadManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>

namespace velune {

namespace ft = filetexts;
namespace fm = filemessage;

VLFileUpLoadManager& VLFileUpLoadManager::instance()
{
    static VLFileUpLoadManager* manager = new VLFileUpLoadManager;
    return *manager;
}

// For id "f1" and "/tmp/a.pdf" the key is the MD5 of "f1_a.pdf" followed by ".pdf". The same id
// and file name give the same key, whatever the folder.
QString VLFileUpLoadManager::objectKeyFor(const QString& fileId, const QString& localPath)
{
    const QString name = QFileInfo(localPath).fileName();
    QString key = MyMD5::md5(fileId + u'_' + name);
    const QString extension = QFileInfo(localPath).suffix();
    if (!extension.isEmpty())
        key += u'.' + extension;
    return key;
}

// completed is a fraction while the upload runs, 1 after success and 0 after a failure or a
// cancel.
void VLFileUpLoadManager::postProgress(const MTMessageEntityPtr& message, const QVariant& completed)
{
    NotificationCenter::defaultCenter().post(
        ft::kUploadProgress, nullptr,
        {{ft::kMessage, QVariant::fromValue(message)}, {ft::kCompleted, completed}, {ft::kIsUpload, true}});
}

// A record that does not exist is not created here, and an empty url leaves the stored one alone.
void VLFileUpLoadManager::setRecordState(const QString& fileId, const QString& state, const QString& url)
{
    FileServicesSeams::instance().changeRecord(
        fileId,
        [state, url](VLFileEntityPtr record) {
            if (record) {
                record->setFileState(state);
                if (!url.isEmpty())
                    record->setFileUrl(url);
            }
            return record;
        },
        {});
}

// For a file that is uploaded from where it lies; no copy has to end first.
void VLFileUpLoadManager::addFilePath(const QString& path, const MTMessageEntityPtr& message,
                                      const MTSessionEntityPtr& session)
{
    if (!message)
        return;
    const QJsonObject content = fm::content(*message);
    auto task = std::make_shared<Task>();
    task->message = message;
    task->session = session;
    task->fileId = fm::text(content, QStringLiteral("file_unique"));
    enqueue(task, path, content);
}

// Queues the upload at once and copies the file meanwhile, so the message keeps its turn. With no
// message nothing is copied and copyDone gets false before the call returns.
void VLFileUpLoadManager::addFileCopy(const QString& source, const QString& path, const MTMessageEntityPtr& message,
                                      const MTSessionEntityPtr& session, std::function<void(bool copied)> copyDone)
{
    if (!message) {
        if (copyDone)
            copyDone(false);
        return;
    }
    const QJsonObject content = fm::content(*message);
    auto task = std::make_shared<Task>();
    task->message = message;
    task->session = session;
    task->fileId = fm::text(content, QStringLiteral("file_unique"));
    task->copying = true;
    // Shared with the copy, which may outlast the task; dropCopy sets it to ask the copy to stop.
    task->copyCancelled = std::make_shared<std::atomic<bool>>(false);
    FileCopy::Options options;
    options.cancelled = task->copyCancelled;
    // Only our own files may be linked: nobody edits them in place.
    const QString own = QDir(applicationSupportDirectory()).absolutePath() + u'/';
    // The closing slash in own matters: "/data/app/" does not match a file in "/data/app2/".
    options.allowHardLink = QFileInfo(source).absoluteFilePath().startsWith(own);
    // The copy's callback keeps neither task nor manager alive; it checks both when it runs.
    std::weak_ptr<Task> weak = task;
    QPointer<VLFileUpLoadManager> self(this);
    FileCopy::copyAsync(source, path, options,
                        [self, weak, copyDone, source, path, fileId = task->fileId](const FileCopy::Result& result) {
                            if (!result.ok) {
                                // Whatever stands at path is the empty reservation: a re-send
                                // or an open takes the source instead.
                                QFile::remove(path);
                                // The file id was captured by value, because the task may be gone
                                // by now. This write is asked for before copyFinished asks for the
                                // failed state.
                                FileServicesSeams::instance().changeRecord(
                                    fileId,
                                    [source](VLFileEntityPtr record) {
                                        if (record)
                                            record->setSavepath(source);
                                        return record;
                                    },
                                    {});
                            }
                            const TaskPtr t = weak.lock();
                            if (self && t)
                                self->copyFinished(t, result.ok, result.error);
                            // Told even when the task was cancelled or dropped meanwhile, so the
                            // caller learns how its copy ended.
                            if (copyDone)
                                copyDone(result.ok);
                        });
    enqueue(task, path, content);
}

// Appends the task and marks its record as waiting. Name, session and path are written only to a
// new record; an existing one keeps its own savepath, and that is the path startUpFile will read.
void VLFileUpLoadManager::enqueue(const TaskPtr& task, const QString& path, const QJsonObject& content)
{
    const MTMessageEntityPtr& message = task->message;
    m_fileArray.append(task);

    // On the store's queue: the start below reads the record behind this write.
    FileServicesSeams::instance().changeRecord(
        task->fileId,
        [name = fm::text(content, QStringLiteral("file_name")), sessionId = message->sessionID(),
         path](VLFileEntityPtr record) {
            if (!record) {
                record = std::make_shared<VLFileEntity>();
                record->setFileUrl(QString());
                record->setFilename(name);
                record->setSessionId(sessionId);
                record->setSavepath(path);
            }
            record->setFileState(filestate::waitUpload);
            return record;
        },
        {});
    // With a task in the slot, completed gets to this one in its turn.
    if (!m_running)
        startUpFile();
}

// Ends the wait for a copy. Success makes the task ready to start; failure takes it out of the
// queue and marks record and message as failed.
void VLFileUpLoadManager::copyFinished(const TaskPtr& task, bool ok, const QString& error)
{
    if (!task->copying || !m_fileArray.contains(task))
        return; // cancelled meanwhile
    task->copying = false;
    if (!ok) {
        Log::info(QStringLiteral("file copy for upload failed: %1").arg(error));
        // Removed before resume below, or the queue would start the task whose file is missing.
        m_fileArray.removeAll(task);
        setRecordState(task->fileId, filestate::uploadFail);
        task->message->setSendState(2);
        auto& seams = FileServicesSeams::instance();
        seams.removeTaskingMsg(task->message);
        if (seams.copyFailed)
            seams.copyFailed(task->message, ft::kCopyFailed.arg(error));
        postProgress(task->message, 0);
    }
    // Looks at the head of the queue, not at this task: a task whose copy ends early still waits
    // for those before it.
    resume();
}

void VLFileUpLoadManager::resume()
{
    if (!m_running)
        startUpFile();
}

// Does not wait for the copy. With copying false, copyFinished returns early when the copy's end
// arrives.
void VLFileUpLoadManager::dropCopy(const TaskPtr& task)
{
    if (task->copyCancelled)
        task->copyCancelled->store(true);
    task->copying = false;
}

// Considers only the head. While its copy runs, the tasks behind it wait too, which keeps the
// uploads in the order they were added.
void VLFileUpLoadManager::startUpFile()
{
    if (m_fileArray.isEmpty()) {
        m_isUpdataing = false;
        return;
    }
    // Also true while the head waits for its copy and nothing is being sent yet.
    m_isUpdataing = true;
    const TaskPtr task = m_fileArray.first();
    if (task->copying)
        return; // its copy's end starts it
    m_current = task;
    m_running = task;
    // The path comes from the record, read on the store's queue; the slot stays taken meanwhile.
    QPointer<VLFileUpLoadManager> self(this);
    // One change both marks the record as uploading and hands back its path, so the two belong to
    // the same state of the record.
    FileServicesSeams::instance().changeRecord(
        task->fileId,
        [](VLFileEntityPtr record) {
            if (record)
                record->setFileState(filestate::uploading);
            return record;
        },
        [self, task](const VLFileEntityPtr& record) {
            if (self)
                self->beginUpload(task, record ? record->savepath() : QString());
        });
}

void VLFileUpLoadManager::beginUpload(const TaskPtr& task, const QString& path)
{
    // The cancel came while the record was being read; the task still has to pass through
    // completed, which frees the slot.
    if (task->cancelled) {
        completed(task, 0, true, false);
        return;
    }
    std::unique_ptr<QIODevice> body = UtilTools::qiNiuRc4EncryptFile(path);
    if (!body) {
        // A file that is gone, or no one to encipher for: the upload fails, nothing is sent in the clear.
        completed(task, 0, false, false);
        return;
    }
    // Kept in the task because completed builds the file's url from it.
    task->key = UtilTools::qiNiuKeyByName(objectKeyFor(task->fileId, path));
    task->lastProgressMs = qint64(UtilTools::serverTimeMillisecond());

    auto* client = new CloudUploadManager(this);
    CloudUploadOption option;
    // The progress and cancel handlers hold the task weakly; the completion handler below holds it
    // until the upload has ended.
    std::weak_ptr<Task> weak = task;
    option.progressHandler = [this, weak](const QString&, double fraction) {
        const TaskPtr t = weak.lock();
        // A cancel clears m_current, so late progress of a cancelled upload is dropped here.
        if (!t || t != m_current)
            return;
        const qint64 now = qint64(UtilTools::serverTimeMillisecond());
        // At most one report every kProgressIntervalMs. A full fraction is not posted, because
        // completed announces the end once it is known whether the file was stored.
        if (now - t->lastProgressMs < kProgressIntervalMs || fraction >= 1.0)
            return;
        t->lastProgressMs = now;
        postProgress(t->message, float(fraction));
    };
    // Setting the task's cancelled flag is how the other methods stop a running transfer; this
    // hands the flag to the upload client.
    option.cancellationSignal = [weak] {
        const TaskPtr t = weak.lock();
        return !t || t->cancelled;
    };
    client->putDevice(
        std::move(body), task->key, UtilTools::tokenQNUploadManager(),
        [this, client, task, path](const UtilTools::UploadResponseInfo& info, const QString&,
                                   const std::optional<QJsonObject>& body) {
            client->deleteLater();
            // No reply body means the file does not count as stored, whatever the status, and the
            // answer is kept as an upload error.
            if (!body)
                UtilTools::saveQiNiuUploadErrorByPath(path, info);
            // A missing status becomes 0, which cannot pass the test for 200 in completed.
            completed(task, info.statusCode.value_or(0), task->cancelled || info.canceled.value_or(false),
                      body.has_value());
        },
        option);
}

// Ends the task that held the slot, whether it was stored, failed or was cancelled. It also runs
// for a task already taken off the list by a session or full removal, and only then can the next
// upload start.
void VLFileUpLoadManager::completed(const TaskPtr& task, int status, bool cancelled, bool stored)
{
    if (m_running == task) {
        m_running = nullptr;
        m_isUpdataing = false;
    }
    if (m_current == task)
        m_current = nullptr;
    auto& seams = FileServicesSeams::instance();
    // Needs all three: a 200 without a body is a failure, and a 200 that arrives after a cancel
    // does not send the message.
    const bool ok = status == 200 && stored && !task->cancelled;
    const MTMessageEntityPtr& message = task->message;
    if (ok) {
        const QString url = UtilTools::urlQNUploadManagerByKey(task->key);
        setRecordState(task->fileId, filestate::uploaded, url);
        message->setSendState(0);
        // Set before sending, so the message that goes out carries the url.
        fm::setContentValue(*message, QStringLiteral("file_url"), url);
        sendMessage(message, task->session, url);
    } else {
        setRecordState(task->fileId, cancelled ? filestate::cancelUpload : filestate::uploadFail);
        message->setSendState(2);
        seams.removeTaskingMsg(message);
    }
    // Off the list before resume, or the same head would be uploaded again.
    m_fileArray.removeAll(task);
    resume();
    postProgress(message, ok ? 1 : 0);
}

// The callbacks capture the url but not the manager, since the answer comes later. Either way the
// message leaves the tasking list and a send-complete notification goes out; the send state tells
// the listener how it went.
void VLFileUpLoadManager::sendMessage(const MTMessageEntityPtr& message, const MTSessionEntityPtr& session,
                                      const QString& url)
{
    auto& seams = FileServicesSeams::instance();
    seams.sendMessage(
        message, session,
        [url](const MTMessageEntityPtr& sent) {
            auto& s = FileServicesSeams::instance();
            s.removeTaskingMsg(sent);
            // Written again on the message handed back, before recordSent gets it.
            fm::setContentValue(*sent, QStringLiteral("file_url"), url);
            s.recordSent(sent);
            NotificationCenter::defaultCenter().post(ft::kFileMessageSendComplete, nullptr,
                                                     {{ft::kObject, QVariant::fromValue(sent)}});
        },
        [](const MTMessageEntityPtr& failed) {
            // The file is stored; the message did not go out and shows as failed for a resend.
            failed->setSendState(2);
            FileServicesSeams::instance().removeTaskingMsg(failed);
            NotificationCenter::defaultCenter().post(ft::kFileMessageSendComplete, nullptr,
                                                     {{ft::kObject, QVariant::fromValue(failed)}});
        });
}

// Three cases: a running upload is only flagged and completed settles the rest; a waiting one is
// settled here in full; for an id not in the queue just the record's state changes.
void VLFileUpLoadManager::cancelUpFileWithFileid(const QString& fileId)
{
    if (fileId.isEmpty())
        return;
    if (m_current && m_current->fileId == fileId) {
        m_current->cancelled = true;
        // m_running stays set, so no other upload starts until this transfer has really ended.
        m_current = nullptr;
        return;
    }
    // A copy, because the loop removes from the list and the notification may lead to further
    // changes.
    const QList<TaskPtr> queued = m_fileArray;
    for (const TaskPtr& task : queued) {
        // A running task cancelled before has no m_current any more; it is left to completed,
        // which still needs the slot.
        if (task->fileId != fileId || task == m_running)
            continue;
        setRecordState(fileId, filestate::cancelUpload);
        dropCopy(task);
        m_fileArray.removeAll(task);
        task->message->setSendState(0);
        postProgress(task->message, 0);
        FileServicesSeams::instance().removeTaskingMsg(task->message);
        resume(); // it may have been the head, waiting for its copy
        return;
    }
    setRecordState(fileId, filestate::cancelUpload);
}

// Drops the session's tasks without progress notifications and without touching the records of
// waiting ones. A running one is flagged, and completed later writes its cancelled state.
void VLFileUpLoadManager::removeUpFileWithSessionID(const QString& sessionId)
{
    const QList<TaskPtr> copy = m_fileArray;
    for (const TaskPtr& task : copy) {
        if (task->message->sessionID() != sessionId)
            continue;
        dropCopy(task);
        m_fileArray.removeAll(task);
        FileServicesSeams::instance().removeTaskingMsg(task->message);
        if (task == m_current) {
            task->cancelled = true;
            m_current = nullptr;
        }
    }
    // Moves on if the removed head was waiting for its copy; with a transfer still in the slot
    // this does nothing.
    resume();
}

// Every task is told and its record marked before the list is emptied. A running transfer is
// flagged as well and passes through completed later, which posts its end once more.
void VLFileUpLoadManager::removeAllUpFile()
{
    const QList<TaskPtr> copy = m_fileArray;
    for (const TaskPtr& task : copy) {
        dropCopy(task);
        FileServicesSeams::instance().removeTaskingMsg(task->message);
        setRecordState(task->fileId, filestate::cancelUpload);
        postProgress(task->message, 0);
    }
    if (m_current)
        m_current->cancelled = true;
    m_current = nullptr;
    m_fileArray.clear();
    // With the slot free this finds an empty list and just clears m_isUpdataing; otherwise
    // completed clears it.
    resume();
}

} // namespace velune
