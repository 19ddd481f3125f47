// What stays on screen after a logout: 李静 (A, 20002) opens the receive window of a video in two
// chats and the preferences, then logs out from the settings pane; signed in again, she opens
// them once more and is logged out by the server. Each time only the login window remains, with
// the sheet that tells her why.

#include "E2EFixture.h"

using namespace velune::e2e;

namespace {

class LogoutWindowsTest : public TwoClientsFixture {
protected:
    // A video in each of the chats, its receive window shown from the chat's page, and the
    // preferences (check HasFatalFailure after).
    void openAccountWindows(Client& a)
    {
        const QString url = server.cloud().downloadUrl(QStringLiteral("general"), QStringLiteral("IM/clip.mp4"));
        for (const QString& session : {QStringLiteral("20001"), QStringLiteral("20003")}) {
            a.call({{"cmd", "open"}, {"session", session}});
            ASSERT_TRUE(a.until([&] {
                const QJsonObject pane = a.call({{"cmd", "pane"}});
                return pane.value("session").toString() == session && pane.value("page").toBool();
            })) << a.diagnostics();
            const qint64 video = a.call({{"cmd", "files.sendVideoUrl"}, {"url", url}, {"timelen", "3"}}).value("server").toInteger();
            ASSERT_GT(video, 0) << a.diagnostics();
            a.call({{"cmd", "files.operate"},
                    {"steps", QJsonArray{QJsonObject{{"video", true}, {"state", "down"}, {"messageServerId", video},
                                                     {"needShowDownFileWindow", true}}}}});
        }
        ASSERT_TRUE(a.call({{"cmd", "settings.open"}}).value("ok").toBool()) << a.diagnostics();
        int receiving = 0;
        for (const QJsonValue& v : a.call({{"cmd", "topLevels"}}).value("windows").toArray())
            receiving += v.toObject().value("class").toString() == QLatin1String("velune::VLDownFileWindowC");
        ASSERT_EQ(receiving, 2) << dump(a);
    }
    static std::string dump(Client& a)
    {
        return QJsonDocument(a.call({{"cmd", "topLevels"}}).value("windows").toArray()).toJson().toStdString();
    }
    // Only the login window and, when told why, one sheet of it.
    static void expectOnlyTheLoginWindow(Client& a, bool withSheet)
    {
        int login = 0, sheets = 0, others = 0;
        for (const QJsonValue& v : a.call({{"cmd", "topLevels"}}).value("windows").toArray()) {
            const QJsonObject w = v.toObject();
            if (w.value("shown").toBool())
                ++login;
            else if (w.value("sheetOfShown").toBool())
                ++sheets;
            else
                ++others;
        }
        EXPECT_EQ(login, 1) << dump(a);
        EXPECT_EQ(sheets, withSheet ? 1 : 0) << dump(a);
        EXPECT_EQ(others, 0) << dump(a);
    }
};

TEST_F(LogoutWindowsTest, AfterEachKindOfLogoutOnlyTheLoginWindowRemains)
{
    SingleClient one(QStringLiteral("lijing"));
    startAndSignIn(one);
    if (HasFatalFailure())
        return;
    Client& a = one.a;

    openAccountWindows(a);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(a.call({{"cmd", "settings.logout"}}).value("ok").toBool());
    ASSERT_TRUE(a.call({{"cmd", "alert.click"}, {"button", "确定"}}).value("ok").toBool()) << a.diagnostics();
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "settings.windowState"}}).value("loginShown").toBool(); }))
        << a.diagnostics();
    a.painted();
    expectOnlyTheLoginWindow(a, false);

    signIn(a, QStringLiteral("lijing"));
    if (HasFatalFailure())
        return;
    openAccountWindows(a);
    if (HasFatalFailure())
        return;
    server.im().kickUser(20002, 2);
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "settings.windowState"}}).value("loginShown").toBool(); }))
        << a.diagnostics();
    ASSERT_TRUE(a.until([&] {
        for (const QJsonValue& v : a.call({{"cmd", "topLevels"}}).value("windows").toArray())
            if (v.toObject().value("sheetOfShown").toBool())
                return true;
        return false;
    })) << "the reason is told " << dump(a);
    a.painted();
    expectOnlyTheLoginWindow(a, true);
}

} // namespace
