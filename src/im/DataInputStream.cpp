/*
 * Decodes a byte buffer from front to back. Each read gets its bytes from take(), which checks
 * what remains, moves the shared position on, or throws and leaves it where it was.
 */
#include "im/DataInputStream.h"

#include <QStringDecoder>
#include <QtEndian>

namespace velune {

const char* DataInputStream::take(qint64 n)
{
    // A count read from the data may be negative or huge. Comparing it with the remainder avoids
    // an overflow in m_length + n.
    if (n < 0 || n > m_data.size() - m_length)
        throw DataStreamException();
    const char* p = m_data.constData() + m_length;
    m_length += n;
    return p;
}

quint8 DataInputStream::read()
{
    return static_cast<quint8>(*take(1));
}

qint8 DataInputStream::readChar()
{
    return static_cast<qint8>(*take(1));
}

qint16 DataInputStream::readShort()
{
    return qFromBigEndian<qint16>(take(2));
}

qint32 DataInputStream::readInt()
{
    return qFromBigEndian<qint32>(take(4));
}

qint64 DataInputStream::readLong()
{
    return qFromBigEndian<qint64>(take(8));
}

QString DataInputStream::readUTF()
{
    const qint32 count = readInt();
    const char* bytes = take(count);
    // Stateless makes a character cut off at the end count as an error.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(QByteArrayView(bytes, count));
    if (decoder.hasError())
        return QString();
    // An empty but valid text stays a non-null empty text.
    return text.isNull() ? QString(QLatin1String("")) : text;
}

QByteArray DataInputStream::readDataWithLength(qint32 n)
{
    const char* bytes = take(n);
    return QByteArray(bytes, n);
}

QByteArray DataInputStream::readLeftData()
{
    const qint64 rest = m_data.size() - m_length;
    if (rest <= 0)
        return QByteArray();
    const char* bytes = take(rest);
    return QByteArray(bytes, rest);
}

} // namespace velune
