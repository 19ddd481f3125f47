/*
 * Serves a small object store over HTTP: one server takes form uploads and each bucket has its own
 * server for downloads. start brings them up and stop tears them down. An upload is parsed in
 * memory or, when its body was spooled to disk, on another thread, and both ways end in
 * storeUpload, which checks the token before anything reaches its final place. Objects live as
 * files under the data folder, and objectPath is the one mapping from bucket and key to file that
 * uploads, downloads, put and contains share.
 */
#include "devserver/CloudStore.h"

#include "core/Clock.h"
#include "core/Logging.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cstdio>
#include <limits>

namespace velune::devserver {

namespace {

// Tokens and hashes use the same alphabet when they are made and when they are checked. It has no
// colon, plus or slash, so an encoded part cannot be mistaken for a separator in a token.
constexpr auto kUrlSafe = QByteArray::Base64UrlEncoding;

HttpResponse storeError(int status, const char* message)
{
    QJsonObject body{{QStringLiteral("error"), QString::fromLatin1(message)}};
    return HttpResponse::json(QJsonDocument(body).toJson(QJsonDocument::Compact), status);
}

// One "bytes=" range; nothing for a header we do not honour (then the whole object is sent).
struct Range {
    qint64 first = 0;
    qint64 last = 0; // inclusive
    // Kept apart from an absent range: this leads to a 416 reply, while no range at all leads to
    // the whole object.
    bool unsatisfiable = false;
};

// For an object of 100 bytes, "bytes=10-19" gives 10 to 19, "bytes=90-" gives 90 to 99,
// "bytes=-30" gives 70 to 99, and "bytes=100-" is unsatisfiable. Several ranges or malformed
// numbers give nothing.
std::optional<Range> parseRange(const QByteArray& header, qint64 size)
{
    const auto value = header.trimmed();
    if (!value.startsWith("bytes="))
        return std::nullopt;
    const auto bounds = value.mid(6).trimmed();
    if (bounds.contains(','))
        return std::nullopt;
    const auto dash = bounds.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    const auto a = bounds.left(dash).trimmed();
    const auto b = bounds.mid(dash + 1).trimmed();
    // Both start true because a bound left empty is never converted and must not count as a
    // failure.
    bool okA = true, okB = true;
    Range r;
    if (a.isEmpty()) { // suffix: the last n bytes
        const auto n = b.toLongLong(&okB);
        if (!okB || n <= 0)
            return std::nullopt;
        // An empty object has no last byte. Without this check the range would end at -1.
        if (size == 0)
            return Range{0, 0, true};
        // A suffix longer than the object means all of it, so the start is held at 0.
        r.first = qMax<qint64>(0, size - n);
        r.last = size - 1;
        return r;
    }
    r.first = a.toLongLong(&okA);
    // An open end becomes the largest number, passes the order check below and is then cut to the
    // last byte.
    r.last = b.isEmpty() ? std::numeric_limits<qint64>::max() : b.toLongLong(&okB);
    if (!okA || !okB || r.first < 0 || r.last < r.first)
        return std::nullopt;
    // This has to come before the end is clamped, or a start beyond the object would yield a range
    // that ends before it begins.
    if (r.first >= size)
        return Range{0, 0, true};
    r.last = qMin(r.last, size - 1);
    return r;
}

// The store's content hash, fed piecewise: the SHA-1 of a body up to one block, else the
// SHA-1 of its blocks' SHA-1s, each with its own leading byte.
class EtagBuilder {
public:
    static constexpr qint64 kBlock = 4 * 1024 * 1024;
    // Pieces may have any length, since they are split at block borders here. A first piece of 5
    // MiB closes one 4 MiB block and leaves 1 MiB in the next, so the hash doesn't depend on how
    // the body was read.
    void add(const char* bytes, qint64 length)
    {
        while (length > 0) {
            const qint64 take = std::min(length, kBlock - m_inBlock);
            m_block.addData(QByteArrayView(bytes, take));
            m_inBlock += take;
            bytes += take;
            length -= take;
            if (m_inBlock == kBlock)
                endBlock();
        }
    }
    QString result()
    {
        // Closes the last partial block, so nothing may be added afterwards. An empty body still
        // counts as one block, while a body of exactly 4 MiB gets no second, empty one.
        if (m_inBlock > 0 || m_blocks == 0)
            endBlock();
        // With one block, m_digests is that block's SHA-1 itself. Either way the result is 21
        // bytes, which encode to 28 characters without padding.
        const QByteArray out = m_blocks == 1
            ? QByteArray(1, char(0x16)) + m_digests
            : QByteArray(1, char(0x96)) + QCryptographicHash::hash(m_digests, QCryptographicHash::Sha1);
        return QString::fromLatin1(out.toBase64(kUrlSafe));
    }

private:
    void endBlock()
    {
        m_digests += m_block.result();
        // The hash object is reused, so it must be cleared or the next block's digest would
        // include this one.
        m_block.reset();
        m_inBlock = 0;
        ++m_blocks;
    }
    QCryptographicHash m_block{QCryptographicHash::Sha1};
    QByteArray m_digests;
    qint64 m_inBlock = 0;
    int m_blocks = 0;
};

} // namespace

// The fields of an upload form. A spooled upload's file part is copied alone into a
// temporary file beside the buckets, hashed on the way, and renamed into place once accepted.
struct CloudStore::UploadForm {
    QByteArray token;
    QByteArray key;
    bool hasKey = false;
    bool hasFile = false;
    // Filled only for a body held in memory. A spooled upload leaves it empty and uses staged
    // instead.
    QByteArray data;
    std::unique_ptr<QTemporaryFile> staged;
    // Stays false until the whole copy is written and flushed, so every early return while copying
    // makes storeUpload answer 500.
    bool stagedOk = false;
    qint64 size = 0;
    QString hash;
};

namespace {

// Off the main thread: the form of a spooled body; false when it is not a valid form.
bool readSpooledForm(const QString& spooled, const QByteArray& contentType, const QString& folder, auto& form)
{
    QFile body(spooled);
    if (!body.open(QIODevice::ReadOnly))
        return false;
    // Limits what the parser holds in memory per part, so a large file part is not loaded whole.
    constexpr qint64 kInline = 64 * 1024;
    const auto parts = parseMultipart(contentType, body, kInline);
    if (!parts)
        return false;
    std::optional<FormPart> file;
    for (const auto& part : *parts) {
        QByteArray data = part.data;
        // A part whose data is shorter than its size was not kept inline and is read from its
        // offset. The file part is left out because it is copied in chunks further down.
        if (part.name != "file" && data.size() != part.size && body.seek(part.offset))
            data = body.read(part.size);
        if (part.name == "token") {
            form.token = data;
        } else if (part.name == "key") {
            form.key = data;
            form.hasKey = true;
        } else if (part.name == "file") {
            file = part;
            form.hasFile = true;
        }
    }
    // The form itself is valid, so this is no parse failure. storeUpload gives the more exact
    // answer that the file is missing.
    if (!file)
        return true;
    form.size = file->size;
    // The staged file sits in the data folder, on the same file system as the bucket folders would
    // normally be, because a rename cannot cross file systems.
    form.staged = std::make_unique<QTemporaryFile>(QDir(folder).filePath(QStringLiteral("upload-XXXXXX")));
    // It is renamed and let go of on the main thread.
    form.staged->moveToThread(QCoreApplication::instance()->thread());
    // True here means the form was readable, not that the copy worked. With stagedOk still false
    // the client gets a 500 and not a 400.
    if (!form.staged->open() || !body.seek(file->offset))
        return true;
    EtagBuilder etag;
    QByteArray chunk;
    // At most 1 MiB is held at a time, whatever the upload's size. An empty read before left
    // reaches 0 means the body ended early or could not be read.
    for (qint64 left = file->size; left > 0;) {
        chunk = body.read(std::min<qint64>(left, 1 << 20));
        if (chunk.isEmpty() || form.staged->write(chunk) != chunk.size())
            return true;
        etag.add(chunk.constData(), chunk.size());
        left -= chunk.size();
    }
    form.hash = etag.result();
    // Writes are buffered, so an error such as a full disk may show only at the flush. Closing
    // keeps the file, which is deleted with its object unless storeUpload takes it over.
    form.stagedOk = form.staged->flush();
    form.staged->close();
    return true;
}

} // namespace

CloudStore::CloudStore(const QString& dataDir, QObject* parent)
    : QObject(parent)
    , m_dataDir(dataDir)
{
}

CloudStore::~CloudStore() = default;

bool CloudStore::start(const QHostAddress& uploadHost, quint16 uploadPort, const QList<BucketConfig>& buckets,
                       QString* error)
{
    // Lets start be called again on a running store. Failures further down also call stop, so a
    // failed start leaves no server listening.
    stop();
    if (!m_dataDir.mkpath(QStringLiteral("."))) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(m_dataDir.path());
        return false;
    }
    m_upload = std::make_unique<HttpServer>([this](const HttpRequest& r) { return handleUpload(r); });
    // Set before listening, so that the first request already follows the limit.
    m_upload->setSpoolBodiesAbove(m_spoolAbove, m_dataDir.path());
    if (!m_upload->listen(uploadHost, uploadPort)) {
        if (error)
            *error = QStringLiteral("upload host %1:%2: %3").arg(uploadHost.toString()).arg(uploadPort).arg(m_upload->errorString());
        stop();
        return false;
    }
    for (const auto& config : buckets) {
        auto bucket = std::make_unique<Bucket>();
        bucket->config = config;
        // The handler keeps a plain pointer to the bucket. It stays good when the owner is moved
        // into m_buckets, since only the unique_ptr moves, and the server using it is owned by the
        // same bucket.
        const Bucket* raw = bucket.get();
        bucket->server = std::make_unique<HttpServer>([this, raw](const HttpRequest& r) { return handleDownload(*raw, r); });
        if (!bucket->server->listen(config.host, config.port)) {
            if (error)
                *error = QStringLiteral("bucket %1 on %2:%3: %4")
                             .arg(config.kind, config.host.toString()).arg(config.port).arg(bucket->server->errorString());
            stop();
            return false;
        }
        // Must name the same folder as objectPath, including the fall back to the kind when the
        // name is empty, or writes would find no folder.
        m_dataDir.mkpath(config.name.isEmpty() ? config.kind : config.name);
        m_buckets.push_back(std::move(bucket));
    }
    return true;
}

