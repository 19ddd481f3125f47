/*
 * Plays the server's side of an RFB session from byte arrays, so no socket or real server is
 * needed. A test feeds server bytes into a Harness, then takes what the client wrote and compares
 * it byte for byte, or looks at the termination reason and the frame buffer. Written bytes pile up
 * until they are taken, so tests discard the handshake's output before checking what follows.
 * Controller calls arrive through the main queue, which has to be drained before recorded events
 * are examined. Pacing runs on a fake clock, and the write lock test needs a second thread.
 */
#include "VncHarness.h"

#include "remote/vnc/VncStrings.h"
#include "support/FakeClock.h"
#include "support/TestUtil.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using namespace velune::vnc;
using namespace velune::vnc::test;

namespace {

// SetPixelFormat, 20 bytes: type 0 and three bytes of padding, then 32 bits per pixel (0x20),
// depth 24 (0x18), little endian, true colour, maxima of 255, and shifts 16, 8 and 0 for red,
// green and blue. Pixel bytes in the tests below therefore run blue, green, red, unused.
const QByteArray kSetPixelFormat = QByteArray::fromHex("00000000" "20180001" "00ff00ff00ff" "100800" "000000");
// SetEncodings: type 2, padding, then the count 0x000b for the eleven signed 32-bit numbers that
// follow, in order of preference. 0xffffffe6 is -26 and 0xffffff11 is -239, both pseudo-encodings;
// Raw (0) comes last of the real ones. Adding or removing an entry means changing the count too.
const QByteArray kSetEncodings =
    QByteArray::fromHex("0200000b" "00000001" "ffffffe6" "00000010" "00000007" "00000006" "00000008" "00000005"
                        "00000004" "00000002" "00000000" "ffffff11");

} // namespace

TEST(Handshake, ClientVersionFollowsTheServers)
{
    struct Case {
        QByteArray server;
        QByteArray client;
        bool apple;
        QByteArray next; // a security offer in the style the client then expects
        QByteArray afterChoice;
    };
    // The last column shows how the dialects differ. After 3.7 the client writes its choice 01 and
    // ClientInit 00 together; after 3.3 and 3.5 the server has dictated the type as a 32-bit
    // number, so only ClientInit goes out; at 3.8 only the choice does. An unlisted higher version
    // such as 3.14 or 5.0 is answered with 3.8, while 3.889 marks an Apple server and gets 3.7.
    const Case cases[] = {
        {"RFB 003.889\n", "RFB 003.007\n", true, QByteArray::fromHex("0101"), QByteArray::fromHex("0100")},
        {"RFB 003.003\n", "RFB 003.003\n", false, be32(1), QByteArray::fromHex("00")},
        {"RFB 003.005\n", "RFB 003.005\n", false, be32(1), QByteArray::fromHex("00")},
        {"RFB 003.014\n", "RFB 003.008\n", false, QByteArray::fromHex("0101"), QByteArray::fromHex("01")},
        {"RFB 005.000\n", "RFB 003.008\n", false, QByteArray::fromHex("0101"), QByteArray::fromHex("01")},
    };
    for (const Case& c : cases) {
        Harness h;
        h.feed(c.server);
        EXPECT_EQ(h.takeWritten(), c.client) << c.server.constData();
        EXPECT_EQ(h.connection->protocol()->isAppleVNCServer(), c.apple);
        h.feed(c.next);
        // 3.7 and older send ClientInit right after None; 3.8 first waits for the result.
        EXPECT_EQ(h.takeWritten(), c.afterChoice) << c.server.constData();
        EXPECT_FALSE(h.connection->isTerminating());
    }
}

TEST(Handshake, NonRfbGreetingAndOverlongVersionLineEndTheConnection)
{
    // The second greeting starts correctly but runs to 21 bytes without a newline. The client has
    // to give up on length, or it would wait for the line's end forever.
    for (QByteArray greeting : {QByteArray("HTTP/1.1 400\n"), QByteArray("RFB 003.0080000000000")}) {
        Harness h;
        h.feed(greeting);
        EXPECT_TRUE(h.connection->isTerminating()) << greeting.constData();
    }
}

