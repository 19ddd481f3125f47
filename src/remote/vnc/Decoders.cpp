/*
 * Turns the wire bytes of RRE, CoRRE, Hextile, ZlibHex, Zlib and ZRLE rectangles into pixels of
 * the frame buffer. Parsing runs as a chain of small readers: a callback gets its bytes, sizes the
 * reader for what follows and installs it with setReader(), until done() ends the rectangle. The
 * compressed encodings go through InflateStream, whose window and header progress carry over from
 * one rectangle to the next, so the data must be inflated in the order it arrives. RRE draws as it
 * parses, while Hextile, Zlib and ZRLE pass their drawing to runPixelWork() with copies of what it
 * needs, as the reader moves on meanwhile. Malformed data goes to failConnection(), and the code
 * after such a call relies on it not returning.
 */
#include "remote/vnc/Decoders.h"

#include "remote/vnc/RFBException.h"
#include "remote/vnc/VncStrings.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstring>

namespace velune::vnc {

namespace {

// Wire blocks a hostile count could blow up are refused above this size.
constexpr size_t kMaxBlock = 64u * 1024 * 1024;

// zlib's words for what the inflater finds wrong, so that the error reads as zlib's did.
QString inflateMessage(int rc)
{
    // Reached with negative codes alone; a request for a dictionary is handled by inflateStep()
    // before this.
    switch (rc) {
    case ISAL_INVALID_BLOCK:
        return QStringLiteral("invalid block");
    case ISAL_INVALID_SYMBOL:
        return QStringLiteral("invalid code");
    case ISAL_INVALID_LOOKBACK:
        return QStringLiteral("invalid distance too far back");
    default:
        return QStringLiteral("invalid data");
    }
}

uint32_t area(const QRect& r)
{
    return uint32_t(r.width()) * uint32_t(r.height());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// zlib

InflateStream::InflateStream() = default;

InflateStream::~InflateStream() = default;

// Keeps the allocated state and just marks it unused. The next inflate call initialises it again
// through ensure() and then expects a new two-byte zlib header.
void InflateStream::reset()
{
    m_active = false;
}

// Both inflate calls start here. For an active stream it does nothing, which keeps the window that
// later data refers back to.
void InflateStream::ensure()
{
    if (m_active)
        return;
    // The streams never end, so the checksum at the end of a zlib stream is never read:
    // the header is checked here and the rest inflated raw, without summing every byte.
    if (!m_state)
        m_state = std::make_unique<inflate_state>();
    // This sets the state up for raw deflate, so the zlib header has to be taken off by
    // takeHeader() before any byte reaches the inflater.
    isal_inflate_init(m_state.get());
    m_active = true;
    m_headerBytes = 0;
}

// Moves `in` and `inSize` past the header, so the caller passes on deflate data alone.
// m_headerBytes is 0 or 1 while the header is incomplete, 2 for the moment both bytes are there,
// and 3 once they were checked. A header split over two calls is therefore put together correctly.
void InflateStream::takeHeader(const uint8_t*& in, size_t& inSize)
{
    while (m_headerBytes < 2 && inSize > 0) {
        m_header[m_headerBytes++] = *in++;
        --inSize;
    }
    // Below 2 the rest of the header is still to come; above 2 it was checked in an earlier call.
    if (m_headerBytes < 2 || m_headerBytes > 2)
        return;
    ++m_headerBytes; // checked once
    const unsigned cmf = m_header[0], flg = m_header[1];
    // The method must be deflate, the window at most 32 KB, and the two bytes read as a big-endian
    // number a multiple of 31. For 78 9C the method is 8, the window code 7, and 30876 is 31 *
    // 996, so it passes.
    if ((cmf & 0x0F) != Z_DEFLATED || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0)
        failConnection(localizedString("Zlib inflate error: %s")
                           .replace(QLatin1String("%s"), QLatin1String("%1"))
                           .arg(QStringLiteral("incorrect header check")));
    // This flag bit announces a preset dictionary, for which there is no source here.
    if (flg & 0x20)
        failConnection(localizedString("Zlib inflate needs a dictionary."));
}

// Inflates what it can; returns whether any input was taken or output given.
static bool inflateStep(inflate_state& s, const char* what)
{
    // Progress is judged by these two positions, because a return code without error does not tell
    // whether anything moved. The callers' loops end on that answer.
    const uint8_t* in = s.next_in;
    const uint8_t* out = s.next_out;
    const int rc = isal_inflate(&s);
    if (rc == ISAL_NEED_DICT)
        failConnection(localizedString("Zlib inflate needs a dictionary."));
    // Negative codes are errors. The positive ones, such as input used up or output full, are
    // ordinary stops.
    if (rc < 0)
        failConnection(localizedString("Zlib inflate error: %s")
                           .replace(QLatin1String("%s"), QLatin1String("%1"))
                           .arg(inflateMessage(rc)));
    // A final block would close the stream, yet the following rectangles continue the same one.
    if (s.block_state == ISAL_BLOCK_FINISH)
        failConnection(QStringLiteral("%1: zlib stream ended inside the data").arg(QLatin1String(what)));
    return s.next_in != in || s.next_out != out;
}

// Fills `out` with exactly `outSize` bytes from `in`; both a shortfall and a surplus end the
// connection. The input is used up on success as far as the inflater can take it, since the next
// call points next_in at new data.
void InflateStream::inflateExactly(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, const char* what)
{
    ensure();
    takeHeader(in, inSize);
    inflate_state& s = *m_state;
    // With `outSize` zero `out` may be null, so the inflater is given a real address, with no room
    // to write there.
    uint8_t spare = 0;
    s.next_in = const_cast<uint8_t*>(in);
    s.avail_in = uint32_t(inSize);
    s.next_out = outSize ? out : &spare;
    s.avail_out = uint32_t(outSize);
    // Until nothing moves: with the input used up, output may still be held back.
    while (s.avail_out > 0 && inflateStep(s, what)) {
    }
    if (s.avail_out != 0)
        failConnection(QStringLiteral("%1: less data than the rectangle holds").arg(QLatin1String(what)));
    // What input is left (the flush's empty block) must give nothing more.
    uint8_t probe;
    // One byte of room is enough to tell a surplus: if it gets filled, the data held more than the
    // rectangle.
    s.next_out = &probe;
    s.avail_out = 1;
    // The first step is taken even with no input left, because the inflater may still hold decoded
    // bytes of its own.
    do {
        if (!inflateStep(s, what))
            break;
    } while (s.avail_out > 0 && s.avail_in > 0);
    if (s.avail_out == 0)
        failConnection(QStringLiteral("%1: more data than the rectangle holds").arg(QLatin1String(what)));
}

// For data whose inflated length is not known beforehand. Returns that length; `scratch` is
// usually larger, so callers must go by the returned count and not by its size. More than `limit`
// bytes end the connection.
size_t InflateStream::inflateAll(const uint8_t* in, size_t inSize, std::vector<uint8_t>& scratch, size_t limit,
                                 const char* what)
{
    ensure();
    takeHeader(in, inSize);
    inflate_state& s = *m_state;
    size_t used = 0;
    s.next_in = const_cast<uint8_t*>(in);
    s.avail_in = uint32_t(inSize);
    for (;;) {
        // Grown, never cleared: filling it with zeros first would cost as much as a copy.
        if (scratch.size() - used < 16384 && scratch.size() <= limit)
            scratch.resize(std::min(std::max(scratch.size() * 2, used + 65536), limit + 1));
        s.next_out = scratch.data() + used;
        // One byte beyond the limit is allowed so that a surplus shows. With an empty scratch and
        // a limit of 1000, the buffer grows to 1001 bytes, and a 1001st byte makes `used` exceed
        // the limit. The cap also matters for a reused scratch that is already larger than the
        // limit.
        s.avail_out = uint32_t(std::min(scratch.size() - used, limit + 1 - used));
        const bool moved = inflateStep(s, what);
        used = size_t(s.next_out - scratch.data());
        if (used > limit)
            failConnection(QStringLiteral("%1: more data than the rectangle holds").arg(QLatin1String(what)));
        // Output that was filled to the brim may have more behind it even with the input used up,
        // so the loop ends only when room was left over.
        if (s.avail_out > 0 && (s.avail_in == 0 || !moved))
            break;
    }
    return used;
}

// ---------------------------------------------------------------------------------------------
// RRE and CoRRE

RREEncodingReader::RREEncodingReader(ByteReader* target, Done done, bool compact)
    : EncodingReader(target, std::move(done)),
      m_compact(compact),
      m_numOfReader(this, [this](uint32_t n) { setNumOfRects(n); }),
      m_backPixReader(this, [this](const uint8_t* p, uint32_t) { setBackground(p); }),
      m_subRectReader(this, [this](const uint8_t* p, uint32_t) { drawRectangles(p); }),
      m_rectList(0)
{
}

// The sub-rectangle count and the background pixel are always sent, so their 4 + bpp bytes are
// counted up front; setBackground() adds the records.
void RREEncodingReader::resetReader()
{
    m_backPixReader.setBufferSize(uint32_t(m_frameBuffer->bytesPerPixel()));
    m_bytesTransferred = 4 + uint32_t(m_frameBuffer->bytesPerPixel());
    setReader(&m_numOfReader);
}

void RREEncodingReader::setNumOfRects(uint32_t n)
{
    // A record is a pixel and then x, y, width and height, of one byte each in the compact form
    // and of two bytes each otherwise.
    const size_t record = size_t(m_frameBuffer->bytesPerPixel()) + (m_compact ? 4 : 8);
    // Sub-rectangles lie inside the rectangle; more of them than it has pixels is hostile.
    if (n > std::max<uint32_t>(area(m_frame), 1) || size_t(n) * record > kMaxBlock)
        failConnection(QStringLiteral("Too many sub-rectangles: %1").arg(n));
    m_numOfSubRects = n;
    // The average pixels per rectangle, with the background counted as one: 100 x 100 pixels with
    // 99 sub-rectangles give 10000 / 100 = 100. The list is skipped only when the sub-rectangles
    // are both many and small on average.
    const uint64_t average = uint64_t(area(m_frame)) / (uint64_t(n) + 1);
    m_useList = !(n >= m_maxPsRects && average <= m_psThreshold);
    // One more than `n`, for the background that setBackground() puts first.
    if (m_useList)
        m_rectList.startWithNumber(n + 1);
    setReader(&m_backPixReader);
}

// Draws one rectangle in frame buffer coordinates and, when the list is in use, records it there
// with its colour as well.
void RREEncodingReader::put(const QRect& r, const uint8_t* pixel)
{
    m_frameBuffer->fillRectWithPixel(r, pixel);
    if (m_useList) {
        float rgb[3];
        m_frameBuffer->getRGB(rgb, pixel);
        m_rectList.putRectangle(QRectF(r), rgb);
    }
}

// The background covers the whole rectangle before the sub-rectangles are drawn over it. With none
// to come, the rectangle ends here.
void RREEncodingReader::setBackground(const uint8_t* pixel)
{
    put(m_frame, pixel);
    if (m_numOfSubRects == 0) {
        done();
        return;
    }
    const uint32_t record = uint32_t(m_frameBuffer->bytesPerPixel()) + (m_compact ? 4 : 8);
    // The product fits 32 bits, as setNumOfRects() refused anything above kMaxBlock.
    m_subRectReader.setBufferSize(m_numOfSubRects * record);
    m_bytesTransferred += m_numOfSubRects * record;
    setReader(&m_subRectReader);
}

// Receives all records in one block and draws them in wire order, so a later one covers an earlier
// one where they overlap.
void RREEncodingReader::drawRectangles(const uint8_t* p)
{
    const int bpp = m_frameBuffer->bytesPerPixel();
    for (uint32_t i = 0; i < m_numOfSubRects; ++i) {
        const uint8_t* pixel = p;
        p += bpp;
        QRect r;
        if (m_compact) {
            r = QRect(p[0], p[1], p[2], p[3]);
            p += 4;
        } else {
            // Big-endian 16-bit values: the bytes 01 2C give 300.
            r = QRect((p[0] << 8) | p[1], (p[2] << 8) | p[3], (p[4] << 8) | p[5], (p[6] << 8) | p[7]);
            p += 8;
        }
        // The position is unsigned and relative to the rectangle, so the right and bottom edges
        // are all there is to check.
        if (r.x() + r.width() > m_frame.width() || r.y() + r.height() > m_frame.height())
            failConnection(QStringLiteral("Sub-rectangle outside its rectangle"));
        put(r.translated(m_frame.topLeft()), pixel);
    }
    done();
}

// ---------------------------------------------------------------------------------------------
// Hextile

namespace {

// The pixels of a band of tile rows drawn as one job, at least: enough for a pool thread to
// be worth waking, few enough that bands of one rectangle draw side by side.
constexpr qint64 kHextileBandPixels = 16384;

} // namespace

// A tile arrives as a mask byte followed by the parts the mask names. The background and
// foreground callbacks go back to checkSubEncoding(), which picks the next part; the callbacks
// that draw the last part call nextTile().
HextileEncodingReader::HextileEncodingReader(ByteReader* target, Done done)
    : EncodingReader(target, std::move(done)),
      m_subEncodingReader(this,
                          [this](uint8_t mask) {
                              ++m_bytesTransferred;
                              m_subEncodingMask = mask;
                              // Makes checkSubEncoding() fill this tile once, after its own
                              // background, if it has one, was read.
                              m_tileFilled = false;
                              beginTile();
                          }),
      m_rawReader(this, [this](const uint8_t* p, uint32_t n) { drawRawTile(p, n); }),
      m_backGroundReader(this, [this](const uint8_t* p, uint32_t) { setBackground(p); }),
      m_foreGroundReader(this,
                         [this](const uint8_t* p, uint32_t n) {
                             m_bytesTransferred += n;
                             m_frameBuffer->fillColorFromPixel(m_foreground, p);
                             checkSubEncoding();
                         }),
      m_numOfSubRectReader(this,
                           [this](uint8_t n) {
                               ++m_bytesTransferred;
                               m_numOfSubRects = n;
                               const uint32_t bpp = uint32_t(m_frameBuffer->bytesPerPixel());
                               // This bit is already cleared when the tile brought a foreground
                               // colour. A coloured record is a pixel, a position byte and a size
                               // byte; a plain one lacks the pixel.
                               if (m_subEncodingMask & SubrectsColoured) {
                                   m_subColorRectReader.setBufferSize(n * (bpp + 2));
                                   setReader(&m_subColorRectReader);
                               } else {
                                   m_subRectReader.setBufferSize(n * 2u);
                                   setReader(&m_subRectReader);
                               }
                           }),
      m_subColorRectReader(this, [this](const uint8_t* p, uint32_t n) {
          m_bytesTransferred += n;
          drawSubRects(p, m_numOfSubRects, true);
          nextTile();
      }),
      m_subRectReader(this, [this](const uint8_t* p, uint32_t n) {
          m_bytesTransferred += n;
          drawSubRects(p, m_numOfSubRects, false);
          nextTile();
      })
{
}

void HextileEncodingReader::resetReader()
{
    m_bytesTransferred = 0;
    const uint32_t bpp = uint32_t(m_frameBuffer->bytesPerPixel());
    m_backGroundReader.setBufferSize(bpp);
    m_foreGroundReader.setBufferSize(bpp);
    // An empty rectangle has no tiles and so no data.
    if (m_frame.width() <= 0 || m_frame.height() <= 0) {
        done();
        return;
    }
    m_currentTile = QRect(m_frame.x(), m_frame.y(), std::min(m_frame.width(), 16), std::min(m_frame.height(), 16));
    const int w = m_frame.width();
    // Whole tile rows, rounded up until a band holds kHextileBandPixels. At width 100 a row has
    // 1600 pixels, so 11 rows make a band 176 high; at width 1920 a single row of 30720 pixels is
    // enough.
    m_bandHeight = 16 * int(std::max<qint64>(1, (kHextileBandPixels + 16 * w - 1) / (16 * qint64(w))));
    // Decided once per rectangle from the size of its first band. Tiles then either all go
    // straight to the frame buffer or all go through m_band, which keeps them in order.
    m_keepsBands = m_queue && m_queue->sendsAway(JobKind::HextileBand, QRect(0, 0, w, std::min(m_frame.height(), m_bandHeight)));
    if (m_keepsBands) {
        m_bandTop = m_frame.y();
        startBand();
    }
    setReader(&m_subEncodingReader);
}

// Takes the parts of a tile in wire order, clearing each bit before its reader is installed, so
// that the return from the callback goes on to the next part. With no bits left, the tile is
// complete.
void HextileEncodingReader::checkSubEncoding()
{
    if (m_subEncodingMask & Raw) {
        // Raw overrides the other bits: the tile is nothing but pixels, and neither a fill nor
        // sub-rectangles follow.
        m_subEncodingMask = 0;
        m_rawReader.setBufferSize(area(m_currentTile) * uint32_t(m_frameBuffer->bytesPerPixel()));
        setReader(&m_rawReader);
        return;
    }
    if (m_subEncodingMask & BackgroundSpecified) {
        m_subEncodingMask &= uint8_t(~BackgroundSpecified);
        setReader(&m_backGroundReader);
        return;
    }
    // A tile without a background of its own keeps the one before it.
    if (!m_tileFilled) {
        m_tileFilled = true;
        fillTile();
    }
    if (m_subEncodingMask & ForegroundSpecified) {
        // A foreground colour applies to all sub-rectangles of the tile, so the coloured bit is
        // dropped with it and the records are read in their two-byte form.
        m_subEncodingMask &= uint8_t(~(ForegroundSpecified | SubrectsColoured));
        setReader(&m_foreGroundReader);
        return;
    }
    if (m_subEncodingMask & AnySubrects) {
        m_subEncodingMask &= uint8_t(~AnySubrects);
        setReader(&m_numOfSubRectReader);
        return;
    }
    nextTile();
}

void HextileEncodingReader::setBackground(const uint8_t* pixel)
{
    m_bytesTransferred += uint32_t(m_frameBuffer->bytesPerPixel());
    m_frameBuffer->fillColorFromPixel(m_background, pixel);
    checkSubEncoding();
}

void HextileEncodingReader::drawRawTile(const uint8_t* data, uint32_t length)
{
    m_bytesTransferred += length;
    putTile(data);
    nextTile();
}

namespace {

// Tells drawBand() how to draw a kept tile and how much data follows it.
enum BandOp : uint8_t { BandFill, BandPixels, BandSubRects };

// A kept tile: its operation and place, then what the operation needs.
struct BandTile {
    uint8_t op;
    // A tile is at most 16 pixels a side, so a byte each is enough.
    uint8_t width, height;
    uint8_t coloured;
    uint16_t x, y;
    // Comes from a one-byte count on the wire, so at most 255.
    uint16_t count;
    FrameBufferColor color;
};

// Appends the tile as its plain memory bytes, then its data. drawBand() copies it back the same
// way, so BandTile must stay trivially copyable.
void keep(DecodeQueue::Buffer& band, const BandTile& tile, const uint8_t* data = nullptr, size_t length = 0)
{
    const auto* t = reinterpret_cast<const uint8_t*>(&tile);
    band.insert(band.end(), t, t + sizeof tile);
    if (length > 0)
        band.insert(band.end(), data, data + length);
}

BandTile bandTile(BandOp op, const QRect& tile)
{
    BandTile t{};
    t.op = op;
    t.x = uint16_t(tile.x());
    t.y = uint16_t(tile.y());
    t.width = uint8_t(tile.width());
    t.height = uint8_t(tile.height());
    return t;
}

} // namespace

// The background is copied into the band, since a later tile may change m_background before the
// job draws this one.
void HextileEncodingReader::fillTile()
{
    if (!m_keepsBands) {
        m_frameBuffer->fillRectWithFbColor(m_currentTile, m_background);
        return;
    }
    BandTile t = bandTile(BandFill, m_currentTile);
    t.color = m_background;
    keep(m_band, t);
}

// The pixels are copied into the band because `data` belongs to a buffer the next tile reuses.
void HextileEncodingReader::putTile(const uint8_t* data)
{
    if (!m_keepsBands) {
        m_frameBuffer->putRectFromData(m_currentTile, data);
        return;
    }
    keep(m_band, bandTile(BandPixels, m_currentTile), data,
         size_t(area(m_currentTile)) * size_t(m_frameBuffer->bytesPerPixel()));
}

void HextileEncodingReader::drawSubRects(const uint8_t* p, uint32_t count, bool coloured)
{
    if (!m_keepsBands) {
        if (!m_frameBuffer->putSubRects(m_currentTile, p, count, coloured, m_foreground))
            failConnection(QStringLiteral("Hextile sub-rectangle outside its tile"));
        return;
    }
    // Checked here, so that the fault is the reader's, in stream order; those before a
    // sub-rectangle outside its tile are drawn, as one thread draws them.
    const size_t record = coloured ? size_t(m_frameBuffer->bytesPerPixel()) + 2 : 2;
    const int tw = m_currentTile.width(), th = m_currentTile.height();
    uint32_t inside = 0;
    while (inside < count) {
        // Skips the pixel of a coloured record to reach its position and size bytes. With position
        // 3A and size 42, x is 3 and y is 10, and the sizes, stored less one, are 5 and 3; the
        // tile must then be at least 8 wide and 13 high.
        const uint8_t* r = p + inside * record + record - 2;
        if ((r[0] >> 4) + (r[1] >> 4) + 1 > tw || (r[0] & 15) + (r[1] & 15) + 1 > th)
            break;
        ++inside;
    }
    BandTile t = bandTile(BandSubRects, m_currentTile);
    t.coloured = coloured;
    t.count = uint16_t(inside);
    t.color = m_foreground;
    keep(m_band, t, p, record * inside);
    if (inside < count)
        failConnection(QStringLiteral("Hextile sub-rectangle outside its tile"));
}

// The buffer may come back from an earlier job with old contents; clearing drops these but keeps
// its memory.
void HextileEncodingReader::startBand()
{
    m_band = takeBuffer();
    m_band.clear();
}

void HextileEncodingReader::handOverKept()
{
    if (!keepsWork())
        return;
    // The rest of the band follows in a job of its own, on tiles of its own.
    const int top = m_bandTop;
    // endBand() moves m_bandTop on by a full band. Putting it back keeps the band's lower edge,
    // which nextTile() compares with, where it was.
    endBand();
    m_bandTop = top;
}

void HextileEncodingReader::endBand()
{
    const int bottom = m_frame.y() + m_frame.height();
    // The last band is cut at the bottom of the rectangle: with bands of 176 rows and a height of
    // 200, the second one has 24.
    const QRect band(m_frame.x(), m_bandTop, m_frame.width(), std::min(m_bandHeight, bottom - m_bandTop));
    runPixelWork(JobKind::HextileBand, band, std::move(m_band),
                 [fb = m_frameBuffer, bpp = m_frameBuffer->bytesPerPixel()](DecodeQueue::Buffer& ops) {
                     drawBand(*fb, bpp, ops);
                 });
    m_bandTop += m_bandHeight;
    startBand();
}

// Replays the records in the order they were kept. The step past each tile's data must match the
// length that putTile() and drawSubRects() appended, or all later records would be misread.
void HextileEncodingReader::drawBand(FrameBuffer& fb, int bytesPerPixel, const DecodeQueue::Buffer& ops)
{
    const uint8_t* p = ops.data();
    const uint8_t* end = p + ops.size();
    while (p < end) {
        BandTile t;
        // Data of any length may come before a record, so it can lie unaligned and is copied out
        // rather than read in place.
        std::memcpy(&t, p, sizeof t);
        p += sizeof t;
        const QRect tile(t.x, t.y, t.width, t.height);
        switch (t.op) {
        case BandFill:
            fb.fillRectWithFbColor(tile, t.color);
            break;
        case BandPixels:
            fb.putRectFromData(tile, p);
            p += size_t(t.width) * t.height * size_t(bytesPerPixel);
            break;
        case BandSubRects:
            // The result needs no check: drawSubRects() counted only records that lie inside the
            // tile.
            fb.putSubRects(tile, p, t.count, t.coloured, t.color);
            p += size_t(t.count) * (t.coloured ? size_t(bytesPerPixel) + 2 : 2);
            break;
        }
    }
}

// Goes through the tiles from left to right and top to bottom. Tiles at the right and bottom edges
// are cut: a width of 40 gives tiles of 16, 16 and 8.
void HextileEncodingReader::nextTile()
{
    int x = m_currentTile.x() + 16;
    int y = m_currentTile.y();
    const int right = m_frame.x() + m_frame.width(), bottom = m_frame.y() + m_frame.height();
    if (x >= right) {
        x = m_frame.x();
        y += 16;
        // Bands end only after a full row of tiles. The last one has to be handed over before
        // done(), even if it is not full.
        if (m_keepsBands && (y >= bottom || y >= m_bandTop + m_bandHeight))
            endBand();
        if (y >= bottom) {
            done();
            return;
        }
    }
    m_currentTile = QRect(x, y, std::min(16, right - x), std::min(16, bottom - y));
    setReader(&m_subEncodingReader);
}

// ---------------------------------------------------------------------------------------------
// ZlibHex

ZlibHexEncodingReader::ZlibHexEncodingReader(ByteReader* target, Done done)
    : HextileEncodingReader(target, std::move(done)), m_zLengthReader(this, [this](uint16_t n) {
          m_bytesTransferred += 2;
          // m_rawReader serves for compressed bytes too; this flag tells drawRawTile() which of
          // the two it was given.
          m_compressedTile = true;
          m_rawReader.setBufferSize(n);
          setReader(&m_rawReader);
      })
{
}

// Raw takes precedence over the zlib bits. Tiles without compressed data go the plain Hextile way.
void ZlibHexEncodingReader::beginTile()
{
    m_compressedTile = false;
    if (!(m_subEncodingMask & Raw) && (m_subEncodingMask & (ZlibRaw | Zlib))) {
        setReader(&m_zLengthReader);
        return;
    }
    checkSubEncoding();
}

void ZlibHexEncodingReader::drawRawTile(const uint8_t* data, uint32_t length)
{
    if (!m_compressedTile) {
        HextileEncodingReader::drawRawTile(data, length);
        return;
    }
    m_compressedTile = false;
    m_bytesTransferred += length;
    const int bpp = m_frameBuffer->bytesPerPixel();
    // Raw pixels and encoded tiles each have a stream of their own. Feeding a tile to the wrong
    // one would spoil the window for all that follow.
    if (m_subEncodingMask & ZlibRaw) {
        m_work.resize(area(m_currentTile) * size_t(bpp));
        m_rawStream.inflateExactly(data, length, m_work.data(), m_work.size(), "ZlibHex");
        putTile(m_work.data());
        nextTile();
        return;
    }
    // The limit is the longest form of a tile: two colours, the count, and 255 coloured records.
    // At 4 bytes a pixel that is 8 + 1 + 1530 = 1539 bytes.
    const size_t n = m_encodedStream.inflateAll(data, length, m_work, 2 * size_t(bpp) + 1 + 255 * size_t(bpp + 2), "ZlibHex");
    const uint8_t* p = m_work.data();
    // m_work may be longer than the data in it, so the end comes from the returned length.
    const uint8_t* end = p + n;
    auto need = [&](size_t n) {
        if (size_t(end - p) < n)
            failConnection(QStringLiteral("ZlibHex tile shorter than its sub-encoding"));
    };
    // The same order of parts as in checkSubEncoding(), but read in one go, as the whole tile is
    // at hand.
    if (m_subEncodingMask & BackgroundSpecified) {
        need(size_t(bpp));
        m_frameBuffer->fillColorFromPixel(m_background, p);
        p += bpp;
    }
    fillTile();
    bool coloured = m_subEncodingMask & SubrectsColoured;
    if (m_subEncodingMask & ForegroundSpecified) {
        need(size_t(bpp));
        m_frameBuffer->fillColorFromPixel(m_foreground, p);
        p += bpp;
        coloured = false;
    }
    if (m_subEncodingMask & AnySubrects) {
        need(1);
        const uint32_t n = *p++;
        // drawSubRects() reads `n` records without knowing where the data ends, so their length is
        // checked here.
        need(n * (coloured ? size_t(bpp) + 2 : 2));
        drawSubRects(p, n, coloured);
    }
    nextTile();
}

// ---------------------------------------------------------------------------------------------
// Zlib

ZlibEncodingReader::ZlibEncodingReader(ByteReader* target, Done done)
    : EncodingReader(target, std::move(done)),
      m_numBytesReader(this,
                       [this](uint32_t n) {
                           // Checked before the reader is sized, so that an absurd length does not
                           // become a huge buffer.
                           if (n > maxCompressedLength())
                               failConnection(QStringLiteral("Compressed rectangle of %1 bytes too large").arg(n));
                           m_bytesTransferred = 4 + n;
                           m_pixelReader.setBufferSize(n);
                           setReader(&m_pixelReader);
                       }),
      m_pixelReader(this, [this](const uint8_t* p, uint32_t n) { setCompressedData(p, n); })
{
}

void ZlibEncodingReader::resetReader()
{
    setReader(&m_numBytesReader);
}

size_t ZlibEncodingReader::maxCompressedLength() const
{
    // The most zlib should need for the raw pixels, with some slack on top. ZRLE has its own
    // bound, since its inflated data can be longer than the pixels.
    return size_t(compressBound(uLong(area(m_frame)) * uLong(m_frameBuffer->bytesPerPixel()))) + 4096;
}

// Inflates into a buffer that the job then owns. done() may run before the pixels are in the frame
// buffer.
void ZlibEncodingReader::setCompressedData(const uint8_t* data, uint32_t length)
{
    const size_t expected = size_t(area(m_frame)) * size_t(m_frameBuffer->bytesPerPixel());
    DecodeQueue::Buffer pixels = takeBuffer();
    // Grown, never cleared: the inflate writes every byte that is read.
    if (pixels.size() < expected)
        pixels.resize(expected);
    // Uses `expected` and not the size of the buffer, which may be larger from an earlier use.
    m_stream.inflateExactly(data, length, pixels.data(), expected, "Zlib");
    runPixelWork(JobKind::ZlibPixels, std::move(pixels), [fb = m_frameBuffer, frame = m_frame](DecodeQueue::Buffer& p) {
        fb->putRectFromData(frame, p.data());
    });
    done();
}

// ---------------------------------------------------------------------------------------------
// ZRLE

ZRLEEncodingReader::ZRLEEncodingReader(ByteReader* target, Done done) : ZlibEncodingReader(target, std::move(done)) {}

// With 100 x 64 pixels and c = 3 there are 2 tiles: 6400 * 4 for single-pixel runs, each a colour
// and a length byte, 2 * 382 for the subencoding byte and a palette of 127 colours, and 64 spare
// give 26428.
size_t ZRLEEncodingReader::maxInflatedLength() const
{
    const size_t tiles = size_t((m_frame.width() + 63) / 64) * size_t((m_frame.height() + 63) / 64);
    const size_t c = size_t(m_frameBuffer->compactPixelSize(m_frameBuffer->zrlePixelKind()));
    // Plain RLE of single pixels is the longest form a tile can take.
    return size_t(area(m_frame)) * (c + 1) + tiles * (1 + 127 * c) + 64;
}

size_t ZRLEEncodingReader::maxCompressedLength() const
{
    return size_t(compressBound(uLong(maxInflatedLength()))) + 4096;
}

void ZRLEEncodingReader::setCompressedData(const uint8_t* data, uint32_t length)
{
    // The stream is inflated here, in stream order; only the tiles go to the pool.
    DecodeQueue::Buffer tiles = takeBuffer();
    const size_t n = m_stream.inflateAll(data, length, tiles, maxInflatedLength(), "ZRLE");
    // `n` goes along because the buffer can be larger than the data; without it decode() could run
    // on into old contents.
    runPixelWork(JobKind::ZrleTiles, std::move(tiles), [fb = m_frameBuffer, frame = m_frame, n](DecodeQueue::Buffer& t) {
        decode(*fb, frame, t.data(), t.data() + n);
    });
    done();
}

// Works from its arguments alone, so it can run on a pool thread while the reader parses later
// rectangles. Each read is preceded by need(), which keeps `p` from passing `end`.
void ZRLEEncodingReader::decode(FrameBuffer& fb, const QRect& m_frame, const uint8_t* p, const uint8_t* end)
{
    // Local values of the tile's palette (an index past its colours reads a stale entry).
    std::array<uint32_t, 128> m_palette{};
    // A tile has at most 64 * 64 pixels and a run covers at least one, so 4096 entries suffice.
    // The array is left uninitialised, and putRuns() is given the count of those filled.
    std::array<FrameBuffer::Run, 4096> m_runs;
    const CompactPixel kind = fb.zrlePixelKind();
    const size_t c = size_t(fb.compactPixelSize(kind));
    auto need = [&](size_t n) {
        if (size_t(end - p) < n)
            failConnection(QStringLiteral("ZRLE data shorter than its tiles"));
    };
    // The length is one more than the sum of the bytes, the first byte other than 255 being the
    // last: 255, 255, 10 give 521. The cap keeps the sum from overflowing; a length that reaches
    // it is far beyond a tile and is refused below.
    auto runLength = [&] {
        uint32_t length = 1;
        uint8_t b;
        do {
            need(1);
            b = *p++;
            length += b;
        } while (b == 255 && length < (1u << 24));
        return length;
    };
    const int right = m_frame.x() + m_frame.width(), bottom = m_frame.y() + m_frame.height();
    for (int ty = m_frame.y(); ty < bottom; ty += 64) {
        const int th = std::min(64, bottom - ty);
        for (int tx = m_frame.x(); tx < right; tx += 64) {
            const int tw = std::min(64, right - tx);
            const QRect tile(tx, ty, tw, th);
            const uint32_t n = uint32_t(tw * th);
            need(1);
            const uint8_t s = *p++;
            if (s == 0) {
                need(n * c);
                fb.putRectFromCompactData(tile, kind, p);
                p += n * c;
            } else if (s == 1) {
                need(c);
                fb.fillRectWithCompact(tile, kind, p);
                p += c;
            } else if (s <= 16) {
                need(s * c);
                for (size_t i = 0; i < s; ++i, p += c)
                    m_palette[i] = fb.localFromCompact(kind, p);
                // Two colours take 1 bit an index, three or four take 2, and up to sixteen take 4.
                const int bits = s == 2 ? 1 : s <= 4 ? 2 : 4;
                // Each row starts on a new byte: 50 pixels of 2 bits are 100 bits and take 13
                // bytes.
                const size_t rowBytes = size_t((tw * bits + 7) / 8);
                need(rowBytes * size_t(th));
                fb.putRectFromPackedIndexes(tile, p, bits, m_palette.data());
                p += rowBytes * size_t(th);
            } else if (s == 128 || s >= 130) {
                // 128 is plain RLE, with a colour before each run; from 130 on the tile has a
                // palette of s - 128 colours. The values 17 to 127 and 129 end up in the failure
                // below.
                const bool paletted = s != 128;
                if (paletted) {
                    need((s - 128u) * c);
                    for (size_t i = 0; i < s - 128u; ++i, p += c)
                        m_palette[i] = fb.localFromCompact(kind, p);
                }
                size_t count = 0;
                uint32_t done = 0;
                while (done < n) {
                    uint32_t color, length;
                    if (paletted) {
                        need(1);
                        const uint8_t b = *p++;
                        // The low seven bits are the index and the top bit says that a run length
                        // follows: 85 hex is colour 5 with a length, 05 a single pixel of it.
                        color = m_palette[b & 127];
                        length = b >= 128 ? runLength() : 1;
                    } else {
                        need(c);
                        color = fb.localFromCompact(kind, p);
                        p += c;
                        length = runLength();
                    }
                    // Checked before the run is stored, so `done` cannot pass `n` and the
                    // subtraction cannot wrap.
                    if (length > n - done)
                        failConnection(QStringLiteral("ZRLE run past the end of its tile"));
                    m_runs[count++] = {color, length};
                    done += length;
                }
                fb.putRuns(tile, m_runs.data(), count);
            } else {
                failConnection(QStringLiteral("ZRLE unknown subencoding %1 encountered\n").arg(s));
            }
        }
    }
}

} // namespace velune::vnc
