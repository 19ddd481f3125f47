// What a new user meets in the first hour, on a real display: the head bar's buttons and the
// field beside the session list are drawn, Ctrl+F goes to that field, Tab leaves the composer,
// Esc closes a secondary window, and a 👍 in a message is drawn in colour. With
// VELUNE_SCREENSHOT_DIR set, the group head bar, the search field and the chat with 👍 are saved,
// and at a scale of 1.5 the login window with a refused password and the main window.

#include "E2EFixture.h"

using namespace velune::e2e;

namespace {

using FirstHourTest = TwoClientsFixture;

bool windowShown(Client& c, const QString& name)
{
    for (const QJsonValue& w : c.call({{"cmd", "windows"}}).value("windows").toArray())
        if (w.toObject().value("name").toString() == name)
            return true;
    return false;
}

void grabPart(Client& c, const QString& widget, const QString& file, int margin = 4)
{
    const QString dir = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    c.painted();
    EXPECT_TRUE(c.call({{"cmd", "grabWidget"}, {"name", widget}, {"margin", margin}, {"path", dir + QLatin1Char('/') + file}})
                    .value("ok")
                    .toBool())
        << widget.toStdString();
}

TEST_F(FirstHourTest, TheKeyboardReachesWhatItShouldAndNothingIsBlank)
{
    SingleClient one(QStringLiteral("lijing"));
    startAndSignIn(one);
    if (HasFatalFailure())
        return;
    Client& a = one.a;
    a.call({{"cmd", "open"}, {"session", "group_30002"}});
    ASSERT_TRUE(a.until([&] { return !a.call({{"cmd", "group"}, {"group", "30002"}}).value("head").toString().isEmpty(); }))
        << a.diagnostics();
    ASSERT_TRUE(a.until([&] { return !rows(a).isEmpty(); })) << a.diagnostics();
    grabPart(a, QStringLiteral("chattingHead"), QStringLiteral("group-head-bar.png"));
    grabPart(a, QStringLiteral("searchArea"), QStringLiteral("search-field.png"), 0);

    // Ctrl+F: the session list's search field.
    a.call({{"cmd", "input"}, {"text", ""}});
    ASSERT_TRUE(runXdotool(one.display, {"key", "--clearmodifiers", "ctrl+f"}));
    EXPECT_TRUE(a.until([&] { return a.call({{"cmd", "focus"}}).value("parent").toString() == "recentSearchField"; }, 10000))
        << QJsonDocument(a.call({{"cmd", "focus"}})).toJson().toStdString();

    // Tab in the composer moves on and types nothing.
    a.call({{"cmd", "input"}, {"text", "好的"}});
    ASSERT_TRUE(runXdotool(one.display, {"key", "--clearmodifiers", "Tab"}));
    EXPECT_TRUE(a.until([&] { return a.call({{"cmd", "focus"}}).value("name").toString() != "inputView"; }, 10000));
    EXPECT_EQ(a.call({{"cmd", "pane"}}).value("input").toString(), QStringLiteral("好的"));

    // A 👍 sent into the group.
    a.call({{"cmd", "input"}, {"text", "👍 收到，谢谢"}});
    a.call({{"cmd", "send"}});
    ASSERT_TRUE(a.until([&] {
        for (const QJsonValue& row : rows(a))
            if (row.toObject().value("own").toBool() && row.toObject().value("body").toString().contains("👍"))
                return true;
        return false;
    })) << a.diagnostics();
    screenshot(a, QStringLiteral("chat-thumbs-up.png"));

    // Esc closes the history window.
    a.call({{"cmd", "openHistory"}});
    ASSERT_TRUE(a.until([&] { return windowShown(a, "VLChatHistoryWindowC"); })) << a.diagnostics();
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "focus"}}).value("window").toString() == "VLChatHistoryWindowC"; }, 10000))
        << QJsonDocument(a.call({{"cmd", "focus"}})).toJson().toStdString();
    ASSERT_TRUE(runXdotool(one.display, {"key", "Escape"}));
    EXPECT_TRUE(a.until([&] { return !windowShown(a, "VLChatHistoryWindowC"); }, 10000));
    EXPECT_TRUE(windowShown(a, "GKMainWindow"));
}

TEST_F(FirstHourTest, AtOneAndAHalfTimesTheMainWindowFitsTheScreen)
{
    struct Case {
        const char* screen;
        QSize logical;
        const char* shot;
    };
    const Case cases[] = {
        {"1920x1080x24", {1280, 720}, "main-window-scaled-1.5.png"},
        {"1600x1000x24", {1067, 667}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        SingleClient one(QStringLiteral("lijing"), QStringLiteral("s") + QString::fromLatin1(c.screen).left(4));
        ASSERT_TRUE(one.display.start(QString::fromLatin1(c.screen))) << "Xvfb is needed for this test";
        auto env = environmentFor(one.home, one.display);
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
        ASSERT_TRUE(one.a.start(env)) << one.a.diagnostics();
        if (c.shot) {
            // A refused password: its message, below the login button, is in the picture.
            ASSERT_TRUE(one.a.call({{"cmd", "login"}, {"account", one.account}, {"password", "wrong-password"}})
                            .value("ok")
                            .toBool());
            EXPECT_TRUE(one.a.until([&] {
                return one.a.call({{"cmd", "hud"}}).value("text").toString() == QStringLiteral("用户名或密码错误");
            }, 5000)) << one.a.diagnostics();
            grabPart(one.a, QStringLiteral("VLLoginWindowC"), QStringLiteral("login-window-refused-scaled-1.5.png"), 0);
        }
        signIn(one.a, one.account);
        if (HasFatalFailure())
            return;
        const QJsonObject shown = one.a.call({{"cmd", "windows"}});
        const QJsonObject a = shown.value("available").toObject();
        const QRect available(a.value("x").toInt(), a.value("y").toInt(), a.value("width").toInt(), a.value("height").toInt());
        EXPECT_LE(std::abs(available.width() - c.logical.width()) + std::abs(available.height() - c.logical.height()), 2);
        bool found = false;
        for (const QJsonValue& v : shown.value("windows").toArray()) {
            const QJsonObject w = v.toObject();
            if (w.value("name").toString() != "GKMainWindow")
                continue;
            found = true;
            const QRect frame(w.value("x").toInt(), w.value("y").toInt(), w.value("width").toInt(), w.value("height").toInt());
            EXPECT_TRUE(available.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        }
        EXPECT_TRUE(found) << QJsonDocument(shown).toJson().toStdString();
        if (c.shot)
            screenshot(one.a, QString::fromLatin1(c.shot));
    }
}

} // namespace