// Destroys the buckets, so pointers obtained from bucketByKind are no longer valid after this.
void CloudStore::stop()
{
    m_buckets.clear();
    m_upload.reset();
}

quint16 CloudStore::uploadPort() const { return m_upload ? m_upload->port() : 0; }

QString CloudStore::uploadUrl() const
{
    if (!m_upload)
        return {};
    return QStringLiteral("http://%1:%2/").arg(m_upload->address().toString()).arg(m_upload->port());
}

const CloudStore::Bucket* CloudStore::bucketByKind(const QString& kind) const
{
    for (const auto& b : m_buckets)
        if (b->config.kind == kind)
            return b.get();
    return nullptr;
}

QString CloudStore::mediaHost(const QString& kind) const
{
    const auto* b = bucketByKind(kind);
    if (!b)
        return {};
    return QStringLiteral("%1:%2").arg(b->server->address().toString()).arg(b->server->port());
}

// The key goes in as it is, without escaping. A bucket with a signing key also expects the t and
// sign parameters, which are not added here.
QString CloudStore::downloadUrl(const QString& kind, const QString& key) const
{
    const auto host = mediaHost(kind);
    return host.isEmpty() ? QString() : QStringLiteral("http://%1/%2").arg(host, key);
}

// Objects are files named by the digest of their key, so no key can reach outside the store.
QString CloudStore::objectPath(const BucketConfig& bucket, const QString& key) const
{
    // The digest is always 64 hex digits, so a key with slashes needs no subfolders and a long one
    // cannot exceed the file name limit.
    const auto digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
    return m_dataDir.filePath((bucket.name.isEmpty() ? bucket.kind : bucket.name) + u'/' + QString::fromLatin1(digest));
}

