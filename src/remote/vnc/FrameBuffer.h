#pragma once

#include "remote/vnc/PixelFormat.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <memory>
#include <shared_mutex>

namespace velune::vnc {

// One local pixel; a layout uses the member of its own width.
union FrameBufferColor {
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
};

enum class FrameBufferKind { TrueColor, HighColor, LowColor, GrayScale };

// How a compact pixel of the Tight and ZRLE encodings is laid out on the wire.
enum class CompactPixel {
    Native,    // a whole server pixel
    TightRGB,  // 3 bytes red, green, blue (Tight with 32 bits, depth 24, maxima 255)
    LowBytes,  // the pixel value's 3 least significant bytes, in the format's byte order (ZRLE)
    HighBytes, // its 3 most significant bytes (ZRLE)
};

// The local copy of the remote screen. It keeps the server's pixel format and the per-channel
// tables (with gamma) that turn a server pixel into a local one; the layouts of each depth
// implement the writes. Decoders write on the connection's reader thread and its decode jobs,
// each in areas of their own, holding mutex() shared; the view reads on the main thread
// holding it alone.
//
// No write clips: callers keep rectangles inside the frame buffer (contains()).
class FrameBuffer {
public:
    virtual ~FrameBuffer() = default;
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // Makes the layout of `kind`, adopting `format`, whose maxima above 255 are cut to 255 in
    // the caller's record too.
    static std::unique_ptr<FrameBuffer> create(FrameBufferKind kind, QSize size, PixelFormat& format,
                                               double gamma = 1.1);
    // The layout's preferred wire format; leaves bigEndian and trueColour as they are.
    static void getPixelFormat(FrameBufferKind kind, PixelFormat& format);
    static bool hostIsBigEndian() { return false; }

    FrameBufferKind kind() const { return m_kind; }
    QSize size() const { return m_size; }
    int width() const { return m_size.width(); }
    int height() const { return m_size.height(); }
    bool contains(const QRect& r) const
    {
        return r.x() >= 0 && r.y() >= 0 && r.width() >= 0 && r.height() >= 0 && r.x() <= width() - r.width() &&
               r.y() <= height() - r.height();
    }
    int bytesPerPixel() const { return m_bytesPerPixel; }
    const PixelFormat& serverPixelFormat() const { return m_format; }
    bool serverIsBigEndian() const { return m_format.bigEndian != 0; }
    void setServerMajorVersion(int major, int minor)
    {
        m_serverMajor = major;
        m_serverMinor = minor;
    }
    int serverMajorVersion() const { return m_serverMajor; }
    int serverMinorVersion() const { return m_serverMinor; }
    void setCurrentReaderIsTight(bool tight) { m_currentReaderIsTight = m_currentReaderIsTight || tight; }
    bool currentReaderIsTight() const { return m_currentReaderIsTight; }

    // Compact pixel forms, fixed by the pixel format.
    CompactPixel tightPixelKind() const;
    CompactPixel zrlePixelKind() const;
    int compactPixelSize(CompactPixel kind) const { return kind == CompactPixel::Native ? m_bytesPerPixel : 3; }
    int tightBytesPerPixel() const { return compactPixelSize(tightPixelKind()); }
    void getMaxValues(int out[3]) const;
    // Tight pixels to (red, green, blue) server channel values and back.
    void splitRGB(const uint8_t* in, unsigned count, int* rgbOut) const;
    void combineRGB(const int* rgbIn, unsigned count, uint8_t* out) const;
    // The server pixel's channels through the tables, as fractions 0 to 1.
    void getRGB(float out[3], const uint8_t* pixel) const;

    uint32_t clutEntry(int channel, int index) const { return m_clut[channel][index]; }

    // A compact pixel as a local pixel value (the layout's type holds it); no virtual call,
    // for decoders that convert colour by colour.
    uint32_t localFromCompact(CompactPixel kind, const uint8_t* p) const
    {
        const ByteChannels& ch = m_channels[int(kind)];
        if (ch.aligned)
            return m_clut[0][p[ch.index[0]]] + m_clut[1][p[ch.index[1]]] + m_clut[2][p[ch.index[2]]] + m_opaque;
        return localFromValue(compactValue(kind, p));
    }
    // True when the local pixels are the bytes R, G, B, X with the server's 8-bit values as
    // they are (gamma 1.0): decoded images can then be written straight into rowBytes().
    bool storesRgbxAsIs() const { return m_rgbxAsIs; }

