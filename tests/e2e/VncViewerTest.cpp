// The VNC viewer window against real servers on loopback: Xvnc and x11vnc on displays of their
// own, the client on a third. The window shows the server's screen (through the gamma table,
// JPEG within a tolerance) and its cursor; a click and typed text arrive on the server's
// display (seen there by xev); killing the server brings exactly one alert. With
// VELUNE_SCREENSHOT_DIR set, the viewer window and the alert are saved there.

#include "E2EFixture.h"

#include "vnc/VncServers.h"

#include <cmath>

namespace vnc_viewer_test {

using namespace velune::e2e;
using namespace velune::vnc::test;

namespace {

using VncViewerTest = TwoClientsFixture;

QProcessEnvironment onDisplay(const QString& display)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

bool run(const QString& display, const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessEnvironment(onDisplay(display));
    p.start(program, args);
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The server's own screen as an image.
QImage serverScreen(const QString& display, const QString& dir)
{
    const QString path = dir + QStringLiteral("/server-root.png");
    if (!run(display, QStringLiteral("import"), {"-window", "root", path}))
        return {};
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}


} // namespace

TEST_F(VncViewerTest, TheWindowShowsAndDrivesXvncAndX11vncAndAlertsOnceWhenTheyDie)
{
    if (!serversAvailable())
        GTEST_SKIP() << "VNC servers are not installed (scripts/install-deps.sh)";
    for (const char* tool : {"xdotool", "xev", "import", "stdbuf"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) << tool;
    VirtualDisplay display;
    ASSERT_TRUE(display.start()) << "Xvfb is needed for this test";
    Client a(QStringLiteral("A (viewer)"));
    ASSERT_TRUE(a.start(environmentFor(QStringLiteral("a"), display))) << a.diagnostics();
    const QString shots = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR");

    for (const QString& kind : {QStringLiteral("xvnc"), QStringLiteral("x11vnc")}) {
        SCOPED_TRACE(kind.toStdString());
        XvncServer xvnc;
        X11vncServer x11vnc;
        QString remote;
        int port = 0;
        if (kind == QLatin1String("xvnc")) {
            ASSERT_TRUE(xvnc.start(QStringLiteral("VncAuth"), QStringLiteral("s3cret"), QStringLiteral("640x400")));
            remote = xvnc.displayName();
            port = xvnc.port();
        } else {
            ASSERT_TRUE(x11vnc.start(QStringLiteral("3.8"), QStringLiteral("s3cret"), QStringLiteral("640x400x24")));
            remote = x11vnc.displayName();
            port = x11vnc.port();
        }
        // A still photograph and text on the server's screen, and xev at the top left
        // reporting what reaches it.
        QProcess still;
        still.setProcessEnvironment(onDisplay(remote));
        still.start(QString::fromUtf8(VNC_SCREEN_ACTIVITY), {QStringLiteral("0")});
        ASSERT_TRUE(still.waitForStarted(5000));
        // Its frame is on the server's screen once the dark top left corner is painted.
        ASSERT_TRUE(waitUntil([&] {
            const QImage screen = serverScreen(remote, work.path());
            return !screen.isNull() && screen.pixel(2, 2) == qRgb(40, 44, 52);
        }, 20000)) << "the still frame never showed";

        ASSERT_TRUE(a.call({{"cmd", "vnc.open"}, {"host", "127.0.0.1"}, {"port", port}, {"password", "s3cret"}})
                        .value("ok").toBool());
        QJsonObject state;
        ASSERT_TRUE(a.until([&] {
            state = a.call({{"cmd", "vnc.state"}});
            return state.value("connected").toBool() && state.value("width").toInt() == 640 &&
                   state.value("visible").toBool();
        })) << a.diagnostics();
        EXPECT_EQ(state.value("shownWidth").toInt(), 640);
        EXPECT_EQ(state.value("shownHeight").toInt(), 400);

        // The image: the server's screen through the gamma table, JPEG regions close to it.
        const QString grabbed = work.filePath(kind + QStringLiteral("-viewer.png"));
        double share = 1.0;
        a.until([&] {
            const QImage server = serverScreen(remote, work.path());
            if (!a.call({{"cmd", "vnc.grab"}, {"path", grabbed}}).value("ok").toBool())
                return false;
            share = mismatchShare(QImage(grabbed).convertToFormat(QImage::Format_RGB32), server, 24);
            return share < 0.01;
        }, 20000);
        EXPECT_LT(share, 0.01) << "of the pixels differ by more than 24";

        // A click and typed text reach the server's display.
        QProcess xev;
        xev.setProcessEnvironment(onDisplay(remote));
        xev.setProcessChannelMode(QProcess::MergedChannels);
        xev.start(QStringLiteral("stdbuf"), {"-oL", "xev", "-geometry", "300x200+20+20", "-event", "keyboard",
                                             "-event", "button"});
        ASSERT_TRUE(xev.waitForStarted(5000));
        ASSERT_TRUE(run(remote, QStringLiteral("xdotool"), {"search", "--sync", "--onlyvisible", "--name", "Event Tester"}))
            << "xev's window never showed";
        ASSERT_TRUE(a.call({{"cmd", "vnc.activate"}}).value("ok").toBool());
        state = a.call({{"cmd", "vnc.state"}});
        const int cx = state.value("viewX").toInt() + 150, cy = state.value("viewY").toInt() + 110;
        ASSERT_TRUE(run(display.name(), QStringLiteral("xdotool"),
                        {"mousemove", QString::number(cx), QString::number(cy), "click", "1"}));
        ASSERT_TRUE(run(display.name(), QStringLiteral("xdotool"), {"type", "--delay", "60", "hello"}));
        QByteArray seen;
        waitUntil([&] {
            seen += xev.readAll();
            return seen.contains("keysym 0x6f, o");
        }, 15000);
        const QString events = QString::fromLatin1(seen);
        EXPECT_TRUE(events.contains("ButtonPress") && events.contains("root:(150,110)")) << events.toStdString();
        qsizetype at = 0;
        for (const char* k : {"keysym 0x68, h", "keysym 0x65, e", "keysym 0x6c, l", "keysym 0x6c, l", "keysym 0x6f, o"}) {
            at = events.indexOf(QLatin1String(k), at);
            EXPECT_GE(at, 0) << k << "\n" << events.toStdString();
            if (at < 0)
                break;
            ++at;
        }

        // The server's cursor shape is the one shown. Xvnc's screen has an empty one, which
        // gives back the viewer's own cross rather than hiding the pointer.
        if (kind == QLatin1String("x11vnc")) {
            EXPECT_TRUE(a.until([&] { return a.call({{"cmd", "vnc.state"}}).value("remoteCursor").toBool(); }, 10000));
        } else {
            state = a.call({{"cmd", "vnc.state"}});
            EXPECT_FALSE(state.value("remoteCursor").toBool());
            EXPECT_EQ(state.value("cursorShape").toInt(), int(Qt::CrossCursor));
        }
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            EXPECT_TRUE(a.call({{"cmd", "vnc.shot"}, {"path", shots + QStringLiteral("/vnc-viewer-") + kind + ".png"}})
                            .value("ok").toBool());
        }
        xev.kill();
        xev.waitForFinished(5000);

        // The server dies: exactly one alert, and its button closes the window.
        if (kind == QLatin1String("xvnc"))
            xvnc.stop();
        else
            x11vnc.stop();
        EXPECT_TRUE(a.until([&] { return a.call({{"cmd", "vnc.state"}}).value("alerts").toInt() >= 1; }, 20000));
        EXPECT_EQ(a.call({{"cmd", "vnc.state"}}).value("alerts").toInt(), 1);
        if (!shots.isEmpty() && kind == QLatin1String("xvnc"))
            a.call({{"cmd", "vnc.shot"}, {"window", "alert"}, {"path", shots + QStringLiteral("/vnc-viewer-lost.png")}});
        EXPECT_EQ(a.call({{"cmd", "vnc.dismiss"}}).value("dismissed").toInt(), 1);
        // Closing the window ends the connection and its threads: an alert of theirs has shown by then.
        EXPECT_TRUE(a.until([&] { return a.call({{"cmd", "vnc.state"}}).value("viewers").toInt() == 0; }, 10000));
        EXPECT_EQ(a.call({{"cmd", "vnc.state"}}).value("alerts").toInt(), 0) << "a second alert";
        still.kill();
        still.waitForFinished(5000);
    }
}
} // namespace vnc_viewer_test
