/*
 * Tests the file format for recorded streams and the replay of server bytes into a frame buffer.
 * The small tests build their input by hand. The long one runs a live viewer against real VNC
 * servers through RecordingProxy, saves what the server sent and has the benchmark program decode
 * that file. The two sides are compared by the SHA-256 of the final frame, so the live digest has
 * to cover exactly the bytes that were recorded.
 */
#include "RecordingProxy.h"
#include "VncHarness.h"
#include "VncServers.h"

#include "core/DispatchQueue.h"
#include "core/Plist.h"
#include "remote/vnc/FbsFile.h"
#include "remote/vnc/StreamReplay.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>

using namespace velune::vnc;
using namespace velune::vnc::test;

TEST(Fbs, BlocksRoundTripAndCutFilesAreRefused)
{
    const std::vector<FbsBlock> blocks = {{"RFB 003.008\n", 0}, {"abcde", 17}, {"", 20}};
    const QByteArray file = serializeFbs(blocks);
    EXPECT_TRUE(file.startsWith("FBS 001.000\n"));
    // After the 12-byte header, a block is a 4-byte length, its data padded to a multiple of four
    // and a 4-byte timestamp. The five bytes "abcde" therefore occupy eight, and the empty block
    // still takes eight in all.
    EXPECT_EQ(file.size(), 12 + (4 + 12 + 4) + (4 + 8 + 4) + (4 + 0 + 4));
    std::vector<FbsBlock> back;
    ASSERT_TRUE(parseFbs(file, &back));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1].data, "abcde");
    EXPECT_EQ(back[1].timestampMs, 17u);
    QString error;
    // One byte short, the file ends inside the last timestamp. These calls pass null for the
    // blocks because only the verdict matters.
    EXPECT_FALSE(parseFbs(file.left(file.size() - 1), nullptr, &error));
    // A block length of 4294967295 with no data behind it must be refused, not allocated or read.
    EXPECT_FALSE(parseFbs("FBS 001.000\n\xff\xff\xff\xff", nullptr, &error));
    // Just as long as the real header, but with the wrong text.
    EXPECT_FALSE(parseFbs("RFB 003.008\n", nullptr, &error));
}

TEST(Replay, AStreamRunsIntoAFrameBufferWithItsDigest)
{
    QTemporaryDir dir;
    QVariantMap cfg = PrefController::getVLRemoteClientConfig();
    cfg.insert("GammaCorrection", 1.0);
    writePlist(dir.filePath("p.plist"), cfg);
    PrefController prefs(dir.filePath("p.plist"));
    // One update written out by hand after the handshake: type 0 and a padding byte, a count of
    // one rectangle, its header for 2x1 pixels in encoding 0 (raw), then four bytes a pixel. The
    // colour bytes run blue, green, red, so 80 40 20 00 is expected as 20 40 80 in RGB.
    QByteArray stream = handshakeNone38(2, 1) + QByteArray::fromHex("0000") + be16(1) + rectHeader(0, 0, 2, 1, 0) +
                        QByteArray::fromHex("80402000" "0000ff00");
    const ReplayResult r = replayServerStream(stream, prefs, 3);
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    EXPECT_EQ(frameBufferRgb24(*r.frameBuffer).toHex(), "204080ff0000"); // gamma 1.0: the server's values
    EXPECT_EQ(r.rectanglesByEncoding.at(0), 1u);
    EXPECT_EQ(r.pixels, 2u);
    EXPECT_EQ(frameBufferSha256(*r.frameBuffer).size(), 64);

    // One stray byte after a complete update makes the whole replay fail, even though the picture
    // itself was finished.
    const ReplayResult bad = replayServerStream(stream + QByteArray::fromHex("07"), prefs);
    EXPECT_FALSE(bad.ok);

    // Calls for a window still queued, with no loop to run them, keep no screen alive.
    std::weak_ptr<FrameBuffer> screen;
    {
        // The result's own reference goes at the closing brace, so anything that still held the
        // screen afterwards would be left over from the replay.
        const ReplayResult again = replayServerStream(stream, prefs, 3);
        screen = again.frameBuffer;
    }
    // The connection ends on a thread of its own, and the screen with it.
    velune::DispatchQueue::waitForReleased();
    EXPECT_TRUE(screen.expired());
}

