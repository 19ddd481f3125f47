/*
 * Fetches a service key in one asynchronous round trip. getParrinKey makes a GUID, encrypts, masks
 * and Base64-encodes it, and posts the result; the reply's data is decoded from hex, decrypted
 * with the same key and read as JSON. The mask and Base64 apply to the request only.
 */
#include "web/VLParrinKeystore.h"

#include "core/DeploymentSettings.h"
#include "core/crypto/Aes.h"
#include "web/GKHttpModule.h"

#include <QJsonDocument>
#include <QUuid>

namespace velune {

namespace {

QString cipherKey()
{
    return DeploymentSettings::instance().string(QStringLiteral("web.keyStoreKey"));
}

char scrambleMask()
{
    return char(DeploymentSettings::instance().integer(QStringLiteral("web.keyStoreMask")));
}

// "code" as a whole number, from a number or a text of digits.
std::optional<qint64> wholeNumber(const QJsonValue& v)
{
    // A number loses its fraction, so 200.7 gives 200, while the text "200.7" fails to parse and
    // gives nullopt.
    if (v.isDouble())
        return qint64(v.toDouble());
    bool ok = false;
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

SignOnError replyError(const QString& description, int code = 0)
{
    return {QStringLiteral("An Error Has Occurred"), code, description};
}

} // namespace

VLParrinKeystore& VLParrinKeystore::shareInstance()
{
    static VLParrinKeystore store;
    return store;
}

QString VLParrinKeystore::getGuid()
{
    // A UUID without braces has 36 characters; removing its 4 hyphens leaves exactly 32.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().remove(QLatin1Char('-')).left(32);
}

QByteArray& VLParrinKeystore::encodeHexData(QByteArray& data)
{
    const char mask = scrambleMask();
    // XOR undoes itself: a second pass with the same mask restores the bytes. The caller's own
    // array is changed.
    for (char& byte : data)
        byte = char(byte ^ mask);
    return data;
}

QString VLParrinKeystore::requestForGuid(const QString& guid)
{
    const QString hex = TeskAES::encyptPKCS5(guid, cipherKey());
    if (hex.isEmpty())
        return {};
    QByteArray bytes = hex.toUtf8();
    // Masked bytes need not be printable, so Base64 turns them back into plain text for the
    // request.
    return QString::fromLatin1(encodeHexData(bytes).toBase64());
}

QString VLParrinKeystore::encryptGuid()
{
    vlGuid = getGuid();
    return requestForGuid(vlGuid);
}

std::optional<QString> VLParrinKeystore::serviceKeyFromData(const QString& data)
{
    const auto bytes = TeskAES::dataForHexString(data);
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    const QString text = TeskAES::decryptPKCS5(*bytes, cipherKey());
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    // A document that is not an object gives an empty object here, so the key is simply empty and
    // the check below refuses it.
    const QString key = doc.object().value(u"sskey").toString();
    if (!doc.isObject() || key.isEmpty())
        return std::nullopt;
    return key;
}

void VLParrinKeystore::getParrinKey(Completion completion)
{
    const QString request = encryptGuid();
    // Each exchange answers with its own GUID: a second exchange started meanwhile has moved
    // vlGuid on, and its key would not open this one's sign-on.
    const QString guid = vlGuid;
    if (request.isEmpty()) {
        if (completion)
            completion({}, {}, replyError(QStringLiteral("key store not configured")));
        return;
    }
    GKHttpModule::httpsKeystorePOST(
        GKHttpModule::baseUrl(WebHostKind::KeyStore) + QLatin1String(kSwapPath), request,
        [this, completion, guid](const QJsonObject& reply) {
            if (!completion)
                return;
            const auto code = wholeNumber(reply.value(u"code"));
            // An empty optional is unequal to 200, so an unreadable code lands here too: "abc" is
            // shown in the message and reported as code 0, while the text "200" passes.
            if (code != 200) {
                const QString codeText = reply.value(u"code").isDouble() ? QString::number(code.value_or(0))
                                                                          : reply.value(u"code").toString();
                return completion({}, {}, replyError(QStringLiteral("异常错误code:%1").arg(codeText), int(code.value_or(0))));
            }
            // A reply that cannot be read is an error, not a sign-on with an empty key.
            const auto key = serviceKeyFromData(reply.value(u"data").toString());
            if (!key) {
                // Only this failure drops the stored key; another code or a network error leaves
                // the earlier one in sskey.
                sskey.clear();
                return completion({}, {}, replyError(QStringLiteral("密钥数据无法读取"), 200));
            }
            sskey = *key;
            completion(*key, guid, std::nullopt);
        },
        [completion](const WebError& error) {
            if (completion)
                // No description: the caller shows its own text for a failed connection.
                completion({}, {}, SignOnError{QStringLiteral("network"), error.code, QString()});
        });
}

} // namespace velune
