/*
 * Declares the readers that carry a connection from the version line to the start of the display.
 * RFBHandshaker reads the security exchange step by step and ends in RFBServerInitReader, which
 * fills a ServerInitMessage in two reads and passes it on to the Start callback.
 */
#pragma once

#include "remote/vnc/ByteReaders.h"
#include "remote/vnc/PixelFormat.h"

#include <QSize>
#include <QString>

#include <functional>
#include <memory>

namespace velune::vnc {

class RFBConnection;
class RFBProtocol;

struct ServerInitMessage {
    uint16_t width = 0;
    uint16_t height = 0;
    PixelFormat format;
    QString name;

    void setFixed(const uint8_t* fixed20);
    QSize size() const { return {width, height}; }
};

class RFBServerInitReader : public ByteReader {
public:
    using Action = std::function<void(const ServerInitMessage&)>;
    // Upper limit handed to the name reader, since the length comes from the server.
    static constexpr uint32_t kMaxNameLength = 64 * 1024;
    RFBServerInitReader(ByteReader* target, Action action);
    void resetReader() override;

private:
    Action m_action;
    // Filled by m_blockReader first and m_nameReader second; the action sees it only once both are
    // done.
    ServerInitMessage m_msg;
    ByteBlockReader m_blockReader;
    RFBStringReader m_nameReader;
};

// Everything between the version exchange and ServerInit: security type, VNC
// Authentication, security result, ClientInit.
class RFBHandshaker : public ByteReader {
public:
    using Start = std::function<void(const ServerInitMessage&)>;
    RFBHandshaker(RFBProtocol* protocol, RFBConnection* connection, Start start);

    // Sends the client version and reads the security offer.
    void resetReader() override;

private:
    void setAuthCount(uint8_t count);
    void setAuthArray(const uint8_t* types, uint32_t count);
    void setAuthType(uint32_t type);
    void challenge(const uint8_t* bytes, uint32_t length);
    void setAuthResult(uint32_t result);
    void connFailed(const QString& reason);
    void sendClientInit();
    void write(const uint8_t* bytes, size_t length);

    // Not owned: the protocol holds this handshaker as a member and passes itself and its
    // connection in.
    RFBProtocol* m_protocol;
    RFBConnection* m_connection;
    Start m_start;
    CARD8Reader m_authCountReader;
    ByteBlockReader m_authTypeArrayReader;
    CARD32Reader m_authTypeReader;
    RFBStringReader m_connFailedReader;
    ByteBlockReader m_challengeReader;
    CARD32Reader m_authResultReader;
    RFBServerInitReader m_serverInitReader;
};

} // namespace velune::vnc
