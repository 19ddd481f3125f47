/*
 * Encrypts and decrypts message texts and produces the time, random and digest fields of a signed
 * request. Cipher results arrive in a buffer that is copied into Qt data and then released with
 * msgCipherFree. Both cipher directions report failure as an empty but non-null string. dataStr
 * digests the values it is given and does not draw its own.
 */
#include "core/crypto/CryptoTools.h"

#include "core/Clock.h"
#include "core/DeploymentSettings.h"
#include "core/crypto/Digest.h"
#include "core/crypto/MsgCipher.h"

#include <QRandomGenerator>
#include <QStringDecoder>

#include <cstring>

namespace velune::UtilTools {

namespace {

// The UTF-8 bytes of a text as a C string would carry them: up to the first NUL.
QByteArray cBytes(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

QString decryptBody(const QString& cipherText)
{
    const QByteArray bytes = cBytes(cipherText);
    char* out = nullptr;
    std::uint32_t length = 0;
    if (msgCipherDecrypt(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::uint32_t(bytes.size()), &out,
                         &length)
        != kMsgCipherOk)
        return QStringLiteral("");
    // The body ends at its first NUL; the reported length is not used. The bytes are copied here,
    // so the buffer can be released right after.
    const QByteArray body(out, qsizetype(std::strlen(out)));
    msgCipherFree(out);
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    // A null result is turned into an empty string, so callers get a non-null text in every case.
    return decoder.hasError() || text.isNull() ? QStringLiteral("") : text;
}

} // namespace

QString getEncryptMsg(const QString& text)
{
    const QByteArray bytes = cBytes(text);
    char* out = nullptr;
    std::uint32_t length = 0;
    if (bytes.isEmpty()
        || msgCipherEncrypt(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::uint32_t(bytes.size()), &out,
                            &length)
            != kMsgCipherOk)
        return QStringLiteral("");
    const QString cipher = QString::fromLatin1(out, qsizetype(length));
    msgCipherFree(out);
    return cipher;
}

QString getDecryptMsg(const QString& cipherText)
{
    return decryptBody(cipherText);
}

QString decryptMessage(const QString& cipherText)
{
    return decryptBody(cipherText);
}

QString dataMD5()
{
    // Nine digits and no digest, despite the name: 09:05:07.042 gives "090507042".
    return Clock::instance().now().toLocalTime().toString(QStringLiteral("HHmmsszzz"));
}

QString randomMD5()
{
    return randomMD5(QRandomGenerator::system()->generate());
}

QString randomMD5(quint32 draw)
{
    // Leading zeros are kept so that the field has six digits: a draw of 1000042 gives "000042".
    return QStringLiteral("%1").arg(draw % 1'000'000u, 6, 10, QLatin1Char('0'));
}

QString dataStr(const QString& timeStamp, const QString& randomNumber)
{
    // The parts are joined without separators, so their order and exact digits, leading zeros
    // included, decide the digest.
    return md5(timeStamp + randomNumber + DeploymentSettings::instance().string(QStringLiteral("crypto.requestSalt")));
}

QString changeOriginalToLocalID(quint32 originalId, qint32 sessionType)
{
    switch (sessionType) {
    case 1:
        return QString::number(originalId);
    case 2:
        return QStringLiteral("group_") + QString::number(originalId);
    default:
        return QString();
    }
}

} // namespace velune::UtilTools