// Adds without a token, and never replaces: an existing key gives false, as do an unknown kind and
// a failed write. The save file appears under its final name only on commit, so no half-written
// object is ever visible.
bool CloudStore::put(const QString& kind, const QString& key, const QByteArray& data)
{
    const auto* b = bucketByKind(kind);
    if (!b)
        return false;
    const auto path = objectPath(b->config, key);
    if (QFile::exists(path))
        return false;
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
}

bool CloudStore::contains(const QString& kind, const QString& key) const
{
    const auto* b = bucketByKind(kind);
    return b && QFile::exists(objectPath(b->config, key));
}

// Builds access key, signature and policy joined by colons, the three fields storeUpload splits
// apart again. An empty scope means the whole bucket, and the deadline is in seconds since the
// epoch.
QString CloudStore::makeUploadToken(const BucketConfig& bucket, qint64 deadlineSeconds, const QString& scope)
{
    QJsonObject policy{{QStringLiteral("scope"), scope.isEmpty() ? bucket.name : scope},
                       {QStringLiteral("deadline"), deadlineSeconds}};
    const auto encodedPolicy = QJsonDocument(policy).toJson(QJsonDocument::Compact).toBase64(kUrlSafe);
    // The signature covers the encoded text, not the JSON, so the check can hash the field as
    // received without serialising the policy again.
    const auto sign = QMessageAuthenticationCode::hash(encodedPolicy, bucket.secretKey.toUtf8(), QCryptographicHash::Sha1)
                          .toBase64(kUrlSafe);
    return bucket.accessKey + u':' + QString::fromLatin1(sign) + u':' + QString::fromLatin1(encodedPolicy);
}

