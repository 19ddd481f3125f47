/*
 * Queues group file downloads and uploads and runs at most one of each at a time. Both kinds share
 * one task list, while a counter guards the download slot and a task pointer guards the upload
 * slot. A task starts waiting, becomes running when its slot is free and may pass through
 * cancelling; its completion saves the record, posts the result, removes the task and starts the
 * next one of its kind. Each step is written to the history and announced through notifications,
 * which is how views follow a transfer. A finished upload is additionally registered with the
 * group's server.
 */
#include "groupfiles/VLFileResumeManager.h"

#include "core/Clock.h"
#include "core/GKClientState.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/cloud/CloudTools.h"
#include "core/util/UtilHooks.h"
#include "core/util/UtilToolsFiles.h"
#include "groupfiles/GroupFileTexts.h"
#include "groups/GKGroupHttp.h"
#include "upload/CloudUploadManager.h"
#include "web/GKHttpModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace velune {

namespace gf = groupfiletexts;

namespace {
// Waiting tasks can be dropped on the spot, running ones end only through their completion, and
// cancelling ones are already on that way. Zero is left free because isInDownState returns it for
// an address without a task.
constexpr int kDownWaiting = 1, kDownRunning = 2, kDownCancelling = 4;
constexpr int kUpWaiting = 7, kUpRunning = 8, kUpCancelling = 10;

qint64 nowMs() { return Clock::instance().monotonicMs(); }

// Percent escapes undone once and the address written again in its encoded form, so that
// "a%20b" and "a b" ask for the same object.
QUrl requestUrl(const QString& url)
{
    const QString plain = QUrl::fromPercentEncoding(url.toUtf8());
    const QUrl parsed(plain, QUrl::TolerantMode);
    // An address without a scheme or host gives an empty URL, which makes the download fail
    // instead of asking for something unintended.
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty())
        return {};
    return QUrl(UtilTools::kfQiNiuUrlSign(parsed.toString(QUrl::FullyEncoded)), QUrl::StrictMode);
}
} // namespace

// One queued transfer. The task list and the upload slot hold it by shared pointer, while transfer
// callbacks keep weak ones, so a late callback finds nothing once the task is gone. The record is
// the map that is saved and posted; the other fields are working copies taken from it.
struct VLFileResumeManager::Task {
    bool upload = false;
    int fileState = 0;
    // The key for finding the task. For an upload this stays the local id even after the record
    // has received the stored address.
    QString fileUrl;
    QString sessionId;
    // The partial file of a download, but the user's own source file for an upload, so it must
    // never be deleted for an upload.
    QString tempPath;
    QString fileName;
    qint64 fileSize = 0;
    qint64 currentLength = 0;
    QString srcId;
    QVariantMap record;
    std::shared_ptr<DownloadJob> job;
    bool cancelled = false; // the upload's own cancellation signal
    qint64 lastProgressMs = 0;
};

VLFileResumeManager& VLFileResumeManager::sharedManager()
{
    static VLFileResumeManager manager;
    return manager;
}

// The history is given a way to ask whether an address still has a task in the queue.
VLFileResumeManager::VLFileResumeManager()
    : m_history([this](const QString& url) { return isInDownQueue(url); })
    , m_jobs(networkDownloadJobs())
    , m_registrar(webRegistrar())
{
}

VLFileResumeManager::~VLFileResumeManager() = default;

// An empty result means that the request itself failed. A refusal by the server still arrives as a
// reply and is told apart in registerUpload.
VLFileResumeManager::Registrar VLFileResumeManager::webRegistrar()
{
    return [](const QJsonObject& params, std::function<void(const std::optional<QJsonObject>&)> done) {
        GKHttpModule::httpsPostWithUrl(
            GKGroupHttp::url(gf::kUploadPath), GKGroupHttp::indentedEnvelope(params),
            [done](const QJsonObject& reply) { done(reply); }, [done](const WebError&) { done(std::nullopt); });
    };
}

QString VLFileResumeManager::downloadsFolder() const
{
    if (!m_downloadsFolder.isEmpty())
        return m_downloadsFolder;
    return QDir(QDir::homePath()).filePath(QStringLiteral("Downloads"));
}

