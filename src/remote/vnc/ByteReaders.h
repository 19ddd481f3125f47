#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace velune::vnc {

class ConnectionMetrics;

// A resumable reader of the server's byte stream. Exactly one reader is current; the root
// (the connection) offers it every chunk. A reader consumes what its unit needs and, when the
// unit is complete, calls its owner back, usually installing the next reader from there.
//
// Contract with the root: readBytes is offered all remaining bytes (length > 0), or length 0
// when completesWithoutData() says the unit needs no bytes; it returns how many it consumed.
// A call that consumes nothing must have installed another reader.
class ByteReader {
public:
    explicit ByteReader(ByteReader* target = nullptr) : m_target(target) {}
    virtual ~ByteReader() = default;
    ByteReader(const ByteReader&) = delete;
    ByteReader& operator=(const ByteReader&) = delete;

    virtual void resetReader() {}
    virtual size_t readBytes(const uint8_t* data, size_t length)
    {
        (void)data;
        (void)length;
        return 0;
    }
    // True when the unit is complete without further bytes (a zero-size block or string), so
    // that the root finishes it at once instead of waiting for the next chunk.
    virtual bool completesWithoutData() const { return false; }

    // Requests travel up the chain of targets to the root.
    virtual void setReader(ByteReader* reader);
    virtual void setReaderWithoutReset(ByteReader* reader);
    ByteReader* topTarget();
    virtual ConnectionMetrics* metrics();

    ByteReader* target() const { return m_target; }
    void setTarget(ByteReader* target) { m_target = target; }

private:
    ByteReader* m_target;
};

class CARD8Reader : public ByteReader {
public:
    using Action = std::function<void(uint8_t)>;
    CARD8Reader(ByteReader* target, Action action) : ByteReader(target), m_action(std::move(action)) {}
    size_t readBytes(const uint8_t* data, size_t length) override;

private:
    Action m_action;
};

class CARD16Reader : public ByteReader {
public:
    using Action = std::function<void(uint16_t)>;
    CARD16Reader(ByteReader* target, Action action) : ByteReader(target), m_action(std::move(action)) {}
    void resetReader() override { m_bytesToRead = 2; }
    size_t readBytes(const uint8_t* data, size_t length) override;

private:
    Action m_action;
    uint8_t m_bytes[2] = {};
    int m_bytesToRead = 2;
};

class CARD32Reader : public ByteReader {
public:
    using Action = std::function<void(uint32_t)>;
    CARD32Reader(ByteReader* target, Action action) : ByteReader(target), m_action(std::move(action)) {}
    void resetReader() override { m_bytesToRead = 4; }
    size_t readBytes(const uint8_t* data, size_t length) override;

private:
    Action m_action;
    uint8_t m_bytes[4] = {};
    int m_bytesToRead = 4;
};

// A block of `size` bytes handed to the owner in place: the pointer is valid only during the
// callback (until the reader is filled or resized again). The buffer grows and never shrinks.
class ByteBlockReader : public ByteReader {
public:
    using Action = std::function<void(const uint8_t*, uint32_t)>;
    ByteBlockReader(ByteReader* target, Action action, uint32_t size = 0);
    void setBufferSize(uint32_t n);
    uint32_t bufferSize() const { return m_size; }
    uint32_t capacity() const { return m_capacity; }

    void resetReader() override { m_bytesRead = 0; }
    size_t readBytes(const uint8_t* data, size_t length) override;
    bool completesWithoutData() const override { return m_size == 0; }

private:
    Action m_action;
    uint32_t m_size = 0;
    uint32_t m_bytesRead = 0;
    std::unique_ptr<uint8_t[]> m_buffer;
    uint32_t m_capacity = 0;
};

// An RFB string: a CARD32 length, then that many bytes decoded as Windows-1252. Lengths above
// maxLength end the connection before anything is allocated.
class RFBStringReader : public ByteReader {
public:
    using Action = std::function<void(const QString&)>;
    static constexpr uint32_t kDefaultMaxLength = 64 * 1024;

    // `tooLongMessage` (with %1 the length and %2 the limit) says which string was too long.
    RFBStringReader(ByteReader* target, Action action, uint32_t maxLength = kDefaultMaxLength,
                    QString tooLongMessage = QString());
    void setMaxLength(uint32_t maxLength) { m_maxLength = maxLength; }
    uint32_t maxLength() const { return m_maxLength; }

    void resetReader() override;
    size_t readBytes(const uint8_t* data, size_t length) override;
    bool completesWithoutData() const override { return m_haveLength && m_length == 0; }

private:
    void setLength(uint32_t length);

    Action m_action;
    uint32_t m_maxLength;
    QString m_tooLongMessage;
    uint32_t m_length = 0;
    uint32_t m_bytesRead = 0;
    bool m_haveLength = false;
    std::unique_ptr<uint8_t[]> m_buffer;
    CARD32Reader m_lengthReader;
};

// A text line ended by 0x00, LF or CR (consumed, not stored). A line longer than maxLength
// characters ends the connection.
class NLTStringReader : public ByteReader {
public:
    using Action = std::function<void(const QString&)>;
    NLTStringReader(ByteReader* target, Action action, uint32_t maxLength = 1024)
        : ByteReader(target), m_action(std::move(action)), m_maxLength(maxLength)
    {
    }
    void resetReader() override { m_value.clear(); }
    size_t readBytes(const uint8_t* data, size_t length) override;

private:
    Action m_action;
    uint32_t m_maxLength;
    QString m_value;
};

// The Tight encoding's compact length: 1 to 3 bytes, 7 + 7 + 8 bits.
class ZipLengthReader : public ByteReader {
public:
    using Action = std::function<void(uint32_t)>;
    ZipLengthReader(ByteReader* target, Action action) : ByteReader(target), m_action(std::move(action)) {}
    void resetReader() override
    {
        m_byteNumber = 0;
        m_value = 0;
    }
    size_t readBytes(const uint8_t* data, size_t length) override;
    // Bytes the last length took on the wire.
    uint32_t byteCount() const { return m_byteNumber; }

private:
    Action m_action;
    uint32_t m_byteNumber = 0;
    uint32_t m_value = 0;
};

} // namespace velune::vnc
