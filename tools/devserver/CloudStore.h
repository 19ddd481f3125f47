#pragma once

#include "devserver/HttpServer.h"

#include <QDir>
#include <QHostAddress>
#include <QObject>

#include <memory>
#include <vector>

namespace velune::devserver {

struct BucketConfig {
    QString kind;      // "general", "customerService", "encrypted"
    QString name;      // the scope a token must name
    QString accessKey;
    QString secretKey;
    QString urlSignKey; // when set, downloads must carry a valid "sign" and "t"
    QHostAddress host;
    quint16 port = 0;
};

// The cloud object store: a form-upload host that checks upload tokens, and one download
// host per bucket, each on an address of its own so URLs tell the buckets apart.
class CloudStore : public QObject {
    Q_OBJECT
public:
    explicit CloudStore(const QString& dataDir, QObject* parent = nullptr);
    ~CloudStore() override;

    bool start(const QHostAddress& uploadHost, quint16 uploadPort, const QList<BucketConfig>& buckets,
               QString* error = nullptr);
    void stop();

    quint16 uploadPort() const;
    QString uploadUrl() const;                 // "http://host:port/"
    QString mediaHost(const QString& kind) const; // "host:port", empty when unknown
    QString downloadUrl(const QString& kind, const QString& key) const;

    // Holds every upload unanswered until resumed (tests of uploads in flight).
    void setUploadsPaused(bool paused);
    // Upload bytes that arrived while paused.
    qint64 uploadBytesWaiting() const;
    // The same for downloads of every bucket.
    void setDownloadsPaused(bool paused);
    // Tests of broken and odd downloads: answers that stop after a number of body bytes
    // (negative: never), and answers that ignore "Range" and send the whole object with 200.
    void setDownloadCutAfter(qint64 bytes) { m_cutAfter = bytes; }
    void setIgnoreRange(bool ignore) { m_ignoreRange = ignore; }
    // Every download request so far: the key and its "Range" header.
    struct DownloadLog {
        QString key;
        QByteArray range;
    };
    const QList<DownloadLog>& downloadLog() const { return m_downloadLog; }

    // Uploads with longer bodies are spooled to disk as they arrive and parsed, copied and
    // hashed off the main thread; the answers are the same either way.
    void setSpoolUploadsAbove(qint64 bytes);

    // Stores an object directly (fixtures); false when the key exists.
    bool put(const QString& kind, const QString& key, const QByteArray& data);
    bool contains(const QString& kind, const QString& key) const;

    // The store's published upload-token form, for tests and seeding.
    static QString makeUploadToken(const BucketConfig& bucket, qint64 deadlineSeconds, const QString& scope = {});
    // The content hash the store reports for an upload.
    static QString etag(const QByteArray& data);

private:
    struct Bucket {
        BucketConfig config;
        std::unique_ptr<HttpServer> server;
    };
    struct UploadForm;
    HttpResponse handleUpload(const HttpRequest& request);
    HttpResponse storeUpload(UploadForm& form);
    HttpResponse handleDownload(const Bucket& bucket, const HttpRequest& request);
    const Bucket* bucketByKind(const QString& kind) const;
    QString objectPath(const BucketConfig& bucket, const QString& key) const;

    QDir m_dataDir;
    std::unique_ptr<HttpServer> m_upload;
    std::vector<std::unique_ptr<Bucket>> m_buckets;
    qint64 m_spoolAbove = 8 * 1024 * 1024;
    qint64 m_cutAfter = -1;
    bool m_ignoreRange = false;
    QList<DownloadLog> m_downloadLog;
};

} // namespace velune::devserver
