#pragma once

#include "core/cloud/CloudTools.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QIODevice;
class QTimer;

namespace velune {

// Client-side status codes of a failed upload that never got an HTTP answer.
namespace CloudUploadStatus {
inline constexpr int kNetworkError = -1;
inline constexpr int kCancelled = -2;
inline constexpr int kInvalidArgument = -4;
inline constexpr int kEmptyData = -6;
// No answer in time: the transfer took too long or stopped moving.
inline constexpr int kTimedOut = -1001;
} // namespace CloudUploadStatus

struct CloudUploadOption {
    QString mimeType;
    // (key, fraction sent 0..1)
    std::function<void(const QString&, double)> progressHandler;
    QVariantMap params;
    bool checkCrc = false;
    // Polled while the upload runs; true cancels it.
    std::function<bool()> cancellationSignal;
    // Zero takes the deployment's "upload.stallTimeoutSeconds".
    qint64 stallTimeoutMs = 0;
};

// (response information, key, the store's reply body when it stored the object)
using CloudUploadCompletion =
    std::function<void(const UtilTools::UploadResponseInfo&, const QString&, const std::optional<QJsonObject>&)>;

// Form upload to the cloud object store at "upload.cloudUrl": fields "token", "key" and
// "file". The HTTP exchange runs on the upload thread, which reads the body as it goes out;
// progress, timeouts (on the process clock) and the completion are handled on the thread that
// owns the manager, and the completion runs there exactly once. A transfer that shows no
// progress for its stall timeout (the store's answer included) fails with kTimedOut; one that
// keeps moving has no limit, so a large file goes up over a slow line.
class CloudUploadManager : public QObject {
    Q_OBJECT
public:
    explicit CloudUploadManager(QObject* parent = nullptr);
    // Transfers still running are abandoned; their completions do not run.
    ~CloudUploadManager() override;

    static QString uploadUrl();
    static qint64 defaultStallTimeoutMs();

    void putData(const QByteArray& data, const QString& key, const QString& token, CloudUploadCompletion complete,
                 const CloudUploadOption& option = {});
    // body: open for reading and random access (seekable), as Rc4ReadDevice is; the manager
    // takes it. Nothing of it is read on the calling thread.
    void putDevice(std::unique_ptr<QIODevice> body, const QString& key, const QString& token,
                   CloudUploadCompletion complete, const CloudUploadOption& option = {});

    struct Answer;
    struct Flight;

private:
    void progressArrived(quint64 id);
    void answerArrived(quint64 id, const Answer& answer);
    void checkFlight(quint64 id);
    void scheduleCheck(quint64 id);
    void abortFlight(quint64 id, int reason);

    std::map<quint64, std::unique_ptr<Flight>> m_flights;
    quint64 m_nextId = 1;
};

} // namespace velune
