// Scripted server streams for each decoder: the wire forms the real servers do not send on
// demand, the edge cases of each encoding and hostile data.
#include "VncHarness.h"

#include "core/DispatchQueue.h"
#include "core/Plist.h"
#include "remote/vnc/Decoders.h"
#include "remote/vnc/RFBException.h"
#include "remote/vnc/StreamReplay.h"
#include "remote/vnc/VncStrings.h"
#include "support/MainThreadWaitGuard.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <jpeglib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <functional>
#include <thread>

using namespace velune::vnc;
using namespace velune::vnc::test;

namespace {

// One deflate stream, flushed per call, as a server keeps one per encoding.
class Deflater {
public:
    Deflater() { deflateInit(&m_s, 6); }
    ~Deflater() { deflateEnd(&m_s); }
    QByteArray operator()(const QByteArray& in)
    {
        QByteArray out(int(compressBound(uLong(in.size()))) + 64, 0);
        m_s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        m_s.avail_in = uInt(in.size());
        m_s.next_out = reinterpret_cast<Bytef*>(out.data());
        m_s.avail_out = uInt(out.size());
        deflate(&m_s, Z_SYNC_FLUSH);
        out.resize(out.size() - int(m_s.avail_out));
        return out;
    }

private:
    z_stream m_s{};
};

// Pixels of the loopback servers' format (32 bits, LE, shifts 16/8/0).
QByteArray px(int r, int g, int b)
{
    return QByteArray::fromRawData("", 0) + char(b) + char(g) + char(r) + char(0);
}

QByteArray update(const std::vector<QByteArray>& rects)
{
    QByteArray b = QByteArray::fromHex("0000") + be16(int(rects.size()));
    for (const QByteArray& r : rects)
        b += r;
    return b;
}

// A started connection with a w × h screen, ready for updates.
struct Screen {
    Harness h;
    RecordingController controller;
    explicit Screen(int width = 64, int height = 64)
    {
        h.connection->setController(&controller);
        h.feed(handshakeNone38(width, height));
    }
    ~Screen() { h.connection->setController(nullptr); }
    void send(const QByteArray& bytes, unsigned seed = 0)
    {
        if (seed)
            h.feedInChunks(bytes, seed);
        else
            h.feed(bytes);
    }
    QRgb at(int x, int y) { return h.connection->frameBuffer()->rgbAt(x, y); }
    bool ended() const { return h.connection->isTerminating(); }
    QString reason() const { return h.connection->terminationReason(); }
    // Gamma 1.1 maps 255 and 0 to themselves; other values are compared through the tables.
    QRgb mapped(int r, int g, int b)
    {
        auto fb = h.connection->frameBuffer();
        return qRgb(int(fb->clutEntry(0, r)), int(fb->clutEntry(1, g) >> 8), int(fb->clutEntry(2, b) >> 16));
    }
};

const QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kBlue = qRgb(0, 0, 255), kWhite = qRgb(255, 255, 255),
           kBlack = qRgb(0, 0, 0);

} // namespace

TEST(Raw, RowsSplitAnywhereBetweenChunksLandInPlace)
{
    // Every pixel its own colour, so that a row or byte out of place shows; chunks of 1 to 97
    // bytes cut rows and pixels at every offset; an empty rectangle needs no bytes.
    const QRect r(5, 3, 23, 9);
    auto colour = [](int x, int y) { return qRgb(x * 9, y * 23, (x * y) & 255); };
    QByteArray pixels;
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x)
            pixels += px(qRed(colour(x, y)), qGreen(colour(x, y)), qBlue(colour(x, y)));
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        Screen s(40, 20);
        s.h.connection->frameBuffer()->fillRectWithFbColor({0, 0, 40, 20}, FrameBufferColor{.u32 = 0xFF000000u});
        s.send(update({rectHeader(r.x(), r.y(), r.width(), r.height(), EncodingRaw) + pixels,
                       rectHeader(0, 0, 0, 4, EncodingRaw), rectHeader(0, 19, 1, 1, EncodingRaw) + px(255, 255, 255)}),
               seed);
        ASSERT_FALSE(s.ended()) << s.reason().toStdString();
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x)
                ASSERT_EQ(s.at(r.x() + x, r.y() + y), s.mapped(qRed(colour(x, y)), qGreen(colour(x, y)), qBlue(colour(x, y))))
                    << "seed " << seed << " at " << x << "," << y;
        EXPECT_EQ(s.at(r.x() - 1, r.y()), kBlack);
        EXPECT_EQ(s.at(r.right() + 1, r.bottom()), kBlack);
        EXPECT_EQ(s.at(r.x(), r.bottom() + 1), kBlack);
        EXPECT_EQ(s.at(0, 19), kWhite);
    }
}

TEST(Rre, BackgroundSubRectanglesAndTheListThresholds)
{
    Screen s(1000, 1000);
    // n = 0: only the background.
    s.send(update({rectHeader(0, 0, 10, 10, EncodingRRE) + be32(0) + px(255, 0, 0)}));
    EXPECT_EQ(s.at(9, 9), kRed);
    QByteArray sub = px(0, 0, 255) + be16(2) + be16(3) + be16(4) + be16(5);
    s.send(update({rectHeader(100, 100, 20, 20, EncodingRRE) + be32(1) + px(0, 255, 0) + sub}));
    EXPECT_EQ(s.at(100, 100), kGreen);
    EXPECT_EQ(s.at(102, 103), kBlue);
    EXPECT_EQ(s.at(105, 107), kBlue);
    EXPECT_EQ(s.at(106, 107), kGreen);
    ASSERT_FALSE(s.ended()) << s.reason().toStdString();

    // With the defaults (threshold 10000, maximum 128): 200 small regions over 1000 × 1000
    // are drawn as one rectangle; 127 as a list of 128 entries.
    auto* rre = static_cast<RREEncodingReader*>(s.h.connection->protocol()->frameBufferUpdateReader().readerForEncoding(EncodingRRE));
    for (int n : {200, 127}) {
        QByteArray subs;
        for (int i = 0; i < n; ++i)
            subs += px(255, 255, 255) + be16(i) + be16(i) + be16(1) + be16(1);
        velune::test::drainMainQueue();
        s.controller.drawn.clear();
        s.send(update({rectHeader(0, 0, 1000, 1000, EncodingRRE) + be32(uint32_t(n)) + px(0, 0, 0) + subs}));
        velune::test::drainMainQueue();
        EXPECT_EQ(rre->listMode(), n == 127);
        EXPECT_EQ(s.controller.drawn.size(), n == 127 ? 128u : 1u);
    }
    EXPECT_EQ(s.at(126, 126), kWhite);
}

TEST(Rre, CoRreRecordsAndHostileSubRectangles)
{
    Screen s(300, 300);
    s.send(update({rectHeader(10, 10, 256, 256, EncodingCoRRE) + be32(1) + px(0, 0, 0) + px(255, 0, 0) +
                   QByteArray::fromHex("ffff0101")}));
    ASSERT_FALSE(s.ended());
    EXPECT_EQ(s.at(265, 265), kRed);
    EXPECT_EQ(s.at(264, 265), kBlack);

    const QByteArray cases[] = {
        rectHeader(0, 0, 10, 10, EncodingRRE) + be32(1) + px(0, 0, 0) + px(1, 1, 1) + be16(5) + be16(5) + be16(6) + be16(1),
        rectHeader(0, 0, 10, 10, EncodingCoRRE) + be32(1) + px(0, 0, 0) + px(1, 1, 1) + QByteArray::fromHex("00000b01"),
        rectHeader(0, 0, 2, 2, EncodingRRE) + be32(0x40000000) + px(0, 0, 0),
    };
    for (const QByteArray& rect : cases) {
        Screen bad(20, 20);
        bad.send(update({rect}));
        EXPECT_TRUE(bad.ended());
    }
}