void VLFileResumeManager::post(const QString& name, const QVariantMap& info)
{
    NotificationCenter::defaultCenter().post(name, nullptr, info);
}

// An empty address would match a task that has none, which is why isInDownQueue rules it out
// before asking.
VLFileResumeManager::TaskPtr VLFileResumeManager::taskFor(const QString& url) const
{
    for (const TaskPtr& task : m_fileArray)
        if (task->fileUrl == url)
            return task;
    return nullptr;
}

bool VLFileResumeManager::isInDownQueue(const QString& url) const
{
    return !url.isEmpty() && taskFor(url) != nullptr;
}

int VLFileResumeManager::isInDownState(const QString& url) const
{
    const TaskPtr task = taskFor(url);
    return task ? task->fileState : 0;
}

int VLFileResumeManager::taskCountBId(const QString& groupId) const
{
    int count = 0;
    for (const TaskPtr& task : m_fileArray)
        count += task->sessionId == groupId ? 1 : 0;
    return count;
}

void VLFileResumeManager::save(const TaskPtr& task)
{
    m_history.save(task->record);
}

QString VLFileResumeManager::newTempFile(const QString& name) const
{
    const QString folder = downloadsFolder();
    QDir().mkpath(folder);
    const QString wanted = UtilTools::safeFileNameComponent(name) + u'.' + QLatin1String(UtilTools::kDownloadExtension);
    const QString path = UtilTools::legalFileNameWithName(wanted, folder).file;
    // Opening for writing creates the empty file at once, so the name is taken on disk before the
    // transfer begins. The empty return value on failure is recognised by startDownFile.
    QFile reserve(path);
    if (path.isEmpty() || !reserve.open(QIODevice::WriteOnly))
        return {};
    return path;
}

void VLFileResumeManager::addDownloadByDic(const QVariantMap& given)
{
    const QString url = given.value(gf::kUrl).toString();
    // One task per file: a second click while it is queued changes nothing.
    if (const TaskPtr queued = taskFor(url); queued && !url.isEmpty())
        return;
    QVariantMap record = given;
    record.insert(gf::kCurrentState, gf::state::waitDown);

    // A partial file an earlier attempt left behind is continued with a ranged request.
    QString tempPath;
    for (const QVariant& entry : m_history.load(record.value(gf::kGroupId).toString())) {
        const QVariantMap earlier = entry.toMap();
        if (!GroupFileHistory::sameEntry(earlier, record))
            continue;
        const QFileInfo partial(earlier.value(gf::kTempPath).toString());
        // The partial file is continued only if it has content and lies directly in the current
        // downloads folder. Canonical paths are compared so that a folder reached through a
        // symbolic link still counts as the same. Only the first matching history entry is looked
        // at.
        if (partial.isFile() && partial.size() > 0 &&
            QFileInfo(partial.absolutePath()).canonicalFilePath() == QFileInfo(downloadsFolder()).canonicalFilePath())
            tempPath = partial.filePath();
        break;
    }
    if (tempPath.isEmpty())
        tempPath = newTempFile(record.value(gf::kName).toString());
    record.insert(gf::kTempPath, tempPath);
    m_history.add(record);

    auto task = std::make_shared<Task>();
    task->fileState = kDownWaiting;
    task->fileUrl = url;
    task->fileSize = record.value(gf::kSize).toLongLong();
    task->sessionId = record.value(gf::kGroupId).toString();
    task->srcId = record.value(gf::kSrcId).toString();
    task->tempPath = tempPath;
    // Strips just the last extension, the one added for the partial file: "a.pdf.part" would give
    // "a.pdf".
    task->fileName = QFileInfo(tempPath).completeBaseName();
    // Zero for a new file, and the number of bytes already on disk for one that is continued.
    task->currentLength = UtilTools::fileLengthForPath(tempPath);
    task->record = record;
    m_fileArray.append(task);
    startDownFile();
    post(gf::kTaskCountChange, {{gf::kGroupId, task->sessionId}});
}

