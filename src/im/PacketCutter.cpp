/*
 * Turns a received byte stream into packets. append stores incoming bytes and next hands out one
 * whole packet per call, so a caller repeats next until it returns something other than Packet.
 * Both work on one buffer and an offset that marks what was already cut. A length that cannot be
 * framed latches the failed state, which ends only with clear.
 */
#include "im/PacketCutter.h"

namespace velune {

namespace {
uint32_t be32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint16_t be16(const unsigned char* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
} // namespace

PacketCutter::PacketCutter(uint32_t maxPacketLength) : m_maxPacketLength(maxPacketLength) {}

void PacketCutter::append(const char* data, size_t size)
{
    // After a bad length the start of the next packet is unknown, so further bytes are ignored.
    if (m_failed || size == 0)
        return;
    // Drop what was already cut before growing, so the buffer stays near one packet's size.
    if (m_offset > 0 && m_offset >= m_buffer.size() / 2) {
        m_buffer.erase(0, m_offset);
        m_offset = 0;
    }
    m_buffer.append(data, size);
}

PacketCutter::Result PacketCutter::next(TcpProtocolHeader& header, std::string& body)
{
    if (m_failed)
        return Result::Malformed;
    const size_t available = m_buffer.size() - m_offset;
    if (available < kTcpHeaderLength)
        return Result::NeedMore;
    const auto* p = reinterpret_cast<const unsigned char*>(m_buffer.data() + m_offset);
    const uint32_t length = be32(p);
    // Checked before waiting for the body: a length of 10 would make the unsigned body size below
    // wrap around, and a huge one would keep the buffer growing.
    if (length < kTcpHeaderLength || length > m_maxPacketLength) {
        m_failed = true;
        m_buffer.clear();
        m_offset = 0;
        return Result::Malformed;
    }
    // The offset has not moved, so the next call reads the same length word again.
    if (length > available)
        return Result::NeedMore;
    header.setVersion(be16(p + 4));
    header.setFlag(be16(p + 6));
    header.setServiceId(be16(p + 8));
    header.setCommandId(be16(p + 10));
    header.setReserved(be16(p + 12));
    header.setError(be16(p + 14));
    body.assign(m_buffer, m_offset + kTcpHeaderLength, length - kTcpHeaderLength);
    // A length of 20 gives a 4-byte body and moves the offset by 20.
    m_offset += length;
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    }
    return Result::Packet;
}

void PacketCutter::clear()
{
    m_buffer.clear();
    m_offset = 0;
    m_failed = false;
}

} // namespace velune
