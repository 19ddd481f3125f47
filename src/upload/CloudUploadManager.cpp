#include "upload/CloudUploadManager.h"

#include "core/DeploymentSettings.h"

#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <memory>

namespace velune {

namespace {

UtilTools::UploadResponseInfo clientFailure(int status, const QString& description)
{
    UtilTools::UploadResponseInfo info;
    info.statusCode = status;
    info.errorDescription = description;
    info.localizedFailureReason = description;
    return info;
}

std::optional<QString> header(QNetworkReply* reply, const char* name)
{
    if (!reply->hasRawHeader(name))
        return std::nullopt;
    return QString::fromLatin1(reply->rawHeader(name));
}

QHttpPart formField(const QByteArray& name, const QByteArray& value, const QByteArray& fileName = {},
                    const QString& mimeType = {})
{
    QHttpPart part;
    QByteArray disposition = "form-data; name=\"" + name + '"';
    if (!fileName.isNull())
        disposition += "; filename=\"" + fileName + '"';
    part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
    if (!fileName.isNull())
        part.setHeader(QNetworkRequest::ContentTypeHeader,
                       mimeType.isEmpty() ? QByteArrayLiteral("application/octet-stream") : mimeType.toLatin1());
    part.setBody(value);
    return part;
}

} // namespace

CloudUploadManager::CloudUploadManager(QObject* parent)
    : QObject(parent)
    , m_http(new QNetworkAccessManager(this))
{
}

CloudUploadManager::~CloudUploadManager() = default;

QString CloudUploadManager::uploadUrl()
{
    return DeploymentSettings::instance().string(QStringLiteral("upload.cloudUrl"));
}

void CloudUploadManager::putData(const QByteArray& data, const QString& key, const QString& token,
                                 CloudUploadCompletion complete, const CloudUploadOption& option)
{
    const auto failLater = [this, key, complete](const UtilTools::UploadResponseInfo& info) {
        QTimer::singleShot(0, this, [info, key, complete] { complete(info, key, std::nullopt); });
    };
    if (data.isEmpty()) {
        failLater(clientFailure(CloudUploadStatus::kEmptyData, QStringLiteral("no data to upload")));
        return;
    }
    if (token.isEmpty() || key.isEmpty()) {
        failLater(clientFailure(CloudUploadStatus::kInvalidArgument, QStringLiteral("no token or key")));
        return;
    }
    const QUrl url(uploadUrl());
    if (!url.isValid() || url.scheme().isEmpty()) {
        failLater(clientFailure(CloudUploadStatus::kInvalidArgument, QStringLiteral("no upload address")));
        return;
    }

    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    multi->append(formField("token", token.toUtf8()));
    multi->append(formField("key", key.toUtf8()));
    for (auto it = option.params.cbegin(); it != option.params.cend(); ++it)
        if (it.key().startsWith(QLatin1String("x:")))
            multi->append(formField(it.key().toUtf8(), it.value().toString().toUtf8()));
    const QString fileName = key.section(u'/', -1);
    multi->append(formField("file", data, fileName.isEmpty() ? QByteArrayLiteral("file") : fileName.toUtf8(),
                            option.mimeType));

    QNetworkReply* reply = m_http->post(QNetworkRequest(url), multi);
    multi->setParent(reply);
    auto cancelled = std::make_shared<bool>(false);

    const auto progress = option.progressHandler;
    const auto signal = option.cancellationSignal;
    const auto checkCancel = [reply, signal, cancelled] {
        if (signal && !*cancelled && !reply->isFinished() && signal()) {
            *cancelled = true;
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::uploadProgress, reply, [progress, key, checkCancel](qint64 sent, qint64 total) {
        if (progress && total > 0)
            progress(key, double(sent) / double(total));
        checkCancel();
    });
    if (signal) {
        auto* poll = new QTimer(reply);
        poll->setInterval(20);
        connect(poll, &QTimer::timeout, reply, checkCancel);
        poll->start();
        QTimer::singleShot(0, reply, checkCancel);
    }
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, key, complete, cancelled] { finish(reply, key, complete, *cancelled); });
}

void CloudUploadManager::finish(QNetworkReply* reply, const QString& key, const CloudUploadCompletion& complete,
                                bool cancelled)
{
    reply->deleteLater();
    UtilTools::UploadResponseInfo info;
    info.reqId = header(reply, "X-Reqid");
    info.xlog = header(reply, "X-Log");
    info.xvia = header(reply, "X-Via");
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray body = reply->readAll();

    if (cancelled) {
        info.statusCode = CloudUploadStatus::kCancelled;
        info.canceled = true;
        info.errorDescription = QStringLiteral("cancelled by user");
        complete(info, key, std::nullopt);
        return;
    }
    if (!status.isValid()) {
        // The connection broke or never came up: no answer from the store at all.
        info.statusCode = CloudUploadStatus::kNetworkError;
        info.broken = true;
        info.errorDescription = reply->errorString();
        info.localizedFailureReason = reply->errorString();
        info.errorUserInfo.insert(QStringLiteral("networkError"), int(reply->error()));
        complete(info, key, std::nullopt);
        return;
    }
    info.statusCode = status.toInt();
    const QJsonObject json = QJsonDocument::fromJson(body).object();
    if (*info.statusCode == 200) {
        complete(info, key, json);
        return;
    }
    const QString message = json.value(QStringLiteral("error")).toString();
    info.errorDescription = message.isEmpty() ? reply->errorString() : message;
    info.localizedFailureReason = info.errorDescription;
    complete(info, key, std::nullopt);
}

} // namespace velune