void VLFileResumeManager::startDownFile()
{
    // The slot is taken, so the new task has to wait. Called from addDownloadByDic, the last task
    // is the one just appended, and posting its record lets its row show the waiting state.
    if (m_downConcurrent > 0) {
        if (!m_fileArray.isEmpty())
            post(gf::kCellChanged, m_fileArray.last()->record);
        return;
    }
    TaskPtr task;
    // The first waiting download in list order wins, so downloads run in the order they were
    // added; uploads in the same list are skipped.
    for (const TaskPtr& t : m_fileArray)
        if (!t->upload && t->fileState == kDownWaiting) {
            task = t;
            break;
        }
    if (!task)
        return;
    // Counted before anything is posted, so a download added from a notification handler finds the
    // slot taken.
    ++m_downConcurrent;
    task->fileState = kDownRunning;
    task->record.insert(gf::kCurrentState, gf::state::downing);
    save(task);
    post(gf::kCellChanged, task->record);

    DownloadRequest request;
    request.url = requestUrl(task->fileUrl);
    request.folder = downloadsFolder();
    request.fileName = task->fileName;
    request.tempPath = task->tempPath;
    request.expectedSize = task->fileSize;
    // Encrypted files need a key derived from the record's source id. Without that id the request
    // goes out with no key.
    if (UtilTools::isQiNiuEncryptURL(request.url) && !task->srcId.isEmpty())
        request.rc4Key = UtilTools::qiNiuEPRc4SetSecretKeyByUserid(task->srcId);
    // A task without a usable address or temporary file fails at once and frees the slot.
    if (task->tempPath.isEmpty())
        request.url = QUrl();
    task->job = m_jobs(request);
    // The task owns the job, so a strong pointer in the job's callbacks would form a cycle and
    // keep both alive.
    std::weak_ptr<Task> weak = task;
    task->job->onProgress = [this, weak](qint64 received, qint64) {
        if (const TaskPtr t = weak.lock())
            downloadProgress(t, received, false);
    };
    // Handled from the event loop: a cancelled job may report while cancel() still runs.
    task->job->onFinished = [this, weak](const DownloadOutcome& outcome) {
        QMetaObject::invokeMethod(this, [this, weak, outcome] {
            if (const TaskPtr t = weak.lock())
                downloadFinished(t, outcome);
        }, Qt::QueuedConnection);
    };
    m_lastDownProgressMs = nowMs();
    // A continued download reports its starting point at once, past the time limit: 3 MB present
    // of 12 MB shows 0.25 before new data arrives.
    if (task->currentLength > 0)
        downloadProgress(task, task->currentLength, true);
    task->job->start();
}

// The received length is recorded on every call, but a notification goes out only while the task
// is running and not more often than the interval allows, unless forced. With an unknown size the
// fraction stays 0 rather than dividing by zero.
void VLFileResumeManager::downloadProgress(const TaskPtr& task, qint64 received, bool force)
{
    task->currentLength = received;
    if (task->fileState != kDownRunning)
        return;
    const qint64 now = nowMs();
    if (!force && now - m_lastDownProgressMs < kProgressIntervalMs)
        return;
    m_lastDownProgressMs = now;
    const double percent = task->fileSize > 0 ? double(received) / double(task->fileSize) : 0.0;
    post(gf::kCellProgress, {{gf::kKey, task->fileUrl}, {gf::kId, task->record.value(gf::kId)}, {gf::kPercent, percent}});
}

void VLFileResumeManager::downloadFinished(const TaskPtr& task, const DownloadOutcome& outcome)
{
    // The outcome was queued, so the task may have left the list in the meantime. Going on would
    // free the slot a second time.
    if (!m_fileArray.contains(task))
        return;
    QVariantMap& record = task->record;
    if (outcome.kind == DownloadOutcome::Done) {
        record.insert(gf::kCurrentState, gf::state::downed);
        record.insert(gf::kSavePath, outcome.path);
        record.remove(gf::kTempPath);
        save(task);
        // The row's show button looks up the file by address through this entry.
        m_history.setDownloadedPath(task->fileUrl, outcome.path);
        post(gf::kCellChanged, record);
        post(gf::kDownSuccess, record);
    } else {
        const QString state = outcome.kind == DownloadOutcome::Cancelled  ? gf::state::cancelDown
                              : outcome.kind == DownloadOutcome::NotFound ? gf::state::downInvalid
                                                                          : gf::state::downFail;
        record.insert(gf::kCurrentState, state);
        // What a broken transfer received stays for the next attempt; nothing else is kept.
        if (!QFileInfo::exists(task->tempPath) || outcome.kind != DownloadOutcome::Failed)
            record.remove(gf::kTempPath);
        save(task);
        post(gf::kCellChanged, record);
        post(gf::kDownFail, record);
    }
    // The slot must be free before startDownFile runs, or that call would return early and the
    // waiting downloads would stay where they are.
    if (m_downConcurrent > 0)
        --m_downConcurrent;
    removeTask(task);
    startDownFile();
}

