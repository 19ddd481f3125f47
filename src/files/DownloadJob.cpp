#include "files/DownloadJob.h"

#include "core/Logging.h"
#include "core/crypto/Rc4.h"
#include "core/util/UtilToolsFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace velune {

ContentRange parseContentRange(const QByteArray& header)
{
    ContentRange range;
    QByteArray text = header.trimmed();
    if (!text.startsWith("bytes "))
        return range;
    text = text.mid(6);
    const int slash = text.indexOf('/');
    if (slash < 0)
        return range;
    const QByteArray span = text.left(slash);
    const QByteArray total = text.mid(slash + 1);
    bool ok = true;
    range.total = total == "*" ? -1 : total.toLongLong(&ok);
    if (!ok)
        return ContentRange{};
    if (span == "*")
        return range;
    const int dash = span.indexOf('-');
    bool okFirst = false, okLast = false;
    if (dash > 0) {
        range.first = span.left(dash).toLongLong(&okFirst);
        range.last = span.mid(dash + 1).toLongLong(&okLast);
    }
    if (!okFirst || !okLast || range.first < 0 || range.last < range.first)
        return ContentRange{};
    return range;
}

namespace {

QNetworkAccessManager& network()
{
    static QNetworkAccessManager* manager = [] {
        auto* m = new QNetworkAccessManager;
        m->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        return m;
    }();
    return *manager;
}

// True when path names an entry directly inside folder.
bool isDirectlyInside(const QString& path, const QString& folder)
{
    const QString base = QFileInfo(folder).canonicalFilePath();
    const QString parent = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    return !base.isEmpty() && base == parent;
}

class NetworkDownloadJob : public QObject, public DownloadJob {
public:
    explicit NetworkDownloadJob(DownloadRequest request) : m_request(std::move(request)) {}
    ~NetworkDownloadJob() override
    {
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
            m_reply->deleteLater();
        }
    }

    void start() override
    {
        QDir().mkpath(m_request.folder);
        if (!m_request.rc4Key.isEmpty()) {
            const QByteArray key = EPRC4Cryptor::byteArr(m_request.rc4Key);
            m_rc4 = rc4_cryptor_new(reinterpret_cast<const std::uint8_t*>(key.constData()), std::int32_t(key.size()));
        }
        m_file.setFileName(m_request.tempPath);
        if (!m_request.url.isValid() || m_request.url.scheme().isEmpty() || !m_file.open(QIODevice::ReadWrite)) {
            finishLater({DownloadOutcome::Failed, {}, QStringLiteral("no address or no partial file")});
            return;
        }
        m_resumeFrom = m_file.size();
        m_file.seek(m_resumeFrom);
        m_offset = m_resumeFrom;
        QNetworkRequest request(m_request.url);
        request.setTransferTimeout(60000);
        if (m_resumeFrom > 0)
            request.setRawHeader("Range", "bytes=" + QByteArray::number(m_resumeFrom) + '-');
        m_reply = network().get(request);
        connect(m_reply, &QNetworkReply::readyRead, this, [this] { onData(); });
        connect(m_reply, &QNetworkReply::finished, this, [this] { replyFinished(); });
    }

    void cancel() override
    {
        m_cancelled = true;
        if (m_reply)
            m_reply->abort();
    }

private:
    // Decides once, from the first answer, whether the body continues the partial file.
    bool checkAnswer()
    {
        if (m_checked)
            return m_accepted;
        m_checked = true;
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        m_status = status;
        const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (m_resumeFrom > 0 && status == 206) {
            const ContentRange range = parseContentRange(m_reply->rawHeader("Content-Range"));
            m_accepted = range.first == m_resumeFrom;
            m_total = range.total > 0 ? range.total : m_resumeFrom + length;
        } else if (status == 200 || (status == 206 && m_resumeFrom == 0)) {
            // A plain answer to a ranged request starts over.
            if (m_resumeFrom > 0) {
                m_file.resize(0);
                m_file.seek(0);
                m_offset = 0;
                m_resumeFrom = 0;
            }
            m_accepted = true;
            m_total = length;
        } else {
            m_accepted = false;
        }
        return m_accepted;
    }

