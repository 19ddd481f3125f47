// The message manager from the main menu: 李静's recent chats are its contacts, and the chat
// with 王晓明 shows its stored messages page by page.

#include "E2EFixture.h"

using namespace velune::e2e;

namespace {

using MessageManagerTest = TwoClientsFixture;

// The test sends the messages itself before it opens the manager, so there is history to find
// whatever the chat held before. The manager is then read only through review.state, polled until
// the contact and the messages turn up.
TEST_F(MessageManagerTest, TheMainMenuOpensTheManagerOnTheStoredMessagesOfAChat)
{
    SingleClient one(QStringLiteral("lijing"));
    startAndSignIn(one);
    // An ASSERT that fails inside a helper returns from that helper alone, so the test has to look
    // for the failure and stop by itself.
    if (HasFatalFailure())
        return;
    Client& a = one.a;

    a.call({{"cmd", "open"}, {"session", "20001"}});
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "pane"}}).value("session").toString() == "20001"; })) << a.diagnostics();
    for (const QString& line : {QStringLiteral("周五的评审改到下午三点"), QStringLiteral("好的[微笑]"), QStringLiteral("会议室 3-201")}) {
        ASSERT_TRUE(a.call({{"cmd", "input"}, {"text", line}}).value("ok").toBool()) << a.diagnostics();
        a.call({{"cmd", "send"}});
    }
    ASSERT_TRUE(a.until([&] { return rows(a).size() >= 3; })) << a.diagnostics();

    ASSERT_TRUE(a.call({{"cmd", "review.menu"}}).value("visible").toBool()) << a.diagnostics();
    QJsonObject state;
    // The lambda writes each reply into the outer state, so a timeout prints the last one polled.
    ASSERT_TRUE(a.until([&] {
        state = a.call({{"cmd", "review.state"}});
        return state.value("open").toBool() && state.value("contacts").toArray().contains(QStringLiteral("王晓明"));
    })) << QJsonDocument(state).toJson().toStdString() << a.diagnostics();

    ASSERT_TRUE(a.call({{"cmd", "review.pick"}, {"name", QStringLiteral("王晓明")}}).value("ok").toBool());
    ASSERT_TRUE(a.until([&] {
        state = a.call({{"cmd", "review.state"}});
        return state.value("names").toArray().size() >= 3;
    })) << QJsonDocument(state).toJson().toStdString() << a.diagnostics();
    EXPECT_EQ(state.value("session").toString(), "20001");
    // Equal numbers mean the manager stands on the last page; the check for at least 1 rules out 0
    // and 0, which toInt() also gives for missing keys.
    EXPECT_EQ(state.value("pageCount").toInt(), state.value("currentPage").toInt());
    EXPECT_GE(state.value("pageCount").toInt(), 1);
    // She sent the lines above, so the newest entry, at the end of the page, begins with her name.
    EXPECT_TRUE(state.value("names").toArray().last().toString().startsWith(QStringLiteral("李静 ")));

    if (const QString dir = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(dir);
        a.painted();
        EXPECT_TRUE(a.call({{"cmd", "review.grab"}, {"path", dir + "/message-manager.png"}}).value("ok").toBool());
    }
}

} // namespace
