/*
 * Sends a body to the configured store as a multipart form, with two threads sharing the work.
 * putDevice checks its input, records a Flight under a fresh id and hands the body to an
 * UploadWorker on the upload thread; the worker posts the request and sends progress and one
 * Answer back through MainQueue, by id. The manager's thread watches for cancellation and stalls,
 * but only raises a flag in the shared UploadProgress, which the worker polls. Once a Flight
 * exists its completion runs from answerArrived, so an abort also has to travel to the worker and
 * back.
 */
#include "upload/CloudUploadManager.h"

#include "core/Clock.h"
#include "core/DeploymentSettings.h"
#include "core/MainQueue.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace velune {

namespace {

// A plain int enum, so a reason fits the shared atomic<int>; NotAborted must stay 0, as the flag
// is tested as a truth value.
enum Abort : int { NotAborted = 0, Cancelled, Stalled };

UtilTools::UploadResponseInfo clientFailure(int status, const QString& description)
{
    UtilTools::UploadResponseInfo info;
    info.statusCode = status;
    info.errorDescription = description;
    info.localizedFailureReason = description;
    return info;
}

// A null fileName makes a plain field; a non-null one, even if empty, makes a file part with a
// filename and a content type, application/octet-stream when none is given.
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

// Uploads of every manager share one thread: it only moves bytes from the bodies to Qt's
// network thread, and it stops with the application.
QThread* uploadThread()
{
    static QThread* thread = [] {
        auto* t = new QThread;
        t->setObjectName(QStringLiteral("cloud-upload"));
        t->start();
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, t, [t] {
                // The QThread object lives in the thread that created it, so this runs there and
                // not in the thread being stopped. quit() has to come first, or wait() would block
                // on a loop that is still running.
                t->quit();
                t->wait();
            });
        return t;
    }();
    return thread;
}

} // namespace

// What the upload thread hands back: the store's answer, read there, used here.
struct CloudUploadManager::Answer {
    QVariant status;
    QByteArray body;
    std::optional<QString> reqId, xlog, xvia;
    QString errorString;
    int networkError = 0;
    int abort = NotAborted;
};

// Shared by the two threads; only atomics cross.
struct UploadProgress {
    std::atomic<qint64> sent{0};
    std::atomic<qint64> total{0};
    // True from the moment a progress call is posted; it holds back further posts until
    // progressArrived clears it.
    std::atomic<bool> posted{false};
    std::atomic<int> abort{NotAborted};
};

struct CloudUploadManager::Flight {
    QString key;
    CloudUploadCompletion complete;
    CloudUploadOption option;
    std::shared_ptr<UploadProgress> progress;
    qint64 tickMs = 1000;
    QTimer* cancelPoll = nullptr;
    qint64 lastMovedMs = 0;
    // Starts below any real count, so a first step of 0 bytes is still reported.
    qint64 lastSent = -1;
    qint64 stallTimeoutMs = 0;
};

namespace {

// Lives on the upload thread from start() until its reply has finished.
class UploadWorker : public QObject {
public:
    UploadWorker(std::unique_ptr<QIODevice> body, QUrl url, QList<QPair<QByteArray, QByteArray>> fields,
                 QByteArray fileName, QString mimeType, std::shared_ptr<UploadProgress> progress,
                 std::function<void()> moved, std::function<void(const CloudUploadManager::Answer&)> done)
        : m_body(std::move(body)), m_url(std::move(url)), m_fields(std::move(fields)), m_fileName(std::move(fileName)),
          m_mimeType(std::move(mimeType)), m_progress(std::move(progress)), m_moved(std::move(moved)),
          m_done(std::move(done))
    {
    }

    // Has to run on the upload thread, since the network manager, reply and timer belong to the
    // thread that makes them. Both ways out call m_done once and then delete the worker.
    void start()
    {
        if (m_progress->abort.load()) {
            CloudUploadManager::Answer answer;
            answer.abort = m_progress->abort.load();
            m_done(answer);
            deleteLater();
            return;
        }
        auto* http = new QNetworkAccessManager(this);
        auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto& [name, value] : m_fields)
            multi->append(formField(name, value));
        QHttpPart file = formField("file", {}, m_fileName, m_mimeType);
        // Ownership passes from the unique_ptr to the form and, once posted, to the reply, whose
        // deletion frees both. The body must live that long because setBodyDevice keeps only a
        // pointer and the bytes are read as they go out.
        QIODevice* body = m_body.release();
        body->setParent(multi);
        file.setBodyDevice(body);
        multi->append(file);