TEST(Handshake, SecurityListChoice)
{
    struct Case {
        QByteArray list;
        QByteArray written;
        bool fails;
    };
    // The first byte counts the types that follow. From 16 and 2 the client takes 2, from 1 and 2
    // it takes 1. With 30 and 16 it supports neither, so it writes 0 and ends the connection.
    const Case cases[] = {
        {QByteArray::fromHex("021002"), QByteArray::fromHex("02"), false},
        {QByteArray::fromHex("020102"), QByteArray::fromHex("01"), false},
        {QByteArray::fromHex("021e10"), QByteArray::fromHex("00"), true},
    };
    for (const Case& c : cases) {
        Harness h;
        h.feed("RFB 003.008\n");
        h.takeWritten();
        h.feed(c.list);
        EXPECT_EQ(h.takeWritten(), c.written);
        EXPECT_EQ(h.connection->isTerminating(), c.fails);
    }
    Harness h;
    h.feed("RFB 003.008\n" + QByteArray::fromHex("021e10"));
    const QString reason = h.connection->terminationReason();
    // The message is built around the first refused type, 30 (0x1e), which also brings the ARD
    // warning; the other offered type is appended, hence the ending ",16".
    EXPECT_TRUE(reason.startsWith(localizedString("UnknownAuthType").arg(30) + localizedString("ARDAuthWarning")));
    EXPECT_TRUE(reason.endsWith(",16"));
}

TEST(Handshake, VncAuthenticationAndItsResults)
{
    Harness h("password");
    h.feed("RFB 003.008\n" + QByteArray::fromHex("0102"));
    h.takeWritten();
    // The challenge is these sixteen ASCII characters as they stand, not hex to be decoded. VNC
    // authentication has no randomness on the client's side, so password and challenge fix the
    // 16-byte response.
    h.feed("0123456789abcdef");
    EXPECT_EQ(h.takeWritten().toHex(), "5645abeb5f1e6475e8feb11beb66ea19");
    h.feed(be32(0));
    EXPECT_EQ(h.takeWritten(), QByteArray::fromHex("00")); // ClientInit, not shared

    // A wrong password at 3.8 ends with the server's reason.
    Harness wrong("x");
    // The whole server side goes in at once, ahead of the client's replies: one offered type (2),
    // the challenge, result 1, then the reason's length 14 and its text. The parser must stop at
    // each message's end and keep the rest for the next state.
    wrong.feed("RFB 003.008\n" + QByteArray::fromHex("0102") + QByteArray(16, 'c') + be32(1) + be32(14) +
               "Password wrong");
    EXPECT_TRUE(wrong.connection->isTerminating());
    EXPECT_TRUE(wrong.connection->terminationReason().endsWith(":\nPassword wrong"));

    struct Case {
        QByteArray version;
        uint32_t result;
        QString reason;
    };
    // No reason text is fed in these cases, so the client must finish on the result code alone. A
    // 3.7 server sends none after a failure, and waiting for one would hang the connection.
    const Case cases[] = {
        {"RFB 003.007\n", 1, localizedString("AuthenticationFailed")},
        {"RFB 003.008\n", 2, localizedString("AuthenticationFailedTooMany")},
        {"RFB 003.008\n", 7, localizedString("UnknownAuthResult").arg(7)},
    };
    for (const Case& c : cases) {
        Harness r("x");
        r.feed(c.version + QByteArray::fromHex("0102") + QByteArray(16, 'c') + be32(c.result));
        EXPECT_EQ(r.connection->terminationReason(), c.reason);
    }
    // RFB 3.3: the server names the type; 0 brings its reason.
    Harness old;
    old.feed("RFB 003.003\n" + be32(0) + be32(3) + "bad");
    EXPECT_TRUE(old.connection->terminationReason().endsWith("bad"));
    Harness odd;
    odd.feed("RFB 003.003\n" + be32(5));
    EXPECT_EQ(odd.connection->terminationReason(), localizedString("UnknownAuthType").arg(5));
}

