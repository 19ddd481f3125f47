/*
 * Holds the local copy of the remote screen in 8, 16 or 32 bits a pixel and converts server
 * pixels, palette indexes, runs and decoded samples into it. FrameBuffer::create picks a layout,
 * whose constructor takes an array from PixelStore and then adopts the wire format that the
 * conversions depend on. Wire pixels with byte-aligned channels go through putAligned to byte
 * moves or table look-ups; others are decoded value by value through localFromValue. Reading goes
 * back through toRgb, or by plain row copies in the 32-bit layout. The pixel methods take no lock,
 * so callers hold mutex() around them.
 */
#include "remote/vnc/FrameBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

// The pixel arrays of the frame buffers: one layout a pixel size, its conversions to and
// from the wire's pixels, and the making of a frame buffer of each kind.
namespace velune::vnc {

namespace {

// The pixel array of a frame buffer. A screen's worth is kept when its frame buffer goes,
// for the next one of the same size: a reconnection (or a replay pass) then draws into pages
// already mapped instead of faulting in fresh ones. A fresh one is left for the system to
// zero page by page as it is first drawn.
class PixelStore {
public:
    // At least one byte is asked for, because calloc may return null for a size of zero and that
    // would be taken for a failed allocation.
    explicit PixelStore(size_t bytes) : m_bytes(std::max<size_t>(bytes, 1))
    {
        // The flag is tested before kept() is called: once the list has been destroyed at process
        // exit, touching its mutex would be undefined behaviour.
        if (m_bytes >= kKeptAbove && !s_keptGone) {
            std::lock_guard lock(kept().mutex);
            auto& stores = kept().stores;
            // Only an exact match in bytes is reused. Two screens of different shape but equal
            // byte count may share an array, since nothing in it depends on the row length.
            for (auto it = stores.begin(); it != stores.end(); ++it)
                if (it->second == m_bytes) {
                    m_data = it->first;
                    stores.erase(it);
                    // Cleared so that a reused array starts out like one from calloc, without
                    // pixels of the earlier screen.
                    std::memset(m_data, 0, m_bytes);
                    return;
                }
        }
        m_data = std::calloc(m_bytes, 1);
        if (!m_data)
            throw std::bad_alloc();
    }
    ~PixelStore()
    {
        // Passes the array to the list under the same size limit the constructor uses to search
        // it. If the list is full, the array is freed below, so it has exactly one owner either
        // way.
        if (m_bytes >= kKeptAbove && !s_keptGone) {
            std::lock_guard lock(kept().mutex);
            auto& stores = kept().stores;
            if (stores.size() < kKept) {
                stores.emplace_back(m_data, m_bytes);
                return;
            }
        }
        std::free(m_data);
    }
    // The store owns its array; a copy would free it or put it in the list a second time.
    PixelStore(const PixelStore&) = delete;
    PixelStore& operator=(const PixelStore&) = delete;
    void* data() const { return m_data; }

private:
    // In bytes, compared with >=: a 256 x 256 screen of 32-bit pixels takes 262144 bytes and is
    // just large enough to be kept, while the same screen in 8 bits takes 65536 and is not.
    static constexpr size_t kKeptAbove = 256 * 1024;
    static constexpr size_t kKept = 2;
    // The kept arrays go with the process's statics; a store that ends later frees its own.
    struct Kept {
        std::mutex mutex;
        std::vector<std::pair<void*, size_t>> stores;
        ~Kept()
        {
            // Set before the arrays are freed, so that a store ending later in the shutdown goes
            // straight to free instead of to this list.
            s_keptGone = true;
            for (const auto& store : stores)
                std::free(store.first);
        }
    };
    static Kept& kept()
    {
        // Built on first use, which the language makes thread-safe, so two frame buffers made at
        // once on different threads get the same list.
        static Kept k;
        return k;
    }
    // Kept outside Kept on purpose: it is initialised at compile time and has a trivial
    // destructor, so it can still be read after the list itself is gone.
    static inline std::atomic<bool> s_keptGone{false};
    void* m_data = nullptr;
    size_t m_bytes;
};

// One layout: the pixel array of type P and the conversions to and from it.
template <typename P>
class LayoutFrameBuffer : public FrameBuffer {
public:
    // Negative dimensions count as zero, which gives an empty array instead of a huge unsigned
    // product. The format is adopted last, in the body, and by reference, so changes made to it
    // reach the caller's record.
    LayoutFrameBuffer(FrameBufferKind kind, QSize size, PixelFormat& format, double gamma, unsigned rs, unsigned gs,
                      unsigned bs, unsigned samples, unsigned maxValue, unsigned bits)
        : FrameBuffer(kind, size, rs, gs, bs, samples, maxValue, bits),
          m_count(size_t(std::max(0, size.width())) * size_t(std::max(0, size.height()))),
          m_store(m_count * sizeof(P)),
          m_pixels(static_cast<P*>(m_store.data()))
    {
        adoptPixelFormat(format, gamma);
    }

