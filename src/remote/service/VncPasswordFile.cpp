/*
 * Makes the session password and stores it in the scrambled form that a VNC server reads from its
 * password file.
 */
#include "remote/service/VncPasswordFile.h"

#include "remote/vnc/Des.h"

#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <unistd.h>

namespace velune::assist {

namespace {

// Reverses the bit order of a byte: 0x01 becomes 0x80 and 0x03 becomes 0xC0.
uint8_t mirrored(uint8_t b)
{
    uint8_t out = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i))
            out |= uint8_t(0x80 >> i);
    return out;
}

} // namespace

QString makeSessionPassword()
{
    // Leaves out I, O, l, o, 0 and 1, which are easily confused when read. The size less one skips
    // the terminating zero, so the index runs from 0 to 55.
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
    QString out;
    for (int i = 0; i < 8; ++i)
        out += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))]);
    return out;
}

QByteArray vncPasswordFileBytes(const QString& password)
{
    // VNC's DES takes each key byte's bits in reverse order.
    static const uint8_t fixedKey[8] = {23, 82, 107, 6, 35, 78, 88, 7};
    uint8_t key[8];
    for (int i = 0; i < 8; ++i)
        key[i] = mirrored(fixedKey[i]);
    uint8_t block[8] = {};
    const QByteArray bytes = password.toLatin1();
    for (int i = 0; i < 8 && i < bytes.size(); ++i)
        block[i] = uint8_t(bytes[i]);
    uint8_t out[8];
    vnc::DesCipher(key, vnc::DesCipher::Encrypt).processBlock(block, out);
    return QByteArray(reinterpret_cast<const char*>(out), 8);
}

bool writeVncPasswordFile(const QString& path, const QString& password)
{
    // O_EXCL makes an existing file or symbolic link an error, and the owner-only mode applies
    // from creation.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray bytes = vncPasswordFileBytes(password);
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    // close() comes first in the expression so that the descriptor is released even after a short
    // write.
    return ::close(fd) == 0 && ok;
}

} // namespace velune::assist
