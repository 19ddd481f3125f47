/*
 * Runs the RFB message stream in both directions. RFBProtocol reads the version line, lets the
 * handshaker take over, sends the pixel format and encodings, and then loops: a type byte selects
 * a reader, and that reader's callback returns to the type byte through setReader(this).
 * FrameBufferUpdateReader walks the rectangles of an update, gives each to the reader of its
 * encoding and waits for queued decode jobs before the update counts as complete. Update requests
 * can be stopped and resumed; the flags for that are guarded by m_pacingMutex, which is released
 * before a request is sent.
 */
#include "remote/vnc/RFBProtocol.h"

#include "remote/vnc/BufferPool.h"
#include "remote/vnc/ConnectionMetrics.h"
#include "remote/vnc/Cp1252.h"
#include "remote/vnc/Encodings.h"
#include "remote/vnc/FrameBuffer.h"
#include "remote/vnc/PrefController.h"
#include "remote/vnc/Profile.h"
#include "remote/vnc/RFBConnection.h"
#include "remote/vnc/RFBException.h"
#include "remote/vnc/VncStrings.h"

#include "core/MainQueue.h"

#include <QRegularExpression>

#include <algorithm>

namespace velune::vnc {

namespace {

void put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Coordinates are truncated toward zero and sent as their low 16 bits.
uint16_t coordinate(int v)
{
    return uint16_t(v);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// FramebufferUpdate

FrameBufferUpdateReader::FrameBufferUpdateReader(ByteReader* target, RFBConnection* connection, Complete complete)
    : ByteReader(target),
      m_connection(connection),
      m_complete(std::move(complete)),
      m_headerReader(this, [this](const uint8_t* p, uint32_t) { setHeader(p); }, 3),
      m_rectHeaderReader(this, [this](const uint8_t* p, uint32_t) { setRect(p); }, 12)
{
    // The decoders share one queue, so that overlaps between rectangles can be tracked across
    // encodings. They report back through didRect when a rectangle has been read.
    m_readers = makeEncodingReaders(this, [this](EncodingReader* r) { didRect(r); }, connection);
    for (auto& [encoding, reader] : m_readers)
        reader->setDecodeQueue(&m_queue);
    if (connection)
        m_queue.setAnnounce([connection](const QRect& r) { connection->drawRectFromBuffer(r); });
}

FrameBufferUpdateReader::~FrameBufferUpdateReader()
{
    // No job outlives the decoders and the frame buffer it draws into.
    m_queue.settle();
}

void FrameBufferUpdateReader::setFrameBuffer(FrameBuffer* fb)
{
    // Running jobs still write to the old buffer, so they have to end before the pointer changes.
    m_queue.settle();
    m_frameBuffer = fb;
    for (auto& [encoding, reader] : m_readers)
        reader->setFrameBuffer(fb);
}

EncodingReader* FrameBufferUpdateReader::readerForEncoding(int32_t encoding) const
{
    auto it = m_readers.find(encoding);
    return it == m_readers.end() ? nullptr : it->second.get();
}

bool FrameBufferUpdateReader::keepsWork() const
{
    return std::any_of(m_readers.begin(), m_readers.end(), [](const auto& r) { return r.second->keepsWork(); });
}

void FrameBufferUpdateReader::handOverKept()
{
    for (auto& r : m_readers)
        r.second->handOverKept();
}

void FrameBufferUpdateReader::finishDecoding()
{
    // Work the decoders have kept back is handed over first, otherwise finish would not cover it.
    // A fault in the hand-over leaves here as an exception, while settleDecoding returns it.
    handOverKept();
    m_queue.finish();
}

std::exception_ptr FrameBufferUpdateReader::settleDecoding()
{
    // A job that failed before the hand-over is the earlier fault.
    std::exception_ptr handOver;
    try {
        handOverKept();
    } catch (...) {
        handOver = std::current_exception();
    }
    std::exception_ptr earlier = m_queue.settle();
    return earlier ? earlier : handOver;
}

void FrameBufferUpdateReader::resetReader()
{
    setReader(&m_headerReader);
}

void FrameBufferUpdateReader::setHeader(const uint8_t* p)
{
    // The next request is queued as soon as the header is in, so that it can be under way while
    // this update is still being decoded.
    m_connection->queueUpdateRequest();
    m_bytesTransferred += 3;
    m_numberOfRects = uint16_t((p[1] << 8) | p[2]);
    if (m_numberOfRects == 0) {
        updateComplete();
        return;
    }
    m_connection->pauseDrawing();
    setReader(&m_rectHeaderReader);
}

void FrameBufferUpdateReader::setRect(const uint8_t* p)
{
    m_bytesTransferred += 12;
    m_currentRect = QRect((p[0] << 8) | p[1], (p[2] << 8) | p[3], (p[4] << 8) | p[5], (p[6] << 8) | p[7]);
    // The encoding is signed, since many pseudo-encodings are negative: FF FF FF 11 becomes -239.
    m_currentEncoding = int32_t((uint32_t(p[8]) << 24) | (uint32_t(p[9]) << 16) | (uint32_t(p[10]) << 8) | p[11]);
    EncodingReader* reader = readerForEncoding(m_currentEncoding);
    // A rectangle header gives no byte length, so a rectangle of unknown encoding cannot be
    // skipped and the connection has to end.
    if (!reader)
        failConnection(QStringLiteral("Unknown rectangle encoding %1 -> exiting").arg(m_currentEncoding));
    if (!m_frameBuffer)
        failConnection(QStringLiteral("Rectangle before the screen size was known"));
    // Every pixel rectangle must lie inside the screen; a 0 × 0 one is still decoded by its
    // reader, which may have bytes of its own.
    if (m_currentEncoding != EncodingRichCursor && !m_frameBuffer->contains(m_currentRect))
        failConnection(QStringLiteral("Rectangle %1,%2 %3x%4 outside the screen")
                           .arg(m_currentRect.x())
                           .arg(m_currentRect.y())
                           .arg(m_currentRect.width())
                           .arg(m_currentRect.height()));
    // What the rectangle draws waits for the jobs drawing under it.
    if (m_currentEncoding != EncodingRichCursor)
        m_queue.waitFor(m_currentRect);
    // Taken after the wait and before the decoder runs, this mark lets didRect ask the queue about
    // the jobs the rectangle itself started.
    m_jobsBeforeRect = m_queue.jobsStarted();
    reader->setRectangle(m_currentRect);
    setReader(reader);
}

void FrameBufferUpdateReader::didRect(EncodingReader* reader)
{
    if (ConnectionMetrics* m = metrics())
        m->addRect(m_currentRect);
    m_bytesTransferred += reader->bytesTransferred();
    // The size as plain pixels: 100 × 50 at 4 bytes adds 20000. Converting to double first keeps a
    // large product from overflowing int.
    if (m_frameBuffer)
        m_bytesRepresented += double(m_currentRect.width()) * m_currentRect.height() * m_frameBuffer->bytesPerPixel();
    m_rectsTransferred += 1;
    ++m_byEncoding[m_currentEncoding];
    // A decoder with a rectangle list has just those parts drawn. Otherwise the whole rectangle is
    // drawn now, unless announceLater takes it over and the queue's callback draws it later. A
    // cursor changes no screen pixels and is not drawn here.
    if (const RectangleList* list = reader->rectangleList())
        m_connection->drawRectList(*list);
    else if (m_currentEncoding != EncodingRichCursor && !m_queue.announceLater(m_currentRect, m_jobsBeforeRect))
        m_connection->drawRectFromBuffer(m_currentRect);
    if (--m_numberOfRects == 0)
        updateComplete();
    else
        setReader(&m_rectHeaderReader);
}

void FrameBufferUpdateReader::updateComplete()
{
    // The update is whole once every rectangle of it is drawn.
    m_queue.finish();
    // The callback returns the protocol to reading message types and may resume held-back
    // requests; the drawing paused in setHeader is flushed after it.
    m_complete();
    m_connection->flushDrawing();
}

// ---------------------------------------------------------------------------------------------
// SetColourMapEntries and ServerCutText

SetColorMapEntriesReader::SetColorMapEntriesReader(ByteReader* target, std::function<void()> done)
    : ByteReader(target),
      m_done(std::move(done)),
      m_headerReader(this,
                     [this](const uint8_t* p, uint32_t) {
                         // Bytes 3 and 4 hold the number of colours, each three 16-bit values: 256
                         // colours take 1536 bytes. They are read only to keep the stream in step,
                         // and no colour is stored.
                         const uint32_t count = uint32_t((p[3] << 8) | p[4]);
                         m_colorReader.setBufferSize(count * 6);
                         setReader(&m_colorReader);
                     },
                     5),
      m_colorReader(this, [this](const uint8_t*, uint32_t) { m_done(); })
{
}

ServerCutTextReader::ServerCutTextReader(ByteReader* target, std::function<void(const QString&)> done)
    : ByteReader(target),
      m_done(std::move(done)),
      m_dummyReader(this, [this](const uint8_t*, uint32_t) { setReader(&m_textReader); }, 3),
      m_textReader(this, [this](const QString& text) { m_done(text); }, kMaxCutText,
                   QStringLiteral("Server cut text of %1 bytes is longer than the %2 bytes allowed"))
{
}

// ---------------------------------------------------------------------------------------------
// The protocol object

RFBProtocol::RFBProtocol(RFBConnection* connection)
    : ByteReader(connection),
      m_connection(connection),
      m_versionReader(this, [this](const QString& line) { setServerVersion(line); }, 12),
      m_handshaker(this, connection, [this](const ServerInitMessage& m) { start(m); }),
      m_typeReader(this, [this](uint8_t t) { receiveType(t); }),
      m_updateReader(this, connection, [this] { frameBufferUpdateComplete(); }),
      m_colorMapReader(this, [this] { setReader(this); }),
      m_cutTextReader(this, [this](const QString& text) {
          m_connection->serverCutText(text);
          setReader(this);
      })
{
    // A connection may have no profile; the X keysyms for left Shift, left Control, left Meta and
    // left Alt are used then.
    const Profile* profile = connection->profile();
    m_shiftKeyCode = profile ? profile->shiftKeyCode() : 0xFFE1;
    m_controlKeyCode = profile ? profile->controlKeyCode() : 0xFFE3;
    m_altKeyCode = profile ? profile->altKeyCode() : 0xFFE7;
    m_commandKeyCode = profile ? profile->commandKeyCode() : 0xFFE9;
    setReader(&m_versionReader);
}

RFBProtocol::~RFBProtocol() = default;

void RFBProtocol::setServerVersion(const QString& line)
{
    m_serverVersion = line;
    static const QRegularExpression pattern(QStringLiteral("^RFB (\\d{3})\\.(\\d{3})$"));
    const auto match = pattern.match(line);
    if (!match.hasMatch())
        failConnection(QStringLiteral("Not an RFB server: %1").arg(line.left(12)));
    m_serverMajor = match.captured(1).toInt();
    m_serverMinor = match.captured(2).toInt();
    // Minor 889 is treated as 3.7, so the handshake expects a list of security types but no result
    // after type 1.
    if (m_serverMinor == 889) {
        m_serverMinor = 7;
        m_isAppleVNCServer = true;
    }
    // A later major version speaks at least what 3.8 does.
    if (m_serverMajor > 3)
        m_serverMinor = 8;
    setReader(&m_handshaker);
}

void RFBProtocol::start(const ServerInitMessage& msg)
{
    // A copy, because setPixelFormat may change it and startDisplay must get the very format the
    // server was told to use.
    PixelFormat format = msg.format;
    setPixelFormat(format);
    setEncodings();
    setReader(this);
    m_connection->startDisplay(msg.size(), format, msg.name);
}

void RFBProtocol::setPixelFormat(PixelFormat& format)
{
    format.trueColour = 1;
    const Profile* profile = m_connection->profile();
    // The profile's format wins unless the profile asks for the server's own; that one is kept
    // unless it has no red range or no bits per pixel, when the local format is used. Formats
    // chosen on this side take the host's byte order, so pixels need no swapping.
    if (profile && !profile->useServerNativeFormat()) {
        profile->getPixelFormat(format);
        format.bigEndian = FrameBuffer::hostIsBigEndian();
    } else if (format.redMax == 0 || format.bitsPerPixel == 0) {
        m_connection->preferences().getLocalPixelFormat(format);
        format.bigEndian = FrameBuffer::hostIsBigEndian();
    }
    uint8_t msg[20] = {0};
    format.toWire(msg + 4);
    m_connection->writeMessage(msg, sizeof msg);
}

void RFBProtocol::setEncodings()
{
    const Profile* profile = m_connection->profile();
    std::array<uint32_t, 16> list{};
    uint16_t count = 0;
    // The profile's order is kept, as servers may read it as an order of preference; at most 16
    // entries fit. Without a profile an empty list is sent.
    if (profile)
        for (unsigned i = 0; i < profile->numberOfEnabledEncodings() && count < list.size(); ++i)
            list[count++] = profile->encodingAtIndex(i);
    changeEncodingsTo(list.data(), count);
}

void RFBProtocol::changeEncodingsTo(const uint32_t* encodings, uint16_t count)
{
    count = std::min<uint16_t>(count, uint16_t(m_encodings.size()));
    std::vector<uint8_t> msg(4 + 4 * size_t(count));
    msg[0] = 2;
    put16(&msg[2], count);
    for (uint16_t i = 0; i < count; ++i) {
        m_encodings[i] = encodings[i];
        put32(&msg[4 + 4 * size_t(i)], encodings[i]);
    }
    m_numberOfEncodings = count;
    m_connection->writeMessage(msg.data(), msg.size());
}

void RFBProtocol::resetReader()
{
    setReader(&m_typeReader);
}

void RFBProtocol::receiveType(uint8_t type)
{
    switch (type) {
    case 0:
        setReader(&m_updateReader);
        break;
    case 1:
        setReader(&m_colorMapReader);
        break;
    case 2:
        m_connection->ringBell();
        setReader(this);
        break;
    case 3:
        setReader(&m_cutTextReader);
        break;
    default:
        failConnection(localizedString("UnknownMessageType").arg(type));
    }
}

void RFBProtocol::frameBufferUpdateComplete()
{
    setReader(this);
    bool resume = false;
    {
        std::lock_guard lock(m_pacingMutex);
        if (m_isStopped && m_continueUpdatesWhenComplete) {
            m_continueUpdatesWhenComplete = false;
            resume = true;
        }
    }
    if (resume)
        continueUpdate();
}

void RFBProtocol::requestUpdate(const QRect& rect, bool incremental)
{
    if (ConnectionMetrics* m = m_connection->metrics())
        m->addUpdateRequest();
    uint8_t msg[10];
    msg[0] = 3;
    msg[1] = incremental ? 1 : 0;
    put16(msg + 2, coordinate(rect.x()));
    put16(msg + 4, coordinate(rect.y()));
    put16(msg + 6, coordinate(rect.width()));
    put16(msg + 8, coordinate(rect.height()));
    // A full update holds back further requests until it has arrived. The flags are set before the
    // message leaves, so a fast reply cannot complete before them.
    if (!incremental) {
        std::lock_guard lock(m_pacingMutex);
        m_isStopped = true;
        m_continueUpdatesWhenComplete = true;
    }
    m_connection->writeMessage(msg, sizeof msg);
}

void RFBProtocol::requestFullFrameBufferUpdate()
{
    {
        std::lock_guard lock(m_pacingMutex);
        if (m_isStopped) {
            m_shouldUpdate = true;
            return;
        }
    }
    requestUpdate(m_connection->displayRect(), false);
}

void RFBProtocol::requestIncrementalFrameBufferUpdateForVisibleRect()
{
    {
        std::lock_guard lock(m_pacingMutex);
        // While stopped, any number of calls leave one mark, which continueUpdate turns into a
        // single request.
        if (m_isStopped) {
            m_shouldUpdate = true;
            return;
        }
    }
    // Without a window the whole screen is wanted; a window's visible part is read on the
    // main thread, where the window lives.
    if (!m_connection->hasController()) {
        requestUpdate(m_connection->displayRect(), true);
        return;
    }
    // The connection may be gone before the main thread gets to this; the weak pointer then lets
    // the job do nothing.
    std::weak_ptr<RFBConnection> weak = m_connection->weak_from_this();
    MainQueue::async([weak] {
        if (auto c = weak.lock())
            if (RFBProtocol* p = c->protocol())
                p->requestUpdate(c->visibleRect(), true);
    });
}

void RFBProtocol::stopUpdate()
{
    std::lock_guard lock(m_pacingMutex);
    m_isStopped = true;
}

void RFBProtocol::continueUpdate()
{
    bool request = false;
    {
        std::lock_guard lock(m_pacingMutex);
        // Only a stop without a full update pending is lifted here. With one pending,
        // frameBufferUpdateComplete clears m_continueUpdatesWhenComplete first and then calls
        // this, so an earlier call sends nothing and the mark in m_shouldUpdate stays.
        if (m_isStopped && !m_continueUpdatesWhenComplete)
            m_isStopped = false;
        if (m_shouldUpdate && !m_isStopped) {
            m_shouldUpdate = false;
            request = true;
        }
    }
    if (request)
        requestIncrementalFrameBufferUpdateForVisibleRect();
}

uint32_t RFBProtocol::keysymForCharacter(uint32_t c)
{
    // Printable Latin-1 characters are their own keysyms, so only some control characters are
    // mapped. 0x19, back-tab, becomes Tab just as 0x09 does, and 0x7F becomes BackSpace, not
    // Delete.
    if (c < 0x100) {
        switch (c) {
        case 0x09: return 0xFF09;
        case 0x0D: return 0xFF0D;
        case 0x19: return 0xFF09;
        case 0x1B: return 0xFF1B;
        case 0x7F: return 0xFF08;
        default: return c;
        }
    }
    if (c >= 0xF700 && c <= 0xF7FF) {
        // F1 to F12 lie in a row on both sides: 0xF704 gives 0xFFBE and 0xF70F gives 0xFFC9.
        if (c >= 0xF704 && c <= 0xF70F)
            return 0xFFBE + (c - 0xF704);
        switch (c) {
        case 0xF700: return 0xFF52;
        case 0xF701: return 0xFF54;
        case 0xF702: return 0xFF51;
        case 0xF703: return 0xFF53;
        case 0xF727: return 0xFF63;
        case 0xF728: return 0xFFFF;
        case 0xF729: return 0xFF50;
        case 0xF72B: return 0xFF57;
        case 0xF72C: return 0xFF55;
        case 0xF72D: return 0xFF56;
        default: return c;
        }
    }
    // The euro sign has a keysym of its own; other characters use X's Unicode keysyms.
    if (c == 0x20AC)
        return c;
    // X marks a Unicode keysym with bit 24: U+0416 becomes 0x01000416.
    return 0x01000000u | c;
}

void RFBProtocol::sendKey(uint16_t character, bool pressed)
{
    sendRawKey(keysymForCharacter(character), pressed);
}

void RFBProtocol::sendModifier(uint32_t flag, bool pressed)
{
    uint32_t keysym;
    // Expects a single flag: 0x20000 sends the shift keysym, but 0x60000, shift and control
    // together, matches no case and sends nothing.
    switch (flag) {
    case 0x10000: keysym = 0xFFE5; break;
    case 0x20000: keysym = m_shiftKeyCode; break;
    case 0x40000: keysym = m_controlKeyCode; break;
    case 0x80000: keysym = m_altKeyCode; break;
    case 0x100000: keysym = m_commandKeyCode; break;
    case 0x400000: keysym = 0xFFBE; break;
    default: return;
    }
    sendRawKey(keysym, pressed);
}

void RFBProtocol::sendRawKey(uint32_t keysym, bool pressed)
{
    uint8_t msg[8] = {4, uint8_t(pressed ? 1 : 0), 0, 0};
    put32(msg + 4, keysym);
    m_connection->writeMessage(msg, sizeof msg);
}

void RFBProtocol::sendMouse(QPoint point, uint32_t mask)
{
    // Only the low eight bits of the mask are sent, one for each button.
    uint8_t msg[6] = {5, uint8_t(mask)};
    put16(msg + 2, coordinate(point.x()));
    put16(msg + 4, coordinate(point.y()));
    m_connection->writeMessage(msg, sizeof msg);
}

void RFBProtocol::sendClientCutText(const QString& text)
{
    const QByteArray bytes = encodeCp1252(text);
    // The length counts encoded bytes, not characters. Eight header bytes come first, with three
    // of zero padding after the type: "abc" makes 11 bytes.
    std::vector<uint8_t> msg(8 + size_t(bytes.size()));
    msg[0] = 6;
    put32(&msg[4], uint32_t(bytes.size()));
    std::memcpy(msg.data() + 8, bytes.constData(), size_t(bytes.size()));
    m_connection->writeMessage(msg.data(), msg.size());
}

} // namespace velune::vnc
