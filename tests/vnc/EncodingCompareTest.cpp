/*
 * Paints a known picture on a VNC server's root window, views that server through one encoding at
 * a time and compares the decoded frame buffer with a capture of the same screen. checkEncodings
 * takes the capture once and then connects afresh for each encoding, so the picture has to be
 * painted before the call and must stay unchanged during it. Lossless encodings must match in
 * every pixel, while JPEG only has to stay under a mean error. The counts of received rectangles
 * show that the wanted encoding was really in use.
 */
#include "VncHarness.h"
#include "VncServers.h"

#include "remote/vnc/TightDecoder.h"
#include "support/TestUtil.h"

#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <thread>

using namespace velune::vnc;
using namespace velune::vnc::test;

namespace {

// Content that sends every encoding through its modes: solid blocks, a gradient, a smooth
// photo-like area, fine two- and many-colour patterns and noise.
QImage scene(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    // The fixed seed makes the noise the same in every run.
    uint32_t seed = 12345;
    // The bands depend on y alone, so the noise needs more than 200 rows: a height of 240 leaves
    // 40 rows of it. In the gradient, green reaches (89 - 40) * 5 = 245 and stays within a byte.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            QRgb c;
            if (y < 40)
                c = x < w / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255);
            else if (y < 90)
                c = qRgb(x * 255 / w, (y - 40) * 5, 255 - x * 255 / w);
            else if (y < 160 && x < w / 2)
                c = qRgb(128 + int(100 * std::sin(x / 9.0)), 128 + int(90 * std::cos(y / 7.0)), 128 + int(60 * std::sin((x + y) / 13.0)));
            else if (y < 160)
                c = ((x / 3 + y / 3) & 1) ? qRgb(250, 250, 250) : qRgb(10, 20, 30);
            else if (y < 200)
                c = qRgb((x * 37) & 0xE0, (y * 53) & 0xC0, ((x ^ y) * 11) & 0xF0);
            else {
                // Unsigned arithmetic wraps at 32 bits, which this generator relies on. The
                // colours come from the upper bytes because the low bits of such a sequence repeat
                // after few steps.
                seed = seed * 1103515245u + 12345u;
                c = qRgb(int(seed >> 24), int(seed >> 16) & 255, int(seed >> 8) & 255);
            }
            img.setPixel(x, y, c);
        }
    }
    return img;
}

// A few solid blocks: what RRE is good at, so that servers choose it over Raw.
QImage blocks(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(qRgb(30, 60, 90));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The order of the tests keeps the blocks unbroken: at x 50, y 50 the red block wins
            // over the white column, which shows at y 10.
            if (x > 20 && x < 140 && y > 30 && y < 100)
                img.setPixel(x, y, qRgb(255, 0, 0));
            else if (x > 180 && y > 150)
                img.setPixel(x, y, qRgb(0, 200, 100));
            else if (x % 50 == 0)
                img.setPixel(x, y, qRgb(255, 255, 255));
        }
    return img;
}

bool paintRoot(const QString& display, const QString& png)
{
    QProcess p;
    // ImageMagick's display draws the file into the root window and exits, so waiting for its end
    // means waiting for the picture. A program that can't be started gives false.
    p.start("display", {"-display", display, "-window", "root", png});
    return p.waitForFinished(15000);
}

