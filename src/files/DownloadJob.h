#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace velune {

// One GET of a cloud object into a folder. The bytes go into a partial file that a later
// attempt continues with a ranged request; a deciphering key makes the bytes plain as they
// arrive (one RC4 state for the whole transfer, positioned by offset).
struct DownloadRequest {
    QUrl url;         // what is fetched (signed when the bucket wants it)
    QString folder;   // the file lands here
    QString fileName; // wanted name; a free one is taken, always inside folder
    QString tempPath; // the partial file kept between attempts
    QString rc4Key;   // non-empty: the object is RC4 with this key text
    qint64 expectedSize = -1; // the object's size when known beforehand (bounds work done ahead)
};

struct DownloadOutcome {
    enum Kind { Done, NotFound, Cancelled, Failed };
    Kind kind = Failed;
    QString path; // the final file (Done)
    QString error;
};

// Reports progress and then exactly one outcome, on the main thread, never inside start().
class DownloadJob {
public:
    virtual ~DownloadJob() = default;
    virtual void start() = 0;
    // Ends the transfer; its outcome (Cancelled) follows later.
    virtual void cancel() = 0;

    std::function<void(qint64 received, qint64 total)> onProgress;
    std::function<void(const DownloadOutcome& outcome)> onFinished;
};

using DownloadJobFactory = std::function<std::unique_ptr<DownloadJob>(const DownloadRequest& request)>;

// Deletes a job once the event loop is back, for an owner that lets go of it inside the job's
// own callback. The delete still runs when the application's loop ends, where a timer would not.
void deleteJobLater(std::shared_ptr<DownloadJob> job);

// Jobs over QNetworkAccessManager.
DownloadJobFactory networkDownloadJobs();

// The address of a cloud object as it is fetched: escapes undone once and made again, then
// signed for the customer bucket. Sign when the transfer starts, so that a task that waited
// long does not carry an expired signature.
QUrl signedDownloadUrl(const QString& address);

// The Content-Range start and total of a 206 ("bytes a-b/total"; total -1 when "*"); nothing
// when the header is not of that form.
struct ContentRange {
    qint64 first = -1;
    qint64 last = -1;
    qint64 total = -1;
};
ContentRange parseContentRange(const QByteArray& header);

} // namespace velune
