// No secret in what a client writes: 李静 (A, 20002) and 王晓明 (B, 20001) sign in, chat with a
// text and a picture, open the account page (signed on, on a desktop with no browser, so the
// link is refused) and sign out. Every token, ticket, key and password the back end handed out
// in the run, and the deployment's test secrets, are then looked for in both clients' logs and
// their output: users attach the log to their reports.

#include "E2EFixture.h"

using namespace velune::e2e;

namespace {

using LogSecretsTest = TwoClientsFixture;

TEST_F(LogSecretsTest, NoTokenTicketKeyOrPasswordOfTheRunIsInEitherClientsLogOrOutput)
{
    ClientPair pair(QStringLiteral("lijing"), QStringLiteral("wangxiaoming"));
    startAndOpenChats(pair, QStringLiteral("20001"), QStringLiteral("20002"));
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;

    const QString text = QStringLiteral("合同在附件里");
    ASSERT_TRUE(a.call({{"cmd", "input"}, {"text", text}}).value("ok").toBool());
    a.call({{"cmd", "send"}});
    ASSERT_TRUE(a.call({{"cmd", "input"}, {"image", writePicture()}}).value("ok").toBool());
    a.call({{"cmd", "send"}});
    ASSERT_TRUE(b.until([&] {
        const QJsonArray shown = rows(b);
        if (shown.isEmpty())
            return false;
        const QJsonArray images = shown.last().toObject().value("images").toArray();
        return !images.isEmpty() && images.first().toObject().value("loaded").toBool() &&
               !images.first().toObject().value("src").toString().contains("default_img");
    })) << QJsonDocument(rows(b)).toJson().toStdString() << b.diagnostics();

    // The account page signs on first; no program takes its link, and that is logged.
    for (Client* client : {&a, &b}) {
        client->call({{"cmd", "links.refuse"}});
        ASSERT_TRUE(client->call({{"cmd", "settings.open"}}).value("ok").toBool()) << client->diagnostics();
        ASSERT_TRUE(client->call({{"cmd", "settings.account"}}).value("ok").toBool()) << client->diagnostics();
        ASSERT_TRUE(client->until([&] {
            const QJsonArray links = client->call({{"cmd", "links.asked"}}).value("links").toArray();
            return !links.isEmpty() && links.first().toString().contains(QStringLiteral("u_snap="));
        })) << "the signed-on link was asked for" << client->diagnostics();
    }

    // A signs out: the user centre's and IM's goodbyes are written too.
    ASSERT_TRUE(a.call({{"cmd", "settings.logout"}}).value("ok").toBool());
    ASSERT_TRUE(a.call({{"cmd", "alert.click"}, {"button", "确定"}}).value("ok").toBool()) << a.diagnostics();
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "settings.windowState"}}).value("loginShown").toBool(); }))
        << a.diagnostics();
    ASSERT_TRUE(a.quitAndWait()) << a.diagnostics();
    ASSERT_TRUE(b.quitAndWait()) << b.diagnostics();

    QStringList secrets = server.accounts().issuedSecrets();
    for (const char* fixed : {kSalt, kCsSalt, kEnvelopeKey, kUrlSignKey, "sk-general", "sk-secure", "sk-kf"})
        secrets << QString::fromLatin1(fixed);
    ASSERT_GE(secrets.size(), 8) << "the run handed out tokens, tickets and keys";
    for (Client* client : {&a, &b}) {
        const QByteArray written = client->ownWriting();
        ASSERT_FALSE(written.isEmpty());
        for (const QString& secret : secrets) {
            const qsizetype at = written.indexOf(secret.toUtf8());
            EXPECT_LT(at, 0) << "a secret in what the client wrote: ..."
                             << written.mid(std::max<qsizetype>(0, at - 200), 400).toStdString() << "...";
        }
    }
}

} // namespace
