#pragma once

#include "remote/vnc/Decoders.h"

#include <memory>

namespace velune::vnc {

struct TightJpegDecoder;

// Tight: a fill, a JPEG image, or rows through a copy, palette or gradient filter and (unless
// very short) one of four zlib streams that live as long as the connection.
class TightEncodingReader : public EncodingReader {
public:
    TightEncodingReader(ByteReader* target, Done done);
    ~TightEncodingReader() override;
    void resetReader() override;
    uint64_t jpegRectangles() const { return m_jpegRectangles; }

private:
    enum class Filter { Copy, Palette, Gradient };
    // What the rows of one rectangle need of the reader's state, copied for its pixel work.
    struct FilterState {
        Filter filter = Filter::Copy;
        CompactPixel kind = CompactPixel::Native;
        int bits = 0;
        size_t rowSize = 0;
        std::array<uint32_t, 256> palette{};
    };

    void setControl(uint8_t control);
    void setBackground(const uint8_t* pixel, uint32_t length);
    void setFilterId(uint8_t id);
    void filterInitDone();
    void setUnzippedData(const uint8_t* data, uint32_t length);
    void setZipLength(uint32_t length);
    void setZippedData(const uint8_t* data, uint32_t length);
    FilterState filterState() const;
    static void storeRows(FrameBuffer& fb, const QRect& frame, const FilterState& filter, const uint8_t* data);
    void decodeJpeg(const uint8_t* data, uint32_t length);
    static void decodeJpegRect(FrameBuffer& fb, const QRect& frame, const uint8_t* data, size_t length);
    int bitsPerPixel() const;

    CARD8Reader m_controlReader;
    ByteBlockReader m_backPixReader;
    CARD8Reader m_filterIdReader;
    ByteBlockReader m_unzippedDataReader;
    ZipLengthReader m_zipLengthReader;
    ByteBlockReader m_zippedDataReader;
    CARD8Reader m_numColorReader;
    ByteBlockReader m_paletteReader;

    int m_type = 0;
    Filter m_filter = Filter::Copy;
    CompactPixel m_kind = CompactPixel::Native;
    int m_pixelSize = 4;
    int m_numColors = 0;
    std::array<uint32_t, 256> m_palette{}; // local values
    size_t m_rowSize = 0;
    size_t m_dataSize = 0;
    InflateStream m_streams[4];
    uint64_t m_jpegRectangles = 0;
};

} // namespace velune::vnc
