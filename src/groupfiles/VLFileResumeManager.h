#pragma once

#include "files/DownloadJob.h"
#include "groupfiles/GroupFileHistory.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace velune {

// Moves the files a group shares between this computer and the cloud object store: one
// download and one upload at a time, side by side, in the order they were queued. A download
// goes into "<name>.qeltdownload" in the Downloads folder as a ranged GET, deciphered as it
// arrives when it lies on the encrypted host, and takes its free final name when complete; a
// broken one keeps its partial file, which the next download of the same file continues. An
// upload puts the (enciphered) file into the store and registers it with the business back
// end. Every move is recorded in the group's history and announced by notification
// ("updateManagerCellNotification", "updateManagerCellProgressNotification",
// "VLGroupTaskCountChange", "VLGroupFileDownSuccess", "VLGroupFileDownFail",
// "VLGroupFileUploadSuccess"). Main thread only.
class VLFileResumeManager : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kProgressIntervalMs = 300;

    // Registers an uploaded file or a new folder with the back end (upload.do): the reply, or
    // none when the request failed.
    using Registrar =
        std::function<void(const QJsonObject& params, std::function<void(const std::optional<QJsonObject>& reply)>)>;

    static VLFileResumeManager& sharedManager();
    VLFileResumeManager();
    ~VLFileResumeManager() override;

    // Where downloads land; the user's Downloads folder unless set.
    void setDownloadsFolder(const QString& folder) { m_downloadsFolder = folder; }
    QString downloadsFolder() const;
    void setDownloadJobs(DownloadJobFactory jobs) { m_jobs = std::move(jobs); }
    void setRegistrar(Registrar registrar) { m_registrar = std::move(registrar); }
    static Registrar webRegistrar();

    // A group-file record ("id", "name", "size", "url", "srcid", "groupid", ...).
    void addDownloadByDic(const QVariantMap& record);
    void uploadFileByPath(const QString& path, const QString& sessionId, const QVariant& parent, const QVariant& level);
    // Cancels a running task (its completion ends it) or drops a waiting one.
    void removeDownFileWithFileid(const QString& url);
    void removeAllTask();

    bool haveTask() const { return !m_fileArray.isEmpty(); }
    bool isFileQueueManagerDowning() const { return m_downConcurrent > 0; }
    bool isInDownQueue(const QString& url) const;
    // 1 waiting, 2 running, 4 cancelling (downloads); 7, 8, 10 (uploads); 0 without a task.
    int isInDownState(const QString& url) const;
    int taskCountBId(const QString& groupId) const;

    GroupFileHistory& history() { return m_history; }

    // Logout: every task ends and the next account reads its own histories.
    void signedOut();

private:
    struct Task;
    using TaskPtr = std::shared_ptr<Task>;

    TaskPtr taskFor(const QString& url) const;
    void startDownFile();
    void downloadFinished(const TaskPtr& task, const DownloadOutcome& outcome);
    void downloadProgress(const TaskPtr& task, qint64 received, bool force);
    void startUpFile();
    void uploadFinished(const TaskPtr& task, int status, bool cancelled, const QString& key, bool stored);
    void registerUpload(QVariantMap record);
    void removeTask(const TaskPtr& task);
    void save(const TaskPtr& task);
    void post(const QString& name, const QVariantMap& info);
    QString newTempFile(const QString& name) const;

    GroupFileHistory m_history;
    QList<TaskPtr> m_fileArray;
    int m_downConcurrent = 0;
    TaskPtr m_uploading; // holds the upload slot until that upload's own completion
    qint64 m_lastDownProgressMs = 0;
    QString m_downloadsFolder;
    DownloadJobFactory m_jobs;
    Registrar m_registrar;
};

} // namespace velune
