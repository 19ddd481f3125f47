#pragma once

#include "files/DownloadJob.h"
#include "model/ModelServices.h"

#include <QMap>
#include <QObject>

namespace velune {

// Downloads the video of a video message once per video id into the chat's video folder,
// deciphers it when it comes from the encrypted bucket and records it in the video cache.
// Progress and the end go out as "GKNotificationVideoDownStateChanged". Main thread only.
class VLDownVideoManager : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kProgressIntervalMs = 300;

    static VLDownVideoManager& instance();
    void setJobFactory(DownloadJobFactory factory) { m_jobs = std::move(factory); }

    // The video cache's key: a favourite's "videourl"; any other message: session id and server id.
    static QString videoIdOf(const MTMessageEntity& message);

    void addMessageInfoToDownManager(const MTMessageEntityPtr& message);
    void removeDownVideoWithVideoid(const QString& videoId, const MTMessageEntityPtr& cancelMessage = nullptr);
    void removeDownVideoWithSessionID(const QString& sessionId);
    void removeALLDownVideo();
    void cancelAll() { removeALLDownVideo(); }
    bool isVideoQueueManagerDowning() const { return !m_videoDic.isEmpty(); }

private:
    struct Entry {
        MTMessageEntityPtr msg;
        std::unique_ptr<DownloadJob> task;
        qint64 lastProgressMs = 0;
    };
    void finished(const QString& videoId, const DownloadOutcome& outcome);

    QMap<QString, std::shared_ptr<Entry>> m_videoDic;
    DownloadJobFactory m_jobs = networkDownloadJobs();
};

} // namespace velune
