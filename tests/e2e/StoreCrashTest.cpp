// A crash in the middle of a burst of incoming messages: 李静 (20002) writes to 王晓明 (B, 20001)
// from her phone as fast as the server takes it; B is killed with SIGKILL while storing. Every
// message B's store had acknowledged must be in the file afterwards, and B signs in again.

#include "E2EFixture.h"

#include "db/DbConnection.h"

#include <QSet>

using namespace velune::e2e;

namespace {

using StoreCrashTest = TwoClientsFixture;

QSet<qint64> acknowledgedFor(const Client& client, const QString& session)
{
    QSet<qint64> ids;
    for (const QJsonObject& event : client.events())
        for (const QJsonValue& v : event.value("messages").toArray())
            if (v.toArray().at(0).toString() == session)
                ids.insert(v.toArray().at(1).toInteger());
    return ids;
}

TEST_F(StoreCrashTest, EveryAcknowledgedMessageSurvivesAKillDuringABurst)
{
    constexpr int kBurst = 3000;
    VirtualDisplay display;
    ASSERT_TRUE(display.start()) << "Xvfb is needed for this test";
    const QProcessEnvironment env = environmentFor(QStringLiteral("b"), display);
    auto b = std::make_unique<Client>(QStringLiteral("B (wangxiaoming)"));
    ASSERT_TRUE(b->start(env)) << b->diagnostics();
    signIn(*b, QStringLiteral("wangxiaoming"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(b->call({{"cmd", "watchStored"}}).value("ok").toBool());

    auto phone = imClientOf(QStringLiteral("lijing"), pb::ClientType1);
    for (int i = 1; i <= kBurst; ++i) {
        const QString json = QString::fromUtf8(
            QJsonDocument(QJsonObject{{"content", QStringLiteral("连发 %1").arg(i)}}).toJson(QJsonDocument::Compact));
        phone->send(3, 769, textMessage(20002, 20001, json));
    }
    // Killed while the burst is being stored.
    ASSERT_TRUE(waitUntil([&] { return acknowledgedFor(*b, "20002").size() >= 200; }, kStepMs)) << b->diagnostics();
    b->kill();
    const QSet<qint64> acknowledged = acknowledgedFor(*b, "20002");
    EXPECT_LT(acknowledged.size(), kBurst) << "the kill came after the burst had been stored";

    // The file as the killed client left it.
    QFile deployment(deploymentPath);
    ASSERT_TRUE(deployment.open(QIODevice::ReadOnly));
    const QByteArray key =
        QJsonDocument::fromJson(deployment.readAll()).object().value("db").toObject().value("key").toString().toUtf8();
    const QString file = env.value("VELUNE_APP_DIR") + QStringLiteral("/100001/Velune_20001.sqlite");
    QSet<qint64> inFile;
    {
        DbConnection db(file);
        ASSERT_TRUE(db.open(key, 1000));
        auto rs = db.executeQuery(QStringLiteral("SELECT msgId FROM Message WHERE sessionId = ?"), {QStringLiteral("20002")});
        while (rs.next())
            inFile.insert(rs.longLongIntForColumnIndex(0));
    }
    const QSet<qint64> lost = acknowledged - inFile;
    EXPECT_TRUE(lost.isEmpty()) << lost.size() << " of " << acknowledged.size() << " acknowledged messages are gone";

    // The client starts again on the same file and signs in.
    b = std::make_unique<Client>(QStringLiteral("B again"));
    ASSERT_TRUE(b->start(env)) << b->diagnostics();
    signIn(*b, QStringLiteral("wangxiaoming"));
    if (HasFatalFailure())
        return;
    QSet<qint64> stored;
    for (const QJsonValue& id : b->call({{"cmd", "storedIds"}, {"session", "20002"}}).value("ids").toArray())
        stored.insert(id.toInteger());
    EXPECT_TRUE((acknowledged - stored).isEmpty()) << b->diagnostics();
}

} // namespace