TEST(Handshake, ServerInitStartsTheDisplayWithTheRightLayout)
{
    Harness h;
    RecordingController controller;
    h.connection->setController(&controller);
    // 0x0500 by 0x0320 is 1280 × 800. The pieces are cut from seed 3, so fields may arrive split,
    // and the name and size must still come out whole.
    h.feedInChunks(handshakeNone38(0x0500, 0x0320), 3);
    EXPECT_FALSE(h.connection->isTerminating()) << h.connection->terminationReason().toStdString();
    auto fb = h.connection->frameBuffer();
    ASSERT_TRUE(fb);
    EXPECT_EQ(fb->size(), QSize(1280, 800));
    EXPECT_EQ(fb->kind(), FrameBufferKind::TrueColor);
    EXPECT_EQ(fb->serverPixelFormat().redShift, 16);
    EXPECT_EQ(fb->bytesPerPixel(), 4);
    EXPECT_TRUE(h.connection->didAuthenticate());
    const QByteArray fullRequest = QByteArray::fromHex("03000000000005000320");
    // The order matters as much as the bytes: version, security choice and ClientInit, then pixel
    // format and encodings before the first full request, so that the first update already comes
    // in the requested format.
    EXPECT_EQ(h.takeWritten(), QByteArray("RFB 003.008\n") + QByteArray::fromHex("0100") + kSetPixelFormat + kSetEncodings + fullRequest);
    velune::test::drainMainQueue();
    EXPECT_EQ(controller.name, "desk");
    EXPECT_EQ(controller.frameBuffer, fb);
    // The controller is declared after the harness and so is destroyed first; detaching it here
    // keeps the connection from pointing at a dead object.
    h.connection->setController(nullptr);
}

TEST(Handshake, HostileServerInitIsRefused)
{
    struct Case {
        QByteArray init;
    };
    // The name claims 2147483647 bytes, none of which are fed: the connection has to end on the
    // length itself. In badBpp the pixel size is 0x18, 24 bits.
    QByteArray hugeName = be16(10) + be16(10) + QByteArray::fromHex("20180001" "00ff00ff00ff" "100800" "000000") + be32(0x7FFFFFFF);
    QByteArray badBpp = be16(10) + be16(10) + QByteArray::fromHex("18180001" "00ff00ff00ff" "100800" "000000") + be32(0);
    // 16385 × 1 is one pixel over the widest accepted screen, though its area is tiny, so the
    // limit holds for a side and not just for the product.
    for (const QByteArray& init : {serverInit(65535, 65535), serverInit(16385, 1), hugeName, badBpp}) {
        Harness h;
        h.feed("RFB 003.008\n" + QByteArray::fromHex("0101") + be32(0) + init);
        EXPECT_TRUE(h.connection->isTerminating());
        // Passes with no frame buffer or with one of acceptable width, since hugeName and badBpp
        // carry a harmless 10 × 10 size.
        EXPECT_FALSE(h.connection->frameBuffer() && h.connection->frameBuffer()->width() > 16384);
    }
}