    void fillColorFromPixel(FrameBufferColor& out, const uint8_t* pixel) const override
    {
        // The sum of table entries is 32 bits wide; the cast to P cuts it to the layout's pixel
        // before store() puts it in the matching union member.
        store(out, P(localFromValue(readValue(pixel, m_bytesPerPixel))));
    }
    void fillColorFromCompact(FrameBufferColor& out, CompactPixel kind, const uint8_t* pixel) const override
    {
        store(out, P(localFromValue(compactValue(kind, pixel))));
    }

    void fillRectWithFbColor(const QRect& r, FrameBufferColor color) override
    {
        // Sizes in locals: a pixel store could otherwise change them as far as the compiler
        // knows, and every row would read them again.
        const P c = load(color);
        const int w = r.width(), h = r.height();
        const size_t stride = size_t(width());
        P* row = at(r.x(), r.y());
        if (w == 16) { // a whole Hextile tile: a fixed count the compiler unrolls
            for (int y = 0; y < h; ++y, row += stride)
                for (int k = 0; k < 16; ++k)
                    row[k] = c;
            return;
        }
        for (int y = 0; y < h; ++y, row += stride)
            std::fill(row, row + w, c);
    }

    bool putSubRects(const QRect& tile, const uint8_t* p, uint32_t count, bool coloured,
                     FrameBufferColor foreground) override
    {
        // The data pointer is advanced without an end check, so the caller must have count * 2
        // bytes ready, or count * (bpp + 2) when each sub-rectangle brings its own colour.
        const int bpp = m_bytesPerPixel;
        const ByteChannels ch = m_channels[int(CompactPixel::Native)];
        const int tw = tile.width(), th = tile.height();
        const size_t stride = size_t(width());
        P* origin = at(tile.x(), tile.y());
        P c = load(foreground);
        for (uint32_t i = 0; i < count; ++i) {
            if (coloured) {
                c = ch.aligned ? P(m_clut[0][p[ch.index[0]]] + m_clut[1][p[ch.index[1]]] + m_clut[2][p[ch.index[2]]] +
                                   m_opaque)
                               : P(localFromValue(readValue(p, bpp)));
                p += bpp;
            }
            // For example the bytes 0x23 0x41 give x = 2, y = 3, w = 5, h = 2. Sizes are stored
            // less one, so a nibble covers 1 to 16 and an empty sub-rectangle cannot be expressed.
            const int x = p[0] >> 4, y = p[0] & 15, w = (p[1] >> 4) + 1, h = (p[1] & 15) + 1;
            p += 2;
            // Position and size can each be valid and still add up to more than the tile, for
            // instance x = 15 with w = 16; edge tiles may also be smaller than 16. The test comes
            // before the first write of this sub-rectangle.
            if (x + w > tw || y + h > th)
                return false;
            P* row = origin + size_t(y) * stride + size_t(x);
            for (int j = 0; j < h; ++j, row += stride)
                for (int k = 0; k < w; ++k)
                    row[k] = c;
        }
        return true;
    }

