/*
 * Serves a file through QIODevice and applies the RC4 key stream to each chunk as it is read. open
 * prepares the cipher before it opens the file, and readData passes the chunk's offset to the
 * cipher, so seeking needs no cipher work of its own.
 */
#include "core/crypto/Rc4ReadDevice.h"

namespace velune {

// Cut to 256 bytes because rc4_cryptor_new refuses more; the RC4 schedule has no use for the rest.
Rc4ReadDevice::Rc4ReadDevice(const QString& path, const QByteArray& key, QObject* parent)
    : QIODevice(parent), m_file(path), m_key(key.left(256))
{
}

Rc4ReadDevice::~Rc4ReadDevice() = default;

bool Rc4ReadDevice::open(OpenMode mode)
{
    if ((mode & WriteOnly) || !(mode & ReadOnly)) {
        setErrorString(QStringLiteral("read only"));
        return false;
    }
    if (!m_key.isEmpty()) {
        m_cipher = rc4_cryptor_new(reinterpret_cast<const std::uint8_t*>(m_key.constData()), std::int32_t(m_key.size()));
        if (!m_cipher) {
            setErrorString(QStringLiteral("unusable key"));
            return false;
        }
    }
    if (!m_file.open(QIODevice::ReadOnly)) {
        setErrorString(m_file.errorString());
        return false;
    }
    // Unbuffered: the file has its own buffer, and ours would copy every byte once more.
    return QIODevice::open(ReadOnly | Unbuffered);
}

void Rc4ReadDevice::close()
{
    QIODevice::close();
    m_file.close();
}

// RC4 keeps the length, so the file's size holds for the enciphered bytes too.
qint64 Rc4ReadDevice::size() const
{
    return m_file.size();
}

bool Rc4ReadDevice::seek(qint64 pos)
{
    if (pos < 0 || !m_file.seek(pos))
        return false;
    return QIODevice::seek(pos);
}

bool Rc4ReadDevice::atEnd() const
{
    return pos() >= size();
}

qint64 Rc4ReadDevice::readData(char* data, qint64 maxSize)
{
    const qint64 at = pos();
    // Realigns the file if its position differs from the device's, since bytes and key stream must
    // share one offset.
    if (m_file.pos() != at && !m_file.seek(at))
        return -1;
    const qint64 n = m_file.read(data, maxSize);
    if (n > 0 && m_cipher)
        rc4_cryptor_process_at(m_cipher.get(), reinterpret_cast<std::uint8_t*>(data), std::uint64_t(at),
                               std::uint64_t(n));
    return n;
}

} // namespace velune
