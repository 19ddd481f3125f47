#pragma once

#include "remote/vnc/BufferPool.h"
#include "remote/vnc/EncodingReader.h"
#include "remote/vnc/FrameBuffer.h"

#include <zlib.h>

struct inflate_state;

#include <array>
#include <memory>
#include <vector>

namespace velune::vnc {

// A zlib inflate stream that lives as long as its decoder; rectangles continue it. The
// deflate data is inflated by ISA-L, about twice zlib's speed on the servers' streams.
class InflateStream {
public:
    InflateStream();
    ~InflateStream();
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    void reset();
    // Inflates all of `in` into exactly `outSize` bytes at `out`. Fails the connection when
    // the data holds less or more than that, or is not valid zlib data.
    void inflateExactly(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, const char* what);
    // Inflates all of `in` into the front of `scratch`, which grows as needed and never
    // shrinks; returns the bytes written. Fails when more than `limit` bytes come out.
    size_t inflateAll(const uint8_t* in, size_t inSize, std::vector<uint8_t>& scratch, size_t limit, const char* what);

private:
    void ensure();
    // Takes the stream's two-byte zlib header from the front of the input.
    void takeHeader(const uint8_t*& in, size_t& inSize);
    std::unique_ptr<inflate_state> m_state;
    bool m_active = false;
    int m_headerBytes = 0;
    uint8_t m_header[2] = {};
};

// RRE and CoRRE: a background and sub-rectangles of one colour each, inside the rectangle.
class RREEncodingReader : public EncodingReader {
public:
    RREEncodingReader(ByteReader* target, Done done, bool compact);
    void setPSThreshold(uint32_t threshold) { m_psThreshold = threshold; }
    void setMaximumPSRectangles(uint32_t max) { m_maxPsRects = max; }
    void resetReader() override;
    const RectangleList* rectangleList() const override { return m_useList ? &m_rectList : nullptr; }
    bool listMode() const { return m_useList; }

private:
    void setNumOfRects(uint32_t n);
    void setBackground(const uint8_t* pixel);
    void drawRectangles(const uint8_t* data);
    void put(const QRect& r, const uint8_t* pixel);

    bool m_compact;
    CARD32Reader m_numOfReader;
    ByteBlockReader m_backPixReader;
    ByteBlockReader m_subRectReader;
    uint32_t m_numOfSubRects = 0;
    RectangleList m_rectList;
    bool m_useList = false;
    uint32_t m_psThreshold = 65536;
    uint32_t m_maxPsRects = 128;
};

// Hextile: 16 × 16 tiles, raw or a background with sub-rectangles.
class HextileEncodingReader : public EncodingReader {
public:
    HextileEncodingReader(ByteReader* target, Done done);
    void resetReader() override;
    bool keepsWork() const override { return m_keepsBands && !m_band.empty(); }
    void handOverKept() override;

protected:
    enum : uint8_t {
        Raw = 1,
        BackgroundSpecified = 2,
        ForegroundSpecified = 4,
        AnySubrects = 8,
        SubrectsColoured = 16,
        ZlibRaw = 32,
        Zlib = 64,
    };
    void nextTile();
    virtual void beginTile() { checkSubEncoding(); }
    void checkSubEncoding();
    virtual void drawRawTile(const uint8_t* data, uint32_t length);
    void setBackground(const uint8_t* pixel);
    void drawSubRects(const uint8_t* data, uint32_t count, bool coloured);
    // The current tile's drawing: at once, or kept for its band's job.
    void fillTile();
    void putTile(const uint8_t* data);

    // A large rectangle's tiles are parsed here and drawn on the pool a band of tile rows at a
    // time: each band's drawing is kept as a list of the tiles' fills, pixels and
    // sub-rectangles, already checked, and drawn by one job.
    void startBand();
    void endBand();
    static void drawBand(FrameBuffer& fb, int bytesPerPixel, const DecodeQueue::Buffer& ops);
    bool m_keepsBands = false;
    int m_bandTop = 0;
    int m_bandHeight = 0;
    DecodeQueue::Buffer m_band;

    CARD8Reader m_subEncodingReader;
    ByteBlockReader m_rawReader;
    ByteBlockReader m_backGroundReader;
    ByteBlockReader m_foreGroundReader;
    CARD8Reader m_numOfSubRectReader;
    ByteBlockReader m_subColorRectReader;
    ByteBlockReader m_subRectReader;
    FrameBufferColor m_background{};
    FrameBufferColor m_foreground{};
    uint8_t m_numOfSubRects = 0;
    uint8_t m_subEncodingMask = 0;
    bool m_tileFilled = false;
    QRect m_currentTile;
};

// ZlibHex: Hextile whose tiles may be compressed on two connection-long streams.
class ZlibHexEncodingReader : public HextileEncodingReader {
public:
    ZlibHexEncodingReader(ByteReader* target, Done done);

protected:
    void beginTile() override;
    void drawRawTile(const uint8_t* data, uint32_t length) override;

private:
    CARD16Reader m_zLengthReader;
    InflateStream m_rawStream;
    InflateStream m_encodedStream;
    bool m_compressedTile = false;
    std::vector<uint8_t> m_work;
};

// Zlib: Raw pixels on one connection-long stream; also the base of ZRLE.
class ZlibEncodingReader : public EncodingReader {
public:
    ZlibEncodingReader(ByteReader* target, Done done);
    void resetReader() override;

protected:
    // The most compressed bytes a rectangle may announce.
    virtual size_t maxCompressedLength() const;
    virtual void setCompressedData(const uint8_t* data, uint32_t length);

    CARD32Reader m_numBytesReader;
    ByteBlockReader m_pixelReader;
    InflateStream m_stream;
};

// ZRLE: one zlib block per rectangle inflating to 64 × 64 tiles.
class ZRLEEncodingReader : public ZlibEncodingReader {
public:
    ZRLEEncodingReader(ByteReader* target, Done done);

protected:
    size_t maxCompressedLength() const override;
    void setCompressedData(const uint8_t* data, uint32_t length) override;

private:
    size_t maxInflatedLength() const;
    // Draws the inflated tiles of `frame`; touches nothing of the reader's.
    static void decode(FrameBuffer& fb, const QRect& frame, const uint8_t* p, const uint8_t* end);
};

} // namespace velune::vnc
