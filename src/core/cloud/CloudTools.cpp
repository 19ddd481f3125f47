/*
 * Picks a storage bucket from the server's switch and the user type, then builds upload tokens,
 * object keys and URLs from that bucket's deployment settings. Chat uploads are enciphered under
 * the same condition that selects the encrypted bucket, so bucket, token, URL and cipher agree as
 * long as switch and user type stay the same between the calls. Both inputs sit in one
 * mutex-guarded state, while the upload-error log has a mutex of its own. The image-URL helpers
 * add, find and strip query keys by plain string search.
 */
#include "core/cloud/CloudTools.h"

#include "core/AppFolder.h"
#include "core/Clock.h"
#include "core/DeploymentSettings.h"
#include "core/crypto/DeviceTools.h"
#include "core/crypto/Digest.h"
#include "core/crypto/Rc4.h"
#include "core/crypto/Rc4ReadDevice.h"
#include "core/util/StringAddition.h"
#include "core/util/UtilHooks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>
#include <mutex>

namespace velune::UtilTools {

namespace {

struct CloudState {
    std::mutex mutex;
    // Matches none of the values that chatBucket() and isNeedEncrypt() test, so until a switch is
    // set uploads go to the general bucket unencrypted.
    QString encryptSwitch = QStringLiteral("-1");
    // Empty until a source is installed; isEmployeeType() then works with a null type and answers
    // true.
    std::function<QString()> userType;
};

CloudState& state()
{
    // Built on first use; C++ runs this initialisation once even when several threads arrive
    // together.
    static CloudState s;
    return s;
}

enum class Bucket { General, CustomerService, Encrypted };

struct BucketConfig {
    QString name;
    QString accessKey;
    QString secretKey;
    QString mediaHost;
};

// The trailing dot matters: configOf() appends the field name directly, as in "cloud.general." +
// "bucket".
QString sectionOf(Bucket bucket)
{
    switch (bucket) {
    case Bucket::CustomerService:
        return QStringLiteral("cloud.customerService.");
    case Bucket::Encrypted:
        return QStringLiteral("cloud.encrypted.");
    case Bucket::General:
        break;
    }
    return QStringLiteral("cloud.general.");
}

BucketConfig configOf(Bucket bucket)
{
    const auto& settings = DeploymentSettings::instance();
    const QString section = sectionOf(bucket);
    return BucketConfig{settings.string(section + QStringLiteral("bucket")),
                        settings.string(section + QStringLiteral("accessKey")),
                        settings.string(section + QStringLiteral("secretKey")),
                        settings.string(section + QStringLiteral("mediaHost"))};
}

// "1" concerns employees only, "2" the other accounts only, "3" both. With "3" an employee gets
// Encrypted and a company account CustomerService; with "2" an employee falls through to General.
Bucket chatBucket()
{
    const QString sw = qiNiuEncryptSwitch();
    const bool employee = isEmployeeType();
    if (employee && (sw == QLatin1String("1") || sw == QLatin1String("3")))
        return Bucket::Encrypted;
    if (!employee && (sw == QLatin1String("2") || sw == QLatin1String("3")))
        return Bucket::CustomerService;
    return Bucket::General;
}

// Notice attachments never go to the encrypted bucket: any choice but the general one becomes
// the customer-service bucket.
Bucket noticeBucket()
{
    return chatBucket() == Bucket::General ? Bucket::General : Bucket::CustomerService;
}

// The policy's scope is the bucket name alone, so the token is not tied to one object key.
QString tokenFor(Bucket bucket)
{
    const BucketConfig config = configOf(bucket);
    return makeToken(config.accessKey, config.secretKey, config.name);
}

QString urlFor(Bucket bucket, const QString& key)
{
    return QStringLiteral("http://") + configOf(bucket).mediaHost + u'/' + key;
}

// The host part of a configured media host ("host" or "host:port"), lower-cased.
QString hostOf(Bucket bucket)
{
    const QString configured = configOf(bucket).mediaHost;
    if (configured.isEmpty())
        return QString();
    // The scheme is put in front so that QUrl reads the setting as host and port; host() then
    // drops the port, so "Media:8080" gives "media".
    return QUrl(QStringLiteral("http://") + configured).host().toLower();
}

// Without the check for an empty host, a missing setting would match a URL that has no host. Ports
// are not compared.
bool isOnHost(const QUrl& url, Bucket bucket)
{
    const QString scheme = url.scheme().toLower();
    const QString host = hostOf(bucket);
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !host.isEmpty()
        && url.host().toLower() == host;
}

// The month is read at each call, so the same name gives another key once the month changes. Keep
// the key that was used for the upload instead of building it again later.
QString monthKey(const char* prefix, const QString& name)
{
    auto formatter = UtilTools::DateFormatter();
    formatter.setDateFormat(QStringLiteral("yyyyMM"));
    return QLatin1String(prefix) + formatter.stringFromDate(Clock::instance().now()) + u'/' + name;
}

// The three query keys share the start "vl", which deleteVLCustomUrl() relies on when it looks for
// "?vl".
const QString kPassKey = QStringLiteral("vlPass");
const QString kWidthKey = QStringLiteral("vlImgW");
const QString kHeightKey = QStringLiteral("vlImgH");
// A marker appended to cache keys, not a query key.
const QString kLocalOriginalKey = QStringLiteral("vlLocalOriginalImgKey");

// The value after the last "=" of the first query piece that names the key.
QString queryValue(const QString& url, const QString& key)
{
    // Without a "?" lastIndexOf() gives -1, so the whole string is searched. In
    // "a.png?vlImgW=80&vlImgH=60" the key vlImgH skips the first piece and yields "60".
    const QString query = url.mid(url.lastIndexOf(u'?') + 1);
    for (const QString& piece : query.split(u'&')) {
        if (piece.contains(key))
            return piece.mid(piece.lastIndexOf(u'=') + 1);
    }
    return QString();
}

// This alphabet has "-" and "_" in place of "+" and "/"; the "=" padding stays.
QByteArray urlSafeBase64(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding);
}

// Separate from the state mutex, so that file work on the log does not hold up readers of the
// switch.
std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}

