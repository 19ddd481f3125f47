/*
 * Exercises the frame buffer without a server: each test describes a pixel format, creates a
 * buffer for it, feeds in wire bytes and reads the result back as colours, raw memory or an image.
 * Creation comes first because it derives the colour tables and the compact pixel forms from the
 * format, and it may lower the channel maxima in the caller's record. The drawing tests compare
 * either with values worked out by hand or with a second, simpler way of producing the same
 * picture. Random data comes from fixed seeds, so a failure can be repeated.
 */
#include "remote/vnc/FrameBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace velune::vnc;

namespace {

// The format Xvnc and x11vnc announce: 32 bits, depth 24, little-endian, shifts 16/8/0.
PixelFormat serverFormat(bool bigEndian = false, int depth = 24)
{
    PixelFormat f;
    f.bitsPerPixel = 32;
    // Depth matters apart from the 32 bits per pixel: at 24 Tight sends three bytes for a pixel,
    // at 32 it sends all four.
    f.depth = uint8_t(depth);
    f.bigEndian = bigEndian;
    f.trueColour = 1;
    f.redMax = f.greenMax = f.blueMax = 255;
    f.redShift = 16;
    f.greenShift = 8;
    f.blueShift = 0;
    return f;
}

std::unique_ptr<FrameBuffer> make(FrameBufferKind kind, PixelFormat f, QSize size = {64, 32}, double gamma = 1.0)
{
    // create may change the format it is given, so make takes it by value and the caller's copy
    // stays as it was. The default gamma of 1.0 leaves 8-bit channels unchanged, which lets tests
    // expect the wire values themselves.
    return FrameBuffer::create(kind, size, f, gamma);
}

} // namespace

TEST(FrameBuffer, GammaTablesAndCutMaxima)
{
    PixelFormat f = serverFormat();
    // Above the 255 that an 8-bit table index can reach, so creation has to cut it.
    f.redMax = 1023;
    auto fb = FrameBuffer::create(FrameBufferKind::TrueColor, {4, 4}, f, double(1.1f));
    EXPECT_EQ(f.redMax, 255); // the caller's record is cut too
    EXPECT_EQ(fb->serverPixelFormat().redMax, 255);
    const int in[] = {0, 1, 64, 128, 200, 255};
    // The values fit 255 * (v / 255)^(1 / 1.1), rounded to nearest: 64 gives about 72.6 and so 73,
    // 128 gives about 136.3 and so 136. Both ends of the range stay fixed.
    const uint32_t out[] = {0, 2, 73, 136, 204, 255};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(fb->clutEntry(0, in[i]), out[i]) << in[i];
        // Blue entries are already moved to bits 16 to 23, red ones stay in the low byte, so a
        // pixel can be put together from its three entries.
        EXPECT_EQ(fb->clutEntry(2, in[i]), out[i] << 16) << in[i];
    }
    // A channel maximum of 0 contributes nothing instead of dividing 0 by 0.
    PixelFormat zero = serverFormat();
    zero.blueMax = 0;
    // Index 0 is the only value that a channel with a maximum of 0 can hold.
    EXPECT_EQ(FrameBuffer::create(FrameBufferKind::TrueColor, {1, 1}, zero, 1.1)->clutEntry(2, 0), 0u);
}

TEST(FrameBuffer, PureRedInEveryWireFormOfTheLoopbackServers)
{
    auto fb = make(FrameBufferKind::TrueColor, serverFormat());
    const uint8_t raw[4] = {0x00, 0x00, 0xFF, 0x00}; // Raw: the LE pixel value 0x00FF0000
    const uint8_t tight[3] = {0xFF, 0x00, 0x00};      // Tight fill: R, G, B
    const uint8_t zrle[3] = {0x00, 0x00, 0xFF};       // ZRLE solid: low three bytes, LE
    EXPECT_EQ(fb->tightPixelKind(), CompactPixel::TightRGB);
    EXPECT_EQ(fb->zrlePixelKind(), CompactPixel::LowBytes);
    // Each form paints its own pixel in row 0, so the loop below can name the failing one by its
    // x.
    fb->fillRectWithPixel({0, 0, 1, 1}, raw);
    fb->fillRectWithCompact({1, 0, 1, 1}, fb->tightPixelKind(), tight);
    fb->fillRectWithCompact({2, 0, 1, 1}, fb->zrlePixelKind(), zrle);
    // The protocol version and which decoder ran never change the byte order.
    fb->setServerMajorVersion(3, 3);
    fb->setCurrentReaderIsTight(true);
    fb->fillRectWithPixel({3, 0, 1, 1}, raw);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(fb->rgbAt(x, 0), qRgb(255, 0, 0)) << x;
    const uint8_t* px = fb->pixelData();
    EXPECT_EQ(px[0], 0xFF);
    EXPECT_EQ(px[1], 0x00);
    EXPECT_EQ(px[2], 0x00);
    EXPECT_EQ(px[3], 0xFF); // opaque: the rows are RGBX images as they are
}

