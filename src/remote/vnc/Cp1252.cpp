/*
 * Converts between Windows-1252 bytes and Qt strings, one byte to one UTF-16 unit. Both directions
 * share one table for 0x80 to 0x9F and pass the other byte values through by number. Decoding
 * indexes the table, while encoding searches it.
 */
#include "remote/vnc/Cp1252.h"

#include <array>

namespace velune::vnc {

namespace {

// Code points of the bytes 0x80 to 0x9F; the rest of the page equals Latin-1.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

QString decodeCp1252(const uint8_t* data, size_t length)
{
    QString out;
    out.resize(qsizetype(length));
    QChar* dst = out.data();
    for (size_t i = 0; i < length; ++i) {
        uint8_t b = data[i];
        // Byte 0x80 takes table entry 0, U+20AC, while 0xE9 stays U+00E9.
        dst[i] = (b >= 0x80 && b < 0xA0) ? QChar(kHigh[b - 0x80]) : QChar(char16_t(b));
    }
    return out;
}

QByteArray encodeCp1252(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(char(u));
            continue;
        }
        // Stands unless the table holds the unit. A character outside the basic plane is two
        // units, so it becomes two question marks.
        char mapped = '?';
        for (size_t i = 0; i < kHigh.size(); ++i) {
            if (kHigh[i] == u) {
                mapped = char(0x80 + i);
                break;
            }
        }
        out.append(mapped);
    }
    return out;
}

} // namespace velune::vnc
