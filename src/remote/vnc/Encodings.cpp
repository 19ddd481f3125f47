/*
 * Decodes rectangles of raw pixels, screen copies and pointer shapes, and builds the table of
 * decoders that serves a connection. A decoder works on the rectangle in m_frame: resetReader()
 * works out the byte counts and picks the first block reader, the data then arrives in callbacks
 * or in readBytes(), and done() reports the end. Both m_frame and m_frameBuffer must therefore be
 * set before resetReader() runs. Raw rows and copies go straight into the frame buffer on the
 * reading thread, while a cursor goes to the connection.
 */
#include "remote/vnc/Encodings.h"

#include "remote/vnc/FrameBuffer.h"
#include "remote/vnc/Profile.h"
#include "remote/vnc/ConnectionController.h"
#include "remote/vnc/Decoders.h"
#include "remote/vnc/TightDecoder.h"
#include "remote/vnc/PrefController.h"
#include "remote/vnc/RFBConnection.h"
#include "remote/vnc/RFBException.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velune::vnc {

RawEncodingReader::RawEncodingReader(ByteReader* target, Done done)
    : EncodingReader(target, std::move(done)), m_emptyReader(this, [this](const uint8_t*, uint32_t) { this->done(); })
{
}

void RawEncodingReader::resetReader()
{
    // The rectangle lies inside the frame buffer, so the size fits 32 bits.
    m_rowBytes = size_t(m_frame.width()) * size_t(m_frameBuffer->bytesPerPixel());
    m_bytesTransferred = uint32_t(m_rowBytes * size_t(m_frame.height()));
    m_row = 0;
    m_partialBytes = 0;
    // Without pixels there are no rows to count, and a width of 0 would make readBytes() divide by
    // a row size of 0. A block reader of size 0 takes over and its callback calls done().
    if (m_bytesTransferred == 0) {
        m_emptyReader.setBufferSize(0);
        setReader(&m_emptyReader);
        return;
    }
    // The row buffer only grows, so later rectangles of the same or a smaller row size reuse it.
    if (m_partial.size() < m_rowBytes)
        m_partial.resize(m_rowBytes);
}

// Returns how many bytes were used; bytes after the last row are left for whatever follows the
// rectangle. With 12-byte rows, 3 rows and chunks of 20 and 30 bytes, the first chunk draws one
// row and keeps 8 bytes. The second completes that row with 4 bytes, draws the last row from the
// next 12 and returns 16.
size_t RawEncodingReader::readBytes(const uint8_t* data, size_t length)
{
    const int h = m_frame.height();
    size_t used = 0;
    // A row begun in an earlier chunk comes first, because its missing bytes are at the front of
    // this one.
    if (m_partialBytes > 0) {
        const size_t n = std::min(length, m_rowBytes - m_partialBytes);
        std::memcpy(m_partial.data() + m_partialBytes, data, n);
        m_partialBytes += n;
        used += n;
        if (m_partialBytes < m_rowBytes)
            return used;
        m_frameBuffer->putRectFromData(QRect(m_frame.x(), m_frame.y() + m_row, m_frame.width(), 1), m_partial.data());
        ++m_row;
        m_partialBytes = 0;
    }
    // Limited to the rows still missing, since the chunk may run on into data that is not part of
    // this rectangle.
    const int rows = int(std::min<size_t>((length - used) / m_rowBytes, size_t(h - m_row)));
    if (rows > 0) {
        m_frameBuffer->putRectFromData(QRect(m_frame.x(), m_frame.y() + m_row, m_frame.width(), rows), data + used);
        m_row += rows;
        used += size_t(rows) * m_rowBytes;
    }
    // m_partialBytes is 0 here, and the remainder is shorter than a row because the whole rows
    // were taken above, so it fits m_partial.
    if (m_row < h && used < length) {
        // Less than a row is left in this chunk.
        m_partialBytes = length - used;
        std::memcpy(m_partial.data(), data + used, m_partialBytes);
        used = length;
    }
    if (m_row == h)
        done();
    return used;
}

