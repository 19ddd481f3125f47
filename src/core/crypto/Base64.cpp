/*
 * Converts bytes to Base64 text and back, with one encoder and two decoders that share the sextet
 * lookup. The lenient decoder skips characters it does not know and stops at the first "=", while
 * the strict one checks the whole input before it writes a byte and answers with a code.
 * Base64::decodeString runs the strict decoder twice, first to learn the buffer size and then to
 * fill the buffer.
 */
#include "core/crypto/Base64.h"

#include <cstdint>

namespace velune {

namespace {

// 0..63 for the alphabet, -1 for anything else.
int sextet(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

QString base64Encoding(const QByteArray& data)
{
    return base64EncodingWithLineLength(data, 0);
}

QString base64EncodingWithLineLength(const QByteArray& data, unsigned lineLength)
{
    const QByteArray plain = data.toBase64();
    if (lineLength == 0)
        return QString::fromLatin1(plain);
    QByteArray out;
    out.reserve(plain.size() + plain.size() / 4 + 1);
    unsigned line = 0;
    // Output grows in whole groups of four, so a line length of 6 breaks after 8 characters. A
    // last group that reaches the length also gets its line feed.
    for (qsizetype i = 0; i < plain.size(); i += 4) {
        out.append(plain.mid(i, 4));
        line += 4;
        if (line >= lineLength) {
            out.append('\n');
            line = 0;
        }
    }
    return QString::fromLatin1(out);
}

QByteArray initWithBase64EncodedString(const QString& text)
{
    QByteArray out;
    if (text.isNull())
        return out;
    // The whole text is checked first, so a non-ASCII character gives empty data even when it
    // stands after the "=" that would end decoding.
    for (const QChar c : text) {
        if (c.unicode() > 0x7F)
            return out;
    }
    const QByteArray ascii = text.toLatin1();
    out.reserve(ascii.size() * 3 / 4);
    int values[4];
    int count = 0;
    for (const char ch : ascii) {
        if (ch == '=') {
            // Two collected values hold one whole byte and three hold two. "QUI=" has the values
            // 16, 20 and 8, which give 65 and 66, the text "AB".
            if (count >= 2) {
                out.append(char((values[0] << 2) | (values[1] >> 4)));
                if (count == 3)
                    out.append(char(((values[1] & 0xF) << 4) | (values[2] >> 2)));
            } else if (count == 1) {
                out.append(char(values[0] << 2));
            }
            return out;
        }
        const int v = sextet(static_cast<unsigned char>(ch));
        if (v < 0)
            continue;
        values[count++] = v;
        if (count == 4) {
            out.append(char((values[0] << 2) | (values[1] >> 4)));
            out.append(char(((values[1] & 0xF) << 4) | (values[2] >> 2)));
            out.append(char(((values[2] & 0x3) << 6) | values[3]));
            count = 0;
        }
    }
    return out;
}

QByteArray dataWithBase64EncodedString(const QString& text)
{
    return initWithBase64EncodedString(text);
}

int base64_decode(unsigned char* out, std::size_t* outSize, const unsigned char* in, std::size_t inLength)
{
    std::size_t significant = 0;
    int padding = 0;
    std::size_t i = 0;
    // This pass only validates and counts, so invalid input is refused before the output is
    // touched. A CR passes only directly before an LF, and after a "=" only line breaks or a
    // second "=" may follow.
    for (; i < inLength; ++i) {
        if (inLength - i >= 2 && in[i] == '\r' && in[i + 1] == '\n')
            continue;
        if (in[i] == '\n')
            continue;
        if (in[i] == '=') {
            if (++padding > 2)
                return kBase64InvalidCharacter;
        } else if (sextet(in[i]) < 0 || padding != 0) {
            return kBase64InvalidCharacter;
        }
        ++significant;
    }
    if (significant == 0) {
        if (outSize)
            *outSize = 0;
        return 0;
    }
    // An upper bound that counts "=" as data: "QQ==" has 4 significant characters and asks for (24
    // + 7) / 8 = 3 bytes, though only one is written.
    const std::size_t needed = (6 * significant + 7) / 8;
    if (!outSize)
        return kBase64BufferTooSmall;
    if (!out || *outSize < needed) {
        *outSize = needed;
        return kBase64BufferTooSmall;
    }
    unsigned char* p = out;
    // Bytes to keep from a full group; each "=" takes one away, so "QQ==" leaves 1.
    int keep = 3;
    int group = 0;
    std::uint32_t bits = 0;
    for (i = 0; i < inLength; ++i) {
        if (in[i] == '\r' || in[i] == '\n')
            continue;
        const int v = in[i] == '=' ? 0 : sextet(in[i]);
        if (in[i] == '=')
            --keep;
        // Bits of earlier groups move up past bit 23, and the casts to a byte below cut them off,
        // so no reset is needed between groups.
        bits = (bits << 6) | std::uint32_t(v);
        if (++group == 4) {
            group = 0;
            if (keep > 0)
                *p++ = static_cast<unsigned char>(bits >> 16);
            if (keep > 1)
                *p++ = static_cast<unsigned char>(bits >> 8);
            if (keep > 2)
                *p++ = static_cast<unsigned char>(bits);
        }
    }
    *outSize = std::size_t(p - out);
    return 0;
}

QByteArray Base64::decodeString(const QString& text)
{
    if (text.isEmpty())
        return QByteArray();
    const QByteArray input = text.toUtf8();
    const auto* in = reinterpret_cast<const unsigned char*>(input.constData());
    std::size_t size = 0;
    // With a null buffer, data to decode is answered by kBase64BufferTooSmall and the size. Any
    // other result means invalid input or nothing but line breaks.
    if (base64_decode(nullptr, &size, in, std::size_t(input.size())) != kBase64BufferTooSmall)
        return QByteArray();
    QByteArray out(qsizetype(size), '\0');
    if (base64_decode(reinterpret_cast<unsigned char*>(out.data()), &size, in, std::size_t(input.size())) != 0)
        return QByteArray();
    // The size asked for may exceed the bytes written because of padding, so the surplus is cut
    // off.
    out.resize(qsizetype(size));
    return out;
}

} // namespace velune
