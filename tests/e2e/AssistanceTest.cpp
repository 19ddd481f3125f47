// Remote assistance between two clients, each on its own display, through the client's own
// wiring and the development back end's IM server and relay: A asks to control B's computer,
// B accepts from the chat's bar; B's sharing service shares B's display and the tunnel reaches
// the relay; A's viewer shows B's screen and A's click and typing arrive there; B ends and
// nothing started for the session keeps running. A start command B never agreed to changes
// nothing. With VELUNE_SCREENSHOT_DIR set, both sides are saved there during the session.

#include "E2EFixture.h"

#include <QDir>
#include <QFile>

#include <cmath>

namespace assistance_test {

using namespace velune::e2e;

namespace {

using AssistanceTest = TwoClientsFixture;

const QString kA = QStringLiteral("20002"); // lijing
const QString kB = QStringLiteral("20001"); // wangxiaoming

// The processes of this machine whose command line holds the text.
QList<qint64> processesWith(const QString& text)
{
    QList<qint64> out;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!ok || !cmd.open(QIODevice::ReadOnly))
            continue;
        if (cmd.readAll().replace('\0', ' ').contains(text.toUtf8()))
            out << pid;
    }
    return out;
}

// The children of a process, by their parent's id.
QStringList childrenOf(qint64 parent)
{
    QStringList out;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = stat.readAll();
        const qsizetype close = s.lastIndexOf(')');
        const QList<QByteArray> rest = s.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest.at(1).toLongLong() == parent)
            out << QString::fromUtf8(s.mid(s.indexOf('(') + 1, close - s.indexOf('(') - 1));
    }
    return out;
}

QProcessEnvironment onDisplay(const QString& display)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    return env;
}

QImage screenOf(const QString& display, const QString& path)
{
    QProcess p;
    p.setProcessEnvironment(onDisplay(display));
    p.start(QStringLiteral("import"), {"-window", "root", path});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return {};
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}