    void copyRect(const QRect& s, QPoint d) override
    {
        const int w = s.width(), h = s.height();
        if (w <= 0 || h <= 0)
            return;
        const size_t bytes = size_t(w) * sizeof(P);
        // Source and destination may overlap, so rows are taken in the order that reads each one
        // before it is overwritten. Moving three rows from y = 0 to y = 1 has to copy row 2, then
        // 1, then 0; from the top, row 0 would be repeated all the way down. With equal y a row
        // overlaps only itself, which memmove handles.
        if (s.y() > d.y()) {
            for (int y = 0; y < h; ++y)
                std::memmove(at(d.x(), d.y() + y), at(s.x(), s.y() + y), bytes);
        } else {
            for (int y = h - 1; y >= 0; --y)
                std::memmove(at(d.x(), d.y() + y), at(s.x(), s.y() + y), bytes);
        }
    }

    void putRectFromData(const QRect& r, const uint8_t* src) override
    {
        // Any other pixel size leaves the rectangle untouched.
        const int n = m_bytesPerPixel;
        if (n != 1 && n != 2 && n != 4)
            return;
        if (m_channels[int(CompactPixel::Native)].aligned) {
            // The step is fixed at 4 bytes, so this relies on the Native entry being marked
            // aligned only for 32-bit server pixels.
            putAligned<4>(r, src, m_channels[int(CompactPixel::Native)]);
            return;
        }
        const int w = r.width();
        P* row = at(r.x(), r.y());
        for (int y = 0; y < r.height(); ++y, row += width())
            for (int x = 0; x < w; ++x, src += n)
                row[x] = P(localFromValue(readValue(src, n)));
    }

    void putRectFromCompactData(const QRect& r, CompactPixel kind, const uint8_t* src) override
    {
        // A native compact pixel is a whole server pixel of 1, 2 or 4 bytes, so it cannot use the
        // 3-byte steps below.
        if (kind == CompactPixel::Native) {
            putRectFromData(r, src);
            return;
        }
        if (m_channels[int(kind)].aligned) {
            putAligned<3>(r, src, m_channels[int(kind)]);
            return;
        }
        const int w = r.width();
        P* row = at(r.x(), r.y());
        for (int y = 0; y < r.height(); ++y, row += width())
            for (int x = 0; x < w; ++x, src += 3)
                row[x] = P(localFromValue(compactValue(kind, src)));
    }

    void putRectWithColorsFromPalette(const QRect& r, const uint8_t* idx, const FrameBufferColor* palette) override
    {
        // One index byte a pixel, with no range check: the palette must have an entry for every
        // index that occurs, filled by a frame buffer of the same layout because load() reads only
        // that layout's member.
        P* row = at(r.x(), r.y());
        for (int y = 0; y < r.height(); ++y, row += width())
            for (int x = 0; x < r.width(); ++x)
                row[x] = load(palette[*idx++]);
    }

    void putRun(FrameBufferColor color, int length, const QRect& r, int offset) override
    {
        const int w = r.width();
        if (w <= 0 || offset < 0)
            return;
        const P c = load(color);
        const int total = w * r.height();
        // An offset at or past the end of the rectangle makes the length zero or negative, and the
        // loop below then writes nothing.
        length = std::min(length, total - offset);
        // In a rectangle 10 wide and 4 high, a run of 12 from offset 23 starts at row 2, column 3:
        // it fills the 7 pixels left there, then 5 in row 3.
        int row = offset / w, col = offset % w;
        while (length > 0) {
            int seg = std::min(length, w - col);
            P* p = at(r.x() + col, r.y() + row);
            std::fill(p, p + seg, c);
            length -= seg;
            col = 0;
            ++row;
        }
    }

    void putRectFromPackedIndexes(const QRect& r, const uint8_t* rows, int bits, const uint32_t* palette) override
    {
        // Turns the run-time depth into a template argument, so that the shifts and masks in
        // putPacked are constants. Other depths write nothing.
        switch (bits) {
        case 1:
            putPacked<1>(r, rows, palette);
            break;
        case 2:
            putPacked<2>(r, rows, palette);
            break;
        case 4:
            putPacked<4>(r, rows, palette);
            break;
        case 8:
            putPacked<8>(r, rows, palette);
            break;
        default:
            break;
        }
    }