TEST(Hextile, TilesAreWalkedRowByRowWithEdgeTiles)
{
    Screen s(40, 20);
    // 33 × 17 as raw tiles 16×16, 16×16, 1×16, 16×1, 16×1, 1×1, each its own colour: a wrong
    // size or order would misread every tile after it.
    const QSize sizes[] = {{16, 16}, {16, 16}, {1, 16}, {16, 1}, {16, 1}, {1, 1}};
    const QPoint origins[] = {{0, 0}, {16, 0}, {32, 0}, {0, 16}, {16, 16}, {32, 16}};
    QByteArray data;
    for (int t = 0; t < 6; ++t) {
        data += char(1);
        for (int i = 0; i < sizes[t].width() * sizes[t].height(); ++i)
            data += px(t * 40, 255 - t * 40, 7);
    }
    s.send(update({rectHeader(0, 0, 33, 17, EncodingHextile) + data}), 5);
    ASSERT_FALSE(s.ended()) << s.reason().toStdString();
    for (int t = 0; t < 6; ++t) {
        const QPoint corner = origins[t] + QPoint(sizes[t].width() - 1, sizes[t].height() - 1);
        EXPECT_EQ(s.at(corner.x(), corner.y()), s.mapped(t * 40, 255 - t * 40, 7)) << t;
    }
}

TEST(Hextile, BackgroundsForegroundsAndSubRectangles)
{
    Screen s(64, 16);
    QByteArray tiles;
    tiles += char(2 | 4 | 8 | 16) + px(255, 0, 0) + px(0, 0, 255) + char(2) + QByteArray::fromHex("f000") + QByteArray::fromHex("1011");
    tiles += char(0);                                   // keeps the red background
    tiles += char(1) + QByteArray().append(px(0, 255, 0).repeated(256)); // raw green
    tiles += QByteArray(1, char(8 | 16)) + char(1) + px(255, 255, 255) + QByteArray::fromHex("00ff"); // red background again, painted white
    s.send(update({rectHeader(0, 0, 64, 16, EncodingHextile) + tiles}), 9);
    ASSERT_FALSE(s.ended()) << s.reason().toStdString();
    EXPECT_EQ(s.at(15, 0), kBlue);  // 0xF0 0x00: one pixel at x 15, y 0
    EXPECT_EQ(s.at(14, 0), kRed);
    EXPECT_EQ(s.at(1, 1), kBlue);   // 0x10 0x11: x 1, y 0, 2 × 2
    EXPECT_EQ(s.at(2, 1), kBlue);
    EXPECT_EQ(s.at(3, 1), kRed);
    EXPECT_EQ(s.at(20, 5), kRed);   // mask 0
    EXPECT_EQ(s.at(40, 5), kGreen); // raw
    EXPECT_EQ(s.at(63, 15), kWhite);

    // A sub-rectangle reaching out of a narrow edge tile ends the connection.
    Screen bad(17, 16);
    bad.send(update({rectHeader(0, 0, 17, 16, EncodingHextile) + char(2) + px(0, 0, 0) + char(2 | 8) + px(0, 0, 0) +
                     char(1) + QByteArray::fromHex("0010")}));
    EXPECT_TRUE(bad.ended());
}

TEST(Zlib, RectanglesContinueOneStreamAndMustFillExactly)
{
    Screen s(8, 8);
    Deflater deflater;
    QByteArray first, second;
    for (int i = 0; i < 16; ++i)
        first += px(255, 0, 0);
    for (int i = 0; i < 16; ++i)
        second += px(255, 0, 0); // compresses to a back-reference into the first rectangle
    const QByteArray z1 = deflater(first), z2 = deflater(second);
    s.send(update({rectHeader(0, 0, 4, 4, EncodingZlib) + be32(uint32_t(z1.size())) + z1,
                   rectHeader(4, 4, 4, 4, EncodingZlib) + be32(uint32_t(z2.size())) + z2}),
           3);
    ASSERT_FALSE(s.ended()) << s.reason().toStdString();
    EXPECT_EQ(s.at(7, 7), kRed);

    for (int pixels : {15, 17}) {
        Screen bad(8, 8);
        Deflater d;
        const QByteArray z = d(QByteArray(pixels * 4, char(0x40)));
        bad.send(update({rectHeader(0, 0, 4, 4, EncodingZlib) + be32(uint32_t(z.size())) + z}));
        EXPECT_TRUE(bad.ended()) << pixels;
    }
    Screen garbage(8, 8);
    garbage.send(update({rectHeader(0, 0, 4, 4, EncodingZlib) + be32(6) + QByteArray("\x78\x9cxxxx", 6)}));
    EXPECT_TRUE(garbage.ended());
}

// The inflater keeps its window across rectangles written to separate buffers: a server's
// matches reach back into rectangles long since drawn, across chunks of any size.
TEST(InflateStream, MatchesReachAcrossRectanglesOfAnySize)
{
    // Text-like data repeating phrases up to the window's whole 32 KB back.
    QByteArray data;
    uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    while (data.size() < 900000) {
        if (data.size() > 40000 && next() % 3 == 0) {
            const int back = int(next() % 32700) + 1, length = int(next() % 300) + 3;
            const int from = int(data.size()) - back;
            for (int i = 0; i < length; ++i)
                data += data[from + i];
        } else {
            for (int i = int(next() % 40); i >= 0; --i)
                data += char('a' + next() % 7);
        }
    }
    Deflater deflater;
    InflateStream stream;
    const int sizes[] = {1, 3, 0, 100, 40000, 2, 65536, 257, 258, 200000, 1, 5000, 32768, 32769};
    qsizetype at = 0;
    for (int round = 0; at < data.size(); ++round) {
        const qsizetype n = std::min<qsizetype>(sizes[round % std::size(sizes)], data.size() - at);
        const QByteArray z = deflater(data.mid(at, n));
        std::vector<uint8_t> out(size_t(n) + 1, 0xEE);
        if (round % 2) {
            stream.inflateExactly(reinterpret_cast<const uint8_t*>(z.constData()), size_t(z.size()), out.data(),
                                  size_t(n), "test");
        } else {
            std::vector<uint8_t> scratch;
            ASSERT_EQ(stream.inflateAll(reinterpret_cast<const uint8_t*>(z.constData()), size_t(z.size()), scratch,
                                        size_t(n), "test"),
                      size_t(n));
            std::copy_n(scratch.begin(), n, out.begin());
        }
        ASSERT_EQ(QByteArray(reinterpret_cast<const char*>(out.data()), n), data.mid(at, n)) << "round " << round;
        ASSERT_EQ(out[size_t(n)], 0xEE) << "written past the rectangle in round " << round;
        at += n;
    }
}

