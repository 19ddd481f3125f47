#pragma once

#include <QByteArray>
#include <QString>

namespace velune {

// Builds a packet: big-endian integers, counted texts and bytes, and the header words.
// `length` counts the bytes appended through these operations.
class DataOutputStream {
public:
    void writeChar(qint8 v);
    void writeShort(qint16 v);
    void writeInt(qint32 v);
    void writeLong(qint64 v);
    // A 4-byte byte count, then the UTF-8 bytes; a null text writes count 0.
    void writeUTF(const QString& text);
    // A 4-byte byte count, then the bytes.
    void writeBytes(const QByteArray& bytes);
    // The bytes alone (a message body).
    void directWriteBytes(const QByteArray& bytes);
    // Six words: 1, 0, service, command, sequence number, 0.
    void writeTcpProtocolHeader(qint16 sId, qint16 cId, quint16 seqNo);
    // The same with 100 as the last word.
    void writeTcpProtocolNewHeader(qint16 sId, qint16 cId, quint16 seqNo);
    // Overwrites the 4-byte placeholder at the start with `length`.
    void writeDataCount();

    QByteArray toByteArray() const { return m_data; }
    const QByteArray& data() const { return m_data; }
    qint64 length() const { return m_length; }

private:
    void append(const char* bytes, qint64 n);
    void writeHeaderWords(qint16 sId, qint16 cId, quint16 seqNo, quint16 reserved);

    QByteArray m_data;
    qint64 m_length = 0;
};

// The older appenders on a plain byte buffer; they keep no count and nothing calls them.
namespace MutableDataExtension {
void writeShort(QByteArray& data, qint16 v);
// The tag byte 0x49, then the 4 bytes big-endian.
void writeInt(QByteArray& data, qint32 v);
// These append nothing.
inline void writeBool(QByteArray&, bool) {}
inline void writeByte(QByteArray&, qint8) {}
inline void writeLong(QByteArray&, qint64) {}
inline void writeFloat(QByteArray&, float) {}
inline void writeDouble(QByteArray&, double) {}
inline void writeUTF(QByteArray&, const QString&) {}
} // namespace MutableDataExtension

} // namespace velune
