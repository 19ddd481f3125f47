#include "remote/vnc/TightDecoder.h"

#include "remote/vnc/RFBException.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace velune::vnc {

namespace {

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}

// Where decoded rows go: straight into R, G, B, X rows of the frame buffer, or a few rows at
// a time through a small buffer handed to `put`. Plain data, as it lives across a long jump.
struct JpegTarget {
    uint8_t* direct;     // row 0 of the rectangle in the frame buffer, or null
    size_t directStride; // bytes from one frame-buffer row to the next
    uint8_t* rows;       // R, G, B rows of `rowCapacity` lines
    int rowCapacity;
    void (*put)(void* context, int firstRow, int count);
    void* context;
};

} // namespace

// One decompressor for the connection: its pools, tables and source manager are set up once
// instead of for every rectangle. Plain data, as it lives across a long jump.
struct TightJpegDecoder {
    jpeg_decompress_struct cinfo;
    JpegError err;
    bool created = false;

    ~TightJpegDecoder()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

namespace {

// Decodes exactly width × height pixels into `target`; false with a message when the data
// is not such a JPEG, the decompressor then being ready for the next image. No C++ object
// lives in this frame across the long jump.
bool decodeJpegInto(TightJpegDecoder& d, const uint8_t* data, size_t length, int width, int height,
                    const JpegTarget& target, char* message)
{
    jpeg_decompress_struct& cinfo = d.cinfo;
    if (!d.created) {
        cinfo.err = jpeg_std_error(&d.err.mgr);
        d.err.mgr.error_exit = jpegErrorExit;
        d.err.mgr.emit_message = jpegQuiet;
    }
    d.err.message[0] = 0;
    if (setjmp(d.err.jump)) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", d.err.message);
        if (d.created)
            jpeg_abort_decompress(&cinfo);
        return false;
    }
    if (!d.created) {
        jpeg_create_decompress(&cinfo);
        d.created = true;
    }
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(length));
    jpeg_read_header(&cinfo, TRUE);
    // The header's size is checked before anything is decoded: starting a progressive image
    // allocates and fills buffers for the whole declared size.
    if (int(cinfo.image_width) != width || int(cinfo.image_height) != height) {
        std::snprintf(message, JMSG_LENGTH_MAX, "image of %ux%u for a %dx%d rectangle", cinfo.image_width,
                      cinfo.image_height, width, height);
        jpeg_abort_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = target.direct ? JCS_EXT_RGBX : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const int components = target.direct ? 4 : 3;
    if (int(cinfo.output_width) != width || int(cinfo.output_height) != height ||
        cinfo.output_components != components) {
        std::snprintf(message, JMSG_LENGTH_MAX, "image of %ux%u in %d components for a %dx%d rectangle",
                      cinfo.output_width, cinfo.output_height, cinfo.output_components, width, height);
        jpeg_abort_decompress(&cinfo);
        return false;
    }
    constexpr int kBatch = 16;
    JSAMPROW rows[kBatch];
    while (cinfo.output_scanline < cinfo.output_height) {
        const int first = int(cinfo.output_scanline);
        const int want = std::min(target.direct ? kBatch : target.rowCapacity, height - first);
        for (int i = 0; i < want; ++i)
            rows[i] = target.direct ? target.direct + size_t(first + i) * target.directStride
                                    : target.rows + size_t(i) * size_t(width) * 3;
        const int got = int(jpeg_read_scanlines(&cinfo, rows, JDIMENSION(want)));
        if (!target.direct && got > 0)
            target.put(target.context, first, got);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

struct JpegRows {
    FrameBuffer* frameBuffer;
    QRect frame;
    const uint8_t* rows;
};

// The rows just decoded go through the colour tables while they are still in the cache.
void putJpegRows(void* context, int firstRow, int count)
{
    auto* j = static_cast<JpegRows*>(context);
    j->frameBuffer->putRectFromRGBBytes(QRect(j->frame.x(), j->frame.y() + firstRow, j->frame.width(), count), j->rows);
}

} // namespace

TightEncodingReader::~TightEncodingReader() = default;

TightEncodingReader::TightEncodingReader(ByteReader* target, Done done)
    : EncodingReader(target, std::move(done)),
      m_controlReader(this, [this](uint8_t c) { setControl(c); }),
      m_backPixReader(this, [this](const uint8_t* p, uint32_t n) { setBackground(p, n); }),
      m_filterIdReader(this, [this](uint8_t id) { setFilterId(id); }),
      m_unzippedDataReader(this, [this](const uint8_t* p, uint32_t n) { setUnzippedData(p, n); }),
      m_zipLengthReader(this, [this](uint32_t n) { setZipLength(n); }),
      m_zippedDataReader(this, [this](const uint8_t* p, uint32_t n) { setZippedData(p, n); }),
      m_numColorReader(this,
                       [this](uint8_t c) {
                           m_numColors = c + 1;
                           m_bytesTransferred += 1 + uint32_t(m_numColors * m_pixelSize);
                           m_paletteReader.setBufferSize(uint32_t(m_numColors * m_pixelSize));
                           setReader(&m_paletteReader);
                       }),
      m_paletteReader(this, [this](const uint8_t* p, uint32_t) {
          for (int i = 0; i < m_numColors; ++i)
              m_palette[size_t(i)] = m_frameBuffer->localFromCompact(m_kind, p + i * m_pixelSize);
          filterInitDone();
      })
{
}

void TightEncodingReader::resetReader()
{
    m_bytesTransferred = 1;
    m_kind = m_frameBuffer->tightPixelKind();
    m_pixelSize = m_frameBuffer->compactPixelSize(m_kind);
    setReader(&m_controlReader);
}

void TightEncodingReader::setControl(uint8_t control)
{
    for (int i = 0; i < 4; ++i)
        if (control & (1 << i))
            m_streams[i].reset();
    m_type = control >> 4;
    if (m_type == 8) {
        m_backPixReader.setBufferSize(uint32_t(m_pixelSize));
        setReader(&m_backPixReader);
    } else if (m_type == 9) {
        setReader(&m_zipLengthReader);
    } else if (m_type > 9) {
        failConnection(QStringLiteral("Tight encoding: bad subencoding value received.\n"));
    } else if (m_type & 4) {
        setReader(&m_filterIdReader);
    } else {
        m_filter = Filter::Copy;
        filterInitDone();
    }
}

void TightEncodingReader::setBackground(const uint8_t* pixel, uint32_t length)
{
    m_bytesTransferred += length;
    m_frameBuffer->fillRectWithCompact(m_frame, m_kind, pixel);
    done();
}

void TightEncodingReader::setFilterId(uint8_t id)
{
    ++m_bytesTransferred;
    switch (id) {
    case 0:
        m_filter = Filter::Copy;
        filterInitDone();
        break;
    case 1:
        m_filter = Filter::Palette;
        setReader(&m_numColorReader);
        break;
    case 2:
        m_filter = Filter::Gradient;
        filterInitDone();
        break;
    default:
        failConnection(QStringLiteral("Tight encoding: unknown filter code %1 received.\n").arg(id));
    }
}

int TightEncodingReader::bitsPerPixel() const
{
    // One colour takes 1-bit indices as two do, which is what the servers send.
    if (m_filter == Filter::Palette)
        return m_numColors <= 2 ? 1 : 8;
    return m_pixelSize * 8;
}

void TightEncodingReader::filterInitDone()
{
    const int bits = bitsPerPixel();
    m_rowSize = (size_t(bits) * size_t(m_frame.width()) + 7) / 8;
    m_dataSize = m_rowSize * size_t(m_frame.height());
    if (m_dataSize <= 11) {
        m_unzippedDataReader.setBufferSize(uint32_t(m_dataSize));
        setReader(&m_unzippedDataReader);
    } else {
        setReader(&m_zipLengthReader);
    }
}

void TightEncodingReader::setUnzippedData(const uint8_t* data, uint32_t length)
{
    m_bytesTransferred += length;
    storeRows(*m_frameBuffer, m_frame, filterState(), data);
    done();
}

TightEncodingReader::FilterState TightEncodingReader::filterState() const
{
    FilterState f;
    f.filter = m_filter;
    f.kind = m_kind;
    f.bits = bitsPerPixel();
    f.rowSize = m_rowSize;
    // All of it: an index past the colours reads what an earlier rectangle left.
    if (m_filter == Filter::Palette)
        f.palette = m_palette;
    return f;
}

void TightEncodingReader::setZipLength(uint32_t length)
{
    m_bytesTransferred += m_zipLengthReader.byteCount();
    const size_t pixels = size_t(m_frame.width()) * size_t(m_frame.height());
    const size_t limit = m_type == 9 ? pixels * 8 + 65536 : size_t(compressBound(uLong(m_dataSize))) + 4096;
    if (length > limit)
        failConnection(QStringLiteral("Tight rectangle of %1 compressed bytes too large").arg(length));
    m_zippedDataReader.setBufferSize(length);
    setReader(&m_zippedDataReader);
}

void TightEncodingReader::setZippedData(const uint8_t* data, uint32_t length)
{
    m_bytesTransferred += length;
    if (m_type == 9) {
        if (m_frame.width() > 0 && m_frame.height() > 0)
            decodeJpeg(data, length);
        done();
        return;
    }
    // The four streams are inflated here, in stream order; the filter goes to the pool.
    DecodeQueue::Buffer rows = takeBuffer();
    if (rows.size() < m_dataSize)
        rows.resize(m_dataSize);
    m_streams[m_type & 3].inflateExactly(data, length, rows.data(), m_dataSize, "Tight");
    runPixelWork(JobKind::TightFilter, std::move(rows), [fb = m_frameBuffer, frame = m_frame, filter = filterState()](DecodeQueue::Buffer& r) {
        storeRows(*fb, frame, filter, r.data());
    });
    done();
}

void TightEncodingReader::decodeJpeg(const uint8_t* data, uint32_t length)
{
    ++m_jpegRectangles;
    if (drawsHere(JobKind::TightJpeg)) {
        decodeJpegRect(*m_frameBuffer, m_frame, data, length);
        return;
    }
    // The images are independent of each other: each is decoded where the pool has room,
    // from a copy of its data.
    DecodeQueue::Buffer image = takeBuffer();
    if (image.size() < length)
        image.resize(length);
    if (length > 0)
        std::memcpy(image.data(), data, length);
    runPixelWork(JobKind::TightJpeg, std::move(image), [fb = m_frameBuffer, frame = m_frame, length](DecodeQueue::Buffer& i) {
        decodeJpegRect(*fb, frame, i.data(), length);
    });
}

void TightEncodingReader::decodeJpegRect(FrameBuffer& fb, const QRect& frame, const uint8_t* data, size_t length)
{
    // One decompressor a thread, kept: its pools, tables and source manager are set up once.
    thread_local std::unique_ptr<TightJpegDecoder> decoder;
    thread_local std::vector<uint8_t> buffer;
    const int w = frame.width(), h = frame.height();
    JpegTarget target{};
    JpegRows rows{&fb, frame, nullptr};
    // The same colour tables as every other encoding, so that regions do not seam; when they
    // change nothing the image is decoded in place.
    if (fb.storesRgbxAsIs()) {
        target.direct = fb.rowBytes(frame.x(), frame.y());
        target.directStride = size_t(fb.width()) * 4;
    }
    if (!target.direct) {
        constexpr int kRows = 16;
        if (buffer.size() < size_t(w) * 3 * kRows)
            buffer.resize(size_t(w) * 3 * kRows);
        rows.rows = buffer.data();
        target.rows = buffer.data();
        target.rowCapacity = kRows;
        target.put = putJpegRows;
        target.context = &rows;
    }
    char message[JMSG_LENGTH_MAX];
    if (!decoder)
        decoder = std::make_unique<TightJpegDecoder>();
    if (!decodeJpegInto(*decoder, data, length, w, h, target, message))
        failConnection(QStringLiteral("Tight encoding: bad JPEG data: %1").arg(QString::fromLatin1(message)));
}

void TightEncodingReader::storeRows(FrameBuffer& fb, const QRect& frame, const FilterState& f, const uint8_t* data)
{
    const int w = frame.width(), h = frame.height();
    if (w <= 0 || h <= 0)
        return;
    switch (f.filter) {
    case Filter::Copy:
        fb.putRectFromCompactData(frame, f.kind, data);
        return;
    case Filter::Palette:
        // One bit per pixel, most significant first, each row starting on a byte; or a byte.
        fb.putRectFromPackedIndexes(frame, data, f.bits, f.palette.data());
        return;
    case Filter::Gradient: {
        // Kept by the thread from rectangle to rectangle.
        thread_local std::vector<int> prevRowStore, thisRowStore, src;
        thread_local std::vector<uint8_t> out;
        std::vector<int>& prevRow = prevRowStore;
        std::vector<int>& thisRow = thisRowStore;
        int max[3];
        fb.getMaxValues(max);
        const size_t triples = size_t(w) * 3;
        prevRow.assign(triples, 0);
        thisRow.resize(triples);
        src.resize(triples);
        if (out.size() < f.rowSize * size_t(h))
            out.resize(f.rowSize * size_t(h));
        for (int y = 0; y < h; ++y) {
            fb.splitRGB(data + size_t(y) * f.rowSize, unsigned(w), src.data());
            for (int c = 0; c < 3; ++c)
                thisRow[size_t(c)] = (prevRow[size_t(c)] + src[size_t(c)]) & max[c];
            for (int x = 1; x < w; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const size_t i = size_t(x) * 3 + size_t(c);
                    int estimate = thisRow[i - 3] + prevRow[i] - prevRow[i - 3];
                    estimate = std::clamp(estimate, 0, max[c]);
                    thisRow[i] = (estimate + src[i]) & max[c];
                }
            }
            fb.combineRGB(thisRow.data(), unsigned(w), out.data() + size_t(y) * f.rowSize);
            std::swap(thisRow, prevRow);
        }
        fb.putRectFromCompactData(frame, f.kind, out.data());
        return;
    }
    }
}

} // namespace velune::vnc