TEST(InflateStream, BadDataEndsTheConnectionWithWhatIsWrong)
{
    const QByteArray pixels(1000, 'x');
    auto zlibError = [](const char* what) {
        return localizedString("Zlib inflate error: %s")
            .replace(QLatin1String("%s"), QLatin1String("%1"))
            .arg(QLatin1String(what));
    };
    auto reasonFor = [&](const std::function<QByteArray(Deflater&)>& make, size_t expect) -> QString {
        Deflater deflater;
        InflateStream stream;
        const QByteArray z = make(deflater);
        std::vector<uint8_t> out(expect + 16);
        try {
            stream.inflateExactly(reinterpret_cast<const uint8_t*>(z.constData()), size_t(z.size()), out.data(),
                                  expect, "Tight");
        } catch (const RFBConnectionException& e) {
            return e.reason();
        }
        return QString();
    };
    const struct {
        const char* name;
        std::function<QByteArray(Deflater&)> make;
        size_t expect;
        QString reason;
    } cases[] = {
        {"exact", [&](Deflater& d) { return d(pixels); }, 1000, ""},
        {"short", [&](Deflater& d) { return d(pixels); }, 1001, "Tight: less data than the rectangle holds"},
        {"long", [&](Deflater& d) { return d(pixels); }, 999, "Tight: more data than the rectangle holds"},
        {"header", [&](Deflater& d) { return QByteArray("\x78\x9d", 2) + d(pixels).mid(2); }, 1000,
         zlibError("incorrect header check")},
        {"dictionary", [&](Deflater& d) { return QByteArray("\x78\xbb", 2) + d(pixels).mid(2); }, 1000,
         localizedString("Zlib inflate needs a dictionary.")},
        // A block of the reserved type 3.
        {"block type", [&](Deflater& d) { return d(QByteArray()).left(2) + QByteArray("\x07\x00", 2); }, 10,
         zlibError("invalid block")},
        // A match 200 bytes back at the very start of the stream.
        {"too far back",
         [&](Deflater&) {
             QByteArray header("\x78\xda", 2);
             // Fixed codes: literal 'a', then length 3 (code 257), distance code 15 (beyond 1).
             unsigned bits = 0, count = 0;
             QByteArray body;
             auto put = [&](unsigned value, unsigned n) {
                 bits |= value << count;
                 count += n;
                 while (count >= 8) {
                     body += char(bits & 0xFF);
                     bits >>= 8;
                     count -= 8;
                 }
             };
             auto putCode = [&](unsigned code, unsigned n) { // Huffman codes go most significant bit first
                 unsigned reversed = 0;
                 for (unsigned i = 0; i < n; ++i)
                     reversed |= ((code >> i) & 1u) << (n - 1 - i);
                 put(reversed, n);
             };
             put(0, 1);               // not final
             put(1, 2);               // fixed codes
             putCode(0x30 + 'a', 8);  // literal 'a'
             putCode(1, 7);           // length code 257: 3 bytes
             putCode(15, 5);          // distance code 15: 193 + 7 extra bits
             put(7, 7);
             putCode(0, 7);           // end of block
             put(0, 8);
             return header + body;
         },
         4, zlibError("invalid distance too far back")},
        {"final block",
         [&](Deflater&) {
             QByteArray whole(64, 0);
             uLongf n = uLongf(whole.size());
             compress(reinterpret_cast<Bytef*>(whole.data()), &n, reinterpret_cast<const Bytef*>("ab"), 2);
             whole.resize(int(n));
             return whole;
         },
         2, "Tight: zlib stream ended inside the data"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reasonFor(c.make, c.expect).toStdString(), c.reason.toStdString()) << c.name;
}

TEST(ZlibHex, CompressedAndPlainTiles)
{
    Screen s(64, 16);
    Deflater raw, encoded;
    QByteArray tiles;
    const QByteArray greenTile = px(0, 255, 0).repeated(256);
    const QByteArray zr = raw(greenTile);
    tiles += char(32) + be16(zr.size()) + zr;                                        // ZlibRaw
    const QByteArray ze = encoded(px(255, 0, 0) + char(1) + px(0, 0, 255) + QByteArray::fromHex("0000"));
    tiles += char(64 | 2 | 8 | 16) + be16(ze.size()) + ze;                           // Zlib: red, one blue pixel
    tiles += char(1 | 32) + px(255, 255, 255).repeated(256);                         // Raw wins: plain pixels
    const QByteArray nothing = encoded(QByteArray());
    tiles += char(64) + be16(nothing.size()) + nothing;                              // keeps the background
    s.send(update({rectHeader(0, 0, 64, 16, EncodingZlibHex) + tiles}), 4);
    ASSERT_FALSE(s.ended()) << s.reason().toStdString();
    EXPECT_EQ(s.at(5, 5), kGreen);
    EXPECT_EQ(s.at(16, 0), kBlue);
    EXPECT_EQ(s.at(17, 0), kRed);
    EXPECT_EQ(s.at(40, 9), kWhite);
    EXPECT_EQ(s.at(60, 9), kRed);
}

TEST(Zrle, TilesSubEncodingsAndRuns)
{
    Screen s(140, 80);
    Deflater deflater;
    // 130 × 70: tiles 64×64, 64×64, 2×64, 64×6, 64×6, 2×6, each solid in its own colour.
    QByteArray data;
    for (int t = 0; t < 6; ++t)
        data += char(1) + QByteArray().append(char(0)).append(char(t * 40)).append(char(255)); // CPIXEL: low 3 bytes, LE
    const QByteArray z = deflater(data);
    s.send(update({rectHeader(0, 0, 130, 70, EncodingZRLE) + be32(uint32_t(z.size())) + z}), 6);
    ASSERT_FALSE(s.ended()) << s.reason().toStdString();
    const QPoint corners[] = {{63, 63}, {127, 63}, {129, 63}, {63, 69}, {127, 69}, {129, 69}};
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ(s.at(corners[t].x(), corners[t].y()), s.mapped(255, t * 40, 0)) << t;

    // Packed palette: 3 colours, a 5-wide tile, 2 bytes a row (10 bits used, 6 skipped).
    const QByteArray red = QByteArray::fromHex("0000ff"), blue = QByteArray::fromHex("ff0000"),
                     white = QByteArray::fromHex("ffffff");
    QByteArray packed = char(3) + red + blue + white;
    packed += QByteArray::fromHex("1b00"); // 00 01 10 11 | 00 → red blue white (3 = stale) red
    packed += QByteArray::fromHex("9000"); // 10 01 00 00 | 00 → white blue red red red
    // Plain RLE: 255, 255, 3 is a run of 514 pixels; 0 a run of 1.
    QByteArray rle = char(128) + blue + QByteArray::fromHex("ffff03") + red + QByteArray::fromHex("00") + red + char(60);
    // Palette RLE: 0x85 starts a run of palette[5], 0x05 is one pixel of it.
    QByteArray prle(1, char(128 + 6));
    for (int i = 0; i < 6; ++i)
        prle += i == 5 ? white : red;
    prle += QByteArray::fromHex("05") + QByteArray::fromHex("85") + char(2) + QByteArray::fromHex("00");
    // The same stream goes on: a server keeps one for the connection.
    const QByteArray zp = deflater(packed), zr = deflater(rle), zq = deflater(prle);
    s.send(update({rectHeader(0, 0, 5, 2, EncodingZRLE) + be32(uint32_t(zp.size())) + zp,
                   rectHeader(0, 10, 64, 9, EncodingZRLE) + be32(uint32_t(zr.size())) + zr,
                   rectHeader(0, 20, 5, 1, EncodingZRLE) + be32(uint32_t(zq.size())) + zq}));
    ASSERT_FALSE(s.ended()) << s.reason().toStdString();
    EXPECT_EQ(s.at(0, 0), kRed);
    EXPECT_EQ(s.at(1, 0), kBlue);
    EXPECT_EQ(s.at(2, 0), kWhite);
    EXPECT_EQ(s.at(4, 0), kRed);
    EXPECT_EQ(s.at(0, 1), kWhite);
    EXPECT_EQ(s.at(1, 1), kBlue);
    EXPECT_EQ(s.at(63, 17), kBlue); // the run of 514 wraps over the 64-wide tile's rows
    EXPECT_EQ(s.at(1, 18), kBlue);  // pixel 513
    EXPECT_EQ(s.at(2, 18), kRed);   // pixel 514: the run of one
    EXPECT_EQ(s.at(63, 18), kRed);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(s.at(x, 20), kWhite) << x;
    EXPECT_EQ(s.at(4, 20), kRed);
}

TEST(Zrle, MalformedTilesEndTheConnection)
{
    const QByteArray red = QByteArray::fromHex("0000ff");
    const QByteArray cases[] = {
        QByteArray(1, char(129)),                                      // no such sub-encoding
        QByteArray(1, char(17)),
        char(128) + red + QByteArray::fromHex("ff10"),                 // a run past the 4 × 4 tile
        char(0) + red.repeated(15),                                   // raw tile one pixel short
        char(130) + red + red + QByteArray::fromHex("80"),            // a run whose length is missing
    };
    for (const QByteArray& tile : cases) {
        Screen s(8, 8);
        Deflater d;
        const QByteArray z = d(tile);
        s.send(update({rectHeader(0, 0, 4, 4, EncodingZRLE) + be32(uint32_t(z.size())) + z}));
        EXPECT_TRUE(s.ended()) << tile.toHex().constData();
        if (tile.size() == 1) {
            EXPECT_TRUE(s.reason().startsWith("ZRLE unknown subencoding")) << s.reason().toStdString();
        }
    }
}

namespace {

QByteArray jpeg(int w, int h, QRgb color, bool progressive = false)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(w) * 3);
    for (int x = 0; x < w; ++x) {
        row[size_t(x) * 3] = uint8_t(qRed(color));
        row[size_t(x) * 3 + 1] = uint8_t(qGreen(color));
        row[size_t(x) * 3 + 2] = uint8_t(qBlue(color));
    }
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray bytes(reinterpret_cast<char*>(out), int(size));
    free(out);
    return bytes;
}