        QNetworkReply* reply = http->post(QNetworkRequest(m_url), multi);
        multi->setParent(reply);
        // Bursts are merged: each step overwrites the counts, but a call is posted only if none is
        // waiting. With steps at 10, 20 and 30 bytes before the manager gets its turn, it is
        // called once and reads 30.
        const auto moved = [this](qint64 sent, qint64 total) {
            m_progress->total.store(total);
            m_progress->sent.store(sent);
            if (!m_progress->posted.exchange(true))
                m_moved();
        };
        connect(reply, &QNetworkReply::uploadProgress, this, moved);
        // The answer coming in is progress too.
        connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64, qint64) {
            if (!m_progress->posted.exchange(true))
                m_moved();
        });
        auto* poll = new QTimer(this);
        poll->setInterval(20);
        // The reply may only be touched on this thread, so the manager's flag is picked up here.
        // abort() makes the reply emit finished, so an aborted transfer leaves through the same
        // handler as a completed one.
        connect(poll, &QTimer::timeout, this, [reply, this] {
            if (m_progress->abort.load() && !reply->isFinished())
                reply->abort();
        });
        poll->start();
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            reply->deleteLater();
            CloudUploadManager::Answer answer;
            answer.abort = m_progress->abort.load();
            const auto header = [reply](const char* name) -> std::optional<QString> {
                if (!reply->hasRawHeader(name))
                    return std::nullopt;
                return QString::fromLatin1(reply->rawHeader(name));
            };
            answer.reqId = header("X-Reqid");
            answer.xlog = header("X-Log");
            answer.xvia = header("X-Via");
            answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            answer.body = reply->readAll();
            answer.errorString = reply->errorString();
            answer.networkError = int(reply->error());
            m_done(answer);
            deleteLater();
        });
    }

private:
    std::unique_ptr<QIODevice> m_body;
    QUrl m_url;
    QList<QPair<QByteArray, QByteArray>> m_fields;
    QByteArray m_fileName;
    QString m_mimeType;
    std::shared_ptr<UploadProgress> m_progress;
    std::function<void()> m_moved;
    std::function<void(const CloudUploadManager::Answer&)> m_done;
};

} // namespace

CloudUploadManager::CloudUploadManager(QObject* parent)
    : QObject(parent)
{
}

CloudUploadManager::~CloudUploadManager()
{
    // Workers can outlive the manager: the flag makes them drop their transfers, and what they
    // still post finds the QPointer null.
    for (auto& [id, flight] : m_flights)
        flight->progress->abort.store(Cancelled);
}

QString CloudUploadManager::uploadUrl()
{
    return DeploymentSettings::instance().string(QStringLiteral("upload.cloudUrl"));
}

qint64 CloudUploadManager::defaultStallTimeoutMs()
{
    return DeploymentSettings::instance().integer(QStringLiteral("upload.stallTimeoutSeconds"), 60) * 1000;
}

void CloudUploadManager::putData(const QByteArray& data, const QString& key, const QString& token,
                                 CloudUploadCompletion complete, const CloudUploadOption& option)
{
    auto buffer = std::make_unique<QBuffer>();
    // QBuffer takes new data only while closed, hence setData before open. Empty data still opens,
    // with size 0, and putDevice refuses it with kEmptyData.
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    putDevice(std::move(buffer), key, token, std::move(complete), option);
}