    void putRuns(const QRect& r, const Run* runs, size_t count) override
    {
        const int w = r.width();
        if (w <= 0)
            return;
        P* row = at(r.x(), r.y());
        // The position carries over from run to run. With a width of 4, runs of 3 and 6 write 3
        // pixels, then 1 to finish the row, 4 for the next and 1 in the third. Unlike putRun
        // nothing is cut off at the end, so the lengths must fit the rectangle.
        int col = 0;
        for (size_t i = 0; i < count; ++i) {
            const P c = P(runs[i].color);
            uint32_t length = runs[i].length;
            while (length > 0) {
                const uint32_t seg = std::min<uint32_t>(length, uint32_t(w - col));
                P* d = row + col;
                for (uint32_t k = 0; k < seg; ++k)
                    d[k] = c;
                length -= seg;
                col += int(seg);
                // Wrapping as soon as the row is full keeps w - col above zero, so every pass
                // makes progress. After a run that ends exactly with the rectangle, row points
                // past it but is not written.
                if (col == w) {
                    col = 0;
                    row += width();
                }
            }
        }
    }

    void putRectFromRGBBytes(const QRect& r, const uint8_t* rgb) override
    {
        putSamples(r, rgb, 3, 0);
    }
    void putRectFromARGBBytes(const QRect& r, const uint8_t* argb) override
    {
        putSamples(r, argb, 4, 1);
    }

    QImage image(const QRect& req) const override
    {
        // Only the right and bottom edges are trimmed. A rectangle that starts outside the screen,
        // on whichever side, ends in the test below and gives a null image.
        QRect r = req;
        if (r.x() + r.width() >= width())
            r.setWidth(width() - r.x());
        if (r.y() + r.height() >= height())
            r.setHeight(height() - r.y());
        if (r.width() <= 0 || r.height() <= 0 || r.x() < 0 || r.y() < 0)
            return {};
        // The image owns its pixels, so later writes to the frame buffer do not change it.
        QImage img(r.size(), QImage::Format_RGB32);
        for (int y = 0; y < r.height(); ++y) {
            auto* dst = reinterpret_cast<QRgb*>(img.scanLine(y));
            const P* src = at(r.x(), r.y() + y);
            for (int x = 0; x < r.width(); ++x)
                dst[x] = toRgb(src[x]);
        }
        return img;
    }

    QRgb rgbAt(int x, int y) const override { return toRgb(*at(x, y)); }

protected:
    // Rows lie one after the other without padding, so the step between rows is width() pixels.
    // Nothing is checked here; x and y must be on the screen.
    P* at(int x, int y) { return m_pixels + size_t(y) * size_t(width()) + size_t(x); }
    const P* at(int x, int y) const { return m_pixels + size_t(y) * size_t(width()) + size_t(x); }

    // store() and load() are a pair: both use the union member as wide as P. A colour filled by
    // one layout is therefore not meaningful to a layout of another pixel size.
    static void store(FrameBufferColor& out, P v)
    {
        if constexpr (sizeof(P) == 4)
            out.u32 = v;
        else if constexpr (sizeof(P) == 2)
            out.u16 = v;
        else
            out.u8 = v;
    }
    static P load(FrameBufferColor c)
    {
        if constexpr (sizeof(P) == 4)
            return c.u32;
        else if constexpr (sizeof(P) == 2)
            return c.u16;
        else
            return c.u8;
    }