CopyRectangleEncodingReader::CopyRectangleEncodingReader(ByteReader* target, Done done)
    : EncodingReader(target, std::move(done)),
      m_posReader(this,
                  [this](const uint8_t* p, uint32_t) {
                      // Source x and y are big-endian 16-bit values: bytes 01 2C 00 64 give x =
                      // 300 and y = 100. The size is that of the target rectangle.
                      const QRect source((p[0] << 8) | p[1], (p[2] << 8) | p[3], m_frame.width(), m_frame.height());
                      if (!m_frameBuffer->contains(source))
                          failConnection(QStringLiteral("CopyRect source outside the screen"));
                      // Queued pixel work of earlier rectangles may still be drawing in the source
                      // area; copying before it ends would spread outdated pixels.
                      if (m_queue)
                          m_queue->waitFor(source);
                      m_frameBuffer->copyRect(source, m_frame.topLeft());
                      this->done();
                  },
                  4)
{
}

void CopyRectangleEncodingReader::resetReader()
{
    m_bytesTransferred = 4;
    setReader(&m_posReader);
}

namespace {

// The server's I-beam as a 32-bit frame buffer holds it: white (0x00FFFFFF) pixels by row.
const std::array<uint32_t, 256>& textCursorImage()
{
    // Built once, on first use, as 16 rows of 16 pixels; the pixel at row 8, column 3 has index
    // 131.
    static const std::array<uint32_t, 256> image = [] {
        // Local pixels: black and white, opaque.
        std::array<uint32_t, 256> img;
        // The background must be opaque black too, because createCursor() compares all 1024 bytes,
        // alpha included.
        img.fill(0xFF000000u);
        auto set = [&](int row, std::initializer_list<int> cols) {
            for (int c : cols)
                img[size_t(row * 16 + c)] = 0xFFFFFFFFu;
        };
        for (int row : {0, 15})
            set(row, {1, 2, 6, 7});
        for (int row : {1, 14})
            set(row, {3, 5});
        for (int row = 2; row <= 13; ++row)
            if (row != 8)
                set(row, {4});
        set(8, {3, 4, 5});
        return img;
    }();
    return image;
}

} // namespace

RichCursorEncodingReader::RichCursorEncodingReader(ByteReader* target, Done done, RFBConnection* connection)
    : EncodingReader(target, std::move(done)),
      m_connection(connection),
      m_pixelReader(this,
                    [this](const uint8_t* p, uint32_t n) {
                        // The cursor can be built only once the mask has come as well, so the
                        // pixels are copied to outlast this callback.
                        m_pixels.assign(p, p + n);
                        setReader(&m_maskReader);
                    }),
      m_maskReader(this, [this](const uint8_t* mask, uint32_t) {
          const RemoteCursor cursor = createCursor(m_pixels.data(), mask);
          if (m_connection)
              m_connection->setRemoteCursor(cursor);
          this->done();
      })
{
}

// The rectangle's position is the hot spot here and its size is that of the cursor. The side limit
// is checked before the multiplication: at 1024 × 1024 and 4 bytes per pixel the pixels take 4
// MiB, well within 32 bits.
void RichCursorEncodingReader::resetReader()
{
    const int w = m_frame.width(), h = m_frame.height();
    if (w > kMaxCursorSide || h > kMaxCursorSide)
        failConnection(QStringLiteral("Cursor of %1x%2 too large").arg(w).arg(h));
    const uint32_t pixelBytes = uint32_t(w) * uint32_t(h) * uint32_t(m_frameBuffer->bytesPerPixel());
    // Mask rows are padded to whole bytes: a width of 17 takes 3 bytes per row.
    const uint32_t maskBytes = uint32_t((w + 7) / 8) * uint32_t(h);
    m_bytesTransferred = pixelBytes + maskBytes;
    m_pixelReader.setBufferSize(pixelBytes);
    m_maskReader.setBufferSize(maskBytes);
    setReader(&m_pixelReader);
}