TEST(Protocol, ClientMessagesAreByteExact)
{
    Harness h;
    h.feed(handshakeNone38(1024, 768));
    h.takeWritten();
    RFBProtocol* p = h.connection->protocol();
    struct Case {
        std::function<void()> send;
        QByteArray bytes;
    };
    // Key messages are type 4, a down flag, two bytes of padding and a 32-bit keysym. Latin-1
    // characters keep their code, the euro has a keysym of its own (0x20ac), and 0x4E2D has none
    // and becomes 0x01000000 plus the code point. An empty array means the call must write
    // nothing, as for an unknown modifier or special key. In the cut text "€" becomes the single
    // byte 0x80 and "中", which has no such byte, a "?". Special key 1 presses Ctrl, Alt and Delete
    // and releases them in reverse.
    const Case cases[] = {
        {[&] { p->sendKey(0xF728, true); }, QByteArray::fromHex("040100000000ffff")},
        {[&] { p->sendKey(0x00E9, false); }, QByteArray::fromHex("04000000000000e9")},
        {[&] { p->sendKey(0x20AC, true); }, QByteArray::fromHex("04010000000020ac")},
        {[&] { p->sendKey(0x4E2D, true); }, QByteArray::fromHex("040100000100" "4e2d")}, // 中
        {[&] { p->sendKey(0x0D, true); }, QByteArray::fromHex("040100000000ff0d")},
        {[&] { p->sendKey(0xF705, true); }, QByteArray::fromHex("040100000000ffbf")}, // F2
        {[&] { p->sendModifier(0x100000, true); }, QByteArray::fromHex("040100000000ffe9")},
        {[&] { p->sendModifier(0x20000, false); }, QByteArray::fromHex("040000000000ffe1")},
        {[&] { p->sendModifier(0x1, true); }, QByteArray()},
        {[&] { p->sendMouse(QPoint(10, 20), 5); }, QByteArray::fromHex("0505000a0014")},
        {[&] { p->requestUpdate(QRect(1, 2, 3, 4), true); }, QByteArray::fromHex("03010001000200030004")},
        {[&] { p->sendClientCutText(QString::fromUtf8("a€中")); }, QByteArray::fromHex("060000000000000361803f")},
        {[&] { h.connection->sendSpecialKey(1); },
         QByteArray::fromHex("040100000000ffe3" "040100000000ffe9" "040100000000ffff"
                             "040000000000ffff" "040000000000ffe9" "040000000000ffe3")},
        {[&] { h.connection->sendSpecialKey(9); }, QByteArray()},
    };
    for (const Case& c : cases) {
        c.send();
        EXPECT_EQ(h.takeWritten().toHex(), c.bytes.toHex());
    }
}

TEST(Protocol, PointerIsFlippedClampedAndSentOnlyWhenItChanges)
{
    Harness h;
    h.feed(handshakeNone38(1024, 768));
    h.takeWritten();
    struct Case {
        QPointF at;
        uint32_t mask;
        QByteArray bytes;
    };
    // Incoming y grows upwards, RFB's grows downwards: on this 768-line screen 747.8 becomes 20
    // (0x14) and 0 becomes the last line, 767 (0x02ff). Points outside are pulled to the edge, so
    // x 5000 becomes 1023 (0x03ff). The second case repeats the first and sends nothing.
    const Case cases[] = {
        {{-5, 10000}, 0, QByteArray::fromHex("050000000000")},
        {{-5, 10000}, 0, QByteArray()},
        {{10.7, 747.8}, 1, QByteArray::fromHex("0501000a0014")},
        {{5000, 0}, 1, QByteArray::fromHex("050103ff02ff")},
    };
    for (const Case& c : cases) {
        h.connection->mouseAt(c.at, c.mask);
        EXPECT_EQ(h.takeWritten().toHex(), c.bytes.toHex()) << c.at.x() << "," << c.at.y();
    }
    // Clearing the emulation states forgets the last mask: the same event goes out again.
    h.connection->clearAllEmulationStates();
    h.connection->mouseAt({5000, 0}, 1);
    EXPECT_EQ(h.takeWritten().toHex(), "050103ff02ff");
}