QByteArray compactLength(int n)
{
    QByteArray b;
    b += char((n & 0x7F) | (n > 0x7F ? 0x80 : 0));
    if (n > 0x7F) {
        b += char(((n >> 7) & 0x7F) | (n > 0x3FFF ? 0x80 : 0));
        if (n > 0x3FFF)
            b += char(n >> 14);
    }
    return b;
}

} // namespace

TEST(Tight, FillsFiltersStreamsAndJpeg)
{
    Screen s(64, 64);
    Deflater stream0, stream2;
    std::vector<QByteArray> rects;
    rects.push_back(rectHeader(0, 0, 4, 4, EncodingTight) + QByteArray::fromHex("80ff0000")); // fill: R, G, B
    // Copy filter, 4 × 1 of 3-byte pixels = 12 bytes: through a compact length and zlib.
    const QByteArray copyRow = QByteArray::fromHex("00ff00" "0000ff" "ffffff" "000000");
    const QByteArray zc = stream0(copyRow);
    rects.push_back(rectHeader(10, 0, 4, 1, EncodingTight) + char(0x00) + compactLength(zc.size()) + zc);
    // Two-colour palette, 5 × 2: 1-byte rows, 2 bytes, sent without zlib.
    rects.push_back(rectHeader(20, 0, 5, 2, EncodingTight) + char(0x40) + char(1) + char(1) +
                    QByteArray::fromHex("ff0000" "0000ff") + QByteArray::fromHex("a8" "50"));
    // One-colour palette (count byte 0): 1-bit indices as with two, so 10 × 1 is 2 bytes and
    // 16 × 8 is 16 bytes through zlib (stream 1); the rectangles after them still parse.
    Deflater stream1;
    const QByteArray zone = stream1(QByteArray(16, '\0'));
    rects.push_back(rectHeader(30, 0, 10, 1, EncodingTight) + char(0x40) + char(1) + char(0) +
                    QByteArray::fromHex("00ff00") + QByteArray::fromHex("0000"));
    rects.push_back(rectHeader(30, 1, 2, 1, EncodingTight) + QByteArray::fromHex("800000ff"));
    rects.push_back(rectHeader(20, 8, 16, 8, EncodingTight) + char(0x50) + char(1) + char(0) +
                    QByteArray::fromHex("ffffff") + compactLength(zone.size()) + zone);
    // Gradient on stream 2: first pixel (10, 20, 30); then 250 added to an up value of 10 wraps.
    QByteArray grad = QByteArray::fromHex("0a141e") + QByteArray::fromHex("000000").repeated(3);
    grad += QByteArray::fromHex("fa0000") + QByteArray::fromHex("000000").repeated(3);
    const QByteArray zg = stream2(grad);
    rects.push_back(rectHeader(40, 0, 4, 2, EncodingTight) + char(0x60) + char(2) + compactLength(zg.size()) + zg);
    // JPEG through the same tables.
    const QByteArray j = jpeg(16, 16, qRgb(0, 0, 255));
    rects.push_back(rectHeader(0, 32, 16, 16, EncodingTight) + char(0x90) + compactLength(j.size()) + j);
    s.send(update(rects), 8);
    ASSERT_FALSE(s.ended()) << s.reason().toStdString();
    EXPECT_EQ(s.at(3, 3), kRed);
    EXPECT_EQ(s.at(10, 0), kGreen);
    EXPECT_EQ(s.at(11, 0), kBlue);
    EXPECT_EQ(s.at(12, 0), kWhite);
    // 0xA8 = 10101: blue red blue red blue; 0x50 = 01010: red blue red blue red
    EXPECT_EQ(s.at(20, 0), kBlue);
    EXPECT_EQ(s.at(21, 0), kRed);
    EXPECT_EQ(s.at(24, 0), kBlue);
    EXPECT_EQ(s.at(20, 1), kRed);
    EXPECT_EQ(s.at(30, 0), kGreen);
    EXPECT_EQ(s.at(39, 0), kGreen);
    EXPECT_EQ(s.at(31, 1), kBlue);
    EXPECT_EQ(s.at(20, 8), kWhite);
    EXPECT_EQ(s.at(35, 15), kWhite);
    EXPECT_EQ(s.at(40, 0), s.mapped(10, 20, 30));
    EXPECT_EQ(s.at(43, 0), s.mapped(10, 20, 30)); // predicted from the left
    EXPECT_EQ(s.at(40, 1), s.mapped(4, 20, 30));  // (10 + 250) & 255
    const QRgb j0 = s.at(8, 40);
    EXPECT_LE(qRed(j0), 6);
    EXPECT_GE(qBlue(j0), 249);

    // Stream continuity: the same data again on stream 0 continues its dictionary; with the
    // reset bit (0x01) a fresh stream is expected, and the continued data no longer inflates.
    const QByteArray again = stream0(copyRow);
    s.send(update({rectHeader(10, 1, 4, 1, EncodingTight) + char(0x00) + compactLength(again.size()) + again}));
    ASSERT_FALSE(s.ended()) << s.reason().toStdString();
    EXPECT_EQ(s.at(11, 1), kBlue);
    const QByteArray more = stream0(copyRow);
    s.send(update({rectHeader(10, 2, 4, 1, EncodingTight) + char(0x01) + compactLength(more.size()) + more}));
    EXPECT_TRUE(s.ended());
}

TEST(Tight, ImagesOfDifferentSizesInARowShareOneDecompressor)
{
    Screen s(64, 64);
    struct Image {
        QRect r;
        QRgb color;
    };
    const Image images[] = {{{0, 0, 16, 16}, kRed}, {{16, 0, 40, 8}, kGreen}, {{8, 24, 8, 33}, kBlue},
                            {{30, 30, 3, 2}, kWhite}};
    std::vector<QByteArray> rects;
    for (const Image& i : images) {
        const QByteArray j = jpeg(i.r.width(), i.r.height(), i.color);
        rects.push_back(rectHeader(i.r.x(), i.r.y(), i.r.width(), i.r.height(), EncodingTight) + char(0x90) +
                        compactLength(j.size()) + j);
    }
    s.send(update(rects), 5);
    ASSERT_FALSE(s.ended()) << s.reason().toStdString();
    for (const Image& i : images)
        for (QPoint p : {i.r.topLeft(), i.r.bottomRight()}) {
            const QRgb c = s.at(p.x(), p.y());
            EXPECT_LE(std::abs(qRed(c) - qRed(i.color)) + std::abs(qGreen(c) - qGreen(i.color)) +
                          std::abs(qBlue(c) - qBlue(i.color)),
                      12)
                << p.x() << "," << p.y();
        }
    EXPECT_EQ(s.at(56, 0), kBlack); // right of the second image
}

