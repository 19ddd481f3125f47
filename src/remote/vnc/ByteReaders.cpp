/*
 * Turns the server's byte stream into typed values, however the chunks happen to split it. Each
 * reader takes what it needs, returns that count and runs its action when its unit is whole; a
 * partial unit stays in its members until the next call. Requests for another reader climb the
 * chain of targets until an override handles them. Several readers do not rewind on completion, so
 * resetReader has to run before they start a new unit.
 */
#include "remote/vnc/ByteReaders.h"

#include "remote/vnc/Cp1252.h"
#include "remote/vnc/RFBException.h"

#include <algorithm>
#include <cstring>

namespace velune::vnc {

void ByteReader::setReader(ByteReader* reader)
{
    if (m_target)
        m_target->setReader(reader);
}

void ByteReader::setReaderWithoutReset(ByteReader* reader)
{
    if (m_target)
        m_target->setReaderWithoutReset(reader);
}

ByteReader* ByteReader::topTarget()
{
    ByteReader* r = this;
    while (r->m_target)
        r = r->m_target;
    return r;
}

ConnectionMetrics* ByteReader::metrics()
{
    return m_target ? m_target->metrics() : nullptr;
}

size_t CARD8Reader::readBytes(const uint8_t* data, size_t length)
{
    if (length == 0)
        return 0;
    m_action(data[0]);
    return 1;
}

size_t CARD16Reader::readBytes(const uint8_t* data, size_t length)
{
    size_t n = std::min<size_t>(length, size_t(m_bytesToRead));
    // The offset is the number of bytes already held: if a chunk ended after the first byte, the
    // second lands at index 1.
    std::memcpy(m_bytes + (2 - m_bytesToRead), data, n);
    m_bytesToRead -= int(n);
    if (m_bytesToRead == 0)
        m_action(uint16_t((m_bytes[0] << 8) | m_bytes[1]));
    return n;
}

size_t CARD32Reader::readBytes(const uint8_t* data, size_t length)
{
    size_t n = std::min<size_t>(length, size_t(m_bytesToRead));
    std::memcpy(m_bytes + (4 - m_bytesToRead), data, n);
    m_bytesToRead -= int(n);
    // The first byte is the most significant, so 00 00 01 02 gives 258.
    if (m_bytesToRead == 0)
        m_action((uint32_t(m_bytes[0]) << 24) | (uint32_t(m_bytes[1]) << 16) | (uint32_t(m_bytes[2]) << 8) | m_bytes[3]);
    return n;
}

ByteBlockReader::ByteBlockReader(ByteReader* target, Action action, uint32_t size)
    : ByteReader(target), m_action(std::move(action))
{
    setBufferSize(size);
}

void ByteBlockReader::setBufferSize(uint32_t n)
{
    if (n > m_capacity) {
        // The old buffer goes before the new one is allocated, so the two are never held together.
        // Its bytes are lost, so grow it only between blocks.
        m_buffer.reset();
        m_buffer.reset(new uint8_t[n]);
        m_capacity = n;
    }
    m_size = n;
}

size_t ByteBlockReader::readBytes(const uint8_t* data, size_t length)
{
    // A block that lies whole in the chunk is handed over where it is.
    if (m_bytesRead == 0 && length >= m_size) {
        // The action may resize this reader, so the size is copied first; returning m_size
        // afterwards could report the wrong number of bytes consumed.
        const uint32_t size = m_size;
        m_action(data, size);
        return size;
    }
    size_t n = std::min<size_t>(length, size_t(m_size - m_bytesRead));
    if (n)
        std::memcpy(m_buffer.get() + m_bytesRead, data, n);
    m_bytesRead += uint32_t(n);
    if (m_bytesRead == m_size)
        m_action(m_buffer.get(), m_size);
    return n;
}

RFBStringReader::RFBStringReader(ByteReader* target, Action action, uint32_t maxLength, QString tooLongMessage)
    : ByteReader(target),
      m_action(std::move(action)),
      m_maxLength(maxLength),
      m_tooLongMessage(std::move(tooLongMessage)),
      m_lengthReader(this, [this](uint32_t length) { setLength(length); })
{
}

void RFBStringReader::resetReader()
{
    // Keeps completesWithoutData false until the new length is in, even if the previous string was
    // empty.
    m_haveLength = false;
    setReader(&m_lengthReader);
}

void RFBStringReader::setLength(uint32_t length)
{
    // The length comes from the server: refuse it before allocating.
    if (length > m_maxLength)
        failConnection(m_tooLongMessage.isEmpty()
                           ? QStringLiteral("Invalid computer name size sent by server, Marlow will bail out")
                           : m_tooLongMessage.arg(length).arg(m_maxLength));
    m_length = length;
    m_buffer.reset(length ? new uint8_t[length] : nullptr);
    m_bytesRead = 0;
    m_haveLength = true;
    // A reset here would send the reader back to waiting for a length instead of reading the text.
    setReaderWithoutReset(this);
}

size_t RFBStringReader::readBytes(const uint8_t* data, size_t length)
{
    // An empty string is finished by a call with length 0: n is 0, the null buffer is not touched
    // and the action gets an empty string.
    size_t n = std::min<size_t>(length, size_t(m_length - m_bytesRead));
    if (n)
        std::memcpy(m_buffer.get() + m_bytesRead, data, n);
    m_bytesRead += uint32_t(n);
    if (m_bytesRead == m_length) {
        m_haveLength = false;
        m_action(decodeCp1252(m_buffer.get(), m_length));
    }
    return n;
}

size_t NLTStringReader::readBytes(const uint8_t* data, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        uint8_t b = data[i];
        // Each terminator ends a line by itself, so CR LF read by this same reader gives the line
        // and then an empty one.
        if (b == 0x00 || b == 0x0A || b == 0x0D) {
            QString line = m_value;
            // Cleared before the action runs, so the next line starts empty whatever the callback
            // does.
            m_value.clear();
            m_action(line);
            return i + 1;
        }
        if (uint32_t(m_value.size()) >= m_maxLength)
            failConnection(QStringLiteral("Line too long sent by server"));
        m_value.append(QChar(char16_t(b)));
    }
    return length;
}

size_t ZipLengthReader::readBytes(const uint8_t* data, size_t length)
{
    static constexpr uint32_t kMask[3] = {0x7F, 0x7F, 0xFF};
    static constexpr uint32_t kShift[3] = {0, 7, 14};
    size_t i = 0;
    while (i < length) {
        uint8_t b = data[i++];
        // The low bits come first: 0x85 0x03 gives 5 + (3 << 7) = 389.
        m_value |= (b & kMask[m_byteNumber]) << kShift[m_byteNumber];
        ++m_byteNumber;
        // The third byte has no continuation bit; all eight of its bits are value, which caps the
        // length at 4194303.
        if (!(b & 0x80) || m_byteNumber == 3) {
            m_action(m_value);
            return i;
        }
    }
    // The chunk ended inside the length; the bits so far wait in m_value.
    return i;
}

} // namespace velune::vnc
