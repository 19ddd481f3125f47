/*
 * Translates pixels between the server's format and the local one. adoptPixelFormat() stores the
 * server's format and builds one lookup table per channel, with gamma, grey weights and local
 * shifts already applied, so it must run before the conversions. Incoming bytes, full or compact,
 * are first turned into the server's pixel value, from which channels are cut by shift and
 * maximum. The split and combine methods work on the server's channel values and leave the tables
 * out.
 */
#include "remote/vnc/FrameBuffer.h"

#include "remote/vnc/RFBException.h"

#include <cmath>
#include <stdexcept>

namespace velune::vnc {

// Sets only the local layout; the server's format and the tables come with adoptPixelFormat().
FrameBuffer::FrameBuffer(FrameBufferKind kind, QSize size, unsigned rshift, unsigned gshift, unsigned bshift,
                         unsigned samplesPerPixel, unsigned maxValue, unsigned bitsPerColor)
    : m_kind(kind),
      m_size(size),
      m_rshift(rshift),
      m_gshift(gshift),
      m_bshift(bshift),
      m_samplesPerPixel(samplesPerPixel),
      m_maxValue(maxValue),
      m_bitsPerColor(bitsPerColor)
{
}

void FrameBuffer::adoptPixelFormat(PixelFormat& format, double gamma)
{
    // Larger maxima are cut to 255, which limits a table to 256 entries. `format` is a reference,
    // so the caller sees the lowered values.
    for (uint16_t* max : {&format.redMax, &format.greenMax, &format.blueMax})
        if (*max >= 256)
            *max = 255;
    m_format = format;
    m_bytesPerPixel = format.bitsPerPixel / 8;
    const bool grey = m_samplesPerPixel == 1;
    // The grey weights add up to 1, so the sum of a pixel's three table entries is its brightness.
    const double weights[3] = {grey ? 0.3 : 1.0, grey ? 0.59 : 1.0, grey ? 0.11 : 1.0};
    const unsigned maxima[3] = {format.redMax, format.greenMax, format.blueMax};
    const unsigned shifts[3] = {m_rshift, m_gshift, m_bshift};
    for (int c = 0; c < 3; ++c) {
        const unsigned m = maxima[c];
        // A channel maximum of 0 has a single entry, which carries nothing.
        if (m == 0) {
            m_clut[c][0] = 0;
            continue;
        }
        for (unsigned i = 0; i <= m; ++i) {
            // The 0.5 rounds to nearest. With a channel maximum of 3, a local maximum of 255,
            // gamma 1 and weight 1, entry 1 is 85.5 cut to 85, then shifted into its local place.
            double v = m_maxValue * std::pow(double(i) / m, 1.0 / gamma) * weights[c] + 0.5;
            m_clut[c][i] = uint32_t(v) << shifts[c];
        }
    }
    m_opaque = m_kind == FrameBufferKind::TrueColor ? 0xFF000000u : 0;
    // byteChannels() reads m_format and m_bytesPerPixel, so this has to come after both are set.
    for (CompactPixel kind : {CompactPixel::Native, CompactPixel::TightRGB, CompactPixel::LowBytes, CompactPixel::HighBytes})
        m_channels[int(kind)] = byteChannels(kind);
    m_rgbxAsIs = m_kind == FrameBufferKind::TrueColor && format.redMax == 255 && format.greenMax == 255 &&
                 format.blueMax == 255;
    // Stays true only if the tables change nothing, that is, entry i is i at its local shift. A
    // gamma that alters even one entry clears it.
    for (int c = 0; c < 3 && m_rgbxAsIs; ++c)
        for (unsigned i = 0; i < 256 && m_rgbxAsIs; ++i)
            m_rgbxAsIs = m_clut[c][i] == i << shifts[c];
}

// Finds which byte of a pixel holds each channel, for formats whose channels are whole bytes. A
// format with another maximum, an unaligned shift or an unsuitable pixel size gets a
// default-constructed result.
FrameBuffer::ByteChannels FrameBuffer::byteChannels(CompactPixel kind) const
{
    const PixelFormat& f = m_format;
    ByteChannels out;
    if (f.redMax != 255 || f.greenMax != 255 || f.blueMax != 255)
        return out;
    if (kind == CompactPixel::TightRGB) {
        out = {true, {0, 1, 2}};
        return out;
    }
    const int size = kind == CompactPixel::Native ? m_bytesPerPixel : 3;
    if (size != 3 && size != 4)
        return out;
    // A HighBytes pixel lacks the value's lowest byte, so its channels sit 8 bits lower than the
    // format's shifts say.
    const int base = kind == CompactPixel::HighBytes ? 8 : 0;
    const int shifts[3] = {f.redShift, f.greenShift, f.blueShift};
    for (int c = 0; c < 3; ++c) {
        const int s = shifts[c] - base;
        if (s < 0 || s % 8 != 0 || s / 8 >= size)
            return ByteChannels{};
        // For 4-byte pixels and a shift of 16, the channel is byte 2 in little-endian order and
        // byte 1 in big-endian order.
        out.index[c] = f.bigEndian ? size - 1 - s / 8 : s / 8;
    }
    out.aligned = true;
    return out;
}

// Assembles 1 to 4 bytes in the server's byte order; other sizes throw.
uint32_t FrameBuffer::readValue(const uint8_t* p, int bytes) const
{
    const bool be = serverIsBigEndian();
    switch (bytes) {
    case 1:
        return p[0];
    case 2:
        return be ? uint32_t((p[0] << 8) | p[1]) : uint32_t(p[0] | (p[1] << 8));
    case 3:
        return be ? (uint32_t(p[0]) << 16) | (p[1] << 8) | p[2] : uint32_t(p[0]) | (p[1] << 8) | (uint32_t(p[2]) << 16);
    case 4:
        return be ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (p[2] << 8) | p[3]
                  : uint32_t(p[0]) | (p[1] << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    default:
        throw std::runtime_error("Unsupported bytesPerPixel");
    }
}

CompactPixel FrameBuffer::tightPixelKind() const
{
    const PixelFormat& f = m_format;
    if (f.bitsPerPixel == 32 && f.depth == 24 && f.redMax == 255 && f.greenMax == 255 && f.blueMax == 255)
        return CompactPixel::TightRGB;
    return CompactPixel::Native;
}

// Three bytes suffice when the channels leave the top or bottom byte of the 32-bit value unused.
// Maxima of 255 at shifts 0, 8 and 16 give the mask 0x00FFFFFF and so LowBytes; shifts 8, 16 and
// 24 give 0xFFFFFF00 and so HighBytes.
CompactPixel FrameBuffer::zrlePixelKind() const
{
    const PixelFormat& f = m_format;
    if (f.bitsPerPixel != 32 || f.depth > 24 || !f.trueColour)
        return CompactPixel::Native;
    const uint32_t mask = (uint32_t(f.redMax) << f.redShift) | (uint32_t(f.greenMax) << f.greenShift) |
                          (uint32_t(f.blueMax) << f.blueShift);
    if ((mask & 0xFF000000u) == 0)
        return CompactPixel::LowBytes;
    if ((mask & 0x000000FFu) == 0)
        return CompactPixel::HighBytes;
    return CompactPixel::Native;
}

// Rebuilds the server's full pixel value from any compact form, so that the format's shifts and
// maxima apply to it unchanged.
uint32_t FrameBuffer::compactValue(CompactPixel kind, const uint8_t* p) const
{
    switch (kind) {
    case CompactPixel::Native:
        return readValue(p, m_bytesPerPixel);
    case CompactPixel::TightRGB:
        return (uint32_t(p[0]) << m_format.redShift) | (uint32_t(p[1]) << m_format.greenShift) |
               (uint32_t(p[2]) << m_format.blueShift);
    case CompactPixel::LowBytes:
        return readValue(p, 3);
    case CompactPixel::HighBytes:
        // Puts the omitted low byte back as zero: little-endian bytes 01 02 03 read as 0x030201
        // and become 0x03020100.
        return readValue(p, 3) << 8;
    }
    return 0;
}

void FrameBuffer::getMaxValues(int out[3]) const
{
    out[0] = m_format.redMax;
    out[1] = m_format.greenMax;
    out[2] = m_format.blueMax;
}

// Writes three ints per pixel, each from 0 to its channel's maximum. TightRGB bytes are already
// separate channels and are only widened.
void FrameBuffer::splitRGB(const uint8_t* in, unsigned count, int* rgb) const
{
    const CompactPixel kind = tightPixelKind();
    if (kind == CompactPixel::TightRGB) {
        for (unsigned i = 0; i < 3 * count; ++i)
            rgb[i] = in[i];
        return;
    }
    const int n = m_bytesPerPixel;
    // For these pixel sizes `rgb` is left as it was.
    if (n < 1 || n > 4 || n == 3)
        return;
    for (unsigned i = 0; i < count; ++i, in += n, rgb += 3) {
        uint32_t v = readValue(in, n);
        rgb[0] = int((v >> m_format.redShift) & m_format.redMax);
        rgb[1] = int((v >> m_format.greenShift) & m_format.greenMax);
        rgb[2] = int((v >> m_format.blueShift) & m_format.blueMax);
    }
}

// The reverse of splitRGB(). Channels are masked, not clamped, so callers must keep them within
// the maxima: 256 with a maximum of 255 would become 0.
void FrameBuffer::combineRGB(const int* rgb, unsigned count, uint8_t* out) const
{
    const CompactPixel kind = tightPixelKind();
    if (kind == CompactPixel::TightRGB) {
        for (unsigned i = 0; i < 3 * count; ++i)
            out[i] = uint8_t(rgb[i]);
        return;
    }
    const int n = m_bytesPerPixel;
    const bool be = serverIsBigEndian();
    for (unsigned i = 0; i < count; ++i, rgb += 3) {
        uint32_t v = ((uint32_t(rgb[0]) & m_format.redMax) << m_format.redShift) |
                     ((uint32_t(rgb[1]) & m_format.greenMax) << m_format.greenShift) |
                     ((uint32_t(rgb[2]) & m_format.blueMax) << m_format.blueShift);
        // Emits the value in the server's byte order: 0x0102 in two bytes is 01 02 big-endian and
        // 02 01 little-endian.
        for (int b = 0; b < n; ++b)
            *out++ = uint8_t(be ? v >> (8 * (n - 1 - b)) : v >> (8 * b));
    }
}

// Gives the colour as displayed, in the range 0 to 1, because it goes through the gamma tables.
// Undoing the local shift before dividing by m_maxValue recovers the table's level.
void FrameBuffer::getRGB(float out[3], const uint8_t* pixel) const
{
    if (m_bytesPerPixel != 1 && m_bytesPerPixel != 2 && m_bytesPerPixel != 4)
        throw std::runtime_error("Unsupported bytesPerPixel");
    uint32_t v = readValue(pixel, m_bytesPerPixel);
    const unsigned shifts[3] = {m_rshift, m_gshift, m_bshift};
    const unsigned values[3] = {(v >> m_format.redShift) & m_format.redMax, (v >> m_format.greenShift) & m_format.greenMax,
                                (v >> m_format.blueShift) & m_format.blueMax};
    for (int c = 0; c < 3; ++c)
        out[c] = float(m_clut[c][values[c]] >> shifts[c]) / float(m_maxValue);
    // Grey entries are already weighted, so adding them gives the level. With m_maxValue 255,
    // white is 77 + 150 + 28 = 255, or 1.0.
    if (m_samplesPerPixel == 1) {
        float sum = out[0] + out[1] + out[2];
        out[0] = out[1] = out[2] = sum;
    }
}

void FrameBuffer::fillRectWithPixel(const QRect& r, const uint8_t* pixel)
{
    FrameBufferColor c;
    fillColorFromPixel(c, pixel);
    fillRectWithFbColor(r, c);
}

void FrameBuffer::fillRectWithCompact(const QRect& r, CompactPixel kind, const uint8_t* pixel)
{
    FrameBufferColor c;
    fillColorFromCompact(c, kind, pixel);
    fillRectWithFbColor(r, c);
}

// Fills in the sizes, maxima and shifts to ask for; byte order and the true-colour flag stay as
// the caller set them.
void FrameBuffer::getPixelFormat(FrameBufferKind kind, PixelFormat& f)
{
    switch (kind) {
    case FrameBufferKind::TrueColor:
    case FrameBufferKind::GrayScale:
        f.bitsPerPixel = 32;
        f.depth = 24;
        f.redMax = f.greenMax = f.blueMax = 255;
        f.redShift = 0;
        f.greenShift = 8;
        f.blueShift = 16;
        break;
    case FrameBufferKind::HighColor:
        f.bitsPerPixel = 16;
        f.depth = 16;
        // Four bits per channel: green in bits 0 to 3, red in 4 to 7 and blue in 12 to 15, with
        // bits 8 to 11 unused.
        f.redMax = f.greenMax = f.blueMax = 15;
        f.redShift = 4;
        f.greenShift = 0;
        f.blueShift = 12;
        break;
    case FrameBufferKind::LowColor:
        f.bitsPerPixel = 8;
        f.depth = 8;
        // Two bits per channel, in bits 2 to 7; the lowest two bits are unused.
        f.redMax = f.greenMax = f.blueMax = 3;
        f.redShift = 6;
        f.greenShift = 4;
        f.blueShift = 2;
        break;
    }
}

} // namespace velune::vnc