void CloudUploadManager::putDevice(std::unique_ptr<QIODevice> body, const QString& key, const QString& token,
                                   CloudUploadCompletion complete, const CloudUploadOption& option)
{
    // Refusals are queued, so the completion does not run before putDevice has returned. The
    // lambda holds its own copy because complete is moved into the Flight further down.
    const auto failLater = [this, key, complete](const UtilTools::UploadResponseInfo& info) {
        QTimer::singleShot(0, this, [info, key, complete] { complete(info, key, std::nullopt); });
    };
    if (!body || !body->isReadable() || body->size() <= 0) {
        failLater(clientFailure(CloudUploadStatus::kEmptyData, QStringLiteral("no data to upload")));
        return;
    }
    if (token.isEmpty() || key.isEmpty()) {
        failLater(clientFailure(CloudUploadStatus::kInvalidArgument, QStringLiteral("no token or key")));
        return;
    }
    const QUrl url(uploadUrl());
    // A bare host name parses as a valid relative URL, so the scheme is checked as well.
    if (!url.isValid() || url.scheme().isEmpty()) {
        failLater(clientFailure(CloudUploadStatus::kInvalidArgument, QStringLiteral("no upload address")));
        return;
    }

    // Ids are not reused, so a late call for a finished upload finds nothing in m_flights instead
    // of another upload.
    const quint64 id = m_nextId++;
    auto flight = std::make_unique<Flight>();
    flight->key = key;
    flight->complete = std::move(complete);
    flight->option = option;
    flight->progress = std::make_shared<UploadProgress>();
    flight->stallTimeoutMs = option.stallTimeoutMs > 0 ? option.stallTimeoutMs : defaultStallTimeoutMs();
    flight->lastMovedMs = Clock::instance().monotonicMs();

    QList<QPair<QByteArray, QByteArray>> fields{{"token", token.toUtf8()}, {"key", key.toUtf8()}};
    for (auto it = option.params.cbegin(); it != option.params.cend(); ++it)
        if (it.key().startsWith(QLatin1String("x:")))
            fields.append({it.key().toUtf8(), it.value().toString().toUtf8()});
    // The part after the last slash: a/b.jpg gives b.jpg. A key ending in a slash gives an empty
    // name, and the worker is then given "file" instead.
    const QString fileName = key.section(u'/', -1);

    // Posted from the upload thread; a manager gone by then takes nothing.
    const QPointer<CloudUploadManager> self(this);
    auto moved = [self, id] {
        MainQueue::async([self, id] {
            if (self)
                self->progressArrived(id);
        });
    };
    auto done = [self, id](const Answer& answer) {
        MainQueue::async([self, id, answer] {
            if (self)
                self->answerArrived(id, answer);
        });
    };

    // A quarter of the stall time, held between 50 ms and 1 s: 60000 gives 1000, 2000 gives 500,
    // 100 gives 50. A stall is noticed up to about one tick late.
    flight->tickMs = std::clamp<qint64>(flight->stallTimeoutMs / 4, 50, 1000);
    if (option.cancellationSignal) {
        flight->cancelPoll = new QTimer(this);
        flight->cancelPoll->setInterval(20);
        connect(flight->cancelPoll, &QTimer::timeout, this, [this, id] { checkFlight(id); });
        flight->cancelPoll->start();
        QTimer::singleShot(0, this, [this, id] { checkFlight(id); });
    }

    // moveToThread refuses an object that has a parent, and it must be called from the thread the
    // object lives in.
    body->setParent(nullptr);
    body->moveToThread(uploadThread());
    auto* worker = new UploadWorker(std::move(body), url, std::move(fields),
                                    fileName.isEmpty() ? QByteArrayLiteral("file") : fileName.toUtf8(),
                                    option.mimeType, flight->progress, std::move(moved), std::move(done));
    // Has to precede scheduleCheck, which gives up on an id that is not in the map.
    m_flights.emplace(id, std::move(flight));
    scheduleCheck(id);
    worker->moveToThread(uploadThread());
    QMetaObject::invokeMethod(worker, [worker] { worker->start(); }, Qt::QueuedConnection);
}

void CloudUploadManager::progressArrived(quint64 id)
{
    const auto it = m_flights.find(id);
    if (it == m_flights.end())
        return;
    Flight& flight = *it->second;
    // Cleared before reading, so that a later step posts again.
    flight.progress->posted.store(false);
    const qint64 sent = flight.progress->sent.load();
    const qint64 total = flight.progress->total.load();
    // A call caused by the answer coming in counts as movement too, although sent has not changed.
    flight.lastMovedMs = Clock::instance().monotonicMs();
    // Skips a repeated count and a total that gives no usable fraction, such as Qt's -1 for an
    // unknown size. 512 of 2048 bytes is reported as 0.25.
    if (sent != flight.lastSent && total > 0) {
        flight.lastSent = sent;
        if (flight.option.progressHandler)
            flight.option.progressHandler(flight.key, double(sent) / double(total));
    }
    checkFlight(id);
}