TEST(Tight, BadControlBytesFiltersAndImagesEndTheConnection)
{
    struct Case {
        QByteArray rect;
        QString reason;
    };
    const QByteArray j = jpeg(8, 8, qRgb(1, 2, 3));
    const Case cases[] = {
        {rectHeader(0, 0, 2, 2, EncodingTight) + char(0xA0), "Tight encoding: bad subencoding value received.\n"},
        {rectHeader(0, 0, 2, 2, EncodingTight) + char(0xF0), "Tight encoding: bad subencoding value received.\n"},
        {rectHeader(0, 0, 2, 2, EncodingTight) + char(0x60) + char(3), "Tight encoding: unknown filter code 3 received.\n"},
        {rectHeader(0, 0, 4, 4, EncodingTight) + char(0x90) + compactLength(j.size()) + j, ""}, // 8 × 8 image, 4 × 4 rect
        {rectHeader(0, 0, 4, 4, EncodingTight) + char(0x90) + compactLength(5) + "junk!", ""},
        {rectHeader(0, 0, 60, 60, EncodingTight) + char(0x00) + QByteArray::fromHex("ffffff"), ""}, // length too large
    };
    for (const Case& c : cases) {
        Screen s(64, 64);
        s.send(update({c.rect}));
        EXPECT_TRUE(s.ended()) << c.rect.toHex().constData();
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(s.reason(), c.reason);
        }
    }
}

namespace {

// The image's frame header claims another size than the pixels that follow.
QByteArray withDeclaredSize(QByteArray image, int w, int h)
{
    for (char sof : {char(0xC0), char(0xC2)}) {
        const qsizetype at = image.indexOf(QByteArray("\xFF") + sof);
        if (at < 0)
            continue;
        image.replace(at + 5, 4, be16(h) + be16(w));
        return image;
    }
    ADD_FAILURE() << "no frame header";
    return image;
}

// Lowers this process's address-space limit to what it uses now plus `headroom`, so that
// a whole-image allocation fails instead of taking the machine's memory.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(size_t headroom)
    {
        getrlimit(RLIMIT_AS, &m_old);
        size_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        rlimit lowered = m_old;
        lowered.rlim_cur = rlim_t(pages * size_t(sysconf(_SC_PAGESIZE)) + headroom);
        if (m_old.rlim_cur == RLIM_INFINITY || lowered.rlim_cur < m_old.rlim_cur)
            setrlimit(RLIMIT_AS, &lowered);
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &m_old); }

private:
    rlimit m_old{};
};

} // namespace

TEST(Tight, AJpegLargerThanItsRectangleIsRefusedBeforeDecoding)
{
    // A few hundred bytes whose header asks for gigabytes of coefficient buffers when the
    // image is progressive; the header alone must refuse them.
    struct Case {
        bool progressive;
        QSize declared;
    };
    const Case cases[] = {
        {true, {60000, 60000}},
        {true, {16, 65000}},
        {true, {65000, 16}},
        {false, {65000, 65000}},
    };
    for (const Case& c : cases) {
        const QByteArray j = withDeclaredSize(jpeg(16, 16, kRed, c.progressive), c.declared.width(), c.declared.height());
        Screen s(64, 64);
        {
            AddressSpaceLimit limit(size_t(256) << 20);
            s.send(update({rectHeader(0, 0, 16, 16, EncodingTight) + char(0x90) + compactLength(j.size()) + j}));
        }
        ASSERT_TRUE(s.ended());
        EXPECT_EQ(s.reason().toStdString(), QString("Tight encoding: bad JPEG data: image of %1x%2 for a 16x16 rectangle")
                                                .arg(c.declared.width())
                                                .arg(c.declared.height())
                                                .toStdString());
        EXPECT_EQ(s.at(0, 0), kBlack); // nothing was drawn
    }
}

TEST(RichCursor, ShapesMasksAndTheTextCursor)
{
    Screen s(64, 64);
    // 0 × 0: no data, no shape.
    s.send(update({rectHeader(0, 0, 0, 0, EncodingRichCursor)}) + QByteArray::fromHex("02"));
    velune::test::drainMainQueue();
    ASSERT_FALSE(s.ended());
    EXPECT_TRUE(s.controller.gotCursor);
    EXPECT_TRUE(s.controller.cursor.image.isNull());
    EXPECT_EQ(s.controller.events.back(), "bell");

    // 3 × 2 with a mask of one byte a row; hot spot (5, 7) may lie outside the screen area.
    s.send(update({rectHeader(5, 7, 3, 2, EncodingRichCursor) + px(255, 0, 0).repeated(6) + QByteArray::fromHex("a040")}));
    velune::test::drainMainQueue();
    const RemoteCursor c = s.controller.cursor;
    ASSERT_FALSE(c.image.isNull());
    EXPECT_EQ(c.hotSpot, QPoint(5, 7));
    EXPECT_EQ(c.image.size(), QSize(3, 2));
    EXPECT_EQ(qAlpha(c.image.pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(c.image.pixel(1, 0)), 0);
    EXPECT_EQ(qAlpha(c.image.pixel(1, 1)), 255);
    EXPECT_EQ(c.image.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);

    s.send(update({rectHeader(0, 0, 2, 2, EncodingRichCursor) + px(1, 1, 1).repeated(4) + QByteArray::fromHex("0000")}));
    velune::test::drainMainQueue();
    EXPECT_TRUE(s.controller.cursor.image.isNull());

    // The server's I-beam becomes the system text cursor, whatever its mask.
    QByteArray ibeam;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            bool white = ((y == 0 || y == 15) && (x == 1 || x == 2 || x == 6 || x == 7)) ||
                         ((y == 1 || y == 14) && (x == 3 || x == 5)) || (y == 8 && x >= 3 && x <= 5) ||
                         (y >= 2 && y <= 13 && y != 8 && x == 4);
            ibeam += white ? px(255, 255, 255) : px(0, 0, 0);
        }
    s.send(update({rectHeader(4, 8, 16, 16, EncodingRichCursor) + ibeam + QByteArray(32, char(0))}));
    velune::test::drainMainQueue();
    EXPECT_TRUE(s.controller.cursor.isTextCursor);

    Screen big(8, 8);
    big.send(update({rectHeader(0, 0, 4000, 4000, EncodingRichCursor)}));
    EXPECT_TRUE(big.ended());
}

// ---------------------------------------------------------------------------------------------
// Decoding on a pool beside the reader

