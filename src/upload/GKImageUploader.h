#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace velune {

class CloudUploadManager;

struct ImageUploadError {
    int code = 0; // the store's HTTP status or a CloudUploadStatus code
    QString description;
};

using ImageUploadCompletion =
    std::function<void(const std::optional<QString>& url, const std::optional<ImageUploadError>& error)>;

// Puts one image file into the cloud object store and answers with its download URL. Each
// upload stands alone; the completion runs once, on the main thread.
class GKImageUploader : public QObject {
    Q_OBJECT
public:
    explicit GKImageUploader(QObject* parent = nullptr);

    void uploadImageAtFilePath(const QString& filePath, const QString& fileName, ImageUploadCompletion completion);
    // qnKey: the object key to use (a null text: one made from the file name). tryIMServer is
    // accepted and not used. checkEncrypt: the signed-in user's bucket, encrypted when the
    // cloud-encryption switch asks for it; off: the public bucket, bytes as they are.
    void uploadImageAtFilePath(const QString& filePath, const QString& fileName, const QString& qnKey,
                               bool tryIMServer, bool checkEncrypt, ImageUploadCompletion completion);

    // True while an upload of this uploader has not completed.
    bool isUploading() const { return m_running > 0; }
    // Cancels every running upload; each completes with CloudUploadStatus::kCancelled.
    void cancelAll() { ++m_generation; }

private:
    // The upload itself, of the file as it is read or of data already in memory.
    void upload(const QString& filePath, const QString& name, const QString& qnKey, bool checkEncrypt,
                const QByteArray& head, std::optional<QByteArray> data, quint64 generation,
                ImageUploadCompletion completion);

    int m_running = 0;
    quint64 m_generation = 0;
};

} // namespace velune
