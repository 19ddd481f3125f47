// A long session and its logout: 李静 (A, 20002) and 王晓明 (B, 20001) hold a meeting in their
// group, A drives B's computer in a remote-assistance session, A takes a screenshot, and then
// both log out. Both clients must live through the logout's tear-down to the login window and
// quit cleanly; under scripts/asan.sh a sanitizer report of either fails the test.

#include "E2EFixture.h"

namespace long_session_test {

using namespace velune::e2e;

namespace {

using LongSessionTest = TwoClientsFixture;

const QString kA = QStringLiteral("20002");
const QString kB = QStringLiteral("20001");

std::string dump(const QJsonObject& o) { return QJsonDocument(o).toJson().toStdString(); }

TEST_F(LongSessionTest, AMeetingAnAssistanceSessionAndAScreenshotThenBothLogOut)
{
    for (const char* tool : {"x11vnc", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is needed (scripts/install-deps.sh)";
    ClientPair pair(QStringLiteral("lijing"), QStringLiteral("wangxiaoming"));
    startAndSignIn(pair);
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;
    const auto meeting = [](Client& c) { return c.call({{"cmd", "meeting.state"}}); };

    // The meeting: A starts it with B, B answers and leaves; A stays in it, and her logout below
    // ends it.
    for (Client* client : {&a, &b}) {
        client->call({{"cmd", "open"}, {"session", "group_30002"}});
        ASSERT_TRUE(client->until([&] { return meeting(*client).value("roomButton").toBool(); })) << client->diagnostics();
    }
    ASSERT_TRUE(a.call({{"cmd", "meeting.roomButton"}}).value("create").toBool()) << a.diagnostics();
    a.call({{"cmd", "meeting.pick"}, {"ids", QJsonArray{kB}}});
    a.call({{"cmd", "meeting.begin"}});
    ASSERT_TRUE(b.until([&] { return meeting(b).value("invitation").toBool(); })) << dump(meeting(b)) << b.diagnostics();
    b.call({{"cmd", "meeting.answer"}});
    ASSERT_TRUE(b.until([&] { return meeting(b).value("running").toBool() && meeting(b).value("signed").toBool(); }))
        << dump(meeting(b)) << b.diagnostics();
    ASSERT_TRUE(b.call({{"cmd", "meeting.hangUp"}, {"press", "退出会议"}}).value("ok").toBool()) << b.diagnostics();
    ASSERT_TRUE(b.until([&] { return !meeting(b).value("running").toBool(); })) << dump(meeting(b));
    ASSERT_TRUE(meeting(a).value("running").toBool()) << dump(meeting(a));

    // The assistance session: A asks, B accepts, A's viewer shows B's screen, B ends it.
    const auto assist = [](Client& c) { return c.call({{"cmd", "assist.state"}}); };
    a.call({{"cmd", "open"}, {"session", kB}});
    b.call({{"cmd", "open"}, {"session", kA}});
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "pane"}}).value("session").toString() == kB; })) << a.diagnostics();
    a.call({{"cmd", "assist.menu"}, {"item", "request"}});
    ASSERT_TRUE(b.until([&] {
        const QJsonObject s = assist(b);
        return s.value("state").toInt() == 4 && s.value("bar").toBool() && s.value("accept").toBool();
    })) << dump(assist(b)) << b.diagnostics();
    ASSERT_TRUE(b.call({{"cmd", "assist.click"}, {"button", "accept"}}).value("ok").toBool()) << dump(assist(b)) << b.diagnostics();
    ASSERT_TRUE(a.until([&] {
        const QJsonObject viewer = a.call({{"cmd", "vnc.state"}});
        return viewer.value("connected").toBool() && viewer.value("visible").toBool();
    }, 40000)) << dump(a.call({{"cmd", "vnc.state"}})) << a.diagnostics() << b.diagnostics();
    ASSERT_TRUE(b.call({{"cmd", "assist.click"}, {"button", "cancel"}}).value("ok").toBool());
    ASSERT_TRUE(a.until([&] { return assist(a).value("state").toInt() == 0; })) << a.diagnostics();
    a.call({{"cmd", "vnc.dismiss"}});
    ASSERT_TRUE(a.until([&] { return assist(a).value("viewers").toInt() == 0; }, 15000))
        << dump(a.call({{"cmd", "vnc.state"}})) << a.diagnostics();

    // The screenshot tool: A opens a capture from the chat and leaves it with Escape.
    QJsonObject shot;
    ASSERT_TRUE(a.call({{"cmd", "shot.button"}}).value("ok").toBool()) << a.diagnostics();
    ASSERT_TRUE(a.until([&] {
        shot = a.call({{"cmd", "shot.state"}});
        return shot.value("state").toInt() == 1 && shot.value("visible").toBool() && shot.value("active").toBool();
    }, 15000)) << dump(shot) << a.diagnostics();
    ASSERT_TRUE(runXdotool(pair.displayA, {"key", "Escape"}));
    ASSERT_TRUE(a.until([&] { return !a.call({{"cmd", "shot.state"}}).value("visible").toBool(); }, 15000))
        << dump(a.call({{"cmd", "shot.state"}}));

    // Both log out from the settings pane (A from within her meeting), and come to the login
    // window alive.
    for (Client* client : {&a, &b}) {
        client->call({{"cmd", "settings.open"}, {"pane", "通用"}});
        ASSERT_TRUE(client->call({{"cmd", "settings.logout"}}).value("ok").toBool()) << client->diagnostics();
        const QJsonObject asked = client->call({{"cmd", "alert.click"}, {"button", "确定"}});
        ASSERT_TRUE(asked.value("ok").toBool()) << client->diagnostics();
        ASSERT_TRUE(client->until([&] { return client->call({{"cmd", "settings.windowState"}}).value("loginShown").toBool(); }))
            << client->diagnostics();
    }
    EXPECT_FALSE(meeting(a).value("running").toBool()) << dump(meeting(a));
    // A few turns of each client's loop after the tear-down: the deferred deletes and queued calls
    // of the logout run, then each still answers.
    for (Client* client : {&a, &b})
        for (int turn = 0; turn < 3; ++turn)
            ASSERT_FALSE(client->call({{"cmd", "status"}}).isEmpty()) << "turn " << turn << ": " << client->diagnostics();
}

} // namespace
} // namespace long_session_test