QImage captureRoot(const QString& display)
{
    QProcess p;
    // "png:-" sends the picture to standard output. If nothing arrives, the result is a null
    // image, which the size check in checkEncodings turns into a failure.
    p.start("import", {"-window", "root", "-display", display, "png:-"});
    p.waitForFinished(15000);
    return QImage::fromData(p.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

QVariantMap profileFor(int encoding, bool jpeg)
{
    QVariantMap p = PrefController::builtInDefaultProfile();
    p.insert("EnableCopyRect", jpeg); // CopyRect and the JPEG quality level come together
    // This replaces the default list, leaving a single enabled encoding in the profile.
    p.insert("Encodings", QVariantList{QVariantMap{{"ID", encoding}, {"Enabled", true}}});
    return p;
}

struct Comparison {
    // Counts pixels, not channels: a pixel that differs in all three channels adds one here, while
    // meanError averages over every channel.
    qint64 mismatches = 0;
    double meanError = 0;
};

// The frame buffer against the server's own screen mapped through the viewer's tables.
Comparison compare(const FrameBuffer& fb, const QImage& screen)
{
    Comparison result;
    // Held for the whole comparison, so that drawing under the same mutex can't change the picture
    // halfway.
    std::lock_guard lock(fb.mutex());
    double total = 0;
    for (int y = 0; y < fb.height(); ++y) {
        for (int x = 0; x < fb.width(); ++x) {
            const QRgb s = screen.pixel(x, y), got = fb.rgbAt(x, y);
            // Table entries are already shifted to their place in a pixel, green by 8 and blue by
            // 16; shifting back gives values comparable with rgbAt.
            const int want[3] = {int(fb.clutEntry(0, qRed(s))), int(fb.clutEntry(1, qGreen(s)) >> 8),
                                 int(fb.clutEntry(2, qBlue(s)) >> 16)};
            const int have[3] = {qRed(got), qGreen(got), qBlue(got)};
            bool same = true;
            for (int c = 0; c < 3; ++c) {
                total += std::abs(want[c] - have[c]);
                same = same && want[c] == have[c];
            }
            result.mismatches += !same;
        }
    }
    result.meanError = total / (3.0 * fb.width() * fb.height());
    return result;
}

struct Viewed {
    std::shared_ptr<RFBConnection> connection;
    std::unique_ptr<RecordingController> controller = std::make_unique<RecordingController>();
    std::unique_ptr<PrefController> prefs;
    QTemporaryDir dir;
    // The body runs before the members are destroyed, and those go in reverse order, the
    // controller before this reference to the connection. Clearing the controller here keeps the
    // connection from holding a dangling pointer.
    ~Viewed()
    {
        if (connection) {
            connection->connectionHasTerminated();
            connection->setController(nullptr);
        }
    }
};

// Connects with one encoding and waits until the whole screen has been drawn.
std::unique_ptr<Viewed> view(int port, const QString& password, int encoding, bool jpeg, QSize size)
{
    auto v = std::make_unique<Viewed>();
    v->prefs = std::make_unique<PrefController>(v->dir.filePath("p.plist"));
    auto server = std::make_shared<ServerFromPrefs>(VncSessionEndpoint{"127.0.0.1", port, password});
    v->connection = RFBConnection::create(server, std::make_shared<Profile>(profileFor(encoding, jpeg), "one"), v->prefs.get());
    v->connection->setController(v->controller.get());
    bool ok = false;
    std::thread t([&] { ok = v->connection->connectReturningError(nullptr); });
    // The join makes it valid to read ok without a lock and keeps the captured locals alive for as
    // long as the thread runs.
    t.join();
    if (!ok)
        return nullptr;
    const qint64 full = qint64(size.width()) * size.height();
    // The wait also ends on termination or after 20 seconds, and the view is returned in each
    // case, so the caller has to check both conditions. Null stands only for a failed connect.
    velune::test::waitUntil([&] { return v->controller->terminating || v->controller->coveredArea() >= full; }, 20000);
    return v;
}

void checkEncodings(const QString& display, int port, const QString& password, QSize size,
                    const std::vector<std::pair<int, bool>>& encodings)
{
    const QImage screen = captureRoot(display);
    // A fatal assertion leaves only this function, which must therefore return void; the calling
    // test goes on after it.
    ASSERT_EQ(screen.size(), size);
    for (auto [encoding, jpeg] : encodings) {
        auto v = view(port, password, encoding, jpeg, size);
        ASSERT_TRUE(v) << encoding;
        ASSERT_FALSE(v->controller->terminating) << encoding << ": " << v->controller->reason.toStdString();
        ASSERT_GE(v->controller->coveredArea(), qint64(size.width()) * size.height()) << encoding;
        auto fb = v->connection->frameBuffer();
        const Comparison c = compare(*fb, screen);
        auto& updates = v->connection->protocol()->frameBufferUpdateReader();
        {
            // compare locks this mutex itself, so the scope opens only after it has returned.
            std::lock_guard lock(fb->mutex());
            QString sent;
            for (auto [e, n] : updates.rectanglesByEncoding())
                sent += QString("%1:%2 ").arg(e).arg(n);
            // A server may answer with another encoding, and the pixels would still match; only
            // the count shows that the decoder under test ran.
            EXPECT_GT(updates.rectanglesByEncoding().count(encoding), 0u)
                << "the server did not send " << encoding << "; it sent " << sent.toStdString();
            if (jpeg) {
                auto* tight = dynamic_cast<TightEncodingReader*>(updates.readerForEncoding(EncodingTight));
                // Without this check, Tight rectangles sent without JPEG would pass the error
                // limit below and prove nothing about JPEG.
                EXPECT_GT(tight->jpegRectangles(), 0u);
            }
        }
        if (jpeg)
            EXPECT_LE(c.meanError, 6.0) << "JPEG mean error";
        else
            EXPECT_EQ(c.mismatches, 0) << "encoding " << encoding << " mean error " << c.meanError;
    }
}

} // namespace

TEST(EncodingCompare, XvncEncodingsMatchTheScreen)
{
    if (!serversAvailable())
        GTEST_SKIP() << "VNC servers are not installed";
    // Must agree with the geometry given to start, since checkEncodings compares it with the
    // captured size.
    const QSize size(320, 240);
    XvncServer xvnc;
    ASSERT_TRUE(xvnc.start("None", QString(), "320x240"));
    QTemporaryDir dir;
    const QString simple = dir.filePath("blocks.png");
    ASSERT_TRUE(blocks(size.width(), size.height()).save(simple));
    ASSERT_TRUE(paintRoot(xvnc.displayName(), simple));
    // RRE runs on the plain blocks before the root window is painted over with the detailed scene.
    checkEncodings(xvnc.displayName(), xvnc.port(), QString(), size, {{EncodingRRE, false}});
    const QString png = dir.filePath("scene.png");
    ASSERT_TRUE(scene(size.width(), size.height()).save(png));
    ASSERT_TRUE(paintRoot(xvnc.displayName(), png));
    checkEncodings(xvnc.displayName(), xvnc.port(), QString(), size,
                   {{EncodingRaw, false}, {EncodingHextile, false}, {EncodingZRLE, false},
                    {EncodingTight, false}, {EncodingTight, true}});
}

TEST(EncodingCompare, X11vncEncodingsMatchTheScreen)
{
    if (!serversAvailable())
        GTEST_SKIP() << "VNC servers are not installed";
    const QSize size(320, 240);
    X11vncServer server;
    ASSERT_TRUE(server.start("3.7", QString(), "320x240x24"));
    QTemporaryDir dir;
    const QString png = dir.filePath("scene.png");
    ASSERT_TRUE(scene(size.width(), size.height()).save(png));
    ASSERT_TRUE(paintRoot(server.displayName(), png));
    // CoRRE and Zlib are tried only against this server; the other three also run against Xvnc.
    checkEncodings(server.displayName(), server.port(), QString(), size,
                   {{EncodingCoRRE, false}, {EncodingZlib, false}, {EncodingZRLE, false}, {EncodingTight, false},
                    {EncodingHextile, false}});
}