QString CloudStore::etag(const QByteArray& data)
{
    EtagBuilder builder;
    builder.add(data.constData(), data.size());
    return builder.result();
}

// The value is remembered for the next start and also applied to a server already running.
void CloudStore::setSpoolUploadsAbove(qint64 bytes)
{
    m_spoolAbove = bytes;
    if (m_upload)
        m_upload->setSpoolBodiesAbove(bytes, m_dataDir.path());
}

void CloudStore::setUploadsPaused(bool paused)
{
    if (m_upload)
        m_upload->setPaused(paused);
}

HttpResponse CloudStore::handleUpload(const HttpRequest& request)
{
    if (request.method != "POST")
        return storeError(405, "only form uploads are accepted");
    if (request.bodyFile) {
        const QString spooled = request.bodyFile->fileName();
        const QByteArray contentType = request.header("content-type");
        const QString folder = m_dataDir.path();
        // Parsing and hashing a large body here would hold up the main thread. The outer function
        // therefore uses only copies taken above, and the inner one, which reads the buckets, runs
        // back on the main thread.
        return HttpResponse::later([this, body = request.bodyFile, spooled, contentType, folder] {
            // Shared because std::function needs a copyable target, and the form's unique_ptr
            // makes the form itself movable only.
            auto form = std::make_shared<UploadForm>();
            const bool valid = readSpooledForm(spooled, contentType, folder, *form);
            // The spooled body goes on the main thread, where its file object lives.
            return std::function<HttpResponse()>([this, form, valid, body] {
                return valid ? storeUpload(*form) : storeError(400, "invalid multipart form");
            });
        });
    }
    const auto parts = parseMultipart(request.header("content-type"), request.body);
    if (!parts)
        return storeError(400, "invalid multipart form");
    UploadForm form;
    // When a field is repeated the last one wins, as in the spooled form.
    for (const auto& part : *parts) {
        if (part.name == "token")
            form.token = part.data;
        else if (part.name == "key") {
            form.key = part.data;
            form.hasKey = true;
        } else if (part.name == "file") {
            form.data = part.data;
            form.size = part.data.size();
            form.hasFile = true;
        }
    }
    return storeUpload(form);
}

