/*
 * Sends one image to the object store through a CloudUploadManager made for that upload. The
 * longer overload reads the head of the file: a HEIC picture is converted on the thread pool and
 * comes back to the main thread, anything else goes straight on, and both routes lead to upload().
 * There the key, token and body are chosen, for the user's encrypted bucket or the public one.
 * m_generation, noted at the start, is how cancelAll reaches an upload that is already under way.
 */
#include "upload/GKImageUploader.h"

#include "core/DeploymentSettings.h"
#include "core/cloud/CloudTools.h"
#include "core/crypto/Rc4ReadDevice.h"
#include "upload/CloudUploadManager.h"
#include "upload/HeicConverter.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace velune {

namespace {

// Empty when the file cannot be opened; the decoder then rejects it and the caller reports an
// undecodable image.
QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString publicBucketUrl(const QString& key)
{
    return QStringLiteral("http://") + DeploymentSettings::instance().string(QStringLiteral("cloud.general.mediaHost"))
         + u'/' + key;
}

QString publicBucketToken()
{
    const auto& settings = DeploymentSettings::instance();
    return UtilTools::makeToken(settings.string(QStringLiteral("cloud.general.accessKey")),
                                settings.string(QStringLiteral("cloud.general.secretKey")),
                                settings.string(QStringLiteral("cloud.general.bucket")));
}

} // namespace

GKImageUploader::GKImageUploader(QObject* parent)
    : QObject(parent)
{
}

void GKImageUploader::uploadImageAtFilePath(const QString& filePath, const QString& fileName,
                                            ImageUploadCompletion completion)
{
    uploadImageAtFilePath(filePath, fileName, QString(), false, true, std::move(completion));
}

void GKImageUploader::uploadImageAtFilePath(const QString& filePath, const QString& fileName, const QString& qnKey,
                                            bool /*tryIMServer*/, bool checkEncrypt, ImageUploadCompletion completion)
{
    // Only a HEIC picture is read whole, to be converted; others go up as they are read.
    QByteArray head;
    {
        QFile file(filePath);
        // Twelve bytes are what isHeic looks at. A file that cannot be opened leaves head empty,
        // is taken for not HEIC and goes on to upload(), where it ends up without a body.
        if (file.open(QIODevice::ReadOnly))
            head = file.read(12);
    }
    // Noted before the conversion, so a cancelAll during it makes the numbers differ by the time
    // the upload starts.
    const quint64 generation = m_generation;
    if (!HeicConverter::isHeic(head)) {
        upload(filePath, fileName, qnKey, checkEncrypt, head, std::nullopt, generation, std::move(completion));
        return;
    }
    // Decoding a photo takes long enough to stall the window: it runs on a worker, and the
    // upload goes on here with the result. A cancel meanwhile still ends it as cancelled.
    ++m_running;
    const QPointer<GKImageUploader> self(this);
    QThreadPool::globalInstance()->start([self, filePath, fileName, qnKey, checkEncrypt, head, generation,
                                          completion = std::move(completion)]() mutable {
        std::optional<QByteArray> jpeg = HeicConverter::toJpeg(readWholeFile(filePath));
        // Posted to the application object, since the uploader may be gone by then; self is tested
        // back on the main thread.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, filePath, fileName, qnKey, checkEncrypt, head,
                                                                  generation, completion = std::move(completion),
                                                                  jpeg = std::move(jpeg)]() mutable {
            if (!self)
                return;
            // The conversion's count ends here; upload() adds its own for the transfer.
            --self->m_running;
            if (!jpeg) {
                completion(std::nullopt, ImageUploadError{CloudUploadStatus::kInvalidArgument,
                                                          QStringLiteral("the HEIC image cannot be decoded")});
                return;
            }
            // head still holds the HEIC bytes; upload() uses it only as a sign that the file was
            // not empty.
            self->upload(filePath, HeicConverter::jpegFileName(fileName), qnKey, checkEncrypt, head, std::move(jpeg),
                         generation, std::move(completion));
        }, Qt::QueuedConnection);
    });
}

void GKImageUploader::upload(const QString& filePath, const QString& name, const QString& qnKey, bool checkEncrypt,
                             const QByteArray& head, std::optional<QByteArray> data, quint64 generation,
                             ImageUploadCompletion completion)
{
    const auto failLater = [this, completion](int code, const QString& description) {
        QTimer::singleShot(0, this, [completion, code, description] {
            completion(std::nullopt, ImageUploadError{code, description});
        });
    };
    std::unique_ptr<QIODevice> body;
    const QString key = qnKey.isEmpty() ? UtilTools::qiNiuKeyByName(name) : qnKey;

    QString token;
    if (checkEncrypt) {
        if (data) {
            data = UtilTools::qiNiuRc4EncryptData(*data);
        } else if (!head.isEmpty()) {
            body = UtilTools::qiNiuRc4EncryptFile(filePath);
        }
        // With a non-empty head, having neither data nor body means that encryption gave nothing.
        // A missing or empty file has an empty head, passes this test and is refused by the
        // manager with kEmptyData.
        if (!data && !body && !head.isEmpty()) {
            // Never fall back to storing the bytes in the clear.
            failLater(CloudUploadStatus::kInvalidArgument, QStringLiteral("no signed-in user to encrypt for"));
            return;
        }
        token = UtilTools::tokenQNUploadManager();
    } else {
        if (!data) {
            auto plain = std::make_unique<Rc4ReadDevice>(filePath, QByteArray());
            if (plain->open(QIODevice::ReadOnly))
                body = std::move(plain);
        }
        token = publicBucketToken();
    }

    // One manager per upload, as a child of the uploader: deleting the uploader deletes it too,
    // and the completion then does not run.
    auto* manager = new CloudUploadManager(this);
    CloudUploadOption option;
    option.progressHandler = [](const QString&, double) {};
    // An upload started at generation 0 is cancelled once cancelAll makes it 1; one started
    // afterwards notes 1 and runs on.
    option.cancellationSignal = [this, generation] { return m_generation != generation; };
    ++m_running;
    auto completed =
        [this, manager, filePath, checkEncrypt, completion](const UtilTools::UploadResponseInfo& info, const QString& key,
                                                             const std::optional<QJsonObject>& body) {
            --m_running;
            // Deferred, because this runs inside a call on the manager itself.
            manager->deleteLater();
            if (!body)
                UtilTools::saveQiNiuUploadErrorByPath(filePath, info);
            const QString url = checkEncrypt ? UtilTools::urlQNUploadManagerByKey(key) : publicBucketUrl(key);
            const int status = info.statusCode.value_or(0);
            // Success goes by the status and not by the body: the manager passes a body only with
            // 200, so 614 arrives without one and still yields the URL.
            if (status == 200 || status == 614) {
                completion(url, std::nullopt);
                return;
            }
            completion(std::nullopt, ImageUploadError{status, info.errorDescription.value_or(QString())});
        };
    // A missing file has no body; the upload client refuses it.
    if (data)
        manager->putData(*data, key, token, std::move(completed), option);
    else
        manager->putDevice(std::move(body), key, token, std::move(completed), option);
}

} // namespace velune