// Matches anywhere in the name and in any case, so "uploadToken" and "ACCESS_TOKEN" both count.
bool looksLikeToken(const QString& key)
{
    return key.contains(QLatin1String("token"), Qt::CaseInsensitive);
}

} // namespace

QString qiNiuEncryptSwitch()
{
    std::lock_guard lock(state().mutex);
    return state().encryptSwitch;
}

void setQiNiuEncryptSwitch(const QString& value)
{
    std::lock_guard lock(state().mutex);
    state().encryptSwitch = value;
}

void setUserTypeSource(std::function<QString()> source)
{
    std::lock_guard lock(state().mutex);
    state().userType = std::move(source);
}

bool isEmployeeType()
{
    std::function<QString()> source;
    {
        std::lock_guard lock(state().mutex);
        // The source is copied under the lock and called after its release: std::mutex is not
        // recursive, so a source that used these functions while the lock was held would block
        // itself.
        source = state().userType;
    }
    const QString type = source ? source() : QString();
    // Only "2" means no employee; a null or unknown type counts as one.
    return type != QLatin1String("2");
}

// This must stay the same test as the Encrypted branch of chatBucket(). If they differed, plain
// files would reach the encrypted bucket or enciphered ones another bucket.
bool isNeedEncrypt()
{
    const QString sw = qiNiuEncryptSwitch();
    return isEmployeeType() && (sw == QLatin1String("1") || sw == QLatin1String("3"));
}

QString QiNiuPolicy::marshal(const QString& scope) const
{
    const double lifetime = m_expires > 0 ? double(m_expires) : 3600.0;
    // Dividing by 1000.0 keeps the fraction until the sum is cut to whole seconds: 1700000000900
    // ms with the default hour gives 1700003600.
    const auto deadline = qint64(serverTimeMillisecond() / 1000.0 + lifetime);
    const QJsonObject policy{{QStringLiteral("scope"), scope}, {QStringLiteral("deadline"), deadline}};
    return QString::fromUtf8(QJsonDocument(policy).toJson(QJsonDocument::Compact));
}