// Taking the task out of the list decides whether anything else happens, so a second call for the
// same task changes nothing and posts no count.
void VLFileResumeManager::removeTask(const TaskPtr& task)
{
    if (!m_fileArray.removeOne(task))
        return;
    if (task->job) {
        // The job may be the caller: it goes once the event loop is back.
        std::shared_ptr<DownloadJob> job = std::move(task->job);
        // The job outlives this call by a moment, and without its callbacks it can no longer
        // report into the manager.
        job->onProgress = nullptr;
        job->onFinished = nullptr;
        deleteJobLater(std::move(job));
    }
    post(gf::kTaskCountChange, {{gf::kGroupId, task->sessionId}});
}

// Until the upload ends, the address field holds a local file id. If that id is already queued,
// the queue's length is put in front until it is free: with two tasks, "x" becomes "2-x". The save
// path is the source path because the file is already on this machine.
void VLFileResumeManager::uploadFileByPath(const QString& path, const QString& sessionId, const QVariant& parent,
                                           const QVariant& level)
{
    const QFileInfo file(path);
    QVariantMap record{{gf::kLevel, level},
                       {gf::kParent, parent},
                       {gf::kPath, path},
                       {gf::kSize, UtilTools::fileLengthForPath(path)},
                       {gf::kGroupId, sessionId},
                       {gf::kSrcId, UtilTools::userCenterId()},
                       {gf::kUrl, UtilTools::getFileId(path)},
                       {gf::kName, file.fileName()},
                       {gf::kCurrentState, gf::state::waitUpload},
                       {gf::kSavePath, path}};
    // Two uploads in the same millisecond must not share an id.
    while (taskFor(record.value(gf::kUrl).toString()))
        record.insert(gf::kUrl, QStringLiteral("%1-%2").arg(m_fileArray.size()).arg(record.value(gf::kUrl).toString()));
    m_history.add(record);

    auto task = std::make_shared<Task>();
    task->upload = true;
    task->fileName = file.fileName();
    task->fileSize = record.value(gf::kSize).toLongLong();
    task->fileUrl = record.value(gf::kUrl).toString();
    task->fileState = kUpWaiting;
    task->tempPath = path;
    task->sessionId = sessionId;
    task->record = record;
    m_fileArray.append(task);
    post(gf::kTaskCountChange, {{gf::kGroupId, sessionId}});
    // Another upload is running, so only the waiting state is announced. Otherwise startUpFile
    // posts the record itself as uploading.
    if (m_uploading)
        post(gf::kCellChanged, record);
    else
        startUpFile();
}

