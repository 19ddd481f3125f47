/*
 * Packs values into one growing buffer in big-endian order. The total length comes last: the
 * caller starts with a 4-byte placeholder, writes the rest, then calls writeDataCount() to
 * overwrite it.
 */
#include "im/DataOutputStream.h"

#include <QtEndian>

namespace velune {

namespace {
template <typename T>
void appendBigEndian(QByteArray& out, T v)
{
    char bytes[sizeof(T)];
    qToBigEndian(v, bytes);
    out.append(bytes, sizeof(T));
}
} // namespace

// The class's other writers all end here, which keeps m_length equal to the buffer's size.
void DataOutputStream::append(const char* bytes, qint64 n)
{
    m_data.append(bytes, n);
    m_length += n;
}

void DataOutputStream::writeChar(qint8 v)
{
    const char c = static_cast<char>(v);
    append(&c, 1);
}

void DataOutputStream::writeShort(qint16 v)
{
    char bytes[2];
    qToBigEndian(v, bytes);
    append(bytes, 2);
}

void DataOutputStream::writeInt(qint32 v)
{
    char bytes[4];
    qToBigEndian(v, bytes);
    append(bytes, 4);
}

void DataOutputStream::writeLong(qint64 v)
{
    char bytes[8];
    qToBigEndian(v, bytes);
    append(bytes, 8);
}

void DataOutputStream::writeUTF(const QString& text)
{
    // The count is in UTF-8 bytes, not characters: "é" is written as count 2 and two bytes.
    writeBytes(text.toUtf8());
}

void DataOutputStream::writeBytes(const QByteArray& bytes)
{
    writeInt(static_cast<qint32>(bytes.size()));
    append(bytes.constData(), bytes.size());
}

void DataOutputStream::directWriteBytes(const QByteArray& bytes)
{
    append(bytes.constData(), bytes.size());
}

void DataOutputStream::writeHeaderWords(qint16 sId, qint16 cId, quint16 seqNo, quint16 reserved)
{
    writeShort(1);
    writeShort(0);
    writeShort(sId);
    writeShort(cId);
    // The cast keeps the bits, so 65535 goes out as FF FF.
    writeShort(static_cast<qint16>(seqNo));
    writeShort(static_cast<qint16>(reserved));
}

void DataOutputStream::writeTcpProtocolHeader(qint16 sId, qint16 cId, quint16 seqNo)
{
    writeHeaderWords(sId, cId, seqNo, 0);
}

void DataOutputStream::writeTcpProtocolNewHeader(qint16 sId, qint16 cId, quint16 seqNo)
{
    writeHeaderWords(sId, cId, seqNo, 100);
}

void DataOutputStream::writeDataCount()
{
    Q_ASSERT(m_data.size() >= 4);
    if (m_data.size() < 4)
        return;
    // The length includes the placeholder: 4 bytes, 12 of header and 10 of body give 26. Nothing
    // is appended, so m_length stays right.
    qToBigEndian(static_cast<quint32>(m_length), m_data.data());
}

namespace MutableDataExtension {

void writeShort(QByteArray& data, qint16 v)
{
    appendBigEndian(data, v);
}

void writeInt(QByteArray& data, qint32 v)
{
    data.append('\x49');
    appendBigEndian(data, v);
}

} // namespace MutableDataExtension

} // namespace velune
