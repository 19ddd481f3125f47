#pragma once

#include "core/cloud/CloudTools.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace velune {

// Client-side status codes of a failed upload that never got an HTTP answer.
namespace CloudUploadStatus {
inline constexpr int kNetworkError = -1;
inline constexpr int kCancelled = -2;
inline constexpr int kInvalidArgument = -4;
inline constexpr int kEmptyData = -6;
} // namespace CloudUploadStatus

struct CloudUploadOption {
    QString mimeType;
    // (key, fraction sent 0..1)
    std::function<void(const QString&, double)> progressHandler;
    QVariantMap params;
    bool checkCrc = false;
    // Polled while the upload runs; true cancels it.
    std::function<bool()> cancellationSignal;
};

// (response information, key, the store's reply body when it stored the object)
using CloudUploadCompletion =
    std::function<void(const UtilTools::UploadResponseInfo&, const QString&, const std::optional<QJsonObject>&)>;

// Form upload to the cloud object store at "upload.cloudUrl": fields "token", "key" and
// "file". The completion runs exactly once, on the thread that owns the manager.
class CloudUploadManager : public QObject {
    Q_OBJECT
public:
    explicit CloudUploadManager(QObject* parent = nullptr);
    ~CloudUploadManager() override;

    static QString uploadUrl();

    void putData(const QByteArray& data, const QString& key, const QString& token, CloudUploadCompletion complete,
                 const CloudUploadOption& option = {});

private:
    void finish(QNetworkReply* reply, const QString& key, const CloudUploadCompletion& complete, bool cancelled);

    QNetworkAccessManager* m_http;
};

} // namespace velune
