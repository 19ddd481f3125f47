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
#include <QTimer>

namespace velune {

namespace ft = filetexts;
namespace fm = filemessage;

namespace {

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

quint64 VLDownFileQueueManager::isInDownState(const QString& fileId) const
{
    const FileModulePtr task = taskOf(fileId);
    return task ? task->fileState : 0;
}

void VLDownFileQueueManager::updateFileWithState(const QString& state, const QString& fileId)
{
    auto& seams = FileServicesSeams::instance();
    if (const VLFileEntityPtr record = seams.loadRecord(fileId)) {
        record->setFileState(state);
        seams.writeRecord(record);
    }
}

void VLDownFileQueueManager::postCompletion(const MTMessageEntityPtr& message, const QString& count,
                                            const QString& state, const QString& path, bool withState)
{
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
    if (url.isEmpty()) {
        postCompletion(message, QStringLiteral("0"));
        return;
    }
    const QString fileId = fm::text(content, QStringLiteral("file_unique"));
    if (fileId.isEmpty() || isInDownQueue(fileId))
        return;

    auto& seams = FileServicesSeams::instance();
    VLFileEntityPtr record = seams.loadRecord(fileId);
    if (record && record->fileState() == filestate::downed && !record->savepath().isEmpty() &&
        QFileInfo(record->savepath()).isFile()) {
        postCompletion(message, fm::text(content, QStringLiteral("file_size")), filestate::downed, record->savepath(),
                       true);
        return;
    }
    // A record still saying "downing" has no task behind it (the queue was checked above): it
    // is what an abnormal end left, and starts again.
    if (!record) {
        record = std::make_shared<VLFileEntity>();
        record->setFileID(fileId);
        record->setFileUrl(url);
        record->setFilename(fm::text(content, QStringLiteral("file_name")));
        record->setSessionId(message->sessionID());
        record->setSavepath(QString());
    }
    record->setFileState(filestate::notDown);
    seams.writeRecord(record);
    seams.addTaskingMsg(message);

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
    initDownLoadTask(task);
    m_fileArray.append(task);
    startDownFile();
}

void VLDownFileQueueManager::initDownLoadTask(const FileModulePtr& task)
{
    const QString folder = UtilTools::getFilePathwithSessionId(task->sessionId, false, ft::kFileCache);
    if (!folder.isEmpty())
        task->tempPath = QDir(folder).filePath(u'.' + fm::safeName(task->fileUnique) + u'.' +
                                               QLatin1String(UtilTools::kDownloadExtension));
    if (UtilTools::isQiNiuEncryptURL(QUrl(task->fileUrl)))
        task->userIdSecretKey = fm::sourceId(*task->messageEntity);
    task->lastProgressMs = Clock::instance().monotonicMs();
}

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
    updateFileWithState(filestate::waitDown, newest->fileUnique);
    postCompletion(newest->messageEntity, QStringLiteral("0"));
}

void VLDownFileQueueManager::downFileFromServer(const FileModulePtr& task)
{
    ++m_downConcurrent;
    task->fileState = 2;
    updateFileWithState(filestate::downing, task->fileUnique);

    DownloadRequest request;
    request.url = signedDownloadUrl(task->fileUrl);
    request.folder = UtilTools::getFilePathwithSessionId(task->sessionId, false, ft::kFileCache);
    request.fileName = fm::safeName(task->fileName);
    request.tempPath = task->tempPath;
    if (!task->userIdSecretKey.isEmpty())
        request.rc4Key = UtilTools::qiNiuEPRc4SetSecretKeyByUserid(task->userIdSecretKey);
    task->downLoadTask = m_jobs(request);
    std::weak_ptr<FileModule> weak = task;
    task->downLoadTask->onProgress = [weak](qint64 received, qint64 total) {
        const FileModulePtr t = weak.lock();
        if (!t)
            return;
        const qint64 now = Clock::instance().monotonicMs();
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
    if (request.folder.isEmpty() || task->tempPath.isEmpty()) {
        QTimer::singleShot(0, this, [this, weak] {
            if (const FileModulePtr t = weak.lock())
                finished(t, {DownloadOutcome::Failed, {}, QStringLiteral("no download folder")});
        });
        return;
    }
    task->downLoadTask->start();
}

void VLDownFileQueueManager::finished(const FileModulePtr& task, const DownloadOutcome& outcome)
{
    if (!m_fileArray.contains(task))
        return;
    auto& seams = FileServicesSeams::instance();
    seams.removeTaskingMsg(task->messageEntity);
    const QString state = stateOf(outcome.kind);
    QString count = QStringLiteral("0");
    if (outcome.kind == DownloadOutcome::Done) {
        count = task->fileSize;
        startSendFileReceipt(task);
        if (task->showFinder)
            seams.revealFile(outcome.path);
    }
    if (const VLFileEntityPtr record = seams.loadRecord(task->fileUnique)) {
        record->setFileState(state);
        record->setSavepath(outcome.path);
        seams.writeRecord(record);
    }
    if (task->messageEntity && task->messageEntity->msgContentType() != MsgContentRecalled)
        postCompletion(task->messageEntity, count, state, outcome.path, true);
    if (m_downConcurrent > 0)
        --m_downConcurrent;
    m_fileArray.removeAll(task);
    deleteJobLater(std::move(task->downLoadTask));
    startDownFile();
}

void VLDownFileQueueManager::cancelWaiting(const FileModulePtr& task)
{
    FileServicesSeams::instance().removeTaskingMsg(task->messageEntity);
    updateFileWithState(filestate::cancelDown, task->fileUnique);
    m_fileArray.removeAll(task);
    postCompletion(task->messageEntity, QStringLiteral("0"));
}

void VLDownFileQueueManager::removeDownFileWithFileid(const QString& fileId, const MTMessageEntityPtr& cancelMessage)
{
    if (fileId.isEmpty())
        return;
    const FileModulePtr task = taskOf(fileId);
    if (!task) {
        updateFileWithState(filestate::cancelDown, fileId);
        return;
    }
    if (cancelMessage)
        task->messageEntity = cancelMessage;
    if (task->fileState == 2 && task->downLoadTask)
        task->downLoadTask->cancel();
    else
        cancelWaiting(task);
}

void VLDownFileQueueManager::removeDownFileWithSessionID(const QString& sessionId)
{
    const QList<FileModulePtr> copy = m_fileArray;
    for (const FileModulePtr& task : copy)
        if (task->sessionId == sessionId)
            removeDownFileWithFileid(task->fileUnique);
}

void VLDownFileQueueManager::removeALLDownFile()
{
    // Running transfers leave the queue through their own completion, so the slot count
    // stays right while they wind down.
    const QList<FileModulePtr> copy = m_fileArray;
    for (const FileModulePtr& task : copy) {
        if (task->fileState == 2 && task->downLoadTask)
            task->downLoadTask->cancel();
        else
            cancelWaiting(task);
    }
}

void VLDownFileQueueManager::terminateAndRemoveALLDownFile()
{
    for (const FileModulePtr& task : std::as_const(m_fileArray))
        if (task->fileState == 2)
            updateFileWithState(filestate::cancelDown, task->fileUnique);
}

MTMessageEntityPtr VLDownFileQueueManager::receiptFor(const MTMessageEntity& file, const MTSessionEntityPtr& session)
{
    const QString ownId = GKClientState::shareInstance().userID();
    if (isGroupSessionId(file.sessionID(), session) || file.senderID() == ownId || ownId.isEmpty())
        return nullptr;
    QString name = fm::text(fm::content(file), QStringLiteral("file_name"));
    const UserData& user = UserData::instance();
    const QString ownName = user.cRealName.isEmpty() ? user.cMobile : user.cRealName;
    const QJsonObject json{{QStringLiteral("name"), ownName},
                           {QStringLiteral("exttyp"), QStringLiteral("15")},
                           {QStringLiteral("content"), ft::kReceiptPrefix + u'"' + name + u'"'}};
    const QString text = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
    const quint64 now = quint64(UtilTools::serverTimeMillisecond() / 1000);
    auto receipt = MTMessageEntity::initWithServerMessageIDType(0, 1, MsgContentFileReceipt, now, file.sessionID(), ownId,
                                                                file.sessionID(), text, 0);
    receipt->setJsonMsgContent(text);
    receipt->setSessionType(1);
    return receipt;
}

void VLDownFileQueueManager::startSendFileReceipt(const FileModulePtr& task)
{
    const MTMessageEntityPtr& file = task->messageEntity;
    if (!task->needFileReceipt || !file || file->msgContentType() != MsgContentFile)
        return;
    const qint64 now = UtilTools::serverTimeMillisecond() / 1000;
    if (now - qint64(file->messageTime()) >= kReceiptWindowSeconds)
        return;
    auto& seams = FileServicesSeams::instance();
    const MTSessionEntityPtr session = seams.session(file->sessionID());
    if (!session)
        return;
    const MTMessageEntityPtr receipt = receiptFor(*file, session);
    if (!receipt)
        return;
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
