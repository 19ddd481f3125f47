#pragma once

#include "im/TcpProtocolHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace velune {

// Cuts a received byte stream into packets by the length word of each header. A length
// below the header size or above the cap cannot be framed: the cutter then stays failed
// and the link must be dropped. Plain C++ so that it can be fuzzed on its own.
class PacketCutter {
public:
    // Large enough for any message the server sends; a bigger length is a corrupt stream.
    static constexpr uint32_t kDefaultMaxPacketLength = 16u * 1024u * 1024u;

    enum class Result { Packet, NeedMore, Malformed };

    explicit PacketCutter(uint32_t maxPacketLength = kDefaultMaxPacketLength);

    void append(const char* data, size_t size);
    // Takes the next whole packet from the buffer into header and body.
    Result next(TcpProtocolHeader& header, std::string& body);

    bool failed() const { return m_failed; }
    size_t buffered() const { return m_buffer.size() - m_offset; }
    void clear();

private:
    std::string m_buffer;
    size_t m_offset = 0; // bytes at the front already cut
    uint32_t m_maxPacketLength;
    bool m_failed = false;
};

} // namespace velune