TEST(FrameBuffer, CompactPixelSizesFollowTheFormat)
{
    // Depth 24 with three 8-bit channels leaves one byte of the 32 bits unused, and Tight drops
    // it. Depth 32 keeps the whole pixel, for ZRLE as well.
    EXPECT_EQ(make(FrameBufferKind::TrueColor, serverFormat())->tightBytesPerPixel(), 3);
    EXPECT_EQ(make(FrameBufferKind::TrueColor, serverFormat(false, 32))->tightBytesPerPixel(), 4);
    EXPECT_EQ(make(FrameBufferKind::TrueColor, serverFormat(false, 32))->zrlePixelKind(), CompactPixel::Native);
    PixelFormat high = serverFormat(true);
    // Shifts of 24, 16 and 8 leave the lowest byte empty, so the three bytes worth sending are the
    // high ones.
    high.redShift = 24;
    high.greenShift = 16;
    high.blueShift = 8;
    EXPECT_EQ(make(FrameBufferKind::TrueColor, high)->zrlePixelKind(), CompactPixel::HighBytes);
    PixelFormat f16;
    f16.bitsPerPixel = 16;
    f16.depth = 16;
    f16.trueColour = 1;
    f16.redMax = 31;
    f16.greenMax = 63;
    f16.blueMax = 31;
    f16.redShift = 11;
    f16.greenShift = 5;
    // A 16-bit pixel has no spare byte to drop and keeps its two bytes.
    EXPECT_EQ(make(FrameBufferKind::TrueColor, f16)->tightBytesPerPixel(), 2);
}

TEST(FrameBuffer, SplitThenCombineIsTheIdentity)
{
    std::mt19937 rng(7);
    struct Case {
        PixelFormat format;
        // The expected size of one pixel in Tight's form, which also sizes the byte buffers below.
        int bytes;
    };
    PixelFormat f8;
    f8.bitsPerPixel = 8;
    f8.depth = 8;
    // Three bits of red at the bottom, three of green above them and two of blue at the top fill
    // the byte: 3 + 3 + 2 = 8.
    f8.trueColour = 1;
    f8.redMax = 7;
    f8.greenMax = 7;
    f8.blueMax = 3;
    f8.redShift = 0;
    f8.greenShift = 3;
    f8.blueShift = 6;
    PixelFormat f16 = f8;
    f16.bitsPerPixel = 16;
    f16.depth = 16;
    f16.redMax = 31;
    f16.greenMax = 63;
    f16.blueMax = 31;
    f16.redShift = 11;
    f16.greenShift = 5;
    f16.blueShift = 0;
    PixelFormat f16be = f16;
    // Same channels as f16, with only the two bytes of each pixel swapped on the wire.
    f16be.bigEndian = 1;
    const Case cases[] = {{f8, 1}, {f16, 2}, {f16be, 2}, {serverFormat(), 3}, {serverFormat(true), 3},
                          {serverFormat(false, 32), 4}, {serverFormat(true, 32), 4}};
    for (const Case& c : cases) {
        auto fb = make(FrameBufferKind::TrueColor, c.format);
        ASSERT_EQ(fb->tightBytesPerPixel(), c.bytes);
        // Random channel values within the maxima, joined, split and joined again.
        const unsigned count = 50;
        // Three ints for each pixel, in the order red, green, blue, so i % 3 selects the channel's
        // maximum.
        std::vector<int> rgb(3 * count);
        int max[3];
        fb->getMaxValues(max);
        // The modulus is the maximum plus one, so the maximum itself can occur: green in f16 takes
        // 0 to 63. A larger value would spill into the next channel and could not come back from
        // the split.
        for (unsigned i = 0; i < 3 * count; ++i)
            rgb[i] = int(rng() % unsigned(max[i % 3] + 1));
        std::vector<uint8_t> joined(count * unsigned(c.bytes)), again(joined.size());
        fb->combineRGB(rgb.data(), count, joined.data());
        std::vector<int> split(3 * count);
        fb->splitRGB(joined.data(), count, split.data());
        // Equal channels show that joining lost nothing; the byte comparison after it shows that
        // joining the split values gives the same wire form.
        EXPECT_EQ(split, rgb) << c.bytes;
        fb->combineRGB(split.data(), count, again.data());
        EXPECT_EQ(again, joined) << c.bytes;
    }
}

