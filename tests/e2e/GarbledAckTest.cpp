// A send whose acks arrive garbled between two whole clients: 李静 (A, 20002) writes to
// 王晓明 (B, 20001) while the server's acks cannot be read. A's message shows as failed, and
// A's resend once the acks read again reaches B exactly once. With VELUNE_SCREENSHOT_DIR set,
// A's page with the failed message is saved there.

#include "E2EFixture.h"

namespace garbled_ack_test {

using namespace velune::e2e;

namespace {

using GarbledAckTest = TwoClientsFixture;

// The own messages on a page with the text, with their send state and server id.
const QString kOwnRowsProbe = QStringLiteral(R"JS(
(function (text) {
  return Array.prototype.filter.call(document.querySelectorAll('#messages > .msg'), function (n) {
    return n.textContent.indexOf(text) >= 0;
  }).map(function (n) {
    var r = n.__record || {};
    return { own: n.classList.contains('own'), sendState: Number(r.SendState), server: Number(r.ServerID) || 0,
             failedMark: Boolean(n.querySelector('.state.failed')) };
  });
})(%1)
)JS");

QJsonArray rowsWith(Client& client, const QString& text)
{
    return client.js(kOwnRowsProbe.arg(QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)))
        .toArray();
}

TEST_F(GarbledAckTest, AGarbledAckShowsTheMessageFailedAndTheResendArrivesOnce)
{
    ClientPair pair(QStringLiteral("lijing"), QStringLiteral("wangxiaoming"));
    startAndOpenChats(pair, QStringLiteral("20001"), QStringLiteral("20002"), ChatReady::Session);
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;
    ASSERT_TRUE(a.until([&] { return !rows(a).isEmpty(); })) << "A's page draws the conversation";

    server.im().setGarbledReplies(true);
    const QString text = QStringLiteral("回执读不出来的这一条");
    ASSERT_TRUE(a.call({{"cmd", "input"}, {"text", text}}).value("ok").toBool()) << a.diagnostics();
    a.call({{"cmd", "send"}});

    // Neither attempt's ack reads: A's message shows failed, with the mark to resend it.
    QJsonArray mine;
    ASSERT_TRUE(a.until([&] {
        mine = rowsWith(a, text);
        return mine.size() == 1 && mine.first().toObject().value("failedMark").toBool();
    })) << QJsonDocument(mine).toJson().toStdString() << a.diagnostics();
    EXPECT_EQ(mine.first().toObject().value("sendState").toInt(), 2);
    EXPECT_EQ(mine.first().toObject().value("server").toInteger(), 0) << "no server id is made up";
    screenshot(a, QStringLiteral("garbled-ack-a-failed.png"));
    // The server did take it once: B has it once.
    ASSERT_TRUE(b.until([&] { return rowsWith(b, text).size() == 1; })) << b.diagnostics();

    // Acks read again; A resends through the failed mark and confirms the question.
    server.im().setGarbledReplies(false);
    ASSERT_EQ(a.js(QStringLiteral("(function(){var m=document.querySelector('#messages > .msg.own .state.failed');"
                                  "if(!m)return 'none';m.click();return 'clicked';})()"))
                  .toString(),
              "clicked");
    QJsonObject asked;
    ASSERT_TRUE(a.until([&] {
        asked = a.call({{"cmd", "alert.click"}, {"button", QStringLiteral("确定")}});
        return asked.value("ok").toBool();
    })) << a.diagnostics();
    EXPECT_TRUE(asked.value("text").toString().contains(QStringLiteral("是否重新发送此消息？")));

    ASSERT_TRUE(a.until([&] {
        mine = rowsWith(a, text);
        return mine.size() == 1 && mine.first().toObject().value("sendState").toInt() == 1;
    })) << QJsonDocument(mine).toJson().toStdString() << a.diagnostics();
    const qint64 serverId = mine.first().toObject().value("server").toInteger();
    EXPECT_GT(serverId, 0);

    // B still has it exactly once, under the id A now shows.
    const QJsonArray theirs = rowsWith(b, text);
    ASSERT_EQ(theirs.size(), 1) << QJsonDocument(theirs).toJson().toStdString();
    EXPECT_EQ(theirs.first().toObject().value("server").toInteger(), serverId);
    // A later message still goes through, numbered after it.
    ASSERT_TRUE(a.call({{"cmd", "input"}, {"text", QStringLiteral("这一条正常")}}).value("ok").toBool());
    a.call({{"cmd", "send"}});
    ASSERT_TRUE(b.until([&] { return rowsWith(b, QStringLiteral("这一条正常")).size() == 1; })) << b.diagnostics();
    EXPECT_TRUE(b.until([&] { return rowsWith(b, text).size() == 1; }, 2000));
    EXPECT_EQ(rowsWith(b, text).size(), 1);
}

} // namespace
} // namespace garbled_ack_test