namespace {

// Records a session with a real server through the proxy: the viewer asks for the given
// encodings, waits for the whole screen and then keeps watching for `seconds`. The live
// digest is taken once the proxy has stopped and the viewer has read all it forwarded.
struct Recording {
    std::vector<QByteArray> blocks;
    qsizetype bytes = 0;
    QString liveDigest;
    QString failure; // why the live viewer never saw the whole screen
};

// Runs one live session and returns what the server sent together with the digest of the viewer's
// frame. The order at the end matters: stopping the proxy fixes the recording, the viewer then
// gets time to reach the end of the forwarded bytes, and only then is the frame hashed. A digest
// taken earlier could lack updates that the recording holds.
Recording record(int serverPort, const QVariantList& encodings, bool jpeg, QSize size, double seconds)
{
    Recording out;
    RecordingProxy proxy(serverPort);
    QTemporaryDir dir;
    QVariantMap cfg = PrefController::getVLRemoteClientConfig();
    cfg.insert("GammaCorrection", 1.0);
    writePlist(dir.filePath("p.plist"), cfg);
    PrefController prefs(dir.filePath("p.plist"));
    QVariantMap profile = PrefController::builtInDefaultProfile();
    // The jpeg flag travels under this key, so it is on for the tight-jpeg case and off for the
    // other four.
    profile.insert("EnableCopyRect", jpeg);
    profile.insert("Encodings", encodings);
    // The viewer is pointed at the proxy's port; the proxy alone knows the server's.
    auto server = std::make_shared<ServerFromPrefs>(VncSessionEndpoint{"127.0.0.1", proxy.port(), QString()});
    auto connection = RFBConnection::create(server, std::make_shared<Profile>(profile, "rec"), &prefs);
    RecordingController controller;
    controller.visible = QRect(QPoint(0, 0), size); // later updates cover the whole screen
    connection->setController(&controller);
    bool ok = false;
    // The connect call runs on a thread other than the test's, and the join right after it makes
    // the result available before going on.
    std::thread t([&] { ok = connection->connectReturningError(nullptr); });
    t.join();
    // The screen counts as seen once the covered area reaches width times height, 76800 for
    // 320x240. A session that ends also stops the wait, so that is checked again afterwards to
    // tell the two outcomes apart.
    const bool covered = ok && velune::test::waitUntil([&] {
        return controller.terminating || controller.coveredArea() >= qint64(size.width()) * size.height();
    }, 20000) && !controller.terminating;
    // The condition stays false on purpose: this waits out the full time while more updates are
    // recorded.
    if (covered)
        velune::test::waitUntil([] { return false; }, int(seconds * 1000));
    else
        out.failure = ok ? QStringLiteral("ended: ") + controller.reason : QStringLiteral("could not connect");
    proxy.stop();
    // With the proxy gone the viewer runs into the end of its stream, and this waits until the
    // connection has noticed.
    velune::test::waitUntil([&] { return connection->isTerminating(); }, 10000);
    if (auto fb = connection->frameBuffer()) {
        std::lock_guard lock(fb->mutex());
        out.liveDigest = frameBufferSha256(*fb);
    }
    connection->connectionHasTerminated();
    // The controller is a local of this function, so the connection must not keep a pointer to it.
    connection->setController(nullptr);
    out.blocks = proxy.serverBlocks();
    for (const QByteArray& b : out.blocks)
        out.bytes += b.size();
    return out;
}

// Decodes one recording in the benchmark program and returns the digest it prints, or a null
// string if it exits with an error or prints none. The output gets both standard output and
// standard error, so a failed check can show what went wrong.
QString runBench(const QString& fbsPath, QString* output)
{
    QProcess p;
    p.start(QStringLiteral(VNC_DECODE_BENCH), {"--passes", "3", "--threads", "4", fbsPath});
    p.waitForFinished(120000);
    *output = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    const auto m = QRegularExpression("sha256: ([0-9a-f]{64})").match(*output);
    return p.exitCode() == 0 && m.hasMatch() ? m.captured(1) : QString();
}

// VELUNE_VNC_RECORDINGS=DIR keeps the recordings there (for benchmark figures), with
// VELUNE_VNC_RECORD_GEOMETRY (320x240) and VELUNE_VNC_RECORD_SECONDS (1) of activity each.
QString envOr(const char* name, const QString& fallback)
{
    // A variable that is set but empty counts as not set.
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? fallback : v;
}

} // namespace