TEST(Protocol, ServerMessagesOfTheLoop)
{
    Harness h;
    RecordingController controller;
    h.connection->setController(&controller);
    h.feed(handshakeNone38(16, 16));
    // Bell, an empty colour map, empty cut text, an update without rectangles, cut text.
    h.feed(QByteArray::fromHex("02") + QByteArray::fromHex("01" "00" "0000" "0000") + QByteArray::fromHex("03000000") +
           be32(0) + QByteArray::fromHex("0000") + be16(0));
    velune::test::drainMainQueue();
    // The empty colour map leaves no event, while an update without rectangles still flushes.
    EXPECT_EQ(controller.events, (std::vector<QString>{"bell", "cut", "flush"}));
    EXPECT_EQ(controller.cutText, QString(""));
    h.feed(QByteArray::fromHex("03000000") + be32(3) + "\xe9t\xe9");
    velune::test::drainMainQueue();
    EXPECT_EQ(controller.cutText, QString::fromUtf8("été"));
    EXPECT_FALSE(h.connection->isTerminating());

    h.feed(QByteArray::fromHex("04"));
    EXPECT_TRUE(h.connection->isTerminating());
    EXPECT_EQ(h.connection->terminationReason(), localizedString("UnknownMessageType").arg(4));
    velune::test::drainMainQueue();
    EXPECT_EQ(controller.terminations, 1);
    h.connection->setController(nullptr);

    // Cut text above 1 MiB is refused before anything is allocated, and says so.
    Harness big;
    big.feed(handshakeNone38(16, 16));
    big.feed(QByteArray::fromHex("03000000") + be32(1024 * 1024 + 1));
    EXPECT_TRUE(big.connection->isTerminating());
    EXPECT_EQ(big.connection->terminationReason(),
              "Server cut text of 1048577 bytes is longer than the 1048576 bytes allowed");
}

