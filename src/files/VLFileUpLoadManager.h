#pragma once

#include "model/ModelServices.h"

#include <QJsonObject>
#include <QList>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

namespace velune {

class CloudUploadManager;

// Puts the files of file messages into the cloud object store, one at a time, RC4-enciphered
// when the cloud switch asks for it, and sends each file message once its file is stored.
// Progress and outcome go out as "kNotificationUploadFileProgressChanged" and
// "kNotificationFileMessageSendComplete". Main thread only.
class VLFileUpLoadManager : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kProgressIntervalMs = 300;

    static VLFileUpLoadManager& instance();

    // Queues the upload of a file already copied into the chat's upload folder.
    void addFilePath(const QString& path, const MTMessageEntityPtr& message, const MTSessionEntityPtr& session);
    // Queues it as addFilePath does while the file is copied from source to path off the GUI
    // thread; its upload starts when the copy is done and its turn has come. A failed copy
    // fails the message as a failed upload does, with filetexts::kCopyFailed said in its chat.
    // A copy that failed or was dropped (a cancel, a cleared chat) removes what stands at path
    // (the caller's reservation) and points the record back at source, which is then the only
    // copy. copyDone runs on the main thread once the copy has ended: true when path holds the
    // file and source may go.
    void addFileCopy(const QString& source, const QString& path, const MTMessageEntityPtr& message,
                     const MTSessionEntityPtr& session, std::function<void(bool copied)> copyDone = {});
    void cancelUpFileWithFileid(const QString& fileId);
    // Drops a session's uploads without touching their records.
    void removeUpFileWithSessionID(const QString& sessionId);
    // Cancels every upload (quit, logout, cache cleaning).
    void removeAllUpFile();
    void cancelAll() { removeAllUpFile(); }
    bool isFileUpManagerSending() const { return m_current || !m_fileArray.isEmpty(); }
    bool isUpdataing() const { return m_isUpdataing; }

    // The store's object key of a file: md5(file id + "_" + name) with the name's extension.
    static QString objectKeyFor(const QString& fileId, const QString& localPath);

private:
    struct Task {
        MTMessageEntityPtr message;
        MTSessionEntityPtr session;
        QString fileId;
        QString key;
        bool cancelled = false; // the running upload's own cancellation signal
        qint64 lastProgressMs = 0;
        bool copying = false;
        std::shared_ptr<std::atomic<bool>> copyCancelled;
    };
    using TaskPtr = std::shared_ptr<Task>;

    void enqueue(const TaskPtr& task, const QString& path, const QJsonObject& content);
    void copyFinished(const TaskPtr& task, bool ok, const QString& error);
    static void dropCopy(const TaskPtr& task);
    // After a task left the queue: the next one starts unless an upload still holds the slot.
    void resume();
    void startUpFile();
    void beginUpload(const TaskPtr& task, const QString& path);
    void completed(const TaskPtr& task, int status, bool cancelled, bool stored);
    void sendMessage(const MTMessageEntityPtr& message, const MTSessionEntityPtr& session, const QString& url);
    void postProgress(const MTMessageEntityPtr& message, const QVariant& completed);
    void setRecordState(const QString& fileId, const QString& state, const QString& url = QString());

    QList<TaskPtr> m_fileArray; // the running task is at the head
    TaskPtr m_current;          // what runs; cleared by a cancellation
    TaskPtr m_running;          // holds the slot until the upload's completion arrives
    bool m_isUpdataing = false;
};

} // namespace velune