// Converts the pixels through a temporary true-colour frame buffer, so the cursor gets the same
// channel tables and gamma as the screen, then applies the mask as alpha.
RemoteCursor RichCursorEncodingReader::createCursor(const uint8_t* pixels, const uint8_t* mask) const
{
    RemoteCursor cursor;
    const int w = m_frame.width(), h = m_frame.height();
    cursor.hotSpot = m_frame.topLeft();
    if (w == 0 && h == 0)
        return cursor;
    // A local copy, because adopting a format can lower its channel maxima in place.
    PixelFormat format = m_frameBuffer->serverPixelFormat();
    const double gamma = m_connection ? double(m_connection->preferences().gammaCorrection()) : 1.1;
    auto shape = FrameBuffer::create(FrameBufferKind::TrueColor, QSize(w, h), format, gamma);
    shape->putRectFromData(QRect(0, 0, w, h), pixels);
    // The size is tested first so that memcmp() stays inside the shape's data. A match returns
    // before the mask is looked at.
    if (shape->pixelDataSize() == 1024 && std::memcmp(shape->pixelData(), textCursorImage().data(), 1024) == 0) {
        cursor.isTextCursor = true;
        cursor.image = shape->image(QRect(0, 0, w, h)).convertToFormat(QImage::Format_ARGB32);
        return cursor;
    }
    const int rowBytes = (w + 7) / 8;
    bool anyVisible = false;
    for (int i = 0; i < rowBytes * h && !anyVisible; ++i)
        anyVisible = mask[i] != 0;
    if (!anyVisible || w == 0 || h == 0)
        return cursor;
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // The leftmost pixel is the highest bit: x = 10 tests bit 0x20 of the row's second
            // byte.
            const bool visible = mask[y * rowBytes + x / 8] & (0x80 >> (x % 8));
            const QRgb c = shape->rgbAt(x, y);
            // Hidden pixels become fully transparent, visible ones fully opaque.
            row[x] = visible ? (c | 0xFF000000u) : 0;
        }
    }
    cursor.image = image;
    return cursor;
}

// Each decoder gets its own copy of `done`. The connection may be null: preferences then come from
// the shared controller, and finished cursors are dropped.
std::map<int32_t, std::unique_ptr<EncodingReader>> makeEncodingReaders(ByteReader* target, EncodingReader::Done done,
                                                                      RFBConnection* connection)
{
    std::map<int32_t, std::unique_ptr<EncodingReader>> readers;
    readers[EncodingRaw] = std::make_unique<RawEncodingReader>(target, done);
    readers[EncodingCopyRect] = std::make_unique<CopyRectangleEncodingReader>(target, done);
    readers[EncodingRichCursor] = std::make_unique<RichCursorEncodingReader>(target, done, connection);
    const PrefController& prefs = connection ? connection->preferences() : PrefController::sharedController();
    for (bool compact : {false, true}) {
        auto rre = std::make_unique<RREEncodingReader>(target, done, compact);
        // A negative preference would wrap to a huge unsigned number, -1 to 4294967295, so it
        // counts as 0.
        rre->setPSThreshold(uint32_t(std::max(0, prefs.PS_THRESHOLD())));
        rre->setMaximumPSRectangles(uint32_t(std::max(0, prefs.PS_MAXRECTS())));
        readers[compact ? EncodingCoRRE : EncodingRRE] = std::move(rre);
    }
    readers[EncodingHextile] = std::make_unique<HextileEncodingReader>(target, done);
    readers[EncodingZlib] = std::make_unique<ZlibEncodingReader>(target, done);
    readers[EncodingZlibHex] = std::make_unique<ZlibHexEncodingReader>(target, done);
    readers[EncodingZRLE] = std::make_unique<ZRLEEncodingReader>(target, done);
    readers[EncodingTight] = std::make_unique<TightEncodingReader>(target, done);
    return readers;
}

} // namespace velune::vnc