TEST(Protocol, UpdatesDecodeEveryRectangleIncludingEmptyOnes)
{
    Harness h;
    RecordingController controller;
    h.connection->setController(&controller);
    h.feed(handshakeNone38(4, 2));
    // Three rectangles; the second is 0 × 0 and is decoded by its reader like any other.
    QByteArray update = QByteArray::fromHex("0000") + be16(3);
    // Blue 0, green 0, red 255 in wire order: one red pixel at (0, 0).
    update += rectHeader(0, 0, 1, 1, 0) + QByteArray::fromHex("0000ff00");
    update += rectHeader(0, 0, 0, 0, 0);
    // CopyRect from (0, 0) to (1, 0). It yields red only if the first rectangle was already drawn,
    // so this also checks that rectangles are applied in order.
    update += rectHeader(1, 0, 1, 1, 1) + be16(0) + be16(0);
    update += QByteArray::fromHex("02"); // then a bell, read as a message of its own
    h.feedInChunks(update, 11);
    EXPECT_FALSE(h.connection->isTerminating()) << h.connection->terminationReason().toStdString();
    auto fb = h.connection->frameBuffer();
    EXPECT_EQ(fb->rgbAt(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(fb->rgbAt(1, 0), qRgb(255, 0, 0));
    velune::test::drainMainQueue();
    EXPECT_EQ(controller.events, (std::vector<QString>{"pause", "flush", "bell"}));
    // The empty rectangle is reported as drawn as well, and the reader's tally for encoding 0
    // below counts it too.
    EXPECT_EQ(controller.drawn.size(), 3u);
    EXPECT_EQ(h.connection->protocol()->frameBufferUpdateReader().rectanglesByEncoding().at(0), 2u);
    h.connection->setController(nullptr);
}

TEST(Protocol, BadRectanglesEndTheConnection)
{
    struct Case {
        QByteArray rect;
        QString reason;
    };
    // The screen is 4 × 2. A rectangle at x 3 with width 2 would reach column 5; the last case has
    // a destination that fits, but its source at (3, 1) runs past both the right and the bottom
    // edge. An empty reason means only the termination is checked.
    const Case cases[] = {
        {rectHeader(0, 0, 1, 1, 3), "Unknown rectangle encoding 3 -> exiting"},
        {rectHeader(0, 0, 1, 1, -223), "Unknown rectangle encoding -223 -> exiting"},
        {rectHeader(3, 0, 2, 1, 0), ""},
        {rectHeader(0, 0, 65535, 65535, 0), ""},
        {rectHeader(0, 0, 2, 2, 1) + be16(3) + be16(1), ""}, // copy source outside
    };
    for (const Case& c : cases) {
        Harness h;
        h.feed(handshakeNone38(4, 2));
        h.feed(QByteArray::fromHex("0000") + be16(1) + c.rect);
        EXPECT_TRUE(h.connection->isTerminating());
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(h.connection->terminationReason(), c.reason);
        }
    }
}

TEST(Protocol, RequestsWaitingForAFullUpdateBecomeOneIncrementalRequest)
{
    Harness h;
    h.feed(handshakeNone38(8, 8));
    h.takeWritten(); // ... ends with the full request
    RFBProtocol* p = h.connection->protocol();
    p->requestIncrementalFrameBufferUpdateForVisibleRect();
    p->requestIncrementalFrameBufferUpdateForVisibleRect();
    p->requestFullFrameBufferUpdate();
    // The handshake's full request is still unanswered, so neither the incremental calls nor a
    // second full one may write anything.
    EXPECT_TRUE(h.takeWritten().isEmpty());
    // The full update arrives (its header also asks at once, the interval being 0: that
    // request waits too).
    h.feed(QByteArray::fromHex("0000") + be16(1) + rectHeader(0, 0, 1, 1, 1) + be16(0) + be16(0));
    // One message stands for everything held back: type 3, incremental flag 1, and the whole 8 × 8
    // screen.
    EXPECT_EQ(h.takeWritten().toHex(), "03010000000000080008");
    // Updating as fast as the server sends: each header asks for the next.
    h.feed(QByteArray::fromHex("0000") + be16(0));
    EXPECT_EQ(h.takeWritten().toHex(), "03010000000000080008");
}

TEST(Protocol, TerminationIsOnceAndSilencesWrites)
{
    Harness h;
    RecordingController controller;
    h.connection->setController(&controller);
    h.feed(handshakeNone38(8, 8));
    h.takeWritten();
    h.connection->terminateConnection("first");
    h.connection->terminateConnection("second");
    EXPECT_EQ(h.connection->terminationReason(), "first");
    // Sending after termination is allowed and simply writes nothing; callers need not check
    // first.
    h.connection->protocol()->sendKey('a', true);
    h.connection->requestFrameBufferUpdate();
    EXPECT_TRUE(h.takeWritten().isEmpty());
    velune::test::drainMainQueue();
    EXPECT_EQ(controller.terminations, 1);
    EXPECT_EQ(controller.reason, "first");
    h.connection->connectionHasTerminated();
    h.connection->connectionHasTerminated();
    h.connection->setController(nullptr);
}

TEST(Protocol, ARecordedStreamParsesTheSameUnderRandomChunking)
{
    // A stream as the loopback servers send it: handshake, then updates mixing encodings.
    QByteArray stream = handshakeNone38(8, 4);
    QByteArray raw;
    // Pixel i has green 8i and red 255 - 8i, from (0, 255) for the first to (248, 7) for the last.
    // All 32 differ, so a lost or shifted byte shows up in the digest.
    for (int i = 0; i < 32; ++i)
        raw += QByteArray::fromHex("00") + char(i * 8) + char(255 - i * 8) + QByteArray::fromHex("00");
    stream += QByteArray::fromHex("0000") + be16(2) + rectHeader(0, 0, 8, 4, 0) + raw + rectHeader(4, 2, 3, 2, 1) +
              be16(0) + be16(0);
    stream += QByteArray::fromHex("02") + QByteArray::fromHex("03000000") + be32(2) + "ok";
    stream += QByteArray::fromHex("0000") + be16(1) + rectHeader(1, 1, 2, 1, 0) + QByteArray::fromHex("11223300aabbcc00");

    // Reads colours through rgbAt, row by row, so the comparison is of visible pixels and not of
    // the buffer's memory layout.
    auto digest = [](const FrameBuffer& fb) {
        QByteArray out;
        for (int y = 0; y < fb.height(); ++y)
            for (int x = 0; x < fb.width(); ++x)
                out += QByteArray::number(fb.rgbAt(x, y), 16) + ",";
        return out;
    };
    Harness whole;
    whole.feed(stream);
    ASSERT_FALSE(whole.connection->isTerminating());
    const QByteArray expected = digest(*whole.connection->frameBuffer());
    const QByteArray expectedWrites = whole.takeWritten();
    // The seed fixes where the stream is cut and is printed on failure, so a failing split can be
    // replayed. Replies are compared too: they must not depend on how the bytes arrived.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        Harness chunked;
        chunked.feedInChunks(stream, seed);
        ASSERT_FALSE(chunked.connection->isTerminating());
        EXPECT_EQ(digest(*chunked.connection->frameBuffer()), expected) << seed;
        EXPECT_EQ(chunked.takeWritten(), expectedWrites) << seed;
    }
}

