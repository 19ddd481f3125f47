// Quitting ends the client: the main menu's "退出 Velune", Ctrl+Q, the tray icon's "退出" and
// SIGTERM each end the process, signed in or at the login window, and leave no process of
// its own behind. With VELUNE_SCREENSHOT_DIR set, the tray menu is saved there.

#include "E2EFixture.h"

#include "shell/ShellTexts.h"

#include <QDirIterator>

#include <csignal>

using namespace velune::e2e;

namespace {

using QuitTest = TwoClientsFixture;

// The processes below pid, read from /proc: the web engine's helpers and any other child.
QList<qint64> descendantsOf(qint64 pid)
{
    QHash<qint64, qint64> parents;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 child = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(proc.filePath(entry + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, so read after its last ')'.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            parents.insert(child, fields.at(1).toLongLong());
    }
    QList<qint64> found{pid};
    for (qsizetype i = 0; i < found.size(); ++i)
        for (auto it = parents.cbegin(); it != parents.cend(); ++it)
            if (it.value() == found.at(i) && !found.contains(it.key()))
                found.append(it.key());
    found.removeFirst();
    return found;
}

bool alive(qint64 pid)
{
    // A zombie is already gone for the user; only a running or sleeping process counts.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return !text.mid(text.lastIndexOf(')') + 2).startsWith('Z');
}

// A system tray on the client's display, as a desktop has: the tray icon then is a window of
// its own, which a quit that closes windows first trips over. Without trayer there is none.
class Tray {
public:
    ~Tray()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(5000);
        }
    }
    bool start(const VirtualDisplay& display)
    {
        const QString binary = QStandardPaths::findExecutable(QStringLiteral("trayer"));
        if (binary.isEmpty())
            return false;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display.name());
        m_process.setProcessEnvironment(env);
        m_process.start(binary, {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                 QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request")});
        return m_process.waitForStarted(5000)
               && waitUntil([&] { return runXdotool(display, {QStringLiteral("search"), QStringLiteral("--class"),
                                                              QStringLiteral("trayer")}); },
                            10000);
    }

private:
    QProcess m_process;
};

enum class Way { MenuItem, CtrlQ, TrayQuit, Sigterm };

struct QuitCase {
    const char* name;
    Way way;
    bool signedIn;
};

TEST_F(QuitTest, EveryWayOfQuittingEndsTheProcessAndItsHelpers)
{
    const QuitCase cases[] = {
        {"menu item, signed in", Way::MenuItem, true},
        {"Ctrl+Q, signed in", Way::CtrlQ, true},
        {"tray 退出, signed in", Way::TrayQuit, true},
        {"SIGTERM, signed in", Way::Sigterm, true},
        {"Ctrl+Q, login window", Way::CtrlQ, false},
        {"tray 退出, login window", Way::TrayQuit, false},
    };
    int round = 0;
    for (const QuitCase& c : cases) {
        SCOPED_TRACE(c.name);
        SingleClient one(QStringLiteral("lijing"), QStringLiteral("q%1").arg(++round));
        ASSERT_TRUE(one.display.start()) << "Xvfb is needed for this test";
        Tray tray;
        const bool withTray = tray.start(one.display);
        ASSERT_TRUE(one.a.start(environmentFor(one.home, one.display))) << one.a.diagnostics();
        Client& a = one.a;
        if (c.signedIn) {
            signIn(a, one.account);
            if (HasFatalFailure())
                return;
            // Pages of both kinds are up when the user quits: a chat's and the favourites'.
            a.call({{"cmd", "open"}, {"session", "20001"}});
            ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "pane"}}).value("page").toBool(); })) << a.diagnostics();
            a.call({{"cmd", "fav.tab"}});
        }
        const QJsonObject menu = a.call({{"cmd", "quit.tray"}});
        ASSERT_TRUE(menu.value("ok").toBool()) << a.diagnostics();
        EXPECT_EQ(menu.value("trayShown").toBool(), withTray);
        EXPECT_EQ(menu.value("items").toArray(),
                  (QJsonArray{velune::ShellTexts::kTrayOpen, velune::ShellTexts::kTrayQuit}));
        const QList<qint64> helpers = descendantsOf(a.pid());

        switch (c.way) {
        case Way::MenuItem:
            ASSERT_TRUE(a.call({{"cmd", "quit.menu"}}).value("ok").toBool()) << a.diagnostics();
            break;
        case Way::CtrlQ:
            ASSERT_TRUE(a.call({{"cmd", "quit.keys"}}).value("ok").toBool()) << a.diagnostics();
            break;
        case Way::TrayQuit:
            ASSERT_TRUE(a.call({{"cmd", "quit.tray"}, {"pick", velune::ShellTexts::kTrayQuit}}).value("ok").toBool())
                << a.diagnostics();
            break;
        case Way::Sigterm:
            ::kill(pid_t(a.pid()), SIGTERM);
            break;
        }
        int code = -2;
        ASSERT_TRUE(a.waitForExit(kStepMs, &code)) << a.diagnostics();
        EXPECT_EQ(code, 0) << a.diagnostics();
        // The pages went before their profiles.
        EXPECT_FALSE(a.standardError().contains("still not deleted")) << a.diagnostics();
        for (qint64 helper : helpers)
            EXPECT_TRUE(waitUntil([&] { return !alive(helper); }, 20000)) << "helper " << helper << " still runs";
    }
}

// Closing the main window only hides it; the tray's "打开" brings it back, and the client
// still quits afterwards.
TEST_F(QuitTest, TheCloseButtonHidesAndTheTrayOpensTheWindowAgain)
{
    SingleClient one(QStringLiteral("lijing"));
    ASSERT_TRUE(one.display.start()) << "Xvfb is needed for this test";
    Tray tray;
    tray.start(one.display);
    ASSERT_TRUE(one.a.start(environmentFor(one.home, one.display))) << one.a.diagnostics();
    Client& a = one.a;
    signIn(a, one.account);
    if (HasFatalFailure())
        return;
    const QString shots = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        EXPECT_TRUE(a.call({{"cmd", "quit.trayShot"}, {"path", shots + QStringLiteral("/tray-menu.png")}})
                        .value("ok")
                        .toBool())
            << a.diagnostics();
    }
    ASSERT_TRUE(a.call({{"cmd", "quit.close"}}).value("ok").toBool()) << a.diagnostics();
    ASSERT_TRUE(a.until([&] { return !a.call({{"cmd", "status"}}).value("main").toBool(); })) << a.diagnostics();
    ASSERT_TRUE(a.call({{"cmd", "quit.tray"}, {"pick", velune::ShellTexts::kTrayOpen}}).value("ok").toBool());
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "status"}}).value("main").toBool(); })) << a.diagnostics();

    ASSERT_TRUE(a.call({{"cmd", "quit.menu"}}).value("ok").toBool()) << a.diagnostics();
    int code = -2;
    ASSERT_TRUE(a.waitForExit(kStepMs, &code)) << a.diagnostics();
    EXPECT_EQ(code, 0);
}

} // namespace