TEST(FrameBuffer, OverlappingCopiesMatchACopyThroughATemporary)
{
    // Overlap calls for a different copying order by direction: moving down, the last row has to
    // go first, and moving up, the first row, or source pixels are overwritten before they are
    // read. The last entry copies the block onto itself.
    const QPoint moves[] = {{1, 1}, {-1, -1}, {1, -1}, {-1, 1}, {0, 0}};
    for (QPoint move : moves) {
        auto fb = make(FrameBufferKind::TrueColor, serverFormat(), {20, 20});
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                // Coordinates up to 19 times 10 give at most 190, so they fit a byte. Two channels
                // hold x and y, which makes every pixel distinct and shows any misplaced one.
                uint8_t px[4] = {uint8_t(x * 10), uint8_t(y * 10), uint8_t(x ^ y), 0};
                fb->fillRectWithPixel({x, y, 1, 1}, px);
            }
        QRgb expected[20][20];
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                expected[y][x] = fb->rgbAt(x, y);
        // The whole source is read into this block before expected is written, so the reference
        // can't suffer from the overlap.
        QRgb block[10][10];
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                block[y][x] = expected[5 + y][5 + x];
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                expected[5 + move.y() + y][5 + move.x() + x] = block[y][x];
        // Takes the source rectangle and the new top left corner. For the move 1, 1 the block
        // lands at 6, 6 and ends at 15, 15, inside the 20 by 20 buffer.
        fb->copyRect({5, 5, 10, 10}, QPoint(5, 5) + move);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(fb->rgbAt(x, y), expected[y][x]) << move.x() << "," << move.y() << " at " << x << "," << y;
    }
}

TEST(FrameBuffer, RunsWrapAtTheRectangleAndStopAtItsEnd)
{
    auto fb = make(FrameBufferKind::TrueColor, serverFormat(), {70, 4});
    FrameBufferColor black{}, white;
    white.u32 = 0x00FFFFFF;
    fb->fillRectWithFbColor({0, 0, 70, 4}, black);
    // Columns 2 to 65 of rows 0 and 1, so offsets into the tile run from 0 to 127.
    const QRect tile(2, 0, 64, 2);
    // Offset 60 is column 62 of row 0. Four pixels fit up to column 65, and the other six go on at
    // columns 2 to 7 of row 1.
    fb->putRun(white, 10, tile, 60);
    int whiteCount = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 70; ++x)
            whiteCount += fb->rgbAt(x, y) == qRgb(255, 255, 255);
    // Counting over the whole buffer also catches pixels painted outside the tile.
    EXPECT_EQ(whiteCount, 10);
    for (int x = 62; x < 66; ++x)
        EXPECT_EQ(fb->rgbAt(x, 0), qRgb(255, 255, 255));
    for (int x = 2; x < 8; ++x)
        EXPECT_EQ(fb->rgbAt(x, 1), qRgb(255, 255, 255));
    // A run longer than what is left of the tile ends at the tile's last pixel.
    fb->putRun(white, 1000, tile, 127);
    EXPECT_EQ(fb->rgbAt(65, 1), qRgb(255, 255, 255));
    EXPECT_EQ(fb->rgbAt(2, 2), qRgb(0, 0, 0));
}