TEST(Connection, UpdatePacingFollowsTheInterval)
{
    // Declared before the harness so that it outlives the connection whose timers it drives.
    velune::test::FakeClock clock;
    Harness h;
    h.feed(handshakeNone38(8, 8));
    h.feed(QByteArray::fromHex("0000") + be16(0)); // the full update: pacing starts
    h.takeWritten();
    const QByteArray request = QByteArray::fromHex("03010000000000080008");
    auto header = [&] { h.feed(QByteArray::fromHex("0000") + be16(0)); };

    // Below 0.0001 s (0.0001 in single precision is just below it): at once, per update.
    h.connection->setFrameBufferUpdateSeconds(0.0001f);
    // Switching to this interval sends a request by itself, before any update arrives; the header
    // that follows brings another.
    EXPECT_EQ(h.takeWritten(), request);
    header();
    EXPECT_EQ(h.takeWritten(), request);

    // 0.9 s: a repeating timer asks every 0.9 s, whatever the server sends.
    h.connection->setFrameBufferUpdateSeconds(0.9f);
    header();
    // The header no longer triggers a request: from here on only the timer does.
    EXPECT_TRUE(h.takeWritten().isEmpty());
    clock.advance(900);
    EXPECT_EQ(h.takeWritten(), request);
    header();
    clock.advance(900);
    EXPECT_EQ(h.takeWritten(), request);

    // 1.0 s and more: no automatic requests at all.
    h.connection->setFrameBufferUpdateSeconds(1.0f);
    header();
    clock.advance(5000);
    EXPECT_TRUE(h.takeWritten().isEmpty());
    h.connection->terminateConnection();
}

TEST(Connection, AMessageThatCannotGetTheWriteLockEndsTheConnection)
{
    Harness h;
    h.feed(handshakeNone38(8, 8));
    h.takeWritten();
    // Must be set before the key is sent; it bounds how long sendKey blocks below.
    h.connection->setWriteLockTimeoutMs(50);
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        h.connection->lockForWriting();
        held = true;
        while (!release)
            std::this_thread::yield();
        h.connection->unlockWriteLock();
    });
    // Without this wait sendKey could take the lock first and the test would prove nothing.
    while (!held)
        std::this_thread::yield();
    h.connection->protocol()->sendKey('a', true);
    // Released only after sendKey has returned, so the lock was held throughout its wait.
    release = true;
    holder.join();
    // The key is not silently lost: the connection ends, and nothing half-sent follows.
    EXPECT_TRUE(h.connection->isTerminating());
    EXPECT_EQ(h.connection->terminationReason(), localizedString("WriteLockTimeout"));
    EXPECT_TRUE(h.takeWritten().isEmpty());
}
