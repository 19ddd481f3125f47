/*
 * Deciphers a message body through the C-style message cipher and turns its buffer into a QString,
 * freeing that buffer on both paths.
 */
#include "model/BodyCipher.h"

#include "core/Logging.h"
#include "core/crypto/MsgCipher.h"
#include "model/ModelTexts.h"

namespace velune::bodycipher {

QString decrypt(const QByteArray& body)
{
    // Malformed UTF-8 becomes replacement characters here, so the size passed on can differ from
    // the body's.
    const QByteArray text = QString::fromUtf8(body).toUtf8();
    char* out = nullptr;
    std::uint32_t length = 0;
    const std::int32_t code = msgCipherDecrypt(reinterpret_cast<const std::uint8_t*>(text.constData()),
                                               static_cast<std::uint32_t>(text.size()), &out, &length);
    if (code != kMsgCipherOk) {
        if (out)
            msgCipherFree(out);
        Log::error(texts::kDecryptError.arg(code));
        return QStringLiteral("");
    }
    // Copies the text by its length, so it must come before the free.
    const QString plain = QString::fromUtf8(out, static_cast<qsizetype>(length));
    msgCipherFree(out);
    return plain;
}

} // namespace velune::bodycipher
