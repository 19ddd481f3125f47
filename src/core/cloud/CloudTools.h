#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QIODevice;

// The cloud object store: bucket choice, upload tokens, object keys, download URLs, the
// client's own image-URL query keys, customer-service URL signing, per-user upload encryption
// and the upload-error log. Buckets, keys, hosts, the signing key and the file-key stem come
// from the deployment settings ("cloud.general", "cloud.customerService", "cloud.encrypted",
// "cloud.fileKeyStem").
namespace velune::UtilTools {

// The cloud-store switch that the server sets: "-1" until the main window's settings request
// answers, and again after logout. Its owners set it; the cloud helpers only read it.
QString qiNiuEncryptSwitch();
void setQiNiuEncryptSwitch(const QString& value);

// The signed-in user's user type ("2" marks a company account); the login record installs it.
void setUserTypeSource(std::function<QString()> source);

bool isEmployeeType();
// An employee whose switch is "1" or "3": chat uploads go RC4-encrypted.
bool isNeedEncrypt();

// "access key:URL-safe Base64 of HMAC-SHA1(secret key, encoded policy):encoded policy".
QString makeToken(const QString& accessKey, const QString& secretKey, const QString& space);

// An upload policy: {"scope": bucket, "deadline": server time + lifetime} as compact JSON.
class QiNiuPolicy {
public:
    QString marshal(const QString& scope) const;
    qint32 expires() const { return m_expires; }
    // Seconds; 0 or less means one hour.
    void setExpires(qint32 seconds) { m_expires = seconds; }

private:
    qint32 m_expires = 0;
};

QString tokenQNUploadManager();
QString tokenQNUploadManagerForNotice();
QString urlQNUploadManagerByKey(const QString& key);
QString urlQNUploadManagerForNoticeByKey(const QString& key);

// "IM/MAC/<yyyyMM>/name", "MAC/IM/GROUP/<yyyyMM>/name", "MAC/IM/ATTACH/<yyyyMM>/name" in the
// current local month.
QString qiNiuKeyByName(const QString& name);
QString qiNiuMacGroupKeyByName(const QString& name);
QString qiNiuMacATTACHKeyByName(const QString& name);
QString qiNiuUrlByName(const QString& name);

// md5 of "<stem>_<user-centre id>"; null for a null or empty id. Never stored.
QString qiNiuEPRc4SetSecretKeyByUserid(const QString& userCenterId);
// The data encrypted for the signed-in user when isNeedEncrypt(), else unchanged; nullopt when
// it must be encrypted but nobody is signed in.
std::optional<QByteArray> qiNiuRc4EncryptData(const QByteArray& data);
// The file as an upload reads it, open: enciphered as it is read under the same rule and key,
// with a cipher of its own, the same bytes qiNiuRc4EncryptData gives for the whole file;
// nullptr when the file cannot be read or it must be encrypted but nobody is signed in.
std::unique_ptr<QIODevice> qiNiuRc4EncryptFile(const QString& path, QString* error = nullptr);
// The data decrypted with the uploader's key; unchanged for a null or empty id.
QByteArray qiNiuRc4DencryptorWithKeyByUserid(const QString& uploaderId, const QByteArray& data);

// http or https on exactly the encrypted-files media host.
bool isQiNiuEncryptURL(const QUrl& url);
// Adds "sign" and "t" to URLs on exactly the customer-service media host; others unchanged.
QString kfQiNiuUrlSign(const QString& url);
// Server-corrected now + 60 s as lower-case hex seconds.
QString getNowTimeTimestamp();
// Lower-case hex digits, at most nine.
QString getHexByDecimal(qint64 value);

// "url?vlPass=password" for a password and a URL on the encrypted-files host.
QString imageUrlStr(const QString& url, const QString& password);
// The thumbnail URL that also serves as its cache key; null for a null URL. GIFs get no size.
QString imageUrlStrForThumb(const QString& url, const QString& password, qint64 width, qint64 height);
bool isVLCustomUrl(const QString& url);
bool isVLEncrypt(const QString& url);
bool isVLCompressImg(const QString& url);
bool isVLCompressImgW(const QString& url);
bool isVLCompressImgH(const QString& url);
// The URL before its first "?vl" when it carries one of the keys.
QString deleteVLCustomUrl(const QString& url);
QString VLEncryPassword(const QString& url);
qint64 VLCompressImgW(const QString& url);
qint64 VLCompressImgH(const QString& url);
// The URL without its password, size keys kept.
QString deletePasswordForVLCustomUrl(const QString& url);
QString VLLocalPathSmallKey(const QString& cacheKey);
QString VLLocalPathOriginalKey(const QString& cacheKey);

// What the upload client reports about a failed upload; absent values stay out of the log.
struct UploadResponseInfo {
    std::optional<QString> localizedFailureReason;
    std::optional<QString> errorDescription;
    QVariantMap errorUserInfo;
    std::optional<QString> xlog;
    std::optional<QString> xvia;
    std::optional<int> statusCode;
    std::optional<QString> reqId;
    std::optional<bool> broken;
    std::optional<bool> canceled;
};

// Newest records kept in the upload-error log.
inline constexpr int kUploadErrorLogLimit = 200;
QString uploadErrorLogPath();
// Appends a record to the JSON array in "QiNiuUploadError" in the application folder, keeping
// the newest kUploadErrorLogLimit; user-info entries that look like tokens are left out.
void saveQiNiuUploadErrorByPath(const QString& path, const UploadResponseInfo& info);

} // namespace velune::UtilTools