QString makeToken(const QString& accessKey, const QString& secretKey, const QString& space)
{
    const QByteArray encodedPolicy = urlSafeBase64(QiNiuPolicy().marshal(space).toUtf8());
    // The signature covers the encoded text, not the raw JSON, and the token carries that same
    // text, so the policy is marshalled once and used for both.
    const QByteArray encodedSign = urlSafeBase64(hmacSha1(secretKey.toUtf8(), encodedPolicy));
    return accessKey + u':' + QString::fromLatin1(encodedSign) + u':' + QString::fromLatin1(encodedPolicy);
}

QString tokenQNUploadManager()
{
    return tokenFor(chatBucket());
}

QString tokenQNUploadManagerForNotice()
{
    return tokenFor(noticeBucket());
}

// The bucket is chosen anew here. If the switch or user type changed after the token was made, the
// URL may name another bucket than the upload used.
QString urlQNUploadManagerByKey(const QString& key)
{
    return urlFor(chatBucket(), key);
}

QString urlQNUploadManagerForNoticeByKey(const QString& key)
{
    return urlFor(noticeBucket(), key);
}

QString qiNiuKeyByName(const QString& name)
{
    return monthKey("IM/MAC/", name);
}

QString qiNiuMacGroupKeyByName(const QString& name)
{
    return monthKey("MAC/IM/GROUP/", name);
}

QString qiNiuMacATTACHKeyByName(const QString& name)
{
    return monthKey("MAC/IM/ATTACH/", name);
}

QString qiNiuUrlByName(const QString& name)
{
    return urlQNUploadManagerByKey(qiNiuKeyByName(name));
}

QString qiNiuEPRc4SetSecretKeyByUserid(const QString& userCenterId)
{
    if (userCenterId.isEmpty())
        return QString();
    // The key depends only on the stem and the id, so the uploader's id is enough to derive it
    // again for decryption. A changed stem would make files enciphered earlier unreadable.
    return MyMD5::md5(DeploymentSettings::instance().string(QStringLiteral("cloud.fileKeyStem")) + u'_'
                      + userCenterId);
}

std::optional<QByteArray> qiNiuRc4EncryptData(const QByteArray& data)
{
    if (!isNeedEncrypt())
        return data;
    const QString key = qiNiuEPRc4SetSecretKeyByUserid(userCenterId());
    auto& manager = EPRc4CryptorManager::shareInstance();
    // A fresh key before every upload, so each file starts at the beginning of the stream.
    if (key.isEmpty() || !manager.setEncryptorWithKey(key))
        return std::nullopt;
    return manager.encryptData(data);
}

std::unique_ptr<QIODevice> qiNiuRc4EncryptFile(const QString& path, QString* error)
{
    // Stays empty when no encryption is due; the device is then built with the empty key.
    QByteArray key;
    if (isNeedEncrypt()) {
        const QString text = qiNiuEPRc4SetSecretKeyByUserid(userCenterId());
        if (text.isEmpty()) {
            if (error)
                *error = QStringLiteral("no signed-in user to encrypt for");
            return nullptr;
        }
        key = EPRC4Cryptor::byteArr(text);
    }
    auto device = std::make_unique<Rc4ReadDevice>(path, key);
    // The empty path is tested first, so open() is not tried on it and the message below can name
    // the cause.
    if (path.isEmpty() || !device->open(QIODevice::ReadOnly)) {
        if (error)
            *error = path.isEmpty() ? QStringLiteral("no file") : device->errorString();
        return nullptr;
    }
    // Returned already open; the caller owns the device and ends its life.
    return device;
}

QByteArray qiNiuRc4DencryptorWithKeyByUserid(const QString& uploaderId, const QByteArray& data)
{
    const QString key = qiNiuEPRc4SetSecretKeyByUserid(uploaderId);
    if (key.isEmpty())
        return data;
    // When the manager returns no result the input comes back as it was, so the caller cannot tell
    // from the return value whether anything was decrypted.
    return EPRc4CryptorManager::shareInstance().dencryptData(data, key).value_or(data);
}

bool isQiNiuEncryptURL(const QUrl& url)
{
    return isOnHost(url, Bucket::Encrypted);
}