    // Pixel writes; rectangles are in frame-buffer pixels, row 0 at the top.
    virtual void fillColorFromPixel(FrameBufferColor& out, const uint8_t* pixel) const = 0;
    virtual void fillColorFromCompact(FrameBufferColor& out, CompactPixel kind, const uint8_t* pixel) const = 0;
    virtual void fillRectWithFbColor(const QRect& r, FrameBufferColor color) = 0;
    void fillRectWithPixel(const QRect& r, const uint8_t* pixel);
    void fillRectWithCompact(const QRect& r, CompactPixel kind, const uint8_t* pixel);
    virtual void copyRect(const QRect& source, QPoint destination) = 0;
    virtual void putRectFromData(const QRect& r, const uint8_t* pixels) = 0;
    virtual void putRectFromCompactData(const QRect& r, CompactPixel kind, const uint8_t* pixels) = 0;
    virtual void putRectWithColorsFromPalette(const QRect& r, const uint8_t* indexes,
                                              const FrameBufferColor* palette) = 0;
    // Rows of `bits`-bit palette indexes (1, 2, 4 or 8), most significant first, each row
    // starting on a byte; `palette` holds local values (localFromCompact) for every index.
    virtual void putRectFromPackedIndexes(const QRect& r, const uint8_t* rows, int bits,
                                          const uint32_t* palette) = 0;
    // Runs of local values filling the rectangle row by row from its first pixel; the
    // lengths add up to at most its area.
    struct Run {
        uint32_t color;
        uint32_t length;
    };
    virtual void putRuns(const QRect& r, const Run* runs, size_t count) = 0;
    // Hextile sub-rectangles of `tile`: each two bytes (x << 4 | y, (w - 1) << 4 | h - 1),
    // after a server pixel of its own when `coloured`, else in `foreground`. False at the
    // first one that leaves the tile, the ones before it drawn.
    virtual bool putSubRects(const QRect& tile, const uint8_t* data, uint32_t count, bool coloured,
                             FrameBufferColor foreground) = 0;
    // `length` pixels of one colour, counted row by row from pixel `offset` of the rectangle;
    // whatever would fall past the rectangle is not written.
    virtual void putRun(FrameBufferColor color, int length, const QRect& r, int offset) = 0;
    // 8-bit samples (decoded JPEG): through the same tables as every other encoding.
    // With storesRgbxAsIs() a decoder may instead write R, G, B, 0xFF straight into
    // rowBytes(x, y), which holds width() - x pixels of row y.
    virtual void putRectFromRGBBytes(const QRect& r, const uint8_t* rgb) = 0;
    virtual void putRectFromARGBBytes(const QRect& r, const uint8_t* argb) = 0;

    // The local pixels of a rectangle as an image to draw, clipped at the right and bottom.
    virtual QImage image(const QRect& r) const = 0;
    // One pixel as 8-bit red, green, blue (for comparisons and digests).
    virtual QRgb rgbAt(int x, int y) const = 0;

    // The 32-bit layout's pixel array (bytes R, G, B, 0xFF); null elsewhere.
    virtual const uint8_t* pixelData() const { return nullptr; }
    virtual size_t pixelDataSize() const { return 0; }
    virtual uint8_t* rowBytes(int, int) { return nullptr; }

    std::shared_mutex& mutex() const { return m_mutex; }

protected:
    FrameBuffer(FrameBufferKind kind, QSize size, unsigned rshift, unsigned gshift, unsigned bshift,
                unsigned samplesPerPixel, unsigned maxValue, unsigned bitsPerColor);
    void adoptPixelFormat(PixelFormat& format, double gamma);
    uint32_t readValue(const uint8_t* p, int bytes) const;
    uint32_t compactValue(CompactPixel kind, const uint8_t* p) const;
    uint32_t localFromValue(uint32_t v) const
    {
        return m_clut[0][(v >> m_format.redShift) & m_format.redMax] +
               m_clut[1][(v >> m_format.greenShift) & m_format.greenMax] +
               m_clut[2][(v >> m_format.blueShift) & m_format.blueMax] + m_opaque;
    }

    // With 8-bit channels on byte boundaries each channel is one byte of the wire pixel,
    // found once per format instead of decoding every pixel's value.
    struct ByteChannels {
        bool aligned = false;
        int index[3] = {0, 0, 0};
    };
    ByteChannels byteChannels(CompactPixel kind) const;

    FrameBufferKind m_kind;
    QSize m_size;
    int m_bytesPerPixel = 0;
    uint32_t m_clut[3][256] = {};
    ByteChannels m_channels[4];
    // The local pixel's fourth byte in the 32-bit layout: opaque, so that its rows are
    // RGBX images as they are.
    uint32_t m_opaque = 0;
    bool m_rgbxAsIs = false;
    PixelFormat m_format;
    unsigned m_rshift, m_gshift, m_bshift;
    unsigned m_samplesPerPixel;
    unsigned m_maxValue;
    unsigned m_bitsPerColor;
    bool m_currentReaderIsTight = false;
    int m_serverMajor = 0;
    int m_serverMinor = 0;
    mutable std::shared_mutex m_mutex;
};

} // namespace velune::vnc