void VLFileResumeManager::startUpFile()
{
    if (m_uploading)
        return;
    TaskPtr task;
    for (const TaskPtr& t : m_fileArray)
        if (t->upload && t->fileState == kUpWaiting) {
            task = t;
            break;
        }
    if (!task)
        return;
    // The slot is taken before the posts below, so an upload added from a handler is left waiting.
    m_uploading = task;
    task->fileState = kUpRunning;
    task->record.insert(gf::kCurrentState, gf::state::uploading);
    save(task);
    post(gf::kCellChanged, task->record);

    std::unique_ptr<QIODevice> body = UtilTools::qiNiuRc4EncryptFile(task->tempPath);
    // An unreadable or empty file ends as a failed upload. The failure goes through the event loop
    // so that a row of such files does not nest uploadFinished and startUpFile ever deeper.
    if (!body || body->size() == 0) {
        Log::info(QStringLiteral("group file upload: the file cannot be read"));
        QMetaObject::invokeMethod(this, [this, task] { uploadFinished(task, CloudUploadStatus::kEmptyData, false, {}, false); },
                                  Qt::QueuedConnection);
        return;
    }
    const QString key = UtilTools::qiNiuMacGroupKeyByName(task->fileUrl);
    task->lastProgressMs = nowMs();
    CloudUploadOption option;
    std::weak_ptr<Task> weak = task;
    option.progressHandler = [this, weak](const QString&, double fraction) {
        const TaskPtr t = weak.lock();
        // A fraction of 1.0 is not posted, because the completion handler reports the end with its
        // real result.
        if (!t || fraction >= 1.0 || t->fileState != kUpRunning)
            return;
        const qint64 now = nowMs();
        if (now - t->lastProgressMs < kProgressIntervalMs)
            return;
        t->lastProgressMs = now;
        post(gf::kCellProgress, {{gf::kKey, t->fileUrl}, {gf::kPercent, fraction}});
    };
    // Cancelling an upload only sets a flag, which the uploader reads through this function. A
    // task that no longer exists counts as cancelled too.
    option.cancellationSignal = [weak] {
        const TaskPtr t = weak.lock();
        return !t || t->cancelled;
    };
    auto* uploader = new CloudUploadManager(this);
    // The path is copied into the callback because the error has to be recorded even when the task
    // is already gone. The uploader is deleted later, since this callback is running on its
    // behalf.
    uploader->putDevice(
        std::move(body), key, UtilTools::tokenQNUploadManager(),
        [this, weak, uploader, path = task->tempPath](const UtilTools::UploadResponseInfo& info, const QString& storedKey,
                                                      const std::optional<QJsonObject>& body) {
            uploader->deleteLater();
            if (!body)
                UtilTools::saveQiNiuUploadErrorByPath(path, info);
            const TaskPtr t = weak.lock();
            if (!t)
                return;
            // A missing status becomes 0, which can never pass the check for 200 and so ends as a
            // failure.
            uploadFinished(t, info.statusCode.value_or(0), info.canceled.value_or(false) || t->cancelled, storedKey,
                           body.has_value());
        },
        option);
}

// Success needs status 200, a reply body and no cancel request. An upload cancelled just before
// its completion is therefore recorded as cancelled and not registered with the group, even if the
// data was stored.
void VLFileResumeManager::uploadFinished(const TaskPtr& task, int status, bool cancelled, const QString& key, bool stored)
{
    QVariantMap& record = task->record;
    if (status == 200 && stored && !task->cancelled) {
        const QString oldUrl = record.value(gf::kUrl).toString();
        const QString url = UtilTools::urlQNUploadManagerByKey(key);
        record.insert(gf::kCurrentState, gf::state::uploaded);
        record.insert(gf::kUrl, url);
        // The history entry is still filed under the local id, so the old address is needed to
        // find and replace it.
        m_history.saveByUrl(record, oldUrl);
        m_history.setDownloadedPath(url, task->tempPath);
        // Rows need the old address to recognise their record. It goes into a copy so that it does
        // not end up in the saved record or in the registration.
        QVariantMap info = record;
        info.insert(gf::kOldUrl, oldUrl);
        post(gf::kCellChanged, info);
        registerUpload(record);
    } else {
        record.insert(gf::kCurrentState, cancelled ? gf::state::cancelUpload : gf::state::uploadFail);
        save(task);
        post(gf::kCellChanged, record);
    }
    // Cleared before startUpFile, which returns at once while the slot is held.
    if (m_uploading == task)
        m_uploading.reset();
    removeTask(task);
    startUpFile();
}