QString kfQiNiuUrlSign(const QString& url)
{
    const QUrl parsed(url);
    if (!isOnHost(parsed, Bucket::CustomerService))
        return url;
    // The path is fully decoded and then encoded again, so "/a b.png" and "/a%20b.png" are both
    // signed as "/a%20b.png". The excluded characters, "/" among them, stay literal.
    const QString path = QString::fromLatin1(
        QUrl::toPercentEncoding(parsed.path(QUrl::FullyDecoded), QByteArrayLiteral("!$&'()*+,-./:;=@_~")));
    // Taken once, because the t in the URL must be the one inside the hash; a second reading could
    // fall in the next second.
    const QString t = getNowTimeTimestamp();
    const QString sign
        = MyMD5::md5(DeploymentSettings::instance().string(QStringLiteral("cloud.customerService.urlSignKey")) + path + t);
    const QChar joint = url.contains(u'?') ? u'&' : u'?';
    return url + joint + QStringLiteral("sign=") + sign + QStringLiteral("&t=") + t;
}

QString getNowTimeTimestamp()
{
    // For example 1700000000000 ms becomes 1700000060 s, which is "6553f13c".
    return getHexByDecimal(qint64(std::nearbyint(serverTimeMillisecond() / 1000.0 + 60.0)));
}

QString getHexByDecimal(qint64 value)
{
    QString out;
    // Digits come out lowest first and are prepended. 300 gives "c" and leaves 18, then "2" and
    // leaves 1, then "1" and stops: "12c".
    for (int n = 0; n < 9; ++n) {
        const qint64 remainder = value % 16;
        out.prepend(remainder >= 10 ? QString(QChar(u'a' + int(remainder - 10))) : QString::number(remainder));
        // Tested after the digit is written, so 0 yields "0" and not an empty string.
        if (value >= -15 && value <= 15)
            break;
        value /= 16;
    }
    return out;
}

QString imageUrlStr(const QString& url, const QString& password)
{
    if (password.isEmpty() || !isQiNiuEncryptURL(QUrl(url)))
        return url;
    return url + u'?' + kPassKey + u'=' + password;
}

QString imageUrlStrForThumb(const QString& url, const QString& password, qint64 width, qint64 height)
{
    if (url.isNull())
        return QString();
    // The suffix is taken from the URL's path, so a query after the file name does not hide a
    // "gif".
    if (QFileInfo(QUrl(url).path()).suffix().compare(QLatin1String("gif"), Qt::CaseInsensitive) == 0)
        return imageUrlStr(url, password);
    const bool withPassword = !password.isEmpty() && isQiNiuEncryptURL(QUrl(url));
    // Past this return at least one part is appended below; otherwise the final chop would take
    // the "?" instead of a trailing "&".
    if (!withPassword && width == 0 && height == 0)
        return url;
    // Password, width and height follow in a fixed order, so equal inputs give equal cache keys.
    // Width 80 alone builds "?vlImgW=80&", and the chop leaves "?vlImgW=80".
    QString out = url + u'?';
    if (withPassword)
        out += kPassKey + u'=' + password + u'&';
    if (width != 0)
        out += kWidthKey + u'=' + QString::number(width) + u'&';
    if (height != 0)
        out += kHeightKey + u'=' + QString::number(height) + u'&';
    out.chop(1);
    return out;
}

// A plain substring test over the whole URL, so a key name inside the path counts too.
bool isVLCustomUrl(const QString& url)
{
    return url.contains(kPassKey) || url.contains(kWidthKey) || url.contains(kHeightKey);
}

bool isVLEncrypt(const QString& url)
{
    return url.contains(kPassKey);
}

bool isVLCompressImg(const QString& url)
{
    return url.contains(kWidthKey) || url.contains(kHeightKey);
}

bool isVLCompressImgW(const QString& url)
{
    return url.contains(kWidthKey);
}

bool isVLCompressImgH(const QString& url)
{
    return url.contains(kHeightKey);
}

QString deleteVLCustomUrl(const QString& url)
{
    if (!isVLCustomUrl(url))
        return url;
    // Cuts everything from there on: "a.jpg?vlPass=p&vlImgW=80" becomes "a.jpg".
    const qsizetype at = url.indexOf(QLatin1String("?vl"));
    return at < 0 ? url : url.left(at);
}