TEST(FrameBuffer, LayoutsByDepth)
{
    PixelFormat f;
    f.trueColour = 1;
    FrameBuffer::getPixelFormat(FrameBufferKind::HighColor, f);
    auto high = FrameBuffer::create(FrameBufferKind::HighColor, {2, 2}, f, 1.1);
    const uint8_t red16[2] = {0xF0, 0x00}; // its own preferred format, little-endian
    FrameBufferColor c;
    high->fillColorFromPixel(c, red16);
    // The two bytes read as 0x00F0. A full channel stays full under any gamma, so the stored value
    // equals the wire value even at 1.1.
    EXPECT_EQ(c.u16, 0x00F0);

    PixelFormat g = serverFormat();
    auto grey = FrameBuffer::create(FrameBufferKind::GrayScale, {2, 2}, g, 1.1);
    const uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0};
    const uint8_t green[4] = {0x00, 0xFF, 0x00, 0};
    grey->fillColorFromPixel(c, white);
    EXPECT_EQ(c.u8, 255);
    grey->fillColorFromPixel(c, green);
    // Green alone gives 150 of 255, a share of about 0.59, while three full channels together
    // reach 255. Grey is thus a weighted sum and not the plain mean, which would give 85.
    EXPECT_EQ(c.u8, 150);
    float rgb[3];
    grey->getRGB(rgb, white);
    EXPECT_FLOAT_EQ(rgb[0], 1.0f);
    EXPECT_FLOAT_EQ(rgb[2], 1.0f);

    PixelFormat low;
    FrameBuffer::getPixelFormat(FrameBufferKind::LowColor, low);
    EXPECT_EQ(low.bitsPerPixel, 8);
    EXPECT_EQ(low.redShift, 6);
    auto lowFb = FrameBuffer::create(FrameBufferKind::LowColor, {1, 1}, low, 1.1);
    // Sets both bits of the blue channel at bits 2 and 3. The maximum of a two-bit channel is 3,
    // and it has to come back as 255.
    const uint8_t blue8 = 3 << 2;
    lowFb->fillRectWithPixel({0, 0, 1, 1}, &blue8);
    EXPECT_EQ(lowFb->rgbAt(0, 0), qRgb(0, 0, 255));
}

TEST(FrameBuffer, ImagesAreClippedAtTheRightAndBottom)
{
    auto fb = make(FrameBufferKind::TrueColor, serverFormat(), {10, 8});
    const uint8_t blue[4] = {0xFF, 0, 0, 0};
    fb->fillRectWithPixel({0, 0, 10, 8}, blue);
    // From column 6 of 10 and row 5 of 8, only 4 columns and 3 rows are left of the 10 by 10 asked
    // for. Pixel 3, 2 of the image is the last one of the buffer.
    QImage img = fb->image({6, 5, 10, 10});
    EXPECT_EQ(img.size(), QSize(4, 3));
    EXPECT_EQ(img.pixel(3, 2), qRgb(0, 0, 255));
    EXPECT_TRUE(fb->contains({0, 0, 10, 8}));
    EXPECT_FALSE(fb->contains({1, 0, 10, 8}));
    EXPECT_FALSE(fb->contains({-1, 0, 1, 1}));
    // An empty rectangle whose corner lies just past the last pixel still counts as inside,
    // because its position plus its size doesn't exceed the buffer.
    EXPECT_TRUE(fb->contains({10, 8, 0, 0}));
}

TEST(FrameBuffer, JpegSamplesGoThroughTheSameTables)
{
    // create takes the format by a reference it can write through, which a temporary doesn't bind
    // to. Dereferencing the pointer gives an object that lives until the end of this statement.
    auto fb = FrameBuffer::create(FrameBufferKind::TrueColor, {2, 1}, *std::make_unique<PixelFormat>(serverFormat()), 1.1);
    // Four bytes for each pixel, alpha first. The alpha of 0 has no effect, and the grey of 128
    // becomes 136 through the same 1.1 table as wire pixels.
    const uint8_t argb[8] = {0, 128, 128, 128, 0, 255, 0, 0};
    fb->putRectFromARGBBytes({0, 0, 2, 1}, argb);
    EXPECT_EQ(fb->rgbAt(0, 0), qRgb(136, 136, 136));
    EXPECT_EQ(fb->rgbAt(1, 0), qRgb(255, 0, 0));
}

