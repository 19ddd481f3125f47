/*
 * Leads the RFB handshake from the client's version line to the server's screen description. Small
 * readers deliver one field at a time to a callback, which answers the server if needed and picks
 * the next reader, so the order of the protocol lies in the setReader calls. The server's minor
 * version decides the branches: whether security types come as a list or a single number, and
 * whether a result or a reason follows. Success ends in m_start with the filled ServerInitMessage,
 * failure in failConnection, which throws.
 */
#include "remote/vnc/RFBHandshaker.h"

#include "remote/vnc/Des.h"
#include "remote/vnc/RFBConnection.h"
#include "remote/vnc/RFBException.h"
#include "remote/vnc/RFBProtocol.h"
#include "remote/vnc/ServerRecord.h"
#include "remote/vnc/VncStrings.h"

#include <cstring>

namespace velune::vnc {

void ServerInitMessage::setFixed(const uint8_t* p)
{
    // Numbers arrive with the high byte first: 07 80 04 38 gives 1920 × 1080. The remaining 16 of
    // the 20 bytes are the pixel format.
    width = uint16_t((p[0] << 8) | p[1]);
    height = uint16_t((p[2] << 8) | p[3]);
    format = PixelFormat::fromWire(p + 4);
}

RFBServerInitReader::RFBServerInitReader(ByteReader* target, Action action)
    : ByteReader(target),
      m_action(std::move(action)),
      m_blockReader(this,
                    [this](const uint8_t* p, uint32_t) {
                        m_msg.setFixed(p);
                        setReader(&m_nameReader);
                    },
                    20),
      m_nameReader(this,
                   [this](const QString& name) {
                       m_msg.name = name;
                       m_action(m_msg);
                   },
                   kMaxNameLength)
{
}

void RFBServerInitReader::resetReader()
{
    setReader(&m_blockReader);
}

RFBHandshaker::RFBHandshaker(RFBProtocol* protocol, RFBConnection* connection, Start start)
    : ByteReader(protocol),
      m_protocol(protocol),
      m_connection(connection),
      m_start(std::move(start)),
      m_authCountReader(this, [this](uint8_t n) { setAuthCount(n); }),
      m_authTypeArrayReader(this, [this](const uint8_t* p, uint32_t n) { setAuthArray(p, n); }),
      m_authTypeReader(this, [this](uint32_t t) { setAuthType(t); }),
      m_connFailedReader(this, [this](const QString& r) { connFailed(r); }),
      m_challengeReader(this, [this](const uint8_t* p, uint32_t n) { challenge(p, n); }, 16),
      m_authResultReader(this, [this](uint32_t r) { setAuthResult(r); }),
      m_serverInitReader(this, [this](const ServerInitMessage& m) { m_start(m); })
{
}

void RFBHandshaker::write(const uint8_t* bytes, size_t length)
{
    m_connection->writeMessage(bytes, length);
}

void RFBHandshaker::resetReader()
{
    // The reply never claims more than 3.8: a server minor of 3 gives "RFB 003.003" and 12 gives
    // "RFB 003.008", both 12 bytes with the newline. From 7 on the server offers a list of
    // security types; below that it picks one itself.
    const int minor = std::min(m_protocol->serverMinorVersion(), 8);
    const QByteArray line = QStringLiteral("RFB %1.%2\n")
                                .arg(3, 3, 10, QLatin1Char('0'))
                                .arg(minor, 3, 10, QLatin1Char('0'))
                                .toLatin1();
    write(reinterpret_cast<const uint8_t*>(line.constData()), size_t(line.size()));
    if (minor >= 7)
        setReader(&m_authCountReader);
    else
        setReader(&m_authTypeReader);
}

void RFBHandshaker::setAuthCount(uint8_t count)
{
    // A count of zero is a refusal, followed by a reason string instead of types.
    if (count == 0) {
        setReader(&m_connFailedReader);
        return;
    }
    m_authTypeArrayReader.setBufferSize(count);
    setReader(&m_authTypeArrayReader);
}

void RFBHandshaker::setAuthArray(const uint8_t* types, uint32_t count)
{
    QString failure;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t type = types[i];
        // The first of types 1 (none) and 2 (VNC Authentication) in the server's order wins. An
        // offer of 30, 2 first notes 30 as unknown, then answers 2 and drops the note. Type 1 is
        // followed by a security result only from 3.8 on.
        if (type == 1 || type == 2) {
            write(&type, 1);
            if (type == 2)
                setReader(&m_challengeReader);
            else if (m_protocol->serverMinorVersion() >= 8)
                setReader(&m_authResultReader);
            else
                sendClientInit();
            return;
        }
        const QString number = QString::number(int(int8_t(type)));
        if (failure.isEmpty())
            failure = localizedString("UnknownAuthType").arg(number);
        else
            failure += QStringLiteral(",%1").arg(number);
        if (type == 30)
            failure += localizedString("ARDAuthWarning");
    }
    const uint8_t none = 0;
    write(&none, 1);
    failConnection(failure);
}

void RFBHandshaker::setAuthType(uint32_t type)
{
    switch (type) {
    case 0:
        setReader(&m_connFailedReader);
        break;
    case 1:
        sendClientInit();
        break;
    case 2:
        setReader(&m_challengeReader);
        break;
    default:
        failConnection(localizedString("UnknownAuthType").arg(type));
    }
}

void RFBHandshaker::challenge(const uint8_t* bytes, uint32_t)
{
    // The reader's bytes are const and the encryption works in place, so it gets a copy; the same
    // 16 bytes then go back as the response.
    uint8_t c[16];
    std::memcpy(c, bytes, 16);
    QByteArray password;
    if (const IServerData* server = m_connection->server())
        password = server->password().toUtf8();
    vncEncryptChallenge(c, password.constData());
    write(c, 16);
    setReader(&m_authResultReader);
}

void RFBHandshaker::setAuthResult(uint32_t result)
{
    switch (result) {
    case 0:
        sendClientInit();
        break;
    case 1:
        // A reason string follows a failure only from 3.8 on; waiting for one from an older server
        // would stall.
        if (m_protocol->serverMinorVersion() >= 8)
            setReader(&m_connFailedReader);
        else
            failConnection(localizedString("AuthenticationFailed"));
        break;
    case 2:
        failConnection(localizedString("AuthenticationFailedTooMany"));
    default:
        failConnection(localizedString("UnknownAuthResult").arg(result));
    }
}

void RFBHandshaker::connFailed(const QString& reason)
{
    failConnection(QStringLiteral("%1 - %2:\n%3")
                       .arg(localizedString("AuthenticationFailed"), localizedString("ServerReports"), reason));
}

void RFBHandshaker::sendClientInit()
{
    // 1 asks the server to leave its other clients connected.
    const uint8_t shared = m_connection->isConnectionShared() ? 1 : 0;
    write(&shared, 1);
    setReader(&m_serverInitReader);
}

} // namespace velune::vnc
