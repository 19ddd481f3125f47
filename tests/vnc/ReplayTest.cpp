#include "RecordingProxy.h"
#include "VncHarness.h"
#include "VncServers.h"

#include "remote/vnc/FbsFile.h"
#include "remote/vnc/Plist.h"
#include "remote/vnc/StreamReplay.h"
#include "support/TestUtil.h"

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
    EXPECT_EQ(file.size(), 12 + (4 + 12 + 4) + (4 + 8 + 4) + (4 + 0 + 4));
    std::vector<FbsBlock> back;
    ASSERT_TRUE(parseFbs(file, &back));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1].data, "abcde");
    EXPECT_EQ(back[1].timestampMs, 17u);
    QString error;
    EXPECT_FALSE(parseFbs(file.left(file.size() - 1), nullptr, &error));
    EXPECT_FALSE(parseFbs("FBS 001.000\n\xff\xff\xff\xff", nullptr, &error));
    EXPECT_FALSE(parseFbs("RFB 003.008\n", nullptr, &error));
}

TEST(Replay, AStreamRunsIntoAFrameBufferWithItsDigest)
{
    QTemporaryDir dir;
    QVariantMap cfg = PrefController::getVLRemoteClientConfig();
    cfg.insert("GammaCorrection", 1.0);
    writePlist(dir.filePath("p.plist"), cfg);
    PrefController prefs(dir.filePath("p.plist"));
    QByteArray stream = handshakeNone38(2, 1) + QByteArray::fromHex("0000") + be16(1) + rectHeader(0, 0, 2, 1, 0) +
                        QByteArray::fromHex("80402000" "0000ff00");
    const ReplayResult r = replayServerStream(stream, prefs, 3);
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    EXPECT_EQ(frameBufferRgb24(*r.frameBuffer).toHex(), "204080ff0000"); // gamma 1.0: the server's values
    EXPECT_EQ(r.rectanglesByEncoding.at(0), 1u);
    EXPECT_EQ(r.pixels, 2u);
    EXPECT_EQ(frameBufferSha256(*r.frameBuffer).size(), 64);

    const ReplayResult bad = replayServerStream(stream + QByteArray::fromHex("07"), prefs);
    EXPECT_FALSE(bad.ok);
}

namespace {

// Records a session with a real server through the proxy: the viewer asks for the given
// encodings and waits for the whole screen.
struct Recording {
    QByteArray stream;
    QString liveDigest;
};

Recording record(int serverPort, const QVariantList& encodings, bool jpeg, QSize size)
{
    Recording out;
    RecordingProxy proxy(serverPort);
    QTemporaryDir dir;
    QVariantMap cfg = PrefController::getVLRemoteClientConfig();
    cfg.insert("GammaCorrection", 1.0);
    writePlist(dir.filePath("p.plist"), cfg);
    PrefController prefs(dir.filePath("p.plist"));
    QVariantMap profile = PrefController::builtInDefaultProfile();
    profile.insert("EnableCopyRect", jpeg);
    profile.insert("Encodings", encodings);
    auto server = std::make_shared<ServerFromPrefs>(VncSessionEndpoint{"127.0.0.1", proxy.port(), QString()});
    auto connection = RFBConnection::create(server, std::make_shared<Profile>(profile, "rec"), &prefs);
    RecordingController controller;
    connection->setController(&controller);
    bool ok = false;
    std::thread t([&] { ok = connection->connectReturningError(nullptr); });
    t.join();
    if (ok)
        velune::test::waitUntil([&] { return controller.terminating || controller.coveredArea() >= qint64(size.width()) * size.height(); },
                                20000);
    if (auto fb = connection->frameBuffer()) {
        std::lock_guard lock(fb->mutex());
        out.liveDigest = frameBufferSha256(*fb);
    }
    connection->connectionHasTerminated();
    connection->setController(nullptr);
    proxy.stop();
    out.stream = proxy.serverBytes();
    return out;
}

QString runBench(const QString& fbsPath, QString* output)
{
    QProcess p;
    p.start(QStringLiteral(VNC_DECODE_BENCH), {fbsPath});
    p.waitForFinished(60000);
    *output = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    const auto m = QRegularExpression("sha256: ([0-9a-f]{64})").match(*output);
    return p.exitCode() == 0 && m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

TEST(Replay, TheBenchmarkReplaysRecordingsOfTheLoopbackServer)
{
    if (!serversAvailable())
        GTEST_SKIP() << "VNC servers are not installed";
    XvncServer xvnc;
    ASSERT_TRUE(xvnc.start("None", QString(), "320x240"));
    // Some content of many colours on the screen.
    QProcess paint;
    paint.start("xsetroot", {"-display", xvnc.displayName(), "-mod", "7", "5", "-fg", "#3080c0", "-bg", "#f0e010"});
    paint.waitForFinished(10000);
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QVariantList encodings;
        bool jpeg;
    };
    const Case cases[] = {
        {"zrle", {QVariantMap{{"ID", 16}, {"Enabled", true}}}, false},
        {"tight", {QVariantMap{{"ID", 7}, {"Enabled", true}}}, true},
        {"hextile", {QVariantMap{{"ID", 5}, {"Enabled", true}}}, false},
    };
    for (const Case& c : cases) {
        const Recording rec = record(xvnc.port(), c.encodings, c.jpeg, QSize(320, 240));
        ASSERT_TRUE(rec.stream.startsWith("RFB 003.008\n")) << c.name;
        ASSERT_FALSE(rec.liveDigest.isEmpty());
        // Replayed in one block per read, as a recorder writes them.
        std::vector<FbsBlock> blocks;
        for (qsizetype pos = 0; pos < rec.stream.size(); pos += 1000)
            blocks.push_back({rec.stream.mid(pos, 1000), uint32_t(pos)});
        const QString path = dir.filePath(QString("%1.fbs").arg(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(serializeFbs(blocks));
        f.close();
        QString output;
        const QString digest = runBench(path, &output);
        EXPECT_EQ(digest, rec.liveDigest) << c.name << "\n" << output.toStdString();
        EXPECT_TRUE(output.contains("Mpixels/s: ")) << output.toStdString();
        EXPECT_TRUE(output.contains("stream bytes: " + QString::number(rec.stream.size())));
    }
}