TEST(FrameBuffer, RowsAtGammaOneAreTheWireChannelsInEveryByteOrder)
{
    // The wire forms: shifts, byte order and how a pixel is cut (whole, Tight's R G B, the
    // low or high three bytes of ZRLE). The usual orders take the shuffled rows, the last
    // one the tables; each must give the wire's channels and an opaque fourth byte.
    struct Case {
        int shifts[3];
        bool bigEndian;
        int cut; // 0 whole, 1 Tight R G B, 2 low three bytes, 3 high three bytes
    };
    const Case cases[] = {
        {{16, 8, 0}, false, 0}, {{0, 8, 16}, false, 0}, {{16, 8, 0}, true, 0}, {{0, 8, 16}, true, 0},
        {{24, 16, 8}, false, 0}, {{16, 8, 0}, false, 1}, {{16, 8, 0}, false, 2}, {{0, 8, 16}, true, 2},
        {{24, 16, 8}, true, 3}, {{24, 16, 8}, false, 3}, {{8, 16, 0}, false, 0}, {{8, 16, 0}, false, 2},
    };
    std::mt19937 rng(7);
    // Inside a wider buffer, so rows step by its width; 3-byte rows go four pixels at a time:
    // every width up to a group and a half, and a long row.
    const QRect rects[] = {{3, 2, 37, 5}, {3, 2, 1, 3}, {3, 2, 2, 3}, {3, 2, 3, 3},
                           {3, 2, 4, 3}, {3, 2, 5, 3}, {3, 2, 6, 2}, {3, 2, 8, 2}};
    for (const QRect& r : rects)
        for (const Case& c : cases) {
            PixelFormat f = serverFormat(c.bigEndian);
            f.redShift = uint8_t(c.shifts[0]);
            f.greenShift = uint8_t(c.shifts[1]);
            f.blueShift = uint8_t(c.shifts[2]);
            auto fb = make(FrameBufferKind::TrueColor, f);
            // Its top byte is 0x12, while a painted pixel has 0xFF there, so no random colour can
            // be mistaken for an untouched pixel.
            const uint32_t outside = 0x12345678;
            fb->fillRectWithFbColor({0, 0, 64, 32}, FrameBufferColor{.u32 = outside});
            const int step = c.cut == 0 ? 4 : 3;
            std::vector<uint8_t> wire;
            std::vector<QRgb> want;
            for (int i = 0; i < r.width() * r.height(); ++i) {
                const uint32_t red = rng() & 255, green = rng() & 255, blue = rng() & 255;
                want.push_back(qRgb(int(red), int(green), int(blue)));
                // Tight's bytes come as red, green, blue whatever the shifts and the byte order,
                // so the pixel value isn't needed.
                if (c.cut == 1) {
                    wire.insert(wire.end(), {uint8_t(red), uint8_t(green), uint8_t(blue)});
                    continue;
                }
                // With shifts 16, 8, 0 and the channels 0x11, 0x22, 0x33 the value is 0x00112233:
                // bytes 33 22 11 00 in little-endian order and 00 11 22 33 in big-endian order.
                const uint32_t v = red << c.shifts[0] | green << c.shifts[1] | blue << c.shifts[2];
                uint8_t bytes[4];
                for (int b = 0; b < 4; ++b)
                    bytes[b] = uint8_t(c.bigEndian ? v >> (24 - 8 * b) : v >> (8 * b));
                // The three bytes kept: the low ones are the first three in LE, the last in BE.
                const int first = c.cut == 0 ? 0 : (c.cut == 2) == c.bigEndian ? 1 : 0;
                // One leading byte is skipped for the low cut in big-endian order and for the high
                // cut in little-endian order. In the big-endian example, 00 goes and 11 22 33
                // stay.
                wire.insert(wire.end(), bytes + first, bytes + first + step);
            }
            const CompactPixel kind = c.cut == 0   ? CompactPixel::Native
                                      : c.cut == 1 ? CompactPixel::TightRGB
                                      : c.cut == 2 ? CompactPixel::LowBytes
                                                   : CompactPixel::HighBytes;
            fb->putRectFromCompactData(r, kind, wire.data());
            const std::string label = std::to_string(c.shifts[0]) + (c.bigEndian ? " BE cut " : " LE cut ") +
                                      std::to_string(c.cut) + " width " + std::to_string(r.width());
            for (int y = 0; y < r.height(); ++y)
                for (int x = 0; x < r.width(); ++x)
                    ASSERT_EQ(fb->rgbAt(r.x() + x, r.y() + y), want[size_t(y * r.width() + x)]) << label << " at " << x << "," << y;
            const auto* px = reinterpret_cast<const uint32_t*>(fb->pixelData());
            // The buffer is 64 pixels wide by make's default size, hence the factor in these
            // indexes.
            EXPECT_EQ(px[size_t(r.y()) * 64 + size_t(r.x())] >> 24, 0xFFu) << label;
            EXPECT_EQ(px[size_t(r.y()) * 64 + size_t(r.x()) - 1], outside) << label;
            // QRect's right() and bottom() name the last column and row inside, so adding one
            // gives the first one outside: column 40 for the rectangle that starts at 3 and is 37
            // wide.
            EXPECT_EQ(px[size_t(r.y()) * 64 + size_t(r.right()) + 1], outside) << label;
            EXPECT_EQ(px[size_t(r.bottom() + 1) * 64 + size_t(r.x())], outside) << label;
        }
}

