// A recall made while the other side was away: 李静 (A, 20002) writes to 王晓明 (B, 20001), B
// quits, A recalls and edits her text again, B comes back and opens the chat. The back end's
// recall window ("value13") is 5 minutes.

#include "E2EFixture.h"

using namespace velune::e2e;

namespace {

using AwayRecallTest = TwoClientsFixture;

TEST_F(AwayRecallTest, AMissedRecallIsAskedForWhenTheChatOpensAndTheSenderEditsItAgain)
{
    VirtualDisplay displayA, displayB;
    ASSERT_TRUE(displayA.start() && displayB.start()) << "Xvfb is needed for this test";
    Client a(QStringLiteral("A (lijing)"));
    auto b = std::make_unique<Client>(QStringLiteral("B (wangxiaoming)"));
    ASSERT_TRUE(a.start(environmentFor(QStringLiteral("a"), displayA))) << a.diagnostics();
    ASSERT_TRUE(b->start(environmentFor(QStringLiteral("b"), displayB))) << b->diagnostics();
    signIn(a, QStringLiteral("lijing"));
    signIn(*b, QStringLiteral("wangxiaoming"));
    if (HasFatalFailure())
        return;

    // A writes; B's client receives and stores the message, then B quits.
    a.call({{"cmd", "open"}, {"session", "20001"}});
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "pane"}}).value("session").toString() == "20001"; }));
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "pane"}}).value("page").toBool(); }));
    const qint64 unread = b->unreadOnceListed("20002");
    const QString text = QStringLiteral("周五的评审改到下周一");
    ASSERT_TRUE(a.call({{"cmd", "input"}, {"text", text}}).value("ok").toBool());
    a.call({{"cmd", "send"}});
    ASSERT_TRUE(b->until([&] { return b->unreadOf("20002") == unread + 1; }))
        << "unread " << b->unreadOf("20002") << " from " << unread << b->diagnostics();
    qint64 sent = 0;
    ASSERT_TRUE(a.until([&] {
        for (const QJsonValue& v : rows(a))
            if (v.toObject().value("own").toBool() && v.toObject().value("body").toString().contains(text))
                sent = v.toObject().value("server").toInteger();
        return sent > 0;
    })) << QJsonDocument(rows(a)).toJson().toStdString();
    b->call({{"cmd", "quit"}});
    b.reset();

    // A recalls it while B is away, and edits the recalled text again: the input holds it.
    ASSERT_EQ(pickMenuItem(a, sent, QStringLiteral("撤回")), "picked");
    ASSERT_TRUE(a.until([&] {
        return a.js(QStringLiteral("Boolean(document.querySelector('#messages .reedit'))")).toBool();
    })) << QJsonDocument(rows(a)).toJson().toStdString() << a.diagnostics();
    a.js(QStringLiteral("document.querySelector('#messages .reedit').click(); true"));
    EXPECT_TRUE(a.until([&] { return a.call({{"cmd", "pane"}}).value("input").toString() == text; }))
        << "A's input: " << a.call({{"cmd", "pane"}}).value("input").toString().toStdString() << a.diagnostics();
    screenshot(a, QStringLiteral("away-recall-a-re-edit.png"));

    // B comes back and opens the chat: it asks for the recalls of the last five minutes, and the
    // message shows as recalled.
    b = std::make_unique<Client>(QStringLiteral("B (wangxiaoming) again"));
    ASSERT_TRUE(b->start(environmentFor(QStringLiteral("b"), displayB))) << b->diagnostics();
    signIn(*b, QStringLiteral("wangxiaoming"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(b->until([&] { return b->call({{"cmd", "recallWindow"}}).value("seconds").toInt() == 300; }))
        << "the server's recall window reached the query";
    b->call({{"cmd", "open"}, {"session", "20002"}});
    ASSERT_TRUE(waitUntil([&] { return server.im().lastMissedRecallWindow() == 300; }, kStepMs))
        << "window asked: " << server.im().lastMissedRecallWindow() << b->diagnostics();
    EXPECT_TRUE(b->until([&] {
        for (const QJsonValue& v : rows(*b)) {
            const QJsonObject row = v.toObject();
            if (row.value("server").toInteger() == sent)
                return row.value("type").toInt() == 13 && !row.value("text").toString().contains(text);
        }
        return false;
    })) << "B's page: " << QJsonDocument(rows(*b)).toJson().toStdString() << b->diagnostics();
}

TEST_F(AwayRecallTest, TheRecallWindowGoesBackToSixtySecondsAtLogout)
{
    SingleClient one(QStringLiteral("lijing"));
    startAndSignIn(one);
    if (HasFatalFailure())
        return;
    Client& a = one.a;
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "recallWindow"}}).value("seconds").toInt() == 300; }))
        << "the server's recall window arrived" << a.diagnostics();

    ASSERT_TRUE(a.call({{"cmd", "settings.open"}}).value("ok").toBool()) << a.diagnostics();
    ASSERT_TRUE(a.call({{"cmd", "settings.logout"}}).value("ok").toBool());
    ASSERT_TRUE(a.call({{"cmd", "alert.click"}, {"button", "确定"}}).value("ok").toBool()) << a.diagnostics();
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "settings.windowState"}}).value("loginShown").toBool(); }))
        << a.diagnostics();
    // The next user runs on 60 s until their own settings answer, if they ever carry one.
    EXPECT_EQ(a.call({{"cmd", "recallWindow"}}).value("seconds").toInt(), 60);
}

} // namespace
