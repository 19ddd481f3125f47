/*
 * Converts the 16-byte RFB pixel format between its wire bytes and a struct, two-byte fields going
 * high byte first whatever the host's own order. fromWire() and toWire() mirror each other byte
 * for byte, except for the padding.
 */
#pragma once

#include <cstdint>

namespace velune::vnc {

// The 16-byte RFB pixel format, held in host order.
struct PixelFormat {
    uint8_t bitsPerPixel = 0;
    uint8_t depth = 0;
    uint8_t bigEndian = 0;
    uint8_t trueColour = 0;
    uint16_t redMax = 0;
    uint16_t greenMax = 0;
    uint16_t blueMax = 0;
    uint8_t redShift = 0;
    uint8_t greenShift = 0;
    uint8_t blueShift = 0;
    uint8_t pad1 = 0;
    uint16_t pad2 = 0;

    static constexpr int kWireSize = 16;
    static PixelFormat fromWire(const uint8_t* p);
    // Padding goes out as zero.
    void toWire(uint8_t* p) const;
    // Compares the padding too, so a format read with non-zero padding differs from the same one
    // after toWire() and fromWire().
    bool operator==(const PixelFormat&) const = default;
};

// p must point to kWireSize readable bytes. The bytes 0x01 0xFF in a two-byte field give 0x01FF,
// that is 511.
inline PixelFormat PixelFormat::fromWire(const uint8_t* p)
{
    PixelFormat f;
    f.bitsPerPixel = p[0];
    f.depth = p[1];
    f.bigEndian = p[2];
    f.trueColour = p[3];
    f.redMax = uint16_t((p[4] << 8) | p[5]);
    f.greenMax = uint16_t((p[6] << 8) | p[7]);
    f.blueMax = uint16_t((p[8] << 8) | p[9]);
    f.redShift = p[10];
    f.greenShift = p[11];
    f.blueShift = p[12];
    f.pad1 = p[13];
    f.pad2 = uint16_t((p[14] << 8) | p[15]);
    return f;
}

inline void PixelFormat::toWire(uint8_t* p) const
{
    p[0] = bitsPerPixel;
    p[1] = depth;
    p[2] = bigEndian;
    p[3] = trueColour;
    p[4] = uint8_t(redMax >> 8);
    p[5] = uint8_t(redMax);
    p[6] = uint8_t(greenMax >> 8);
    p[7] = uint8_t(greenMax);
    p[8] = uint8_t(blueMax >> 8);
    p[9] = uint8_t(blueMax);
    p[10] = redShift;
    p[11] = greenShift;
    p[12] = blueShift;
    p[13] = p[14] = p[15] = 0;
}

} // namespace velune::vnc
