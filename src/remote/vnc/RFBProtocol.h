#pragma once

#include "remote/vnc/ByteReaders.h"
#include "remote/vnc/EncodingReader.h"
#include "remote/vnc/RFBHandshaker.h"

#include <QPointF>
#include <QRect>

#include <array>
#include <map>
#include <memory>
#include <mutex>

namespace velune::vnc {

class FrameBuffer;
class Profile;
class RFBConnection;

// FramebufferUpdate: the header, each rectangle's header, the decoder of its encoding.
class FrameBufferUpdateReader : public ByteReader {
public:
    using Complete = std::function<void()>;
    FrameBufferUpdateReader(ByteReader* target, RFBConnection* connection, Complete complete);
    ~FrameBufferUpdateReader() override;

    void setFrameBuffer(FrameBuffer* fb);
    void resetReader() override;
    // The decoder for an encoding number, or null when the viewer has none.
    EncodingReader* readerForEncoding(int32_t encoding) const;

    double rectanglesTransferred() const { return m_rectsTransferred; }
    double bytesTransferred() const { return m_bytesTransferred; }
    double bytesRepresented() const { return m_bytesRepresented; }
    double compressRatio() const { return m_bytesRepresented / m_bytesTransferred; }
    // Rectangles decoded so far, by encoding number.
    const std::map<int32_t, uint64_t>& rectanglesByEncoding() const { return m_byEncoding; }
    DecodeQueue& decodeQueue() { return m_queue; }
    // True while jobs draw, or a rectangle still being read keeps what it parsed for one.
    bool decoding() const { return !m_queue.idle() || keepsWork(); }
    // Draws all of it, as the input has run dry for now (one thread would have drawn what a
    // rectangle parsed so far), and raises the first failure.
    void finishDecoding();
    // The same without raising: returns the first failure.
    std::exception_ptr settleDecoding();

private:
    bool keepsWork() const;
    void handOverKept();
    void setHeader(const uint8_t* p);
    void setRect(const uint8_t* p);
    void didRect(EncodingReader* reader);
    void updateComplete();

    RFBConnection* m_connection;
    Complete m_complete;
    DecodeQueue m_queue;
    ByteBlockReader m_headerReader;
    ByteBlockReader m_rectHeaderReader;
    std::map<int32_t, std::unique_ptr<EncodingReader>> m_readers;
    FrameBuffer* m_frameBuffer = nullptr;
    QRect m_currentRect;
    int32_t m_currentEncoding = 0;
    uint64_t m_jobsBeforeRect = 0;
    uint16_t m_numberOfRects = 0;
    double m_bytesTransferred = 0;
    double m_bytesRepresented = 0;
    double m_rectsTransferred = 0;
    std::map<int32_t, uint64_t> m_byEncoding;
};

class SetColorMapEntriesReader : public ByteReader {
public:
    SetColorMapEntriesReader(ByteReader* target, std::function<void()> done);
    void resetReader() override { setReader(&m_headerReader); }

private:
    std::function<void()> m_done;
    ByteBlockReader m_headerReader;
    ByteBlockReader m_colorReader;
};

class ServerCutTextReader : public ByteReader {
public:
    static constexpr uint32_t kMaxCutText = 1024 * 1024;
    ServerCutTextReader(ByteReader* target, std::function<void(const QString&)> done);
    void resetReader() override { setReader(&m_dummyReader); }

private:
    std::function<void(const QString&)> m_done;
    ByteBlockReader m_dummyReader;
    RFBStringReader m_textReader;
};

// One connection's RFB protocol: version line, handshake, the server-message loop, every
// client message, and the pacing of update requests.
class RFBProtocol : public ByteReader {
public:
    explicit RFBProtocol(RFBConnection* connection);
    ~RFBProtocol() override;

    // Starts the message loop: installs the type reader.
    void resetReader() override;

    QString serverVersion() const { return m_serverVersion; }
    int serverMajorVersion() const { return m_serverMajor; }
    int serverMinorVersion() const { return m_serverMinor; }
    bool isAppleVNCServer() const { return m_isAppleVNCServer; }

    // Chooses the pixel format for the server's one and sends SetPixelFormat.
    void setPixelFormat(PixelFormat& format);
    void setEncodings();
    void changeEncodingsTo(const uint32_t* encodings, uint16_t count);
    uint16_t numberOfEncodings() const { return m_numberOfEncodings; }
    const uint32_t* encodings() const { return m_encodings.data(); }

    void setFrameBuffer(FrameBuffer* fb) { m_updateReader.setFrameBuffer(fb); }
    FrameBufferUpdateReader& frameBufferUpdateReader() { return m_updateReader; }

    void requestUpdate(const QRect& rect, bool incremental);
    void requestFullFrameBufferUpdate();
    void requestIncrementalFrameBufferUpdateForVisibleRect();
    void stopUpdate();
    void continueUpdate();

    void sendKey(uint16_t character, bool pressed);
    void sendModifier(uint32_t modifierFlag, bool pressed);
    void sendRawKey(uint32_t keysym, bool pressed);
    void sendMouse(QPoint point, uint32_t buttonMask);
    void sendClientCutText(const QString& text);

    // The keysym for a character of a key event: the two tables, then X's Unicode keysyms.
    static uint32_t keysymForCharacter(uint32_t character);

private:
    void setServerVersion(const QString& line);
    void start(const ServerInitMessage& msg);
    void receiveType(uint8_t type);
    void frameBufferUpdateComplete();

    RFBConnection* m_connection;
    QString m_serverVersion;
    int m_serverMajor = 0;
    int m_serverMinor = 0;
    NLTStringReader m_versionReader;
    RFBHandshaker m_handshaker;
    CARD8Reader m_typeReader;
    FrameBufferUpdateReader m_updateReader;
    SetColorMapEntriesReader m_colorMapReader;
    ServerCutTextReader m_cutTextReader;

    std::mutex m_pacingMutex;
    bool m_isStopped = false;
    bool m_shouldUpdate = false;
    bool m_continueUpdatesWhenComplete = false;

    uint16_t m_numberOfEncodings = 0;
    std::array<uint32_t, 16> m_encodings{};
    uint32_t m_shiftKeyCode, m_controlKeyCode, m_altKeyCode, m_commandKeyCode;
    bool m_isAppleVNCServer = false;
};

} // namespace velune::vnc
