#pragma once

#include "files/DownloadJob.h"
#include "files/FileModule.h"

#include <QHash>
#include <QList>
#include <QObject>

namespace velune {

// The downloads of file messages into the chat's download folder: at most three at once, the
// rest wait in order; a finished download from the encrypted bucket is deciphered; a file of
// someone else's single chat can send a receipt back. Progress and outcome go out as
// notifications ("GKNotificationFileDownloadProgress", "GKNotificationFileDownloadCompletion").
// Main thread only.
class VLDownFileQueueManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxConcurrent = 3;
    static constexpr qint64 kProgressIntervalMs = 300;
    static constexpr qint64 kReceiptWindowSeconds = 604'800;

    static VLDownFileQueueManager& instance();

    // Tests hand in their own transfers.
    void setJobFactory(DownloadJobFactory factory) { m_jobs = std::move(factory); }

    void addMessageInfoToDownManager(const MTMessageEntityPtr& message, bool showFinder = false,
                                     bool needFileReceipt = true);
    // Cancels one download; with a recall message the task's message is replaced first.
    void removeDownFileWithFileid(const QString& fileId, const MTMessageEntityPtr& cancelMessage = nullptr);
    void removeDownFileWithSessionID(const QString& sessionId);
    // Cancels every download, running and waiting (logout, forced logout, cache cleaning).
    void removeALLDownFile();
    void cancelAll() { removeALLDownFile(); }
    // At quit: the records of running downloads say "cancelDown"; the transfers are left.
    void terminateAndRemoveALLDownFile();

    bool isFileQueueManagerDowning() const { return !m_fileArray.isEmpty() || !m_asking.isEmpty(); }
    // Also while its record is being read, before the task is made.
    bool isInDownQueue(const QString& fileId) const { return taskOf(fileId) != nullptr || m_asking.contains(fileId); }
    quint64 isInDownState(const QString& fileId) const;
    int runningCount() const { return m_downConcurrent; }
    // Without waiting for the store; written follows on the main queue once the record is.
    void updateFileWithState(const QString& state, const QString& fileId, std::function<void()> written = {});

    // The receipt of a downloaded file, as it is sent; none when the rules do not allow one.
    static MTMessageEntityPtr receiptFor(const MTMessageEntity& file, const MTSessionEntityPtr& session);

private:
    FileModulePtr taskOf(const QString& fileId) const;
    void initDownLoadTask(const FileModulePtr& task);
    void startDownFile();
    void downFileFromServer(const FileModulePtr& task);
    void finished(const FileModulePtr& task, const DownloadOutcome& outcome);
    void cancelWaiting(const FileModulePtr& task);
    void startSendFileReceipt(const FileModulePtr& task);
    static void postCompletion(const MTMessageEntityPtr& message, const QString& count, const QString& state = QString(),
                        const QString& path = QString(), bool withState = false);

    QList<FileModulePtr> m_fileArray;
    // Files asked for whose record is still being read on the store's queue, with their message.
    struct Asked {
        MTMessageEntityPtr message;
        quint64 number = 0;
    };
    QHash<QString, Asked> m_asking;
    quint64 m_askedCount = 0;
    int m_downConcurrent = 0;
    DownloadJobFactory m_jobs = networkDownloadJobs();
};

} // namespace velune