QString VLEncryPassword(const QString& url)
{
    return queryValue(url, kPassKey);
}

qint64 VLCompressImgW(const QString& url)
{
    return StringAddition::longLongValue(queryValue(url, kWidthKey));
}

qint64 VLCompressImgH(const QString& url)
{
    return StringAddition::longLongValue(queryValue(url, kHeightKey));
}

QString deletePasswordForVLCustomUrl(const QString& url)
{
    if (!isVLEncrypt(url))
        return url;
    const QString base = deleteVLCustomUrl(url);
    if (!isVLCompressImg(url))
        return base;
    // The sizes are read from the original URL, since base has lost them.
    // "a.jpg?vlPass=p&vlImgW=80&vlImgH=60" becomes "a.jpg?vlImgW=80&vlImgH=60".
    return imageUrlStrForThumb(base, QString(), VLCompressImgW(url), VLCompressImgH(url));
}

QString VLLocalPathSmallKey(const QString& cacheKey)
{
    // remove() works in place, hence the copy; it drops each occurrence of the marker.
    return QString(cacheKey).remove(kLocalOriginalKey);
}

QString VLLocalPathOriginalKey(const QString& cacheKey)
{
    // The check keeps the marker from being added twice when the key already has it.
    return cacheKey.contains(kLocalOriginalKey) ? cacheKey : cacheKey + kLocalOriginalKey;
}

QString uploadErrorLogPath()
{
    return QDir(applicationSupportDirectory()).filePath(QStringLiteral("QiNiuUploadError"));
}

void saveQiNiuUploadErrorByPath(const QString& path, const UploadResponseInfo& info)
{
    QJsonObject record;
    if (info.localizedFailureReason)
        record.insert(QStringLiteral("localizedFailureReason"), *info.localizedFailureReason);
    if (info.errorDescription)
        record.insert(QStringLiteral("error"), *info.errorDescription);
    // insert() replaces a value of the same name, so a user-info entry called "error" wins over
    // the one above, while the fields added below win over user info.
    for (auto it = info.errorUserInfo.begin(); it != info.errorUserInfo.end(); ++it) {
        // Values that are not strings are skipped, whatever their key.
        if (it.value().typeId() == QMetaType::QString && !looksLikeToken(it.key()))
            record.insert(it.key(), it.value().toString());
    }
    // Only a null path is left out; an empty one is recorded.
    if (!path.isNull())
        record.insert(QStringLiteral("path"), path);
    if (info.xlog)
        record.insert(QStringLiteral("xlog"), *info.xlog);
    if (info.xvia)
        record.insert(QStringLiteral("xvia"), *info.xvia);
    if (info.statusCode)
        record.insert(QStringLiteral("statusCode"), *info.statusCode);
    if (info.reqId)
        record.insert(QStringLiteral("reqId"), *info.reqId);
    if (info.broken)
        record.insert(QStringLiteral("broken"), *info.broken);
    if (info.canceled)
        record.insert(QStringLiteral("canceled"), *info.canceled);

    // Held from reading to commit, so that two failures at once in this process do not overwrite
    // each other's record.
    std::lock_guard lock(logMutex());
    const QString file = uploadErrorLogPath();
    QJsonArray records;
    QFile existing(file);
    // A missing or unparsable file leaves an empty array, and the log starts again with this
    // record.
    if (existing.open(QIODevice::ReadOnly))
        records = QJsonDocument::fromJson(existing.readAll()).array();
    existing.close();
    records.append(record);
    // A loop, because a file already longer than the limit needs more than one removal.
    while (records.size() > kUploadErrorLogLimit)
        records.removeFirst();
    // A failed write is not reported: the log is a diagnostic aid only.
    QDir().mkpath(QFileInfo(file).absolutePath());
    // QSaveFile writes beside the target and replaces it in commit(), so an interrupted write
    // leaves the old log in place.
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(QJsonDocument(records).toJson(QJsonDocument::Indented));
        out.commit();
    }
}

} // namespace velune::UtilTools
