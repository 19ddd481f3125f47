/*
 * Drives a client connection from prepared server bytes. The feed methods push bytes into the
 * connection, and its write sink appends the replies to a buffer that takeWritten hands over and
 * empties. The free functions build big-endian pieces of the server's stream, from single integers
 * up to a whole handshake, which tests join and feed in protocol order.
 */
#include "VncHarness.h"

#include <random>

namespace velune::vnc::test {

Harness::Harness(const QString& password, QVariantMap profile)
{
    prefs = std::make_unique<PrefController>(dir.filePath("prefs.plist"));
    server = std::make_shared<ServerFromPrefs>(VncSessionEndpoint{"127.0.0.1", 1, password});
    connection = RFBConnection::create(server, std::make_shared<Profile>(profile, "test"), prefs.get());
    connection->setWriteSink([this](const uint8_t* p, size_t n) { written.append(reinterpret_cast<const char*>(p), qsizetype(n)); });
}

Harness::~Harness() = default;

void Harness::feed(const QByteArray& bytes)
{
    connection->feedServerBytes(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
}

void Harness::feedInChunks(const QByteArray& bytes, unsigned seed)
{
    std::mt19937 rng(seed);
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        // Chunks hold 1 to 97 bytes, capped by what is left, so messages split at arbitrary
        // points; the same seed repeats the same splits.
        const qsizetype n = std::min<qsizetype>(bytes.size() - pos, 1 + qsizetype(rng() % 97));
        feed(bytes.mid(pos, n));
        pos += n;
    }
}

QByteArray Harness::takeWritten()
{
    QByteArray out = written;
    written.clear();
    return out;
}

QByteArray be16(int v)
{
    QByteArray b(2, 0);
    // 320 is 0x0140 and gives the bytes 01 40; bits above the low 16 are dropped.
    b[0] = char(v >> 8);
    b[1] = char(v);
    return b;
}

QByteArray be32(uint32_t v)
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (24 - 8 * i));
    return b;
}

QByteArray serverInit(int width, int height, const QByteArray& name)
{
    QByteArray b = be16(width) + be16(height);
    b += QByteArray::fromHex("20180001" "00ff00ff00ff" "100800" "000000");
    b += be32(uint32_t(name.size())) + name;
    return b;
}

QByteArray rectHeader(int x, int y, int w, int h, int32_t encoding)
{
    // Negative encodings travel as two's complement: -239 becomes ff ff ff 11.
    return be16(x) + be16(y) + be16(w) + be16(h) + be32(uint32_t(encoding));
}

QByteArray handshakeNone38(int width, int height)
{
    return QByteArray("RFB 003.008\n") + QByteArray::fromHex("0101") + be32(0) + serverInit(width, height);
}

} // namespace velune::vnc::test
