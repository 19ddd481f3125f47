/*
 * Packs the IM login and reads its reply. packageRequestObject takes the four texts by position
 * and lets passwordField join the password digest and the token into one binary field before the
 * message is encoded. analysisReturnData yields a result only for an accepted login, so a refusal
 * and an unreadable reply look the same to the receiver.
 */
#include "im/api/GKLoginAPI.h"

#include "core/crypto/MsgCipher.h"
#include "im/ImTexts.h"
#include "model/MTUserEntity.h"
#include "proto/PbMessage.h"
#include "proto/login.pb.h"

#include <cstdio>

namespace velune {

QByteArray GKLoginAPI::passwordField(const QString& password, const QString& token)
{
    const QByteArray bytes = password.toUtf8();
    char* digest = nullptr;
    std::uint32_t digestLength = 0;
    // The length passed is that of the UTF-8 bytes, which can exceed the number of characters.
    const std::int32_t code = msgCipherPasswordDigest(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                      std::uint32_t(bytes.size()), &digest, &digestLength);
    QByteArray field;
    if (code == kMsgCipherOk && digest) {
        field = QByteArray(digest, digestLength);
    } else {
        // An empty password has no digest; the marker and the token still follow.
        std::printf("%s\n", ImTexts::kPasswordDigestFailed.arg(code).toUtf8().constData());
        std::fflush(stdout);
    }
    // The field holds its own copy of the digest by now, so the buffer can be released.
    msgCipherFree(digest);
    // The explicit length is needed because the marker starts with a zero byte; as a plain C
    // string it would append nothing.
    field.append("\x00\x01\x02", 3);
    field.append(token.toUtf8());
    return field;
}

std::optional<QByteArray> GKLoginAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    const QVariantList args = object.toList();
    if (args.size() < 4)
        return std::nullopt;
    pb::IMLoginReq request;
    request.set_username(args.at(0).toString().toStdString());
    // The token is the fourth argument, yet it travels inside the password field; the third is the
    // client version.
    const QByteArray password = passwordField(args.at(1).toString(), args.at(3).toString());
    request.set_password(password.toStdString());
    request.set_clienttype(pb::ClientType2);
    request.set_clientversion(args.at(2).toString().toStdString());
    request.set_onlinestatus(pb::OnlineStatus1);
    const auto body = pb::encode(request);
    if (!body)
        return std::nullopt;
    return buildPacket(seqNo, *body);
}

QVariant GKLoginAPI::analysisReturnData(const QByteArray& body)
{
    const auto reply = pb::parse<pb::IMLoginRes>(body);
    if (!reply || reply->resultcode() != pb::ResultCodeSuccess)
        return {};
    QVariantMap result;
    result.insert(QStringLiteral("serverTime"), QVariant::fromValue<quint32>(reply->servertime()));
    result.insert(QStringLiteral("result"), 0);
    result.insert(QStringLiteral("user"), QVariant::fromValue(MTUserEntity::initWithUserInfo(reply->userinfo())));
    return result;
}

} // namespace velune