namespace {

struct Replays {
    QTemporaryDir dir;
    std::unique_ptr<PrefController> prefs;
    std::shared_ptr<DecodePool> pool = std::make_shared<DecodePool>(4);
    Replays()
    {
        QVariantMap cfg = PrefController::getVLRemoteClientConfig();
        cfg.insert("GammaCorrection", 1.0);
        writePlist(dir.filePath("p.plist"), cfg);
        prefs = std::make_unique<PrefController>(dir.filePath("p.plist"));
    }
    ReplayResult alone(const QByteArray& stream, size_t chunk)
    {
        return replayServerStream(stream, *prefs, chunk, ReplayOptions{nullptr, true});
    }
    // Every rectangle goes to `everything`, however small.
    std::shared_ptr<DecodePool> everything = std::make_shared<DecodePool>(3, 1);
    ReplayResult beside(const QByteArray& stream, size_t chunk, bool all = false)
    {
        return replayServerStream(stream, *prefs, chunk, ReplayOptions{all ? everything : pool, true});
    }
};

QByteArray tightJpeg(const QRect& r, QRgb color)
{
    const QByteArray j = jpeg(r.width(), r.height(), color);
    return rectHeader(r.x(), r.y(), r.width(), r.height(), EncodingTight) + char(0x90) + compactLength(j.size()) + j;
}

QByteArray zrle(Deflater& deflater, const QRect& r, const QByteArray& tiles)
{
    const QByteArray z = deflater(tiles);
    return rectHeader(r.x(), r.y(), r.width(), r.height(), EncodingZRLE) + be32(uint32_t(z.size())) + z;
}

// Every pixel its own colour, so that a tile drawn out of order shows.
QByteArray pattern(int w, int h, int bytesPerPixel, int seed)
{
    QByteArray b;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            b += char(x * 7 + seed);
            b += char(y * 5 + seed * 3);
            b += char((x ^ y) + seed);
            if (bytesPerPixel == 4)
                b += char(0);
        }
    return b;
}

// A Hextile rectangle whose tiles take each form in turn: raw, a background, a foreground
// with sub-rectangles, coloured sub-rectangles on the background before.
QByteArray hextile(const QRect& r, int seed)
{
    QByteArray b = rectHeader(r.x(), r.y(), r.width(), r.height(), EncodingHextile);
    int i = seed;
    for (int y = r.y(); y < r.bottom() + 1; y += 16)
        for (int x = r.x(); x < r.right() + 1; x += 16, ++i) {
            const int w = std::min(16, r.right() + 1 - x), h = std::min(16, r.bottom() + 1 - y);
            switch (i % 4) {
            case 0:
                b += char(1) + pattern(w, h, 4, i);
                break;
            case 1:
                b += char(2) + px(i * 30, 200, 7);
                break;
            case 2:
                b += char(2 | 4 | 8) + px(10, i * 9, 90) + px(250, 250, i) + char(2) + char(0x11) + char(0x11) +
                     char(0x21) + char(0x10);
                break;
            default:
                b += QByteArray(1, char(8 | 16)) + char(1) + px(i, 0, 255 - i) + char(0x02) + char(0x10);
            }
        }
    return b;
}

} // namespace

TEST(ParallelDecode, TheFrameAfterEveryUpdateIsTheOneThreadsFrame)
{
    // Rectangles big enough for the pool, laid over each other and over rectangles still
    // decoding: a JPEG under a fill under a JPEG, a copy out of an image being decoded, ZRLE,
    // Zlib and Tight rows on their streams, Raw over them all.
    Deflater zrleStream, zlibStream, tightStream;
    QByteArray stream = handshakeNone38(256, 192);
    std::vector<QByteArray> tiles;
    for (int i = 0; i < 12; ++i)
        tiles.push_back(tightJpeg(QRect(i % 4 * 64, i / 4 * 64, 64, 64), qRgb(i * 20, 255 - i * 20, i * 7)));
    stream += update(tiles);
    for (int round = 0; round < 3; ++round) {
        std::vector<QByteArray> rects;
        rects.push_back(tightJpeg(QRect(0, 0, 128, 64), qRgb(250, round * 40, 0)));
        rects.push_back(rectHeader(32, 16, 64, 64, EncodingTight) + char(0x80) + QByteArray::fromHex("10e020"));
        rects.push_back(tightJpeg(QRect(64, 0, 128, 64), qRgb(0, 30, 250 - round * 40)));
        rects.push_back(rectHeader(0, 128, 128, 64, EncodingCopyRect) + be16(64) + be16(0));
        rects.push_back(zrle(zrleStream, QRect(192, 64, 64, 64), char(1) + QByteArray::fromHex("ffffff")));
        rects.push_back(zrle(zrleStream, QRect(128, 64, 128, 64), char(0) + pattern(64, 64, 3, round) + char(0) +
                                                                      pattern(64, 64, 3, round + 1)));
        rects.push_back(rectHeader(160, 80, 64, 64, EncodingRaw) + pattern(64, 64, 4, round + 2));
        const QByteArray z = zlibStream(pattern(64, 64, 4, round + 3));
        rects.push_back(rectHeader(0, 64, 64, 64, EncodingZlib) + be32(uint32_t(z.size())) + z);
        const QByteArray t = tightStream(pattern(64, 64, 3, round + 4));
        rects.push_back(rectHeader(32, 96, 64, 64, EncodingTight) + char(0x00) + compactLength(t.size()) + t);
        rects.push_back(rectHeader(96, 128, 64, 64, EncodingCopyRect) + be16(32) + be16(96));
        rects.push_back(tightJpeg(QRect(100, 100, 100, 80), qRgb(round * 80, 128, 128)));
        rects.push_back(hextile(QRect(40 + round, 40, 72, 88), round));
        rects.push_back(tightJpeg(QRect(60, 60, 64, 64), qRgb(9, 99, 199)));
        rects.push_back(hextile(QRect(150, 20, 100, 60), round + 1));
        stream += update(rects);
    }
    // The stream stops inside a Hextile rectangle: what arrived of it is drawn.
    const QByteArray cut = update({tightJpeg(QRect(0, 0, 128, 128), kGreen), hextile(QRect(8, 8, 200, 150), 3)});
    Replays replays;
    for (size_t chunk : {size_t(65536), size_t(4096), size_t(97)}) {
        const ReplayResult one = replays.alone(stream, chunk);
        ASSERT_TRUE(one.ok) << one.reason.toStdString();
        ASSERT_EQ(one.updateDigests.size(), 4u);
        for (int run = 0; run < 10; ++run) {
            const ReplayResult pooled = replays.beside(stream, chunk, run % 2);
            ASSERT_TRUE(pooled.ok) << pooled.reason.toStdString();
            EXPECT_EQ(pooled.updateDigests, one.updateDigests) << "chunks of " << chunk << ", run " << run;
            EXPECT_EQ(frameBufferRgb24(*pooled.frameBuffer), frameBufferRgb24(*one.frameBuffer));
        }
        const QByteArray cutShort = stream + cut.left(cut.size() * 2 / 3);
        const ReplayResult oneCut = replays.alone(cutShort, chunk);
        for (bool all : {false, true}) {
            const ReplayResult pooledCut = replays.beside(cutShort, chunk, all);
            EXPECT_EQ(pooledCut.updateDigests, oneCut.updateDigests);
            EXPECT_EQ(frameBufferRgb24(*pooledCut.frameBuffer), frameBufferRgb24(*oneCut.frameBuffer))
                << "cut inside a rectangle, chunks of " << chunk;
        }
    }
}

