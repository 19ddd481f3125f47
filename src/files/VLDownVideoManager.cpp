/*
 * Downloads the videos of messages, at most one transfer per video id at a time, and reports
 * progress and end as video state notifications. addMessageInfoToDownManager builds the request
 * and keeps an entry in m_videoDic; finished takes it out again, records a successful download in
 * the video cache and posts the outcome. The removal methods only cancel the job and leave the
 * entry to finished, so isVideoQueueManagerDowning stays true until then.
 */
#include "files/VLDownVideoManager.h"

#include "core/Clock.h"
#include "core/NotificationCenter.h"
#include "core/UtilTools.h"
#include "core/cloud/CloudTools.h"
#include "core/util/UtilToolsFiles.h"
#include "files/FileModule.h"
#include "files/FilesTexts.h"
#include "model/MTMessageEntity.h"
#include "model/SmallRecords.h"
#include "upload/MTVideoCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace velune {

namespace ft = filetexts;
namespace fm = filemessage;

VLDownVideoManager& VLDownVideoManager::instance()
{
    // Created on first use and not deleted, so no destructor runs while the process exits.
    static VLDownVideoManager* manager = new VLDownVideoManager;
    return *manager;
}

QString VLDownVideoManager::videoIdOf(const MTMessageEntity& message)
{
    // The video cache keeps the download under this id: one rule for both.
    return MTVideoCache::videoKeyForMessage(message);
}

void VLDownVideoManager::addMessageInfoToDownManager(const MTMessageEntityPtr& message)
{
    if (!message || message->msgContentType() != MsgContentVideo)
        return;
    const QJsonObject content = fm::content(*message);
    if (content.isEmpty())
        return;
    const QString videoId = videoIdOf(*message);
    // A second request for a video already on its way is dropped; the first one's notifications
    // serve both.
    if (m_videoDic.contains(videoId))
        return;
    // The decoded address serves to find the suffix and to recognise the encrypted bucket; the
    // request below is signed from the text as the message has it.
    const QUrl url(QUrl::fromPercentEncoding(fm::text(content, QStringLiteral("videourl")).toUtf8()), QUrl::TolerantMode);
    QString extension = fm::safeName(QFileInfo(url.path()).suffix());
    // The suffix itself is tested, not what safeName made of it: a path ending in "/clip" is saved
    // as mp4.
    if (QFileInfo(url.path()).suffix().isEmpty())
        extension = QStringLiteral("mp4");
    const QString folder = UtilTools::sessionFilesFolder(message->sessionID(), false, ft::kVideoCache);
    const QString name = QStringLiteral("%1.%2").arg(qint64(UtilTools::serverTimeMillisecond())).arg(extension);
    // The partial file is named after the video, so a later attempt for it continues it.
    const QString partial = QString::fromLatin1(
        QCryptographicHash::hash(videoId.toUtf8(), QCryptographicHash::Md5).toHex());

    auto entry = std::make_shared<Entry>();
    entry->msg = message;
    // Counts as the last report, so the first progress comes no sooner than 300 ms after this,
    // unless the video is complete earlier.
    entry->lastProgressMs = Clock::instance().monotonicMs();
    DownloadRequest request;
    request.url = signedDownloadUrl(fm::text(content, QStringLiteral("videourl")));
    request.folder = folder;
    request.fileName = name;
    request.tempPath = folder.isEmpty() ? QString()
                                        : QDir(folder).filePath(QStringLiteral(".%1.%2.qeltdownload").arg(partial, extension));
    if (UtilTools::isQiNiuEncryptURL(url))
        request.rc4Key = UtilTools::qiNiuEPRc4SetSecretKeyByUserid(fm::sourceId(*message));
    entry->task = m_jobs(request);
    // The entry owns the job and the job owns this callback; a shared pointer here would close a
    // cycle and keep both alive.
    std::weak_ptr<Entry> weak = entry;
    entry->task->onProgress = [weak](qint64 received, qint64 total) {
        const auto e = weak.lock();
        if (!e)
            return;
        const qint64 now = Clock::instance().monotonicMs();
        // With the last report at 1000 ms, one at 1200 is dropped and one at 1300 goes out; the
        // report of the full size passes regardless.
        if (now - e->lastProgressMs < kProgressIntervalMs && received != total)
            return;
        e->lastProgressMs = now;
        // Multiplied before dividing, as whole numbers: 1 of 3 bytes gives 33. An unknown or zero
        // total gives 0.
        const qint64 percent = total > 0 ? received * 100 / total : 0;
        NotificationCenter::defaultCenter().post(ft::kVideoState, nullptr,
                                                 {{ft::kTotal, QString::number(total)},
                                                  {ft::kMessage, QVariant::fromValue(e->msg)},
                                                  {ft::kPercent, QString::number(percent)}});
    };
    entry->task->onFinished = [this, videoId](const DownloadOutcome& outcome) { finished(videoId, outcome); };
    // Inserted before the start, since finished ignores an id it does not find here.
    m_videoDic.insert(videoId, entry);
    if (folder.isEmpty()) {
        // Without a folder the download fails, but from the event loop, so the caller does not get
        // the outcome inside its own call.
        QTimer::singleShot(0, this, [this, videoId] { finished(videoId, {DownloadOutcome::Failed, {}, {}}); });
        return;
    }
    entry->task->start();
}

void VLDownVideoManager::finished(const QString& videoId, const DownloadOutcome& outcome)
{
    // Taking the entry out first makes a second end for the same id do nothing and frees the id
    // for a new attempt.
    const auto entry = m_videoDic.take(videoId);
    if (!entry)
        return;
    const bool ok = outcome.kind == DownloadOutcome::Done;
    // Cached before the notification goes out, so a listener can already find the video there.
    if (ok)
        MTVideoCache::shareInstance().cacheVideoPath(outcome.path, videoId, entry->msg->sessionID());
    // A message replaced by its recall gets no closing notification.
    if (entry->msg->msgContentType() != MsgContentRecalled)
        NotificationCenter::defaultCenter().post(ft::kVideoState, nullptr,
                                                 {{ft::kMessage, QVariant::fromValue(entry->msg)},
                                                  {ft::kPercent, ok ? QStringLiteral("100") : QStringLiteral("0")},
                                                  {ft::kState, ok ? filestate::downed : QString()},
                                                  {ft::kPath, ok ? outcome.path : QString()}});
    // This can run inside the job's own onFinished, so the job must outlive the call.
    deleteJobLater(std::move(entry->task));
}

// With no transfer running, a cancel message means the finished video's cache entry has to go;
// without one there is nothing to do.
void VLDownVideoManager::removeDownVideoWithVideoid(const QString& videoId, const MTMessageEntityPtr& cancelMessage)
{
    const auto entry = m_videoDic.value(videoId);
    if (!entry) {
        if (cancelMessage)
            MTVideoCache::shareInstance().clearVideoPathWithSessId(cancelMessage->sessionID(), videoId);
        return;
    }
    // Replaced before the cancel, because finished looks at the entry's message to decide whether
    // to post.
    if (cancelMessage)
        entry->msg = cancelMessage;
    entry->task->cancel();
}

void VLDownVideoManager::removeDownVideoWithSessionID(const QString& sessionId)
{
    for (const auto& entry : std::as_const(m_videoDic))
        if (entry->msg->sessionID() == sessionId)
            entry->task->cancel();
}

void VLDownVideoManager::removeALLDownVideo()
{
    for (const auto& entry : std::as_const(m_videoDic))
        entry->task->cancel();
}

} // namespace velune