TEST(FrameBuffer, SubRectanglesPaintAsSingleFillsInEveryLayout)
{
    // Hextile sub-rectangles against the same rectangles filled one by one, in a format with
    // byte channels and in a 16-bit one that takes the general path, in two layouts.
    PixelFormat f565;
    f565.bitsPerPixel = 16;
    f565.depth = 16;
    f565.trueColour = 1;
    f565.redMax = 31;
    f565.greenMax = 63;
    f565.blueMax = 31;
    f565.redShift = 11;
    f565.greenShift = 5;
    for (const PixelFormat& format : {serverFormat(), f565})
        for (FrameBufferKind kind : {FrameBufferKind::TrueColor, FrameBufferKind::HighColor}) {
            PixelFormat fa = format, fb = format;
            auto painted = make(kind, fa, {40, 40}, 1.1);
            auto expected = make(kind, fb, {40, 40}, 1.1);
            const int bpp = format.bitsPerPixel / 8;
            // Nine rows instead of Hextile's full 16, so that the lower limit must come from the
            // tile's own height.
            const QRect tile(16, 16, 16, 9);
            struct Sub {
                int x, y, w, h;
                uint8_t pixel[4];
            };
            // All four stay inside the tile while touching its limits: 3 + 13 ends at the right
            // edge, and the one at column 15 covers all nine rows.
            const Sub subs[] = {{0, 0, 1, 1, {0x12, 0x34, 0x56, 0}}, {3, 2, 13, 1, {0xff, 0x00, 0x80, 0}},
                                {15, 0, 1, 9, {0x01, 0xf0, 0x33, 0}}, {4, 4, 5, 5, {0xaa, 0x55, 0x0f, 0}}};
            QByteArray coloured, plain;
            for (const Sub& s : subs) {
                coloured += QByteArray(reinterpret_cast<const char*>(s.pixel), bpp);
                // Hextile packs the position into one byte and the size less one into the next: 3,
                // 2 with 13 by 1 becomes 0x32, 0xC0. That is why a side of 16 still fits four
                // bits.
                const char geometry[2] = {char(s.x << 4 | s.y), char((s.w - 1) << 4 | (s.h - 1))};
                coloured += QByteArray(geometry, 2);
                plain += QByteArray(geometry, 2);
                expected->fillRectWithPixel({tile.x() + s.x, tile.y() + s.y, s.w, s.h}, s.pixel);
            }
            const auto* data = reinterpret_cast<const uint8_t*>(coloured.constData());
            // Each record here starts with its own pixel, bpp bytes long, so the colour passed
            // last is just a placeholder. The plain records below hold geometry alone and share
            // fg.
            ASSERT_TRUE(painted->putSubRects(tile, data, 4, true, FrameBufferColor{}));
            const uint8_t fgPixel[4] = {0x77, 0x66, 0x55, 0};
            FrameBufferColor fg;
            painted->fillColorFromPixel(fg, fgPixel);
            const QRect second(0, 0, 16, 16);
            ASSERT_TRUE(painted->putSubRects(second, reinterpret_cast<const uint8_t*>(plain.constData()), 4, false, fg));
            for (const Sub& s : subs)
                expected->fillRectWithPixel({s.x, s.y, s.w, s.h}, fgPixel);
            // One reaching out of the tile stops there, the ones before it drawn.
            // In a 9-high tile: 1 × 2 at y 7 ends on its last row; at y 8 it is one row too long.
            const char out[4] = {char(0x07), char(0x01), char(0x18), char(0x01)};
            const QRect edge(0, 24, 16, 9);
            EXPECT_FALSE(painted->putSubRects(edge, reinterpret_cast<const uint8_t*>(out), 2, false, fg));
            // The first sub-rectangle at y 7 in a tile that starts at row 24 covers rows 31 and
            // 32. The second must leave nothing behind.
            expected->fillRectWithPixel({0, 31, 1, 2}, fgPixel);
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x)
                    ASSERT_EQ(painted->rgbAt(x, y), expected->rgbAt(x, y))
                        << int(format.bitsPerPixel) << " bits, kind " << int(kind) << " at " << x << "," << y;
        }
}