// The server goes away inside a Hextile rectangle whose bands the pool draws: the window
// keeps what one thread would have drawn of it.
TEST(ParallelDecode, AServerThatGoesAwayInsideARectangleLeavesWhatOneThreadDrew)
{
    const QByteArray whole = update({tightJpeg(QRect(0, 0, 128, 128), kGreen), hextile(QRect(8, 8, 200, 150), 3)});
    const QByteArray stream = handshakeNone38(256, 192) + whole.left(whole.size() * 2 / 3);
    Replays replays;
    const ReplayResult one = replays.alone(stream, 65536);

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Sends the stream, then ends it and reads what the client writes until the client goes:
    // unread bytes at the close would reset the connection before the client has read all.
    std::thread server([&] {
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0)
            return;
        for (qsizetype sent = 0; sent < stream.size();) {
            const ssize_t n = ::send(c, stream.constData() + sent, size_t(stream.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        ::shutdown(c, SHUT_WR);
        char sink[4096];
        while (::recv(c, sink, sizeof sink, 0) > 0) {
        }
        ::close(c);
    });
    QTemporaryDir dir;
    QVariantMap cfg = PrefController::getVLRemoteClientConfig();
    cfg.insert("GammaCorrection", 1.0);
    writePlist(dir.filePath("p.plist"), cfg);
    PrefController prefs(dir.filePath("p.plist"));
    auto endpoint = std::make_shared<ServerFromPrefs>(VncSessionEndpoint{"127.0.0.1", ntohs(address.sin_port), QString()});
    auto connection = RFBConnection::create(endpoint, std::make_shared<Profile>(PrefController::builtInDefaultProfile(), "t"),
                                            &prefs);
    connection->setDecodePool(replays.pool);
    RecordingController controller;
    connection->setController(&controller);
    bool ok = false;
    std::thread connecting([&] { ok = connection->connectReturningError(nullptr); });
    connecting.join();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(velune::test::waitUntil([&] { return connection->isTerminating(); }, 10000));
    QByteArray live;
    if (auto fb = connection->frameBuffer()) {
        std::lock_guard lock(fb->mutex());
        live = frameBufferRgb24(*fb);
    }
    connection->connectionHasTerminated();
    connection->setController(nullptr);
    server.join();
    ::close(listener);
    ASSERT_TRUE(one.frameBuffer);
    EXPECT_EQ(live, frameBufferRgb24(*one.frameBuffer));
}

TEST(ParallelDecode, LettingTheConnectionGoOnTheMainThreadWaitsForNoDecodeAndTellsNothingMore)
{
    // The pool's one thread is held, so the update's rectangle stays queued behind it.
    auto pool = std::make_shared<DecodePool>(1, 1);
    std::mutex mutex;
    std::condition_variable changed;
    bool poolOpen = false, held = false, dropped = false, gaveUp = false;
    pool->post([&] {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return poolOpen; });
    });

    QTemporaryDir dir;
    writePlist(dir.filePath("p.plist"), PrefController::getVLRemoteClientConfig());
    PrefController prefs(dir.filePath("p.plist"));
    auto server = std::make_shared<ServerFromPrefs>(VncSessionEndpoint{"127.0.0.1", 1, QString()});
    auto connection =
        RFBConnection::create(server, std::make_shared<Profile>(PrefController::builtInDefaultProfile(), "test"), &prefs);
    connection->setWriteSink([](const uint8_t*, size_t) {});
    connection->setDecodePool(pool);
    RecordingController controller;
    connection->setController(&controller);
    // The update's second rectangle has not all come yet, so the first is still being drawn.
    const QByteArray stream = handshakeNone38(256, 192) + update({tightJpeg(QRect(0, 0, 256, 128), qRgb(9, 99, 199)),
                                                                  tightJpeg(QRect(0, 128, 256, 64), qRgb(1, 2, 3))})
                                                              .chopped(8);
    connection->feedServerBytes(reinterpret_cast<const uint8_t*>(stream.constData()), size_t(stream.size()), true);
    velune::test::drainMainQueue();
    ASSERT_FALSE(connection->isTerminating()) << connection->terminationReason().toStdString();
    const auto toldBefore = controller.events;
    const auto drawnBefore = controller.drawn;

    // Whoever runs the queued rectangle then waits: the frame buffer is held until the drop
    // has returned (or, when the drop waits, which is the fault, for a while, so the test ends).
    std::shared_ptr<FrameBuffer> fb = connection->frameBuffer();
    ASSERT_TRUE(fb);
    std::thread holder([&] {
        std::unique_lock lock(mutex);
        std::unique_lock frame(fb->mutex());
        held = true;
        changed.notify_all();
        gaveUp = !changed.wait_for(lock, std::chrono::seconds(10), [&] { return dropped; });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return held; });
        poolOpen = true;
    }
    changed.notify_all();

    {
        velune::test::MainThreadWaitFails noWait;
        connection.reset();
    }
    {
        std::lock_guard lock(mutex);
        dropped = true;
    }
    changed.notify_all();
    holder.join();
    EXPECT_FALSE(gaveUp) << "letting the connection go waited for its decode";

    // The decode ends on a thread of its own; what it drew is not told to the window any more.
    velune::DispatchQueue::waitForReleased();
    velune::test::drainMainQueue();
    EXPECT_EQ(controller.events, toldBefore);
    EXPECT_EQ(controller.drawn, drawnBefore);
}

TEST(ParallelDecode, AHostileStreamEndsWithTheFirstFaultInStreamOrder)
{
    // Each stream's first fault is in a rectangle the pool decodes, followed by more work and
    // by a fault the reader finds itself; or the stream simply ends after it.
    Deflater d1, d2, d3;
    const QByteArray good = tightJpeg(QRect(0, 0, 64, 64), kRed);
    const QByteArray junkJpeg = rectHeader(64, 0, 64, 64, EncodingTight) + char(0x90) + compactLength(300) +
                                QByteArray(300, 'j');
    const QByteArray j80 = jpeg(64, 80, kBlue);
    const QByteArray wrongSize =
        rectHeader(0, 64, 64, 64, EncodingTight) + char(0x90) + compactLength(j80.size()) + j80;
    const QByteArray unknownEncoding = rectHeader(0, 0, 1, 1, 99);
    struct Case {
        const char* name;
        QByteArray rects;
        QString fault; // the start of the reason
        // The reader's own fault inside a rectangle: what it parsed before is drawn.
        bool sameFrame = false;
    };
    const Case cases[] = {
        {"bad JPEG, then a good one and a fault of the reader's",
         update({good, junkJpeg, tightJpeg(QRect(128, 0, 64, 64), kGreen), unknownEncoding}),
         "Tight encoding: bad JPEG data"},
        {"a JPEG of another size, then the stream ends", update({good, wrongSize}), "Tight encoding: bad JPEG data: image of 64x80"},
        {"a ZRLE tile of unknown kind, then a bad Tight control byte",
         update({good, zrle(d1, QRect(64, 64, 64, 64), char(17) + QByteArray(200, 'z')), good,
                 rectHeader(0, 0, 2, 2, EncodingTight) + char(0xA0)}),
         "ZRLE unknown subencoding 17"},
        {"ZRLE tiles shorter than the rectangle, in a second update",
         update({good}) + update({zrle(d2, QRect(0, 64, 64, 64), char(0) + QByteArray(100, 'q')), good}) +
             update({unknownEncoding}),
         "ZRLE data shorter than its tiles"},
        {"a Hextile sub-rectangle outside its tile, then a fault of the reader's",
         update({good, hextile(QRect(64, 64, 64, 64), 0).replace(QByteArray(1, char(0x21)) + char(0x10),
                                                                  QByteArray(1, char(0xF1)) + char(0x10)),
                 unknownEncoding}),
         "Hextile sub-rectangle outside its tile", true},
        {"an image of no bytes", update({good, rectHeader(64, 64, 64, 64, EncodingTight) + char(0x90) + compactLength(0)}),
         "Tight encoding: bad JPEG data"},
        {"two faults on the pool: the earlier is the one",
         update({zrle(d3, QRect(128, 64, 64, 64), char(0) + QByteArray(10, 'q')), junkJpeg}),
         "ZRLE data shorter than its tiles"},
    };
    Replays replays;
    for (const Case& c : cases) {
        const QByteArray stream = handshakeNone38(256, 192) + c.rects;
        for (size_t chunk : {size_t(65536), size_t(61)}) {
            const ReplayResult one = replays.alone(stream, chunk);
            EXPECT_FALSE(one.ok) << c.name;
            EXPECT_TRUE(one.reason.startsWith(c.fault)) << c.name << ": " << one.reason.toStdString();
            for (int run = 0; run < 6; ++run) {
                const ReplayResult pooled = replays.beside(stream, chunk, run % 2);
                EXPECT_FALSE(pooled.ok) << c.name;
                EXPECT_EQ(pooled.reason, one.reason) << c.name << ", chunks of " << chunk;
                EXPECT_EQ(pooled.updateDigests, one.updateDigests) << c.name;
                if (c.sameFrame) {
                    EXPECT_EQ(frameBufferRgb24(*pooled.frameBuffer), frameBufferRgb24(*one.frameBuffer))
                        << c.name << ", chunks of " << chunk;
                }
            }
        }
    }
}