    void onData()
    {
        if (!checkAnswer() || m_failedWrite)
            return;
        QByteArray data = m_reply->readAll();
        if (data.isEmpty())
            return;
        if (m_rc4)
            rc4_cryptor_process_at(m_rc4.get(), reinterpret_cast<std::uint8_t*>(data.data()), quint64(m_offset),
                                   quint64(data.size()));
        if (m_file.write(data) != data.size()) {
            m_failedWrite = true;
            m_reply->abort();
            return;
        }
        m_offset += data.size();
        if (onProgress)
            onProgress(m_offset, m_total > 0 ? m_total : m_offset);
    }

    void replyFinished()
    {
        QNetworkReply* reply = m_reply;
        if (!reply)
            return;
        if (!m_cancelled && reply->error() == QNetworkReply::NoError)
            onData();
        m_reply = nullptr;
        reply->deleteLater();
        const int status = m_status ? m_status : reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();

        if (m_cancelled) {
            discardPartial();
            finish({DownloadOutcome::Cancelled, {}, QStringLiteral("cancelled")});
            return;
        }
        if (status == 416 && m_resumeFrom > 0) {
            // Nothing left to fetch when the partial file already holds the whole object.
            const ContentRange range = parseContentRange(reply->rawHeader("Content-Range"));
            if (range.total == m_resumeFrom) {
                moveIntoPlace();
                return;
            }
        }
        if (status == 404) {
            discardPartial();
            finish({DownloadOutcome::NotFound, {}, QStringLiteral("not found (404)")});
            return;
        }
        if (m_failedWrite) {
            discardPartial();
            finish({DownloadOutcome::Failed, {}, QStringLiteral("the file could not be written")});
            return;
        }
        if (status != 0 && !m_accepted) {
            // An error page or a range that does not continue the file: nothing of it is kept.
            discardPartial();
            finish({DownloadOutcome::Failed, {}, QStringLiteral("HTTP status %1").arg(status)});
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            // A broken transfer keeps what arrived; the next attempt continues it.
            m_file.close();
            finish({DownloadOutcome::Failed, {}, reply->errorString()});
            return;
        }
        if (m_total > 0 && m_offset != m_total) {
            m_file.close();
            finish({DownloadOutcome::Failed, {}, QStringLiteral("short body")});
            return;
        }
        moveIntoPlace();
    }

    void moveIntoPlace()
    {
        m_file.flush();
        m_file.close();
        const UtilTools::LegalFileName target = UtilTools::legalFileNameWithName(m_request.fileName, m_request.folder);
        if (target.file.isEmpty() || !isDirectlyInside(target.file, m_request.folder) ||
            !QFile::rename(m_request.tempPath, target.file)) {
            // The partial file stays for the next attempt.
            finish({DownloadOutcome::Failed, {}, QStringLiteral("the file could not be moved into place")});
            return;
        }
        finish({DownloadOutcome::Done, target.file, {}});
    }

    void discardPartial()
    {
        m_file.close();
        QFile::remove(m_request.tempPath);
    }

    void finishLater(DownloadOutcome outcome)
    {
        QTimer::singleShot(0, this, [this, outcome] { finish(outcome); });
    }

    void finish(const DownloadOutcome& outcome)
    {
        if (m_done)
            return;
        m_done = true;
        if (outcome.kind != DownloadOutcome::Done)
            Log::info(QStringLiteral("file download ended: %1").arg(outcome.error));
        if (onFinished)
            onFinished(outcome);
    }

    DownloadRequest m_request;
    QFile m_file;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<rc4_cryptor> m_rc4;
    qint64 m_resumeFrom = 0;
    qint64 m_offset = 0;
    qint64 m_total = -1;
    int m_status = 0;
    bool m_checked = false;
    bool m_accepted = false;
    bool m_cancelled = false;
    bool m_failedWrite = false;
    bool m_done = false;
};

} // namespace

DownloadJobFactory networkDownloadJobs()
{
    return [](const DownloadRequest& request) -> std::unique_ptr<DownloadJob> {
        return std::make_unique<NetworkDownloadJob>(request);
    };
}

} // namespace velune
