// Settings on one whole client: 李静 (A, 20002) changes the send key, cleans the image cache,
// raises the window with a hot key, logs out with a picture upload in flight, and 王晓明 (B,
// 20001) signs in on the same client. With VELUNE_SCREENSHOT_DIR set, the settings pane, the
// hot-key pane, the clean-cache window and the plain preferences window are saved there.

#include "E2EFixture.h"

#include "shell/settings/SettingsTexts.h"

#include <QScopeGuard>

using namespace velune::e2e;

namespace {

using SettingsTest = TwoClientsFixture;

// Presses keys on the client's display, as the user's keyboard would.
bool pressKeys(const VirtualDisplay& display, const QString& keys) { return runXdotool(display, {QStringLiteral("key"), keys}); }

TEST_F(SettingsTest, SendKeyCleanCacheHotKeyAndLogoutToACleanWindowForTheNextUser)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.start()) << "Xvfb is needed for this test";
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        << "xdotool is needed for this test (scripts/install-deps.sh)";
    Client a(QStringLiteral("A (lijing, then wangxiaoming)"));
    ASSERT_TRUE(a.start(environmentFor(QStringLiteral("a"), display))) << a.diagnostics();
    signIn(a, QStringLiteral("lijing"));
    if (HasFatalFailure())
        return;
    const QString dir = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR");
    const auto shoot = [&](const QString& window, const QString& name) {
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        a.painted();
        EXPECT_TRUE(a.call({{"cmd", "settings.grab"}, {"window", window}, {"path", dir + QLatin1Char('/') + name}})
                        .value("ok").toBool()) << name.toStdString();
    };

    // Every step of the logout clean-up is registered by its module; only the departments may
    // still wait for the contacts subsystem.
    QStringList missing{"token sign-out", "login record", "sessions", "last messages", "users", "temporary users",
                        "groups", "search index", "data state", "TCP link", "user state", "system configuration", "departments",
                        "main window", "left bar badges", "emotion picker", "preferences window",
                        "custom emotions", "image memory cache", "database"};
    for (const QJsonValue& step : a.call({{"cmd", "settings.logoutSteps"}}).value("steps").toArray())
        missing.removeAll(step.toString());
    missing.removeAll(QStringLiteral("departments"));
    EXPECT_TRUE(missing.isEmpty()) << missing.join(", ").toStdString();

    // The settings pane shows who is signed in; the hot-key pane takes Ctrl+Return.
    QJsonObject opened = a.call({{"cmd", "settings.open"}});
    ASSERT_TRUE(opened.value("ok").toBool()) << a.diagnostics();
    EXPECT_EQ(opened.value("pane").toString(), QStringLiteral("通用"));
    EXPECT_EQ(opened.value("user").toString(), QStringLiteral("李静"));
    shoot("AppVCsWindowController", "settings-general-pane.png");
    ASSERT_EQ(a.call({{"cmd", "settings.open"}, {"pane", "快捷键"}}).value("pane").toString(), QStringLiteral("快捷键"));
    ASSERT_TRUE(a.call({{"cmd", "settings.sendKey"}, {"index", 1}}).value("ok").toBool());

    // A plain Return now breaks the line; Ctrl+Return sends.
    a.call({{"cmd", "open"}, {"session", "20001"}});
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "pane"}}).value("session").toString() == "20001"; }))
        << a.diagnostics();
    const quint32 before = server.im().unreadCount(20001, 1, 20002);
    ASSERT_TRUE(a.call({{"cmd", "input"}, {"text", QStringLiteral("周五发布")}}).value("ok").toBool());
    const QString afterReturn = a.call({{"cmd", "settings.key"}}).value("input").toString();
    EXPECT_TRUE(afterReturn.startsWith(QStringLiteral("周五发布"))) << afterReturn.toStdString();
    // A send clears the input: still there on the client's next turn, it was not sent.
    const QString stillThere = a.call({{"cmd", "input"}}).value("input").toString();
    EXPECT_TRUE(stillThere.startsWith(QStringLiteral("周五发布"))) << "a plain Return sent the message";
    EXPECT_EQ(server.im().unreadCount(20001, 1, 20002), before) << "a plain Return sent the message";
    a.call({{"cmd", "settings.key"}, {"ctrl", true}});
    ASSERT_TRUE(a.until([&] { return server.im().unreadCount(20001, 1, 20002) >= before + 1; })) << a.diagnostics();
    // One more line sent the same way: once the page shows it acknowledged, the server has had
    // whatever the client sent before it, a message of the plain Return included.
    const QString last = QStringLiteral("周五发布，确认");
    ASSERT_TRUE(a.call({{"cmd", "input"}, {"text", last}}).value("ok").toBool());
    a.call({{"cmd", "settings.key"}, {"ctrl", true}});
    ASSERT_TRUE(a.until([&] {
        for (const QJsonValue& row : rows(a))
            if (row.toObject().value("content").toString().contains(last) && row.toObject().value("server").toInteger() != 0)
                return true;
        return false;
    })) << a.diagnostics();
    EXPECT_EQ(server.im().unreadCount(20001, 1, 20002), before + 2) << "a plain Return sent the message";

    // The clean-cache window measures this user's image cache and empties it.
    const QString imageCache = work.filePath(QStringLiteral("a/Velune/NewImageCache/20002"));
    QDir().mkpath(imageCache);
    {
        QFile picture(imageCache + QStringLiteral("/seeded.png"));
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        picture.write(QByteArray(2'500'000, 'p'));
    }
    a.call({{"cmd", "settings.open"}, {"pane", "通用"}});
    const QJsonObject cache = a.call({{"cmd", "cache.open"}});
    ASSERT_TRUE(cache.value("ok").toBool()) << a.diagnostics();
    EXPECT_GE(cache.value("imageBytes").toInteger(), 2'500'000);
    EXPECT_TRUE(cache.value("image").toString().contains(QStringLiteral("MB"))) << cache.value("image").toString().toStdString();
    shoot("VLCleanCacheWindowC", "clean-cache-window.png");
    const QJsonObject cleaned = a.call({{"cmd", "cache.clean"}, {"images", true}});
    EXPECT_EQ(cleaned.value("result").toString(), QStringLiteral("图片、视频清理成功~"));
    // The client may fetch a picture again meanwhile, but the seeded megabytes are gone.
    EXPECT_LT(cleaned.value("imageBytes").toInteger(), 2'500'000);
    EXPECT_FALSE(QFile::exists(imageCache + QStringLiteral("/seeded.png")));

    // The show-window hot key, recorded in its pane, raises the window from behind another
    // one, and hides it when pressed while the window is in front.
    a.call({{"cmd", "settings.open"}, {"pane", "快捷键"}});
    const QJsonObject recorded = a.call({{"cmd", "settings.recordShowWindow"}, {"keys", "Ctrl+Alt+V"}});
    ASSERT_TRUE(recorded.value("ok").toBool());
    EXPECT_FALSE(recorded.value("recording").toBool());
    shoot("AppVCsWindowController", "settings-shortcut-pane.png");
    a.call({{"cmd", "elsewhere"}});
    ASSERT_TRUE(a.until([&] { return !a.call({{"cmd", "settings.windowState"}}).value("mainActive").toBool(); }));
    ASSERT_TRUE(pressKeys(display, QStringLiteral("ctrl+alt+v")));
    EXPECT_TRUE(a.until([&] { return a.call({{"cmd", "settings.windowState"}}).value("mainActive").toBool(); }, 15000))
        << a.diagnostics();
    ASSERT_TRUE(pressKeys(display, QStringLiteral("ctrl+alt+v")));
    EXPECT_TRUE(a.until([&] { return !a.call({{"cmd", "settings.windowState"}}).value("mainVisible").toBool(); }, 15000));
    ASSERT_TRUE(pressKeys(display, QStringLiteral("ctrl+alt+v")));
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "settings.windowState"}}).value("mainVisible").toBool(); }, 15000));

    // A picture goes out while the store holds uploads; logging out from the settings pane
    // asks, then cancels it.
    server.cloud().setUploadsPaused(true);
    a.call({{"cmd", "open"}, {"session", "20001"}});
    ASSERT_TRUE(a.call({{"cmd", "input"}, {"image", writePicture()}}).value("ok").toBool());
    a.call({{"cmd", "settings.key"}, {"ctrl", true}});
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "uploads"}}).value("uploading").toBool(); })) << a.diagnostics();
    a.call({{"cmd", "settings.open"}, {"pane", "通用"}});
    ASSERT_TRUE(a.call({{"cmd", "settings.logout"}}).value("ok").toBool());
    const QJsonObject asked = a.call({{"cmd", "alert.click"}, {"button", "确定"}});
    ASSERT_TRUE(asked.value("ok").toBool()) << a.diagnostics();
    EXPECT_TRUE(asked.value("text").toString().contains(QStringLiteral("您确定要退出登录吗？")));
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "settings.windowState"}}).value("loginShown").toBool(); }))
        << a.diagnostics();
    // The cancel ends the upload once its request is aborted, a moment later. The store still
    // holds it, and the wait ends well before the upload's stall time, so only the cancel can end it.
    EXPECT_TRUE(a.until([&] { return !a.call({{"cmd", "uploads"}}).value("uploading").toBool(); }, 15000))
        << "the upload is cancelled";
    server.cloud().setUploadsPaused(false);
    QJsonObject out;
    EXPECT_TRUE(a.until([&] {
        out = a.call({{"cmd", "settings.windowState"}});
        return out.value("rows").toArray().isEmpty();
    })) << QJsonDocument(out).toJson().toStdString();
    EXPECT_FALSE(out.value("mainVisible").toBool());

    // 王晓明 signs in on the same client: nothing of 李静's is shown.
    signIn(a, QStringLiteral("wangxiaoming"));
    if (HasFatalFailure())
        return;
    QJsonObject clean;
    ASSERT_TRUE(a.until([&] {
        clean = a.call({{"cmd", "settings.windowState"}});
        return !clean.value("rows").toArray().isEmpty();
    })) << a.diagnostics();
    EXPECT_EQ(clean.value("userId").toString(), "20001");
    EXPECT_FALSE(clean.value("rows").toArray().contains(QJsonValue("20001"))) << "李静's chat with 王晓明 is gone";
    EXPECT_TRUE(clean.value("pane").toString().isEmpty()) << "no pane of 李静's stays open";
    const QJsonObject reopened = a.call({{"cmd", "settings.open"}});
    EXPECT_EQ(reopened.value("user").toString(), QStringLiteral("王晓明")) << "a fresh preferences window";
    EXPECT_EQ(reopened.value("pane").toString(), QStringLiteral("通用"));
    // The badges count 王晓明's unread messages only (once his counts have arrived).
    QJsonObject recent;
    QString expected;
    EXPECT_TRUE(a.until([&] {
        recent = a.recent();
        qint64 total = 0;
        for (const QJsonValue& row : recent.value("rows").toArray())
            total += row.toObject().value("unread").toInteger();
        expected = total == 0 ? QString() : QString::number(total);
        return recent.value("leftBadge").toString() == expected;
    })) << recent.value("leftBadge").toString().toStdString() << " for " << expected.toStdString();
}

