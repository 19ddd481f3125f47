// The QR side's state machine against a user centre whose replies the test hands out one by
// one, so overlapping and late replies come in the order a test needs.

#include "login/LoginSequenceFixture.h"
#include "login/LoginTexts.h"
#include "login/QrLoginTexts.h"
#include "login/QrCodeLogin.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

namespace velune::test {
namespace {

// One held request: its path, query and the socket the answer goes to.
struct HeldRequest {
    QString path;
    QUrlQuery query;
    QPointer<QTcpSocket> socket;
};

class HeldUserCentre : public QObject {
public:
    HeldUserCentre()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }

    // Requests not answered yet, oldest first.
    QList<HeldRequest> pending;

    bool waitFor(int count) { return waitUntil([&] { return pending.size() >= count; }, 10000); }
    void answer(int index, const QJsonObject& reply)
    {
        const HeldRequest request = pending.takeAt(index);
        if (!request.socket)
            return;
        const QByteArray body = QJsonDocument(reply).toJson(QJsonDocument::Compact);
        request.socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        request.socket->disconnectFromHost();
    }
    // The connection breaks in the middle of the answer, as when the network goes (a request
    // closed before any answer would be sent again by the HTTP client).
    void drop(int index)
    {
        if (const QPointer<QTcpSocket> socket = pending.takeAt(index).socket) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{");
            socket->disconnectFromHost();
        }
    }

private:
    void read(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QUrl url(QString::fromLatin1(buffer.split(' ').value(1)));
        buffer.clear();
        pending.append({url.path().mid(1), QUrlQuery(url), socket});
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

const QString kInfo = QStringLiteral("usercenter/qrlogin/allow/getQRInfo.do");
const QString kStatus = QStringLiteral("usercenter/app/thirdPartyLogin/allow/getQRStatus.do");

QJsonObject code(const QString& qrid)
{
    return {{"result", "success"}, {"data", QJsonObject{{"qrid", qrid}}}};
}

QJsonObject status(const QJsonValue& value)
{
    return {{"result", "true"}, {"data", QJsonObject{{"status", value}}}};
}

class QrCodeLoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loginClock();
        QFile file(QStringLiteral(":/velune/deployment.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject all = QJsonDocument::fromJson(file.readAll()).object();
        devserver::setJsonPath(all, "web.userCenter.url", centre.baseUrl());
        devserver::setJsonPath(all, "login.siteUrl", "https://site.test/");
        DeploymentSettings::instance().setValues(all);
    }
    void TearDown() override
    {
        qr.reset();
        while (!centre.pending.isEmpty())
            centre.drop(0);
        EXPECT_TRUE(waitUntil([] {
            drainMainQueue();
            return GKHttpModule::liveCalls() == 0;
        }));
        DeploymentSettings::instance().load();
    }

    // Opens the side and hands out the code; the first status request is then pending.
    void showCode(const QString& qrid)
    {
        qr->loadQRInfo();
        ASSERT_TRUE(centre.waitFor(1));
        ASSERT_EQ(centre.pending[0].path, kInfo);
        centre.answer(0, code(qrid));
        ASSERT_TRUE(centre.waitFor(1));
        ASSERT_EQ(centre.pending[0].path, kStatus);
        ASSERT_EQ(centre.pending[0].query.queryItemValue("qrid"), qrid);
    }

    void answerStatus(const QJsonValue& value)
    {
        ASSERT_TRUE(centre.waitFor(1));
        centre.answer(0, status(value));
        ASSERT_TRUE(handled());
    }

    // Every call the client made is held by the centre or has ended, its answer handled; a
    // request made in answer has come in.
    bool handled()
    {
        return waitUntil([&] {
            drainMainQueue();
            return GKHttpModule::liveCalls() <= int(centre.pending.size());
        }, 10000);
    }

    static void tick(qint64 ms)
    {
        loginClock().advance(ms);
        drainMainQueue();
    }

    HeldUserCentre centre;
    std::unique_ptr<QrCodeLogin> qr = std::make_unique<QrCodeLogin>();
};

TEST_F(QrCodeLoginTest, CodeTextAndPollingRhythm)
{
    showCode("abc123");
    EXPECT_EQ(qr->qrText(), "https://site.test/app/index.html?/L/abc123");
    EXPECT_TRUE(qr->isPolling());
    EXPECT_EQ(centre.pending[0].query.queryItemValue("source"), "15");
    answerStatus(0);

    // Requests go every 3.0 s whether the last one answered or not.
    tick(2999);
    EXPECT_TRUE(centre.pending.isEmpty());
    tick(1);
    ASSERT_TRUE(centre.waitFor(1));
    tick(3000);
    ASSERT_TRUE(centre.waitFor(2));
}

TEST_F(QrCodeLoginTest, PanelFollowsEachStatus)
{
    struct Case {
        QJsonValue status;
        QString text;
        bool mark;
        bool polling;
        bool placeholder;
    };
    const QList<Case> cases{
        {0, LoginTexts::kQrScanToLogin, false, true, false},
        {1, LoginTexts::kQrScanned, true, true, false},
        {QJsonValue(), LoginTexts::kQrScanToLogin, false, true, false}, // missing reads as 0: the phone backed out
        {"1", LoginTexts::kQrScanned, true, true, false},
        {-1, LoginTexts::kQrScanned, false, false, false}, // unsigned: no known state, polling stops
    };
    showCode("c1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toVariant().toString().toStdString());
        if (!qr->isPolling())
            break;
        answerStatus(c.status);
        EXPECT_EQ(qr->view().statusText, c.text);
        EXPECT_EQ(qr->view().scannedMarkShown, c.mark);
        EXPECT_EQ(qr->isPolling(), c.polling);
        EXPECT_EQ(qr->view().placeholderShown, c.placeholder);
        tick(3000);
    }
    EXPECT_FALSE(qr->isPolling());
}

TEST_F(QrCodeLoginTest, ExpiredCodeStopsUntilRefresh)
{
    for (int expired : {4, 5}) {
        SCOPED_TRACE(expired);
        showCode(QStringLiteral("old%1").arg(expired));
        answerStatus(expired);
        EXPECT_FALSE(qr->isPolling());
        EXPECT_TRUE(qr->view().placeholderShown);
        EXPECT_TRUE(qr->view().refreshShown);
        EXPECT_EQ(qr->view().statusText, LoginTexts::kQrExpired);
        tick(9000);
        EXPECT_TRUE(centre.pending.isEmpty()) << "an expired code is not polled";

        // The refresh button brings a new code and polls it at once.
        showCode(QStringLiteral("new%1").arg(expired));
        EXPECT_TRUE(qr->isPolling());
        EXPECT_FALSE(qr->view().placeholderShown);
        EXPECT_FALSE(qr->view().refreshShown);
        answerStatus(0);
        qr->stopPolling();
    }
}

TEST_F(QrCodeLoginTest, ReplacedCodeGivesNewCodeAndIgnoresOldReplies)
{
    QSignalSpy confirmed(qr.get(), &QrCodeLogin::confirmed);
    showCode("first");
    // A second request for the first code is still out when the server says it was replaced.
    tick(3000);
    ASSERT_TRUE(centre.waitFor(2));
    centre.answer(0, status(3));
    ASSERT_TRUE(centre.waitFor(2));
    ASSERT_EQ(centre.pending[1].path, kInfo) << "status 3 asks for a new code";
    EXPECT_EQ(qr->view().statusText, LoginTexts::kQrScanToLogin);

    // The late reply of the replaced code confirms nothing.
    centre.answer(0, status(2));
    centre.answer(0, code("second"));
    ASSERT_TRUE(centre.waitFor(1));
    EXPECT_EQ(centre.pending[0].query.queryItemValue("qrid"), "second") << "the new code is polled at once";
    EXPECT_EQ(qr->qrId(), "second");
    EXPECT_EQ(confirmed.count(), 0);

    // Two overlapping replies confirming the current code start one login.
    tick(3000);
    ASSERT_TRUE(centre.waitFor(2));
    centre.answer(0, status(2));
    centre.answer(0, status(2));
    ASSERT_TRUE(handled());
    EXPECT_EQ(confirmed.count(), 1);
    EXPECT_FALSE(qr->isPolling());
}

TEST_F(QrCodeLoginTest, CodeReplyOfAnEarlierRequestIsDropped)
{
    qr->loadQRInfo();
    ASSERT_TRUE(centre.waitFor(1));
    qr->loadQRInfo(); // the refresh button pressed while the first request runs
    ASSERT_TRUE(centre.waitFor(2));
    centre.answer(1, code("newer"));
    ASSERT_TRUE(centre.waitFor(2));
    centre.answer(0, code("older"));
    ASSERT_TRUE(handled());
    EXPECT_EQ(qr->qrId(), "newer");
    EXPECT_EQ(qr->qrText(), "https://site.test/app/index.html?/L/newer");
}

TEST_F(QrCodeLoginTest, CodeWithoutIdIsNeverPolled)
{
    qr->loadQRInfo();
    ASSERT_TRUE(centre.waitFor(1));
    centre.answer(0, {{"result", "success"}, {"data", QJsonObject{}}});
    ASSERT_TRUE(handled());
    EXPECT_TRUE(qr->isPolling());
    tick(9000);
    EXPECT_TRUE(centre.pending.isEmpty());
}

TEST_F(QrCodeLoginTest, ErrorsShowOncePerOutage)
{
    QSignalSpy errors(qr.get(), &QrCodeLogin::error);
    showCode("net");
    centre.drop(0);
    ASSERT_TRUE(waitUntil([&] { return errors.count() == 1; }));
    EXPECT_EQ(errors.at(0).at(0).toString(), LoginTexts::kNoNetwork);
    tick(3000);
    ASSERT_TRUE(centre.waitFor(1));
    centre.drop(0);
    ASSERT_TRUE(handled());
    EXPECT_EQ(errors.count(), 1) << "a lasting outage shows the text once";

    // A reply re-arms it; a refusal shows its message and polling goes on.
    tick(3000);
    answerStatus(0);
    tick(3000);
    ASSERT_TRUE(centre.waitFor(1));
    centre.answer(0, {{"result", "false"}, {"message", "稍后再试"}});
    ASSERT_TRUE(waitUntil([&] { return errors.count() == 2; }));
    EXPECT_EQ(errors.at(1).at(0).toString(), "稍后再试");
    EXPECT_TRUE(qr->isPolling());
    tick(3000);
    ASSERT_TRUE(centre.waitFor(1));
    centre.drop(0);
    ASSERT_TRUE(waitUntil([&] { return errors.count() == 3; }));
}

TEST_F(QrCodeLoginTest, LeavingThePanelStopsPollingButHandlesTheReplyInFlight)
{
    QSignalSpy confirmed(qr.get(), &QrCodeLogin::confirmed);
    showCode("back");
    qr->stopPolling();
    EXPECT_FALSE(qr->isPolling());
    QJsonObject reply = status(2);
    reply.insert("user", QJsonObject{{"cUserId", "u1"}});
    centre.answer(0, reply);
    ASSERT_TRUE(waitUntil([&] { return confirmed.count() == 1; }));
    EXPECT_EQ(confirmed.at(0).at(0).toJsonObject().value("user").toObject().value("cUserId"), "u1");
    tick(9000);
    EXPECT_TRUE(centre.pending.isEmpty());
}

} // namespace
} // namespace velune::test
