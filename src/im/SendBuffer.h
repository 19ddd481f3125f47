/*
 * Holds outgoing bytes together with a write position, so that a partly written packet can be
 * continued later.
 */
#pragma once

#include <QByteArray>

#include <memory>

namespace velune {

// Bytes waiting for the output stream, with the count of leading bytes already written.
class SendBuffer {
public:
    explicit SendBuffer(QByteArray data) : m_embeddedData(std::move(data)) {}
    static std::unique_ptr<SendBuffer> dataWithNSData(const QByteArray& data) { return std::make_unique<SendBuffer>(data); }

    qint64 length() const { return m_embeddedData.size(); }
    const char* bytes() const { return m_embeddedData.constData(); }
    // Detaches from a shared QByteArray first, so writing here leaves the caller's array
    // unchanged.
    char* mutableBytes() { return m_embeddedData.data(); }
    void setLength(qint64 length) { m_embeddedData.resize(length); }
    void appendData(const QByteArray& data) { m_embeddedData.append(data); }

    qint64 sendPos() const { return m_sendPos; }
    // Only the position moves; the unsent bytes start at bytes() + sendPos().
    void consumeData(qint64 count) { m_sendPos += count; }
    bool finished() const { return m_sendPos >= length(); }

private:
    QByteArray m_embeddedData;
    qint64 m_sendPos = 0;
};

} // namespace velune