namespace {

// Tight's other forms: a fill, and two colours of 1-bit rows short enough to come unzipped.
QByteArray tightFill(const QRect& r, int red, int green, int blue)
{
    return rectHeader(r.x(), r.y(), r.width(), r.height(), EncodingTight) + char(0x80) + char(red) + char(green) +
           char(blue);
}

QByteArray tightTwoColours(const QRect& r, const QByteArray& rows)
{
    return rectHeader(r.x(), r.y(), r.width(), r.height(), EncodingTight) + char(0x40) + char(1) + char(1) +
           QByteArray::fromHex("ff000000ff00") + rows;
}

// Updates of Tight rectangles in every relation to the update before, whose images may still
// be decoding: images beside that update's and over them, fills and rows over images of
// their own update, small images, updates of one fill or none, and another message and
// encoding in between.
QByteArray readAheadUpdates(Deflater& tightStream)
{
    QByteArray s;
    for (int round = 0; round < 3; ++round) {
        std::vector<QByteArray> top;
        for (int i = 0; i < 8; ++i)
            top.push_back(tightJpeg(QRect(i % 4 * 64, i / 4 * 48, 64, 48), qRgb(i * 30, 200 - round * 50, 60 + i * 20)));
        s += update(top);
        const QByteArray rows = tightStream(pattern(64, 48, 3, round));
        s += update({tightJpeg(QRect(0, 96, 128, 96), qRgb(250, 10, round * 100)),
                     tightFill(QRect(16, 112, 64, 64), 0x10, 0xe0, round * 80),
                     tightJpeg(QRect(32, 24, 96, 48), qRgb(5, 5, 250 - round * 60)),
                     tightJpeg(QRect(128, 96, 8, 4), qRgb(99, 0, 99)),
                     tightTwoColours(QRect(40, 120, 16, 4), QByteArray::fromHex("a55a0ff0f00fffff")),
                     rectHeader(128, 120, 64, 48, EncodingTight) + char(0x00) + compactLength(rows.size()) + rows,
                     tightJpeg(QRect(192, 96, 64, 96), qRgb(round * 70, 255, 0)),
                     tightJpeg(QRect(100, 140, 120, 40), qRgb(0, 128, 255))});
        s += update({tightFill(QRect(200, 150, 20, 20), 1, 2, 3)});
        s += update({});
        s += update({tightJpeg(QRect(0, 100, 200, 80), qRgb(30, 60, 90 + round)),
                     tightJpeg(QRect(200, 0, 56, 192), qRgb(200, 100, round))});
        s += QByteArray(1, char(2));
        s += update({tightJpeg(QRect(64, 0, 128, 64), qRgb(7, 77, 177)),
                     rectHeader(0, 150, 64, 40, EncodingCopyRect) + be16(180) + be16(10),
                     tightJpeg(QRect(0, 64, 192, 64), qRgb(round * 90, 9, 9))});
    }
    return s;
}

// What the window was told, in order: the rectangles drawn among the pauses, flushes and
// bells.
struct OrderController : RecordingController {
    void displayFromBuffer(const QRect& r) override
    {
        events.push_back(QStringLiteral("draw %1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
    }
};

QString windowEvents(const QByteArray& stream, std::shared_ptr<DecodePool> pool, size_t chunk)
{
    QTemporaryDir dir;
    QVariantMap cfg = PrefController::getVLRemoteClientConfig();
    cfg.insert("GammaCorrection", 1.0);
    writePlist(dir.filePath("p.plist"), cfg);
    PrefController prefs(dir.filePath("p.plist"));
    auto server = std::make_shared<ServerFromPrefs>(VncSessionEndpoint{"127.0.0.1", 1, QString()});
    auto connection =
        RFBConnection::create(server, std::make_shared<Profile>(PrefController::builtInDefaultProfile(), "test"), &prefs);
    connection->setWriteSink([](const uint8_t*, size_t) {});
    connection->setDecodePool(std::move(pool));
    OrderController controller;
    connection->setController(&controller);
    const auto* data = reinterpret_cast<const uint8_t*>(stream.constData());
    for (qsizetype pos = 0; pos < stream.size(); pos += qsizetype(chunk))
        connection->feedServerBytes(data + pos, std::min(chunk, size_t(stream.size() - pos)),
                                    pos + qsizetype(chunk) < stream.size());
    velune::test::drainMainQueue();
    EXPECT_FALSE(connection->isTerminating()) << connection->terminationReason().toStdString();
    connection->setController(nullptr);
    connection->terminateConnection();
    // The rectangles of one update may be told in any order; each between its pause and
    // its flush.
    QStringList events, drawn;
    for (const QString& e : controller.events) {
        if (e.startsWith(QLatin1String("draw"))) {
            drawn += e;
            continue;
        }
        drawn.sort();
        events += drawn;
        drawn.clear();
        events += e;
    }
    events += drawn;
    return events.join(QLatin1Char('\n'));
}

} // namespace

TEST(ParallelDecode, UpdatesReadWhileTheOneBeforeDecodesEndOnTheOneThreadsFrames)
{
    Deflater tightStream;
    const QByteArray stream = handshakeNone38(256, 192) + readAheadUpdates(tightStream);
    Replays replays;
    for (size_t chunk : {size_t(1 << 20), size_t(4096), size_t(97)}) {
        const ReplayResult one = replays.alone(stream, chunk);
        ASSERT_TRUE(one.ok) << one.reason.toStdString();
        ASSERT_EQ(one.updateDigests.size(), 18u);
        for (int run = 0; run < 10; ++run) {
            const ReplayResult pooled = replays.beside(stream, chunk, run % 2);
            ASSERT_TRUE(pooled.ok) << pooled.reason.toStdString();
            EXPECT_EQ(pooled.updateDigests, one.updateDigests) << "chunks of " << chunk << ", run " << run;
            EXPECT_EQ(frameBufferRgb24(*pooled.frameBuffer), frameBufferRgb24(*one.frameBuffer));
        }
    }
}

TEST(ParallelDecode, TheWindowIsToldOfEachUpdateInTheOneThreadsOrder)
{
    // Each update's pause, its rectangles and its flush, and a bell between updates, come as
    // one thread tells them, though the pool draws the rectangles.
    Deflater d1, d2;
    const QByteArray stream = handshakeNone38(256, 192) + readAheadUpdates(d1);
    const QByteArray same = handshakeNone38(256, 192) + readAheadUpdates(d2);
    const QString one = windowEvents(stream, nullptr, 1 << 20);
    ASSERT_EQ(one.count(QStringLiteral("flush")), 18);
    for (int run = 0; run < 6; ++run)
        EXPECT_EQ(windowEvents(same, std::make_shared<DecodePool>(4, run % 2 ? 1 : DecodePool::kMinJobPixels),
                               run % 3 ? 1 << 20 : 4096)
                      .toStdString(),
                  one.toStdString())
            << "run " << run;
}