void CloudUploadManager::scheduleCheck(quint64 id)
{
    const auto it = m_flights.find(id);
    if (it == m_flights.end())
        return;
    // Timeouts are checked on the process clock, a few times within the stall time; the clock
    // owns the shot, so nothing here outlives it.
    const QPointer<CloudUploadManager> self(this);
    // Each shot arms the next one; the chain ends once answerArrived has taken the flight out of
    // the map.
    Clock::instance().singleShot(int(it->second->tickMs), [self, id] {
        if (!self)
            return;
        self->checkFlight(id);
        self->scheduleCheck(id);
    });
}

void CloudUploadManager::checkFlight(quint64 id)
{
    const auto it = m_flights.find(id);
    if (it == m_flights.end())
        return;
    Flight& flight = *it->second;
    if (flight.progress->abort.load())
        return;
    // Asked before the stall test, so a cancel wins when both hold at once.
    if (flight.option.cancellationSignal && flight.option.cancellationSignal()) {
        abortFlight(id, Cancelled);
        return;
    }
    const qint64 now = Clock::instance().monotonicMs();
    // With a timeout of 60000 ms and the last movement at 5000, 64999 still passes and 65000 is a
    // stall.
    if (now - flight.lastMovedMs >= flight.stallTimeoutMs)
        abortFlight(id, Stalled);
}

void CloudUploadManager::abortFlight(quint64 id, int reason)
{
    const auto it = m_flights.find(id);
    if (it == m_flights.end())
        return;
    Flight& flight = *it->second;
    int expected = NotAborted;
    // Replaces only NotAborted, so the first reason stands. The flight stays in the map until the
    // worker answers; no completion runs here.
    flight.progress->abort.compare_exchange_strong(expected, reason);
    if (flight.cancelPoll)
        flight.cancelPoll->stop();
}

void CloudUploadManager::answerArrived(quint64 id, const Answer& answer)
{
    auto it = m_flights.find(id);
    if (it == m_flights.end())
        return;
    // A last step of progress still queued is reported first.
    progressArrived(id);
    // Taken out of the map before the completion runs, so later ticks find nothing and the
    // completion can start another upload on this manager. The local pointer keeps key and
    // complete alive during the call.
    std::unique_ptr<Flight> flight = std::move(it->second);
    m_flights.erase(it);
    if (flight->cancelPoll)
        flight->cancelPoll->deleteLater();

    UtilTools::UploadResponseInfo info;
    info.reqId = answer.reqId;
    info.xlog = answer.xlog;
    info.xvia = answer.xvia;
    const CloudUploadCompletion& complete = flight->complete;
    const QString& key = flight->key;

    // The abort reason outranks the HTTP result: one raised just before the reply finished is
    // reported even if a status came in.
    if (answer.abort == Cancelled) {
        info.statusCode = CloudUploadStatus::kCancelled;
        info.canceled = true;
        info.errorDescription = QStringLiteral("cancelled by user");
        complete(info, key, std::nullopt);
        return;
    }
    if (answer.abort == Stalled) {
        const QString text = QStringLiteral("no progress for %1 s").arg(flight->stallTimeoutMs / 1000.0);
        info.statusCode = CloudUploadStatus::kTimedOut;
        info.broken = true;
        info.errorDescription = text;
        info.localizedFailureReason = text;
        complete(info, key, std::nullopt);
        return;
    }
    if (!answer.status.isValid()) {
        // The connection broke or never came up: no answer from the store at all.
        info.statusCode = CloudUploadStatus::kNetworkError;
        info.broken = true;
        info.errorDescription = answer.errorString;
        info.localizedFailureReason = answer.errorString;
        info.errorUserInfo.insert(QStringLiteral("networkError"), answer.networkError);
        complete(info, key, std::nullopt);
        return;
    }
    info.statusCode = answer.status.toInt();
    const QJsonObject json = QJsonDocument::fromJson(answer.body).object();
    // A 200 whose body is not a JSON object still counts as stored and passes an empty object, not
    // nullopt.
    if (*info.statusCode == 200) {
        complete(info, key, json);
        return;
    }
    const QString message = json.value(QStringLiteral("error")).toString();
    info.errorDescription = message.isEmpty() ? answer.errorString : message;
    info.localizedFailureReason = info.errorDescription;
    complete(info, key, std::nullopt);
}

} // namespace velune