// Checks run from form to token, scope, deadline and existing object, and only then is anything
// put in place. A staged file that is turned down is deleted along with its form.
HttpResponse CloudStore::storeUpload(UploadForm& form)
{
    if (!form.hasFile)
        return storeError(400, "file is missing");
    if (!form.hasKey || form.key.isEmpty())
        return storeError(400, "key is missing");

    const auto fields = form.token.split(':');
    if (fields.size() != 3)
        return storeError(401, "bad token");
    const Bucket* bucket = nullptr;
    // An empty access key never matches, so a bucket configured without one takes no uploads.
    for (const auto& b : m_buckets)
        if (!b->config.accessKey.isEmpty() && b->config.accessKey.toUtf8() == fields[0])
            bucket = b.get();
    if (!bucket)
        return storeError(401, "bad token");
    // The bucket's own secret is applied to the policy text as received. The policy is decoded
    // only after the signature matches, so its scope and deadline can't have been altered.
    const auto expected = QMessageAuthenticationCode::hash(fields[2], bucket->config.secretKey.toUtf8(), QCryptographicHash::Sha1)
                              .toBase64(kUrlSafe);
    if (expected != fields[1])
        return storeError(401, "bad token");
    const auto policy = QJsonDocument::fromJson(QByteArray::fromBase64(fields[2], kUrlSafe)).object();
    const auto scope = policy.value(QStringLiteral("scope")).toString();
    const auto keyText = QString::fromUtf8(form.key);
    // For a bucket named media and the key a/b.png, the scope is either "media" or
    // "media:a/b.png". Any other scope is refused.
    const bool scopeNamesKey = scope == bucket->config.name + u':' + keyText;
    if (scope != bucket->config.name && !scopeNamesKey)
        return storeError(401, "bad token scope");
    // A missing or non-integer deadline reads as 0 and so counts as long past. A deadline equal to
    // the current time is refused too.
    const auto deadline = policy.value(QStringLiteral("deadline")).toInteger(0);
    if (deadline * 1000 <= Clock::instance().nowMs())
        return storeError(401, "token out of date");

    const auto path = objectPath(bucket->config, keyText);
    // A token scoped to the bucket may only add objects; one naming the key may replace it.
    if (QFile::exists(path) && !scopeNamesKey)
        return storeError(614, "file exists");
    // The system's rename is used because QFile::rename refuses a target that exists, and a token
    // naming the key may replace its object.
    if (form.staged) {
        // A rename replaces an object as atomically as the save file does.
        if (!form.stagedOk
            || ::rename(QFile::encodeName(form.staged->fileName()).constData(), QFile::encodeName(path).constData()) != 0)
            return storeError(500, "cannot store the object");
        // The staged name is gone after the rename, so the temporary file has nothing left to
        // delete.
        form.staged->setAutoRemove(false);
    } else {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(form.data) != form.data.size() || !file.commit())
            return storeError(500, "cannot store the object");
        // The staged copy was hashed while it was written; a body in memory gets its hash here, by
        // the same builder.
        form.hash = etag(form.data);
    }
    Log::info(QStringLiteral("devserver cloud: stored %1 in %2 (%3 bytes)").arg(keyText, bucket->config.kind).arg(form.size));
    QJsonObject reply{{QStringLiteral("hash"), form.hash}, {QStringLiteral("key"), keyText}};
    return HttpResponse::json(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

qint64 CloudStore::uploadBytesWaiting() const
{
    return m_upload ? m_upload->bytesWaiting() : 0;
}

void CloudStore::setDownloadsPaused(bool paused)
{
    for (const auto& b : m_buckets)
        b->server->setPaused(paused);
}

// The signature is checked before the object is looked up, so an unsigned request gets 403 whether
// or not the key exists.
HttpResponse CloudStore::handleDownload(const Bucket& bucket, const HttpRequest& request)
{
    if (request.method != "GET" && request.method != "HEAD")
        return storeError(405, "only downloads are served here");
    // Leading slashes are not part of the key, so "/a" and "//a" name the same object. The
    // signature below still covers the path with its slashes.
    auto key = request.path;
    while (key.startsWith(u'/'))
        key.remove(0, 1);
    if (!bucket.config.urlSignKey.isEmpty()) {
        // Signed URLs: sign = md5(signing key + path + t), t in hex seconds, valid until t.
        const auto t = request.query.queryItemValue(QStringLiteral("t"));
        const auto sign = request.query.queryItemValue(QStringLiteral("sign"));
        // Slashes stay and other reserved characters are escaped, so "/a b" is signed as "/a%20b".
        // A signer has to encode the path the same way.
        const auto encodedPath = QString::fromLatin1(QUrl::toPercentEncoding(request.path, "/"));
        const auto expected = QCryptographicHash::hash((bucket.config.urlSignKey + encodedPath + t).toUtf8(),
                                                       QCryptographicHash::Md5).toHex();
        bool ok = false;
        // t is hexadecimal, so "10" means 16 seconds. Unlike an upload deadline, the exact moment
        // of expiry is still accepted.
        const auto until = t.toLongLong(&ok, 16);
        if (!ok || sign.toLatin1() != expected || until * 1000 < Clock::instance().nowMs())
            return storeError(403, "bad url signature");
    }
    QFile file(objectPath(bucket.config, key));
    if (key.isEmpty() || !file.open(QIODevice::ReadOnly))
        return storeError(404, "no such file or directory");
    const qint64 size = file.size();
    HttpResponse response;
    response.setHeader("Content-Type", "application/octet-stream");
    response.setHeader("Accept-Ranges", "bytes");
    const auto rangeHeader = request.header("range");
    // Recorded once the object is open, so refused and missing requests leave no entry. The range
    // header is logged as sent, even when it is ignored below.
    m_downloadLog.append({key, rangeHeader});
    response.cutAfter = m_cutAfter;
    const auto range = rangeHeader.isEmpty() || m_ignoreRange ? std::nullopt : parseRange(rangeHeader, size);
    if (range && range->unsatisfiable) {
        auto r = storeError(416, "range not satisfiable");
        r.setHeader("Content-Range", "bytes */" + QByteArray::number(size));
        return r;
    }
    if (range) {
        file.seek(range->first);
        response.status = 206;
        // Both ends are inclusive, hence the plus one: 10 to 19 reads ten bytes.
        response.body = file.read(range->last - range->first + 1);
        response.setHeader("Content-Range", "bytes " + QByteArray::number(range->first) + '-'
                                                + QByteArray::number(range->last) + '/' + QByteArray::number(size));
    } else {
        response.body = file.readAll();
    }
    return response;
}

} // namespace velune::devserver
