#pragma once

#include <cstdint>

namespace velune {

// A parsed packet header. The field names follow the wire record: on a received header
// `reserved` holds the sequence number (bytes 12-13) and `error` the reserved word (14-15).
// Kept free of Qt so that the packet cutter builds on its own (fuzzing).
class TcpProtocolHeader {
public:
    uint16_t version() const { return m_version; }
    uint16_t flag() const { return m_flag; }
    uint16_t serviceId() const { return m_serviceId; }
    uint16_t commandId() const { return m_commandId; }
    uint16_t reserved() const { return m_reserved; }
    uint16_t error() const { return m_error; }

    void setVersion(uint16_t v) { m_version = v; }
    void setFlag(uint16_t v) { m_flag = v; }
    void setServiceId(uint16_t v) { m_serviceId = v; }
    void setCommandId(uint16_t v) { m_commandId = v; }
    void setReserved(uint16_t v) { m_reserved = v; }
    void setError(uint16_t v) { m_error = v; }

private:
    uint16_t m_version = 0;
    uint16_t m_flag = 0;
    uint16_t m_serviceId = 0;
    uint16_t m_commandId = 0;
    uint16_t m_reserved = 0;
    uint16_t m_error = 0;
};

// Every packet starts with this many header bytes; the length word counts them too.
inline constexpr uint32_t kTcpHeaderLength = 16;

} // namespace velune
