#include "files/DownloadJob.h"

#include "core/DispatchQueue.h"
#include "core/MainThreadWait.h"
#include "core/cloud/CloudTools.h"
#include "core/Logging.h"
#include "core/MainQueue.h"
#include "core/crypto/Rc4.h"
#include "core/util/UtilToolsFiles.h"
#include "files/DownloadKeystream.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace velune {

QUrl signedDownloadUrl(const QString& address)
{
    const QUrl url(QUrl::fromPercentEncoding(address.toUtf8()), QUrl::TolerantMode);
    return QUrl(UtilTools::kfQiNiuUrlSign(url.toString(QUrl::FullyEncoded)), QUrl::StrictMode);
}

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

class JobHolder : public QObject {
public:
    explicit JobHolder(std::shared_ptr<DownloadJob> job) : m_job(std::move(job)) {}

private:
    std::shared_ptr<DownloadJob> m_job;
};

} // namespace

void deleteJobLater(std::shared_ptr<DownloadJob> job)
{
    if (!job || !QCoreApplication::instance())
        return;
    (new JobHolder(std::move(job)))->deleteLater();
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

// Disk steps of a transfer: on its file queue, never on the GUI thread.
void onFileQueue(MainThreadWait::Site site = MainThreadWait::Site::current())
{
    MainThreadWait::check("disk work of a download", site);
}

// True when path names an entry directly inside folder.
bool isDirectlyInside(const QString& path, const QString& folder)
{
    const QString base = QFileInfo(folder).canonicalFilePath();
    const QString parent = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    return !base.isEmpty() && base == parent;
}

// Bytes handed to the file queue and not yet written before the reply is left unread; the
// reply itself buffers at most kReplyBuffer, so a slow disk throttles the socket.
constexpr qint64 kMaxQueued = 16 * 1024 * 1024;
constexpr qint64 kReplyBuffer = 8 * 1024 * 1024;

// The file side of one transfer. After start() the cipher and its offset are touched only on
// the job's cipher queue, the file and its offset only on its file queue; the atomics are what
// the main thread reads.
struct Sink {
    QFile file;
    std::unique_ptr<rc4_cryptor> rc4;
    // A download from the first byte has its keystream made ahead; a continued one deciphers
    // each piece at its offset.
    std::unique_ptr<DownloadKeystream> keystream;
    qint64 cipherOffset = 0;
    qint64 offset = 0;
    std::atomic<qint64> written{0};
    std::atomic<qint64> queued{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> progressPosted{false};
    std::weak_ptr<const bool> jobAlive; // read on the main thread only
};

// From a queue to the main thread; dropped when the job has gone by then. Touches nothing of
// the job on the queue, which may run on after the job went.
void post(const Sink& sink, std::function<void()> fn)
{
    MainQueue::async([alive = sink.jobAlive, fn = std::move(fn)] {
        if (alive.lock())
            fn();
    });
}

// The reply is read on the main thread; deciphering and writing run on two queues of the
// job's own, one after the other, so that neither the reads nor each other wait.
class NetworkDownloadJob : public QObject, public DownloadJob {
public:
    explicit NetworkDownloadJob(DownloadRequest request) : m_request(std::move(request)) { m_sink->jobAlive = m_alive; }
    ~NetworkDownloadJob() override
    {
        m_sink->stop = true;
        if (m_sink->keystream)
            m_sink->keystream->stop();
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
            m_reply->deleteLater();
        }
        // Lets the queues go without waiting, the cipher's first as it feeds the file's: what
        // they still hold finds the transfer stopped, and what it posts finds the job gone.
        m_queue.reset();
        m_writeQueue.reset();
    }

    void start() override
    {
        if (!m_request.rc4Key.isEmpty()) {
            const QByteArray key = EPRC4Cryptor::byteArr(m_request.rc4Key);
            m_sink->rc4 = rc4_cryptor_new(reinterpret_cast<const std::uint8_t*>(key.constData()), std::int32_t(key.size()));
        }
        if (!m_request.url.isValid() || m_request.url.scheme().isEmpty()) {
            finishLater({DownloadOutcome::Failed, {}, QStringLiteral("no address")});
            return;
        }
        m_queue = DispatchQueue::make(QStringLiteral("download cipher"));
        m_writeQueue = DispatchQueue::make(QStringLiteral("download file"));
        // The folder and the partial file are made on the file queue; the request goes out
        // once it is known where the file continues.
        m_writeQueue->async([this, sink = m_sink, folder = m_request.folder, temp = m_request.tempPath] {
            onFileQueue();
            QDir().mkpath(folder);
            sink->file.setFileName(temp);
            qint64 size = -1;
            if (sink->file.open(QIODevice::ReadWrite)) {
                size = sink->file.size();
                sink->file.seek(size);
                sink->offset = size;
                sink->written = size;
            }
            post(*sink, [this, size] { opened(size); });
        });
    }

    void cancel() override
    {
        m_cancelled = true;
        m_sink->stop = true;
        if (m_sink->keystream)
            m_sink->keystream->stop();
        if (m_reply)
            m_reply->abort();
    }

private:
    // The partial file holds size bytes (-1: it could not be opened).
    void opened(qint64 size)
    {
        if (size < 0) {
            finish({DownloadOutcome::Failed, {}, QStringLiteral("no partial file")});
            return;
        }
        if (m_cancelled) {
            closeThen([this] { discardPartialThenFinish({DownloadOutcome::Cancelled, {}, QStringLiteral("cancelled")}); });
            return;
        }
        m_resumeFrom = size;
        m_sink->cipherOffset = m_resumeFrom;
        if (m_sink->rc4 && m_resumeFrom == 0) {
            m_sink->keystream = std::make_unique<DownloadKeystream>(m_request.expectedSize);
            m_queue->async([sink = m_sink] { sink->keystream->produce(sink->rc4.get()); });
        }
        QNetworkRequest request(m_request.url);
        request.setTransferTimeout(60000);
        if (m_resumeFrom > 0)
            request.setRawHeader("Range", "bytes=" + QByteArray::number(m_resumeFrom) + '-');
        m_reply = network().get(request);
        m_reply->setReadBufferSize(kReplyBuffer);
        connect(m_reply, &QNetworkReply::readyRead, this, [this] { onData(false); });
        connect(m_reply, &QNetworkReply::finished, this, [this] { replyFinished(); });
    }

    // Closes the file on the file queue, then runs next on the main thread.
    void closeThen(std::function<void()> next)
    {
        m_writeQueue->async([sink = m_sink, next = std::move(next)] {
            sink->file.close();
            post(*sink, next);
        });
    }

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
                m_resumeFrom = 0;
                m_queue->async([file = m_writeQueue.get(), sink = m_sink] {
                    sink->cipherOffset = 0;
                    file->async([sink] {
                        sink->file.resize(0);
                        sink->file.seek(0);
                        sink->offset = 0;
                        sink->written = 0;
                    });
                });
            }
            m_accepted = true;
            m_total = length;
            if (m_sink->keystream)
                m_sink->keystream->setLimit(length > 0 ? length : -1);
        } else {
            m_accepted = false;
        }
        return m_accepted;
    }

    // Hands what the reply holds to the file queue; unless draining, stops while the queue
    // is full, to be called again once it has room.
    void onData(bool draining)
    {
        if (!m_reply)
            return;
        if (!checkAnswer() || m_sink->failed || m_sink->stop) {
            m_reply->readAll(); // an error page or a body that is not kept
            return;
        }
        if (!draining && m_sink->queued > kMaxQueued) {
            m_sink->paused = true;
            // The queue may have emptied meanwhile without seeing the pause.
            if (m_sink->queued > kMaxQueued || !m_sink->paused.exchange(false))
                return;
        }
        QByteArray data = m_reply->readAll();
        if (data.isEmpty())
            return;
        m_sink->queued += data.size();
        if (m_sink->keystream) {
            m_writeQueue->async([this, sink = m_sink, data = std::move(data)]() mutable {
                if (!sink->stop && !sink->failed && !sink->keystream->apply(data.data(), data.size()))
                    sink->stop = true;
                write(*sink, data, this);
            });
            return;
        }
        m_queue->async([this, file = m_writeQueue.get(), sink = m_sink, data = std::move(data)]() mutable {
            decipher(sink, std::move(data), *file, this);
        });
    }

    // Runs fn on the file queue after everything handed over before.
    void afterQueued(std::function<void()> fn)
    {
        if (m_sink->keystream) // the cipher queue is busy making the stream
            m_writeQueue->async(std::move(fn));
        else
            m_queue->async([file = m_writeQueue.get(), fn = std::move(fn)]() mutable { file->async(std::move(fn)); });
    }

    // On the cipher queue; job is only handed on to the main thread.
    static void decipher(const std::shared_ptr<Sink>& sink, QByteArray data, DispatchQueue& file, NetworkDownloadJob* job)
    {
        if (sink->rc4 && !sink->stop && !sink->failed)
            rc4_cryptor_process_at(sink->rc4.get(), reinterpret_cast<std::uint8_t*>(data.data()), quint64(sink->cipherOffset),
                                   quint64(data.size()));
        sink->cipherOffset += data.size();
        file.async([job, sink, data = std::move(data)]() mutable { write(*sink, data, job); });
    }

    // On the file queue; job is only handed on to the main thread.
    static void write(Sink& sink, QByteArray& data, NetworkDownloadJob* job)
    {
        const qint64 size = data.size();
        if (!sink.stop && !sink.failed) {
            if (sink.file.write(data) != size) {
                sink.failed = true;
                post(sink, [job] {
                    if (job->m_reply)
                        job->m_reply->abort();
                });
            } else {
                sink.offset += size;
                sink.written = sink.offset;
                if (!sink.progressPosted.exchange(true))
                    post(sink, [job] { job->reportProgress(); });
            }
        }
        data.clear();
        if (sink.queued.fetch_sub(size) - size <= kMaxQueued / 2 && sink.paused.exchange(false))
            post(sink, [job] { job->onData(false); });
    }

    void reportProgress()
    {
        m_sink->progressPosted = false;
        const qint64 written = m_sink->written;
        // Called through a copy: the owner may drop its callbacks from inside one.
        if (auto call = onProgress; call && !m_done)
            call(written, m_total > 0 ? m_total : written);
    }

    void replyFinished()
    {
        QNetworkReply* reply = m_reply;
        if (!reply)
            return;
        if (!m_cancelled && reply->error() == QNetworkReply::NoError)
            onData(true);
        m_reply = nullptr;
        reply->deleteLater();
        Ending ending;
        ending.status = m_status ? m_status : reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        ending.error = reply->error();
        ending.errorString = reply->errorString();
        ending.contentRange = reply->rawHeader("Content-Range");
        // Everything queued is written (or dropped) and the file closed before the end is judged.
        afterQueued([this, sink = m_sink, ending] {
            if (sink->keystream)
                sink->keystream->stop();
            sink->file.flush();
            sink->file.close();
            post(*sink, [this, ending] { conclude(ending); });
        });
    }

    struct Ending {
        int status = 0;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorString;
        QByteArray contentRange;
    };

    void conclude(const Ending& ending)
    {
        const int status = ending.status;
        if (m_cancelled) {
            discardPartialThenFinish({DownloadOutcome::Cancelled, {}, QStringLiteral("cancelled")});
            return;
        }
        if (status == 416 && m_resumeFrom > 0) {
            // Nothing left to fetch when the partial file already holds the whole object.
            const ContentRange range = parseContentRange(ending.contentRange);
            if (range.total == m_resumeFrom) {
                moveIntoPlace();
                return;
            }
        }
        if (status == 404) {
            discardPartialThenFinish({DownloadOutcome::NotFound, {}, QStringLiteral("not found (404)")});
            return;
        }
        if (m_sink->failed) {
            discardPartialThenFinish({DownloadOutcome::Failed, {}, QStringLiteral("the file could not be written")});
            return;
        }
        if (status != 0 && !m_accepted) {
            // An error page or a range that does not continue the file: nothing of it is kept.
            discardPartialThenFinish({DownloadOutcome::Failed, {}, QStringLiteral("HTTP status %1").arg(status)});
            return;
        }
        if (ending.error != QNetworkReply::NoError) {
            // A broken transfer keeps what arrived; the next attempt continues it.
            finish({DownloadOutcome::Failed, {}, ending.errorString});
            return;
        }
        if (m_total > 0 && m_sink->written != m_total) {
            finish({DownloadOutcome::Failed, {}, QStringLiteral("short body")});
            return;
        }
        moveIntoPlace();
    }

    // The file is closed by now. The free name is picked and the file moved on the file queue.
    void moveIntoPlace()
    {
        m_writeQueue->async([this, sink = m_sink, request = m_request] {
            onFileQueue();
            const UtilTools::LegalFileName target = UtilTools::legalFileNameWithName(request.fileName, request.folder);
            DownloadOutcome outcome{DownloadOutcome::Done, target.file, {}};
            if (target.file.isEmpty() || !isDirectlyInside(target.file, request.folder) ||
                !QFile::rename(request.tempPath, target.file))
                // The partial file stays for the next attempt.
                outcome = {DownloadOutcome::Failed, {}, QStringLiteral("the file could not be moved into place")};
            post(*sink, [this, outcome] { finish(outcome); });
        });
    }

    void discardPartialThenFinish(DownloadOutcome outcome)
    {
        m_writeQueue->async([this, sink = m_sink, temp = m_request.tempPath, outcome] {
            onFileQueue();
            QFile::remove(temp);
            post(*sink, [this, outcome] { finish(outcome); });
        });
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
        if (auto call = onFinished)
            call(outcome);
    }

    DownloadRequest m_request;
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
    std::shared_ptr<Sink> m_sink = std::make_shared<Sink>();
    DispatchQueue::Owned m_queue;
    DispatchQueue::Owned m_writeQueue;
    QPointer<QNetworkReply> m_reply;
    qint64 m_resumeFrom = 0;
    qint64 m_total = -1;
    int m_status = 0;
    bool m_checked = false;
    bool m_accepted = false;
    bool m_cancelled = false;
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