// The record is taken by value because the reply comes after the task has been removed.
void VLFileResumeManager::registerUpload(QVariantMap record)
{
    const QJsonObject params{{gf::kParent, QJsonValue::fromVariant(record.value(gf::kParent))},
                             {gf::kGroupId, record.value(gf::kGroupId).toString()},
                             {gf::kName, record.value(gf::kName).toString()},
                             {gf::kCreator, GKClientState::shareInstance().userID()},
                             {gf::kFolder, 0},
                             {gf::kSize, record.value(gf::kSize).toLongLong()},
                             {gf::kSrcId, UtilTools::userCenterId()},
                             {gf::kUrl, record.value(gf::kUrl).toString()},
                             {gf::kLevel, QJsonValue::fromVariant(record.value(gf::kLevel))}};
    QPointer<VLFileResumeManager> self(this);
    m_registrar(params, [self, record](const std::optional<QJsonObject>& reply) mutable {
        // The three results differ in their fields: no reply sets an error text, a refusal carries
        // the server's message, and acceptance sets only the success flag.
        if (!reply) {
            record.insert(gf::kSuccess, false);
            record.insert(gf::kError, gf::kNetworkFailed);
        } else if (GKGroupHttp::accepted(*reply)) {
            record.insert(gf::kSuccess, true);
        } else {
            record.insert(gf::kSuccess, false);
            record.insert(gf::kMessage, reply->value(gf::kMessage).toString());
        }
        if (!self)
            return;
        self->m_history.save(record);
        // Posted for all three results, so a listener has to read the success flag and not rely on
        // the name.
        self->post(gf::kUploadSuccess, record);
    });
}

// A running transfer is only asked to stop and keeps its slot until its completion arrives; a
// repeated call while it is stopping does nothing. A waiting task has no completion to come, so it
// is saved, announced and removed right here.
void VLFileResumeManager::removeDownFileWithFileid(const QString& url)
{
    const TaskPtr task = taskFor(url);
    if (!task)
        return;
    switch (task->fileState) {
    case kDownRunning:
        // Set before cancel(), so progress that the job reports while stopping is no longer
        // posted.
        task->fileState = kDownCancelling;
        task->job->cancel();
        return;
    case kUpRunning:
        task->fileState = kUpCancelling;
        task->cancelled = true;
        return;
    case kDownCancelling:
    case kUpCancelling:
        return; // its completion ends it
    default:
        break;
    }
    task->record.insert(gf::kCurrentState, task->upload ? gf::state::cancelUpload : gf::state::cancelDown);
    // An empty placeholder file is deleted, while one with content stays in the record so a later
    // download can continue it. Uploads are excluded because their path is the source file.
    if (!task->upload && UtilTools::fileLengthForPath(task->tempPath) == 0) {
        QFile::remove(task->tempPath);
        task->record.remove(gf::kTempPath);
    }
    save(task);
    post(gf::kCellChanged, task->record);
    post(gf::kDownFail, task->record);
    removeTask(task);
}

void VLFileResumeManager::removeAllTask()
{
    if (m_fileArray.isEmpty())
        return;
    // The loop runs over a copy because waiting tasks are taken out of the real list on the way.
    // Download completions arrive through the event loop, so none of them can start a waiting task
    // in the middle of the loop.
    const QList<TaskPtr> tasks = m_fileArray;
    for (const TaskPtr& task : tasks) {
        if (task->fileState == kDownRunning) {
            task->fileState = kDownCancelling;
            task->job->cancel();
        } else if (task->fileState == kUpRunning) {
            task->fileState = kUpCancelling;
            task->cancelled = true;
        } else if (task->fileState == kUpWaiting || task->fileState == kDownWaiting) {
            task->record.insert(gf::kCurrentState, task->upload ? gf::state::cancelUpload : gf::state::cancelDown);
            if (!task->upload && UtilTools::fileLengthForPath(task->tempPath) == 0) {
                QFile::remove(task->tempPath);
                task->record.remove(gf::kTempPath);
            }
            save(task);
            m_fileArray.removeOne(task);
            post(gf::kDownFail, task->record);
        }
    }
    // Sent once for the whole sweep instead of once per task, with an empty group id because
    // several groups may be affected.
    post(gf::kTaskCountChange, {{gf::kGroupId, QString()}});
}

void VLFileResumeManager::signedOut()
{
    // Comes first because it still writes the cancelled states through the history, whose cache is
    // cleared afterwards.
    removeAllTask();
    m_history.clearCache();
}

} // namespace velune
