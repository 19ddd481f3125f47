#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace velune {

// Raised when a read needs more bytes than remain; nothing beyond the end is ever returned.
class DataStreamException : public std::runtime_error {
public:
    DataStreamException() : std::runtime_error("EOFException") {}
    static QString name() { return QStringLiteral("Exception"); }
    static QString reason() { return QStringLiteral("EOFException"); }
};

// Reads big-endian integers, counted texts and bytes from a copy of its data.
class DataInputStream {
public:
    explicit DataInputStream(const QByteArray& data) : m_data(data) {}
    static DataInputStream dataInputStreamWithData(const QByteArray& data) { return DataInputStream(data); }

    quint8 read();
    qint8 readChar();
    qint16 readShort();
    qint32 readInt();
    qint64 readLong();
    // A 4-byte count, then that many bytes as UTF-8; a null text when they are not valid UTF-8.
    QString readUTF();
    QByteArray readDataWithLength(qint32 n);
    // The rest of the data, or a null array when nothing remains.
    QByteArray readLeftData();
    // The whole length of the data, not the remainder.
    qint64 getAvailabledLen() const { return m_data.size(); }

    qint64 position() const { return m_length; }

private:
    const char* take(qint64 n);

    const QByteArray m_data;
    qint64 m_length = 0; // read position
};

} // namespace velune
