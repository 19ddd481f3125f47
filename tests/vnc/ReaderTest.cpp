/*
 * Checks the readers that assemble protocol values from bytes arriving in pieces of any size. A
 * reader passes its finished value to a callback, and that callback may install the next reader on
 * the ReaderRoot, which then carries on with the bytes left in the same feed. Some tests call
 * readBytes directly to see how many bytes a reader takes, while the others push data through feed
 * to see the handover between readers. Bad input has to surface as an exception.
 */
#include "remote/vnc/ByteReaders.h"
#include "remote/vnc/RFBException.h"
#include "remote/vnc/ReaderRoot.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velune::vnc;

namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back(uint8_t(b));
    return v;
}

} // namespace

TEST(ByteReaders, Card32SplitOverThreeChunksCompletesOnTheThird)
{
    ReaderRoot root;
    std::vector<uint32_t> got;
    CARD32Reader reader(&root, [&](uint32_t v) { got.push_back(v); });
    root.setReader(&reader);
    auto data = bytes({0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(reader.readBytes(data.data(), 1), 1u);
    // The reader keeps what it has taken: after 1 and then 2 of the 4 bytes the callback has still
    // not run.
    EXPECT_EQ(reader.readBytes(data.data() + 1, 2), 2u);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(reader.readBytes(data.data() + 3, 1), 1u);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], 0x12345678u);
}

TEST(ByteReaders, LeftoverBytesGoToTheReaderTheCallbackInstalled)
{
    ReaderRoot root;
    uint16_t first = 0;
    std::vector<uint8_t> block;
    // Comes before card16 because that callback refers to it. Its size of 3 matches what is left
    // of the five bytes once the CARD16 has taken two.
    ByteBlockReader blockReader(&root, [&](const uint8_t* p, uint32_t n) { block.assign(p, p + n); }, 3);
    CARD16Reader card16(&root, [&](uint16_t v) {
        first = v;
        root.setReader(&blockReader);
    });
    root.setReader(&card16);
    auto data = bytes({0x01, 0x02, 0xAA, 0xBB, 0xCC});
    root.feed(data.data(), data.size());
    EXPECT_EQ(first, 0x0102);
    EXPECT_EQ(block, bytes({0xAA, 0xBB, 0xCC}));
}

TEST(ByteReaders, ZeroSizeUnitsCompleteWithoutWaitingForBytes)
{
    ReaderRoot root;
    int blocks = 0;
    QString text = QStringLiteral("unset");
    // The readers are built in reverse order of use, since each callback names the one that
    // follows it.
    CARD8Reader tail(&root, [](uint8_t) {});
    RFBStringReader str(&root, [&](const QString& s) {
        text = s;
        root.setReader(&tail);
    });
    ByteBlockReader empty(&root, [&](const uint8_t*, uint32_t n) {
        EXPECT_EQ(n, 0u);
        ++blocks;
        root.setReader(&str);
    });
    root.setReader(&empty);
    // Nothing offered yet: the block is finished at the first feed, which then reads the
    // string's length 0 and yields the empty string; the last byte goes to the tail reader.
    auto data = bytes({0, 0, 0, 0, 0x7F});
    root.feed(data.data(), data.size());
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(text, QString());
    EXPECT_EQ(root.currentReader(), &tail);
}

TEST(ByteReaders, StringsDecodeAsWindows1252AndOversizedLengthsFail)
{
    ReaderRoot root;
    QString text;
    RFBStringReader str(&root, [&](const QString& s) { text = s; }, 16);
    root.setReader(&str);
    // A length of 4, then 'a' and three bytes above 0x7F. 0x80 becomes U+20AC, 0xE9 becomes
    // U+00E9, and 0x81, which has no character in Windows-1252, comes out as U+0081.
    auto data = bytes({0, 0, 0, 4, 'a', 0x80, 0xE9, 0x81});
    root.feed(data.data(), data.size());
    EXPECT_EQ(text, QString::fromUtf8("a\u20AC\u00E9\u0081"));

    root.setReader(&str);
    // The length 4294967295 is over the limit of 16 given to the reader, and the throw has to come
    // from the length alone, before any text arrives.
    auto huge = bytes({0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_THROW(root.feed(huge.data(), huge.size()), RFBConnectionException);
}

TEST(ByteReaders, LineEndsAtCrAndLeavesLfForTheNextReader)
{
    ReaderRoot root;
    QString line;
    int next = -1;
    CARD8Reader after(&root, [&](uint8_t b) { next = b; });
    NLTStringReader reader(&root, [&](const QString& s) {
        line = s;
        root.setReader(&after);
    }, 12);
    root.setReader(&reader);
    QByteArray in("RFB 003.008\r\n");
    // The first six bytes, "RFB 00", end in the middle of the line, so nothing may be reported
    // yet.
    root.feed(reinterpret_cast<const uint8_t*>(in.data()), 6);
    EXPECT_TRUE(line.isEmpty());
    root.feed(reinterpret_cast<const uint8_t*>(in.data()) + 6, size_t(in.size()) - 6);
    EXPECT_EQ(line, QStringLiteral("RFB 003.008"));
    EXPECT_EQ(next, 0x0A);

    root.setReader(&reader);
    // Forty characters without a CR run past the limit of 12 given to the reader, which must give
    // up instead of collecting without end.
    QByteArray endless(40, 'x');
    EXPECT_THROW(root.feed(reinterpret_cast<const uint8_t*>(endless.data()), size_t(endless.size())),
                 RFBConnectionException);
}

TEST(ByteReaders, CompactLengths)
{
    struct Case {
        std::vector<uint8_t> in;
        uint32_t value;
        uint32_t used;
    };
    // The first two bytes carry seven bits each, lowest group first, and a set top bit announces
    // another byte; a third byte counts with all eight bits. So 0x90 0x4E is 16 + (78 << 7) =
    // 10000, and three times 0xFF is 127 + (127 << 7) + (255 << 14) = 4194303.
    const Case cases[] = {
        {bytes({0x05}), 5, 1},
        {bytes({0x90, 0x4E}), 10000, 2},
        {bytes({0xFF, 0xFF, 0xFF}), 4194303, 3},
        {bytes({0x7F}), 127, 1},
        {bytes({0x80, 0x01}), 128, 2},
        {bytes({0x80, 0x80, 0x01}), 16384, 3},
    };
    for (const Case& c : cases) {
        ReaderRoot root;
        uint32_t got = 0;
        ZipLengthReader reader(&root, [&](uint32_t v) { got = v; });
        root.setReader(&reader);
        // One byte at a time: the reader must resume between chunks.
        size_t used = 0;
        for (uint8_t b : c.in)
            used += reader.readBytes(&b, 1);
        EXPECT_EQ(got, c.value);
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(reader.byteCount(), c.used);
    }
}

TEST(ByteReaders, ReaderThatNeitherConsumesNorMovesOnIsAnError)
{
    ReaderRoot root;
    // A plain ByteReader takes nothing and installs no successor, so feed would loop forever on
    // this byte if it did not throw.
    ByteReader idle(&root);
    root.setReader(&idle);
    uint8_t b = 1;
    EXPECT_THROW(root.feed(&b, 1), std::logic_error);
}