TEST(Replay, TheBenchmarkReplaysRecordingsOfBothServersInEveryEncoding)
{
    if (!serversAvailable())
        GTEST_SKIP() << "VNC servers are not installed";
    const QString geometry = envOr("VELUNE_VNC_RECORD_GEOMETRY", "320x240");
    const double seconds = envOr("VELUNE_VNC_RECORD_SECONDS", "1").toDouble();
    // Recordings land here unless a directory is named in the environment, and this one is removed
    // at the end of the test.
    QTemporaryDir scratch;
    const QString outDir = envOr("VELUNE_VNC_RECORDINGS", scratch.path());
    const QStringList wh = geometry.split('x');
    // A geometry without an 'x' has no second part, which gives a height of 0 and stops the test
    // at the check below.
    const QSize size(wh.value(0).toInt(), wh.value(1).toInt());
    ASSERT_FALSE(size.isEmpty()) << geometry.toStdString();

    struct Case {
        const char* name;
        int encoding;
        bool jpeg;
    };
    const Case cases[] = {
        {"raw", EncodingRaw, false}, {"hextile", EncodingHextile, false}, {"zrle", EncodingZRLE, false},
        {"tight", EncodingTight, false}, {"tight-jpeg", EncodingTight, true},
    };
    for (const char* serverName : {"xvnc", "x11vnc"}) {
        // Only one of the two is started in a pass. Both are declared at this level so that the
        // chosen one lives through all of its recordings.
        XvncServer xvnc;
        X11vncServer x11vnc;
        int port = 0;
        QString display;
        if (QString(serverName) == "xvnc") {
            ASSERT_TRUE(xvnc.start("None", QString(), geometry));
            port = xvnc.port();
            display = xvnc.displayName();
        } else {
            ASSERT_TRUE(x11vnc.start("3.8", QString(), geometry + "x24"));
            port = x11vnc.port();
            display = x11vnc.displayName();
        }
        // A photograph drifting and text scrolling for as long as the recordings take.
        QProcess activity;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        activity.setProcessEnvironment(env);
        // Ten times the recording time plus 120, so 130 for one second: enough margin for five
        // recordings with the benchmark runs between them.
        activity.start(QStringLiteral(VNC_SCREEN_ACTIVITY), {QString::number(seconds * 10 + 120)});
        ASSERT_TRUE(activity.waitForStarted(5000));
        for (const Case& c : cases) {
            const QString label = QString("%1-%2").arg(serverName, c.name);
            // A single encoding is enabled for each recording, so the frame compared below depends
            // on that decoder.
            const Recording rec =
                record(port, {QVariantMap{{"ID", c.encoding}, {"Enabled", true}}}, c.jpeg, size, seconds);
            ASSERT_FALSE(rec.blocks.empty()) << label.toStdString();
            // The stream must begin with the server's version line, because a replay has to go
            // through the handshake first.
            ASSERT_TRUE(rec.blocks.front().startsWith("RFB 003.")) << label.toStdString();
            ASSERT_FALSE(rec.liveDigest.isEmpty()) << label.toStdString();
            ASSERT_TRUE(rec.failure.isEmpty()) << label.toStdString() << ": " << rec.failure.toStdString();
            std::vector<FbsBlock> blocks;
            // The proxy keeps no times, so every block is stamped 0.
            for (const QByteArray& b : rec.blocks)
                blocks.push_back({b, 0});
            const QString path = QDir(outDir).filePath(label + ".fbs");
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(serializeFbs(blocks));
            // Closed before the benchmark starts, so that no data is still in this process's
            // buffer when the other one opens the file.
            f.close();
            QString output;
            const QString digest = runBench(path, &output);
            // A failed benchmark run returns an empty digest, which cannot match here because the
            // live one was checked to be non-empty.
            EXPECT_EQ(digest, rec.liveDigest) << label.toStdString() << "\n" << output.toStdString();
            // Both figures: the cold pass and the median of the warm ones.
            EXPECT_TRUE(output.contains(QRegularExpression("\nMpixels/s: [0-9.]+\n"))) << output.toStdString();
            EXPECT_TRUE(output.contains(QRegularExpression("warm median seconds \\(read, split and decode\\): [0-9.]+\n")))
                << output.toStdString();
            EXPECT_TRUE(output.contains("stream bytes: " + QString::number(rec.bytes))) << output.toStdString();
            // Decoded on a pool too, with the same frame after every update, and both timed.
            EXPECT_TRUE(output.contains(QRegularExpression("frames after every update: the same as one thread's \\([1-9]")))
                << output.toStdString();
            EXPECT_TRUE(output.contains(QRegularExpression("threads 4 warm median seconds \\(read, split and decode\\): [0-9.]+\n")))
                << output.toStdString();
            EXPECT_TRUE(output.contains(QRegularExpression("one thread warm median cpu seconds \\(every thread\\): [0-9.]+\n")))
                << output.toStdString();
            EXPECT_TRUE(output.contains(QRegularExpression("threads 4 cpu over one thread's: [0-9.]+\n"))) << output.toStdString();
            const int id = c.encoding;
            const QString name = ProfileManager::nameForEncodingType(id);
            EXPECT_TRUE(output.contains("rectangles " + name + ": ")) << label.toStdString() << "\n" << output.toStdString();
            // The pattern wants a first digit from 1 to 9, so a count of zero fails; without a
            // JPEG rectangle this case would only repeat the plain tight one.
            if (c.jpeg) {
                EXPECT_TRUE(output.contains(QRegularExpression("jpeg rectangles: [1-9]"))) << output.toStdString();
            }
        }
        // The activity was given more time than it needs, so it is normally still running and has
        // to be ended before the next server's turn.
        activity.kill();
        activity.waitForFinished(5000);
    }
}

// The benchmark reads a preferences file it is given and never writes it: a second recording
// named by mistake in its place must come out as it went in.
TEST(Replay, TheBenchmarkLeavesTheFilesItIsGivenAsTheyWere)
{
    QTemporaryDir scratch;
    const QString given = scratch.filePath(QStringLiteral("second.fbs"));
    const QByteArray bytes = serializeFbs({{"RFB 003.008\n", 0}, {"not a preferences file", 17}});
    {
        // The inner scope closes the file, so its content is written out before the benchmark
        // starts.
        QFile f(given);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QProcess p;
    // The first name does not exist, so the run is bound to fail. What counts is that the second
    // file, given where the preferences belong, is untouched afterwards.
    p.start(QStringLiteral(VNC_DECODE_BENCH), {scratch.filePath(QStringLiteral("missing.fbs")), given});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_NE(p.exitCode(), 0);
    QFile f(given);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
}