// The back end logs 王晓明 (B, 20001) out while his clean-cache question about the file in
// flight is open. Nobody answered it: his file cache stays, and he is at the login window.
TEST_F(SettingsTest, AKickDuringTheCleanCacheQuestionKeepsTheFileCacheAndShowsTheLoginWindow)
{
    SingleClient one(QStringLiteral("wangxiaoming"), QStringLiteral("b"));
    startAndSignIn(one);
    if (HasFatalFailure())
        return;
    Client& b = one.a;
    const QString kept = work.filePath(QStringLiteral("b/Velune/FileCache/20001/kept.pdf"));
    QDir().mkpath(QFileInfo(kept).absolutePath());
    {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(300'000, 'k'));
    }

    // A file goes out while the store holds uploads.
    server.cloud().setUploadsPaused(true);
    const auto resume = qScopeGuard([&] { server.cloud().setUploadsPaused(false); });
    const QString outgoing = work.filePath(QStringLiteral("plan.pdf"));
    {
        QFile file(outgoing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(200'000, 'p'));
    }
    b.call({{"cmd", "open"}, {"session", "20002"}});
    ASSERT_TRUE(b.until([&] { return b.call({{"cmd", "pane"}}).value("session").toString() == "20002"; })) << b.diagnostics();
    ASSERT_TRUE(b.call({{"cmd", "files.send"}, {"path", outgoing}}).value("ok").toBool());
    ASSERT_TRUE(b.until([&] { return b.call({{"cmd", "uploads"}}).value("files").toBool(); }))
        << QJsonDocument(rows(b)).toJson().toStdString() << QJsonDocument(b.call({{"cmd", "pane"}})).toJson().toStdString()
        << b.diagnostics();

    // He asks to clean the file cache; the question about the transfer stays open.
    ASSERT_TRUE(b.call({{"cmd", "settings.open"}, {"pane", "通用"}}).value("ok").toBool()) << b.diagnostics();
    ASSERT_TRUE(b.call({{"cmd", "cache.open"}}).value("ok").toBool()) << b.diagnostics();
    b.call({{"cmd", "cache.clean"}, {"files", true}});
    const QJsonArray asked = b.call({{"cmd", "loginWindow"}}).value("sheets").toArray();
    ASSERT_EQ(asked.size(), 1) << QJsonDocument(asked).toJson().toStdString();
    EXPECT_TRUE(asked.first().toString().contains(velune::SettingsTexts::kCleanFilesQuestion));

    server.im().kickUser(20001, 2);
    QJsonObject login;
    ASSERT_TRUE(b.until([&] {
        login = b.call({{"cmd", "loginWindow"}});
        return login.value("shown").toBool();
    })) << QJsonDocument(login).toJson().toStdString() << b.diagnostics();
    for (const QJsonValue& sheet : login.value("sheets").toArray())
        EXPECT_FALSE(sheet.toString().contains(velune::SettingsTexts::kCleanFilesQuestion)) << "the question was ended";
    EXPECT_TRUE(QFile::exists(kept)) << "the file cache was cleaned for nobody";
    EXPECT_FALSE(b.call({{"cmd", "uploads"}}).value("files").toBool()) << "the logout cancels the upload";
}

} // namespace