    // Server pixels with 8-bit channels on byte boundaries: one table look-up per channel.
    template <int Step>
    void putAligned(const QRect& r, const uint8_t* src, const ByteChannels& ch)
    {
        // With tables that change nothing a pixel is its bytes moved into R, G, B, X: no
        // look-ups, and loops the compiler can vectorise for the usual byte orders.
        if constexpr (sizeof(P) == 4) {
            // Byte orders not listed here fall through to the tables, which give the same pixels,
            // only more slowly.
            if (m_rgbxAsIs) {
                const int i0 = ch.index[0], i1 = ch.index[1], i2 = ch.index[2];
                if (i0 == 0 && i1 == 1 && i2 == 2)
                    return putShuffled<Step, 0, 1, 2>(r, src);
                if (i0 == 2 && i1 == 1 && i2 == 0)
                    return putShuffled<Step, 2, 1, 0>(r, src);
                // Byte 3 exists only in 4-byte pixels; without this compile-time test the 3-byte
                // version would trip the static_assert in putShuffled.
                if constexpr (Step == 4) {
                    if (i0 == 1 && i1 == 2 && i2 == 3)
                        return putShuffled<Step, 1, 2, 3>(r, src);
                    if (i0 == 3 && i1 == 2 && i2 == 1)
                        return putShuffled<Step, 3, 2, 1>(r, src);
                }
            }
        }
        putLooked<Step>(r, src, ch);
    }

    // A wire pixel read as one little-endian word, its channel bytes moved into place.
    template <int Step, int R, int G, int B>
    static uint32_t shuffled(uint32_t v)
    {
        // 4-byte pixels: shifts and masks rather than a byte swap, which plain SSE2 cannot
        // vectorise; 3-byte pixels are read one by one, where the swap takes fewer steps.
        if constexpr (R == 0 && G == 1 && B == 2)
            return v | 0xFF000000u;
        else if constexpr (R == 2 && G == 1 && B == 0 && Step == 3)
            return (__builtin_bswap32(v) >> 8) | 0xFF000000u;
        else if constexpr (R == 2 && G == 1 && B == 0)
            return ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu) | 0xFF000000u;
        else if constexpr (R == 1 && G == 2 && B == 3)
            return (v >> 8) | 0xFF000000u;
        else
            return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | 0xFF000000u;
    }

    template <int Step, int R, int G, int B>
    void putShuffled(const QRect& r, const uint8_t* src)
    {
        static_assert(R < Step && G < Step && B < Step);
        const int w = r.width();
        if (w <= 0)
            return;
        P* row = at(r.x(), r.y());
        for (int y = 0; y < r.height(); ++y, row += width(), src += size_t(w) * Step) {
            if constexpr (Step == 4) {
                for (int x = 0; x < w; ++x) {
                    uint32_t v;
                    // Copied with memcpy because the wire data need not be aligned for a 32-bit
                    // read.
                    std::memcpy(&v, src + size_t(x) * 4, 4);
                    row[x] = P(shuffled<4, R, G, B>(v));
                }
            } else {
                // Four pixels from three words, which end where the fourth pixel does: a
                // word a pixel took twice the steps, and its loop ran up to a third slower
                // depending on where it was placed. shuffled() drops a word's fourth byte.
                // The last few go by bytes.
                int x = 0;
                // For a width of 10 this runs at x = 0 and x = 4, leaving pixels 8 and 9 to the
                // byte loop.
                for (; x + 4 <= w; x += 4) {
                    const uint8_t* s = src + size_t(x) * 3;
                    uint32_t a, b, c;
                    std::memcpy(&a, s, 4);
                    std::memcpy(&b, s + 4, 4);
                    std::memcpy(&c, s + 8, 4);
                    row[x] = P(shuffled<3, R, G, B>(a));
                    // The words hold a = R0 G0 B0 R1, b = G1 B1 R2 G2, c = B2 R3 G3 B3 from the
                    // lowest byte up (for an R, G, B source). Pixel 1 is thus the top byte of a
                    // under the low two of b, pixel 2 the top half of b under the low byte of c,
                    // and pixel 3 the upper three bytes of c.
                    row[x + 1] = P(shuffled<3, R, G, B>(a >> 24 | b << 8));
                    row[x + 2] = P(shuffled<3, R, G, B>(b >> 16 | c << 16));
                    row[x + 3] = P(shuffled<3, R, G, B>(c >> 8));
                }
                // Reading whole words here could run past the end of the source on the last row.
                for (; x < w; ++x) {
                    const uint8_t* s = src + size_t(x) * 3;
                    row[x] = P(uint32_t(s[R]) | uint32_t(s[G]) << 8 | uint32_t(s[B]) << 16 | 0xFF000000u);
                }
            }
        }
    }