TEST_F(AssistanceTest, AViewsAndDrivesBsScreenUntilBEndsAndNothingIsLeftRunning)
{
    for (const char* tool : {"x11vnc", "xdotool", "xev", "import", "stdbuf"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is needed (scripts/install-deps.sh)";
    ClientPair pair(QStringLiteral("lijing"), QStringLiteral("wangxiaoming"));
    startAndSignIn(pair);
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;
    const QString displayB = pair.displayB.name();
    const QString appDirB = work.filePath(QStringLiteral("b/Velune"));
    auto state = [](Client& c) { return c.call({{"cmd", "assist.state"}}); };
    auto leftOnB = [&] {
        return processesWith(QStringLiteral("x11vnc -display ") + displayB + QLatin1Char(' ')).size() +
               processesWith(appDirB + QStringLiteral("/test.cfg")).size() +
               childrenOf(b.pid()).filter(QStringLiteral("velune-vnc-")).size();
    };
    a.call({{"cmd", "open"}, {"session", kB}});
    b.call({{"cmd", "open"}, {"session", kA}});
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "pane"}}).value("session").toString() == kB; })) << a.diagnostics();

    // A start request B never agreed to: nothing is shared, nothing changes.
    a.call({{"cmd", "assist.inject"}, {"to", kB}, {"command", 0x40009}});
    a.call({{"cmd", "assist.inject"}, {"to", kB}, {"command", 0x4000a},
            {"content", R"({"host":"127.0.0.1","port":1,"pwd":"x"})"}});
    EXPECT_EQ(state(b).value("state").toInt(), 0);

    // A asks to control B's computer; B's chat with A shows the question in its bar. The question
    // goes the way the two before it went, so once B shows it, B has dealt with them.
    EXPECT_EQ(a.call({{"cmd", "assist.menu"}, {"item", "request"}}).value("item").toString(),
              QStringLiteral("请求控制对方电脑"));
    EXPECT_EQ(state(a).value("state").toInt(), 2);
    EXPECT_EQ(state(a).value("barTitle").toString(), QStringLiteral("您正在请求控制对方的电脑..."));
    QJsonObject sb;
    ASSERT_TRUE(b.until([&] {
        sb = state(b);
        return sb.value("state").toInt() == 4 && sb.value("bar").toBool() && sb.value("accept").toBool();
    })) << QJsonDocument(sb).toJson().toStdString() << b.diagnostics();
    EXPECT_EQ(sb.value("viewers").toInt(), 0);
    EXPECT_EQ(leftOnB(), 0);
    EXPECT_EQ(sb.value("barTitle").toString(), QStringLiteral("李静正请求控制您的电脑，您接受吗？"));
    screenshot(b, QStringLiteral("assistance-request-bar.png"));

    // B accepts: B shares its display through the relay, A's viewer connects.
    ASSERT_TRUE(b.call({{"cmd", "assist.click"}, {"button", "accept"}}).value("ok").toBool());
    QJsonObject sa;
    ASSERT_TRUE(a.until([&] {
        sa = state(a);
        return sa.value("state").toInt() == 5 && sa.value("viewers").toInt() == 1;
    }, 40000)) << QJsonDocument(sa).toJson().toStdString() << a.diagnostics() << b.diagnostics();
    EXPECT_EQ(sa.value("host").toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(state(b).value("state").toInt(), 5);
    EXPECT_EQ(processesWith(QStringLiteral("x11vnc -display ") + displayB + QLatin1Char(' ')).size(), 1);
    EXPECT_EQ(server.relay().tunnelCount(), 1);
    QJsonObject viewer;
    ASSERT_TRUE(a.until([&] {
        viewer = a.call({{"cmd", "vnc.state"}});
        return viewer.value("connected").toBool() && viewer.value("visible").toBool();
    })) << QJsonDocument(viewer).toJson().toStdString() << a.diagnostics();
    EXPECT_EQ(viewer.value("width").toInt(), 1280);
    EXPECT_EQ(viewer.value("height").toInt(), 860);

    // The viewer shows B's screen.
    const QString grabbed = work.filePath(QStringLiteral("viewer.png"));
    double share = 1.0;
    a.until([&] {
        const QImage screen = screenOf(displayB, work.filePath(QStringLiteral("b-root.png")));
        if (!a.call({{"cmd", "vnc.grab"}, {"path", grabbed}}).value("ok").toBool())
            return false;
        share = mismatchShare(QImage(grabbed).convertToFormat(QImage::Format_RGB32), screen, 24);
        return share < 0.02;
    }, 30000);
    EXPECT_LT(share, 0.02) << "of the viewer's pixels differ from B's screen";

    // A's click and typing arrive on B's display.
    QProcess xev;
    xev.setProcessEnvironment(onDisplay(displayB));
    xev.setProcessChannelMode(QProcess::MergedChannels);
    xev.start(QStringLiteral("stdbuf"), {"-oL", "xev", "-geometry", "300x200+20+20", "-event", "keyboard", "-event",
                                         "button"});
    ASSERT_TRUE(xev.waitForStarted(5000));
    // B's own client has B's keyboard focus; B gives it to the test window once it shows.
    ASSERT_TRUE(runXdotool(pair.displayB, {"search", "--sync", "--onlyvisible", "--name", "Event Tester", "windowfocus"}));
    ASSERT_TRUE(a.call({{"cmd", "vnc.activate"}}).value("ok").toBool());
    viewer = a.call({{"cmd", "vnc.state"}});
    const int cx = viewer.value("viewX").toInt() + 150, cy = viewer.value("viewY").toInt() + 110;
    ASSERT_TRUE(runXdotool(pair.displayA, {"mousemove", QString::number(cx), QString::number(cy), "click", "1"}));
    ASSERT_TRUE(runXdotool(pair.displayA, {"type", "--delay", "60", "hello"}));
    QByteArray seen;
    waitUntil([&] {
        seen += xev.readAll();
        return seen.contains("keysym 0x6f, o");
    }, 15000);
    const QString events = QString::fromLatin1(seen);
    EXPECT_TRUE(events.contains("ButtonPress") && events.contains("root:(150,110)")) << events.toStdString();
    qsizetype at = 0;
    for (const char* k : {"keysym 0x68, h", "keysym 0x65, e", "keysym 0x6c, l", "keysym 0x6f, o"}) {
        at = events.indexOf(QLatin1String(k), at);
        EXPECT_GE(at, 0) << k << "\n" << events.toStdString();
        if (at < 0)
            break;
    }
    xev.kill();
    xev.waitForFinished(5000);

    // Both sides during the session.
    EXPECT_EQ(state(b).value("barTitle").toString(), QStringLiteral("远控正在进行中，点击 \"结束\" 停止远控"));
    EXPECT_EQ(state(b).value("cancel").toString(), QStringLiteral("结束"));
    const QString shots = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        EXPECT_TRUE(a.call({{"cmd", "vnc.shot"}, {"path", shots + QStringLiteral("/assistance-viewer.png")}})
                        .value("ok").toBool());
        screenshot(b, QStringLiteral("assistance-sharing.png"));
    }

    // B ends: both sides go back to idle, A's viewer closes, nothing started for B keeps running.
    ASSERT_TRUE(b.call({{"cmd", "assist.click"}, {"button", "cancel"}}).value("ok").toBool());
    EXPECT_EQ(state(b).value("state").toInt(), 0);
    EXPECT_TRUE(b.until([&] { return leftOnB() == 0; }, 15000))
        << "x11vnc " << processesWith(QStringLiteral("x11vnc -display ") + displayB + QLatin1Char(' ')).size() << ", tunnel "
        << processesWith(appDirB + QStringLiteral("/test.cfg")).size() << ", children "
        << childrenOf(b.pid()).join(',').toStdString();
    ASSERT_TRUE(a.until([&] { return state(a).value("state").toInt() == 0; })) << a.diagnostics();
    // A viewer that lost its connection first asks the user once before it goes.
    a.call({{"cmd", "vnc.dismiss"}});
    EXPECT_TRUE(a.until([&] { return state(a).value("viewers").toInt() == 0; }, 15000))
        << QJsonDocument(a.call({{"cmd", "vnc.state"}})).toJson().toStdString() << a.diagnostics();
    EXPECT_TRUE(a.until([&] { return server.relay().tunnelCount() == 0; }, 10000));
    EXPECT_FALSE(state(b).value("bar").toBool());
}

} // namespace
} // namespace assistance_test