    template <int Step>
    void putLooked(const QRect& r, const uint8_t* src, const ByteChannels& ch)
    {
        const uint32_t* rc = m_clut[0];
        const uint32_t* gc = m_clut[1];
        const uint32_t* bc = m_clut[2];
        // Local copies, because writes through an 8-bit P may alias the members as far as the
        // language is concerned, and they would have to be read again for each pixel.
        const int i0 = ch.index[0], i1 = ch.index[1], i2 = ch.index[2];
        const uint32_t opaque = m_opaque;
        const int w = r.width();
        P* row = at(r.x(), r.y());
        for (int y = 0; y < r.height(); ++y, row += width())
            for (int x = 0; x < w; ++x, src += Step)
                row[x] = P(rc[src[i0]] + gc[src[i1]] + bc[src[i2]] + opaque);
    }

    template <int Bits>
    void putPacked(const QRect& r, const uint8_t* src, const uint32_t* palette)
    {
        constexpr int perByte = 8 / Bits;
        constexpr unsigned mask = (1u << Bits) - 1;
        // The palette is narrowed to P once, before the pixels. All 1 << Bits entries are read,
        // whether or not an index uses them, so a shorter palette is not enough.
        P colors[1 << Bits];
        for (unsigned i = 0; i <= mask; ++i)
            colors[i] = P(palette[i]);
        const int w = r.width();
        // Rounded up to whole bytes: 10 pixels of 2 bits are 20 bits and take 3 bytes. Two of
        // those are whole bytes of 4 pixels, and the third supplies the last 2 from its high bits.
        const size_t rowBytes = (size_t(w) * Bits + 7) / 8;
        P* row = at(r.x(), r.y());
        for (int y = 0; y < r.height(); ++y, row += width(), src += rowBytes) {
            if constexpr (Bits == 8) {
                for (int x = 0; x < w; ++x)
                    row[x] = colors[src[x]];
            } else {
                const int whole = w / perByte;
                P* d = row;
                for (int b = 0; b < whole; ++b, d += perByte) {
                    // The leftmost pixel is in the high bits: with 2 bits a pixel, 0xB1 gives the
                    // indexes 2, 3, 0, 1.
                    const unsigned byte = src[b];
                    for (int k = 0; k < perByte; ++k)
                        d[k] = colors[(byte >> (8 - Bits * (k + 1))) & mask];
                }
                // When the width fills its bytes exactly there is no partial byte, and src[whole]
                // would already belong to the next row or lie past the data.
                const unsigned last = whole < int(rowBytes) ? src[whole] : 0;
                for (int k = 0; k < w - whole * perByte; ++k)
                    d[k] = colors[(last >> (8 - Bits * (k + 1))) & mask];
            }
        }
    }

    // 8-bit samples are scaled to the server's channel ranges and go through the tables.
    void putSamples(const QRect& r, const uint8_t* src, int step, int skip)
    {
        const unsigned rm = m_format.redMax, gm = m_format.greenMax, bm = m_format.blueMax;
        // With maxima of 255 the scaling further down would return each sample unchanged, so the
        // divisions can be left out.
        if (rm == 255 && gm == 255 && bm == 255) {
            if (step == 3)
                putAligned<3>(r, src + skip, ByteChannels{true, {0, 1, 2}});
            else
                putAligned<4>(r, src + skip, ByteChannels{true, {0, 1, 2}});
            return;
        }
        P* row = at(r.x(), r.y());
        for (int y = 0; y < r.height(); ++y, row += width()) {
            for (int x = 0; x < r.width(); ++x, src += step) {
                const uint8_t* s = src + skip;
                // Adding 127 rounds to the nearest step: with a maximum of 31, a sample of 205
                // becomes (6355 + 127) / 255 = 25, where plain division would give 24. A sample of
                // 255 gives exactly the maximum, so the index stays inside the channel's range.
                row[x] = P(m_clut[0][(rm * s[0] + 127) / 255] + m_clut[1][(gm * s[1] + 127) / 255] +
                           m_clut[2][(bm * s[2] + 127) / 255] + m_opaque);
            }
        }
    }

    QRgb toRgb(P v) const
    {
        // With one sample a pixel the whole value is the grey level, and the shifts are not used.
        if (m_samplesPerPixel == 1) {
            unsigned g = std::min<unsigned>(v, 255);
            return qRgb(int(g), int(g), int(g));
        }
        // Stretches a channel to 0 to 255. With shifts 6, 4, 2 and a maximum of 3, the pixel 0xE4
        // has the channels 3, 2, 1 and gives 255, 170, 85.
        auto channel = [&](unsigned shift) {
            unsigned c = (unsigned(v) >> shift) & m_maxValue;
            return int(c * 255 / m_maxValue);
        };
        return qRgb(channel(m_rshift), channel(m_gshift), channel(m_bshift));
    }

    // The order of these members matters: they are initialised as declared, the store's size
    // coming from m_count and m_pixels from the store.
    size_t m_count;
    PixelStore m_store;
    P* m_pixels;
};

// Red sits at shift 0, green at 8 and blue at 16, so on a little-endian host the bytes in memory
// are R, G, B and the opaque byte. That order is what lets this layout hand out its array directly
// and skip toRgb in image().
class TrueColorFrameBuffer : public LayoutFrameBuffer<uint32_t> {
public:
    TrueColorFrameBuffer(QSize size, PixelFormat& format, double gamma)
        : LayoutFrameBuffer(FrameBufferKind::TrueColor, size, format, gamma, 0, 8, 16, 3, 255, 8)
    {
    }
    const uint8_t* pixelData() const override { return reinterpret_cast<const uint8_t*>(m_pixels); }
    size_t pixelDataSize() const override { return m_count * 4; }
    uint8_t* rowBytes(int x, int y) override { return reinterpret_cast<uint8_t*>(at(x, y)); }

    QImage image(const QRect& req) const override
    {
        QRect r = req;
        if (r.x() + r.width() >= width())
            r.setWidth(width() - r.x());
        if (r.y() + r.height() >= height())
            r.setHeight(height() - r.y());
        if (r.width() <= 0 || r.height() <= 0 || r.x() < 0 || r.y() < 0)
            return {};
        // The rows are RGBX8888 as they are.
        QImage img(r.size(), QImage::Format_RGBX8888);
        // Copied row by row because a source row is as long as the whole screen, while the image's
        // rows are only as long as the rectangle.
        for (int y = 0; y < r.height(); ++y)
            std::memcpy(img.scanLine(y), at(r.x(), r.y() + y), size_t(r.width()) * 4);
        return img;
    }
};

} // namespace

std::unique_ptr<FrameBuffer> FrameBuffer::create(FrameBufferKind kind, QSize size, PixelFormat& format, double gamma)
{
    switch (kind) {
    case FrameBufferKind::TrueColor:
        return std::make_unique<TrueColorFrameBuffer>(size, format, gamma);
    case FrameBufferKind::HighColor:
        // The numbers are the red, green and blue shifts, the samples a pixel, the channel maximum
        // and the bits a colour. Here 0x30C8 reads as red 12, green 8, blue 3, and bits 8 to 11
        // belong to no channel.
        return std::make_unique<LayoutFrameBuffer<uint16_t>>(kind, size, format, gamma, 4, 0, 12, 3, 15, 4);
    case FrameBufferKind::LowColor:
        return std::make_unique<LayoutFrameBuffer<uint8_t>>(kind, size, format, gamma, 6, 4, 2, 3, 3, 2);
    case FrameBufferKind::GrayScale:
        return std::make_unique<LayoutFrameBuffer<uint8_t>>(kind, size, format, gamma, 0, 0, 0, 1, 255, 8);
    }
    // Reached only when kind holds a value that is none of the four enumerators.
    return nullptr;
}

} // namespace velune::vnc
