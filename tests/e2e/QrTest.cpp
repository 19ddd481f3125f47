// Signing in by QR code and into web applications on one whole client: the login window's
// QR side shows a code that a reader decodes to the site address with the code's id, the
// back end plays the phone's scan and confirmation, and the client signs in; a service
// account's web application opens signed on in the web applications pane with the bridge,
// a page of another host gets none, and the mail pane signs on to the web mail once. With
// VELUNE_SCREENSHOT_DIR set, the QR side, the pane and the mail pane are saved there.

#include "E2EFixture.h"

#include "devserver/HttpServer.h"

using namespace velune::e2e;

namespace {

using QrTest = TwoClientsFixture;

// What a QR reader finds in a picture; empty when none.
QString decodeQr(const QString& path)
{
    QProcess reader;
    reader.start(QStandardPaths::findExecutable(QStringLiteral("zbarimg")),
                 {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    if (!reader.waitForFinished(20000) || reader.exitCode() != 0)
        return {};
    return QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
}

TEST_F(QrTest, QrCodeSignsInAndWebApplicationsOpenSignedIn)
{
    // The company mail's login page is the back end's.
    {
        QFile file(deploymentPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject all = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        setJsonPath(all, "mail.companyMail.loginUrl", server.webSignOn().mailLoginUrl());
        QSaveFile out(deploymentPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(all).toJson());
        ASSERT_TRUE(out.commit());
    }
    VirtualDisplay display;
    ASSERT_TRUE(display.start()) << "Xvfb is needed for this test";
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        << "zbarimg is needed for this test (zbar-tools, scripts/install-deps.sh)";
    Client a(QStringLiteral("A (wangxiaoming by QR code)"));
    ASSERT_TRUE(a.start(environmentFor(QStringLiteral("a"), display))) << a.diagnostics();

    // The QR side shows a code for the site address with the code's id.
    ASSERT_TRUE(a.call({{"cmd", "qr.open"}}).value("ok").toBool()) << a.diagnostics();
    QJsonObject qr;
    ASSERT_TRUE(a.until([&] {
        qr = a.call({{"cmd", "qr.state"}});
        return qr.value("drawn").toBool() && qr.value("polling").toBool();
    })) << a.diagnostics();
    const QString qrId = qr.value("qrId").toString();
    ASSERT_FALSE(qrId.isEmpty());
    EXPECT_EQ(qrId, server.qrSignIn().newestCode());
    EXPECT_EQ(qr.value("status").toString(), QStringLiteral("使用VeluneAPP扫码登录"));
    const QString shot = work.filePath(QStringLiteral("qr-side.png"));
    const QString site = DeploymentSettings::instance().string(QStringLiteral("login.siteUrl"));
    ASSERT_FALSE(site.isEmpty());
    // The screen holds the code once the window has painted: grabbed until it reads.
    const QString expected = site + QStringLiteral("app/index.html?/L/") + qrId;
    QString decoded;
    a.until([&] {
        decoded = a.call({{"cmd", "qr.grab"}, {"path", shot}}).value("ok").toBool() ? decodeQr(shot) : QString();
        return decoded == expected;
    });
    EXPECT_EQ(decoded, expected);
    if (const QString dir = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(dir);
        QFile::remove(dir + QStringLiteral("/login-qr.png"));
        EXPECT_TRUE(QFile::copy(shot, dir + QStringLiteral("/login-qr.png")));
    }

    // The phone scans: the side says so; the phone confirms: the client signs in.
    ASSERT_TRUE(server.qrSignIn().scan(qrId, QStringLiteral("wangxiaoming")));
    ASSERT_TRUE(a.until([&] {
        qr = a.call({{"cmd", "qr.state"}});
        return qr.value("scanned").toBool();
    })) << a.diagnostics();
    EXPECT_EQ(qr.value("status").toString(), QStringLiteral("扫码成功，请在手机上点击确认"));
    if (const QString dir = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(a.call({{"cmd", "qr.grab"}, {"path", dir + QStringLiteral("/login-qr-scanned.png")}}).value("ok").toBool());
    }
    ASSERT_TRUE(server.qrSignIn().confirm(qrId));
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "status"}}).value("main").toBool(); })) << a.diagnostics();
    EXPECT_EQ(a.call({{"cmd", "status"}}).value("userId").toString(), QStringLiteral("20001"));

    // The demo application's service account writes; its page opens signed on in the pane.
    ASSERT_TRUE(server.publishWebApplication(20001));
    const QString service = QString::number(DevServer::kWebApplicationService);
    ASSERT_TRUE(a.until([&] { return a.hasRow(service); })) << a.diagnostics();
    a.call({{"cmd", "open"}, {"session", service}});
    QJsonObject pane;
    ASSERT_TRUE(a.until([&] {
        pane = a.call({{"cmd", "apps.pane"}});
        return pane.value("visible").toBool();
    })) << a.diagnostics();
    EXPECT_EQ(pane.value("title").toString(), QStringLiteral("协同办公"));
    QString text;
    const auto pageText = [&] {
        const QJsonObject page = a.call({{"cmd", "apps.js"}});
        text = page.value("result").toString();
        return page;
    };
    ASSERT_TRUE(a.until([&] {
        pageText();
        return text.contains(QStringLiteral("客户端用户："));
    })) << text.toStdString() << a.diagnostics();
    EXPECT_TRUE(text.contains(QStringLiteral("已登录：王晓明"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("客户端用户：王晓明"))) << "the bridge answers the maker's page";
    EXPECT_EQ(server.webSignOn().signOns(), 1);
    pane = a.call({{"cmd", "apps.pane"}});
    EXPECT_TRUE(pane.value("companyShown").toBool());
    const QJsonArray companies = pane.value("companies").toArray();
    screenshot(a, QStringLiteral("web-applications-pane.png"));

    // The company switch signs on again for the other company.
    if (companies.size() > 1) {
        const QString other = companies.at(1).toString();
        ASSERT_TRUE(a.call({{"cmd", "apps.company"}, {"index", 1}}).value("ok").toBool());
        EXPECT_TRUE(a.until([&] {
            pageText();
            return text.contains(QStringLiteral("企业：") + other) && text.contains(QStringLiteral("客户端用户："));
        })) << text.toStdString();
        EXPECT_EQ(server.webSignOn().signOns(), 2);

        // Switching back and on again at once, while the last sign-on still holds the address:
        // the page ends on the company chosen last.
        ASSERT_TRUE(a.call({{"cmd", "apps.company"}, {"index", 0}}).value("ok").toBool());
        ASSERT_TRUE(a.call({{"cmd", "apps.company"}, {"index", 1}}).value("ok").toBool());
        EXPECT_TRUE(a.until([&] {
            if (server.webSignOn().signOns() < 3 || a.call({{"cmd", "apps.pane"}}).value("busy").toBool())
                return false;
            pageText();
            return text.contains(QStringLiteral("企业：") + other) && text.contains(QStringLiteral("客户端用户："));
        })) << text.toStdString();
    }

    // A page of a host that is not the maker's gets no bridge, not even through the prompt.
    HttpServer elsewhere([](const HttpRequest&) {
        HttpResponse r;
        r.body = QByteArrayLiteral(R"(<!doctype html><meta charset="utf-8"><title>elsewhere</title>
<p id="kind"></p><p id="prompt"></p><script>
document.getElementById('kind').textContent = 'bridge:' + typeof window.veluneexternal;
var r = window.prompt('veluneexternal:{"m":"GetCurrentUserInfo","a":null}', '');
document.getElementById('prompt').textContent = 'prompt:' + (r === null ? 'none' : r);
</script>)");
        r.setHeader("Content-Type", "text/html;charset=utf-8");
        return r;
    });
    ASSERT_TRUE(elsewhere.listen(QHostAddress::LocalHost, 0));
    const QString away = QStringLiteral("http://127.0.0.1:%1/page.html").arg(elsewhere.port());
    a.call({{"cmd", "apps.js"}, {"script", QStringLiteral("location.href = '%1'; 'ok'").arg(away)}});
    ASSERT_TRUE(a.until([&] {
        pageText();
        return text.contains(QStringLiteral("prompt:"));
    })) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("bridge:undefined"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("prompt:none"))) << text.toStdString();

    // The mail pane finds the account's provider page and fills it once; the page sends it.
    ASSERT_TRUE(a.call({{"cmd", "apps.mail"}}).value("ok").toBool()) << a.diagnostics();
    ASSERT_TRUE(a.until([&] { return server.webSignOn().mailLogins() >= 1; })) << a.diagnostics();
    ASSERT_TRUE(a.until([&] {
        text = a.call({{"cmd", "apps.mailJs"}}).value("result").toString();
        return text.contains(QStringLiteral("收件箱"));
    })) << text.toStdString();
    EXPECT_EQ(server.webSignOn().lastMailAddress(), QStringLiteral("wangxiaoming@qinglan.example"));
    // The inbox's own load has ended and been handled: a second fill would have come with it.
    QJsonObject fills;
    ASSERT_TRUE(a.until([&] {
        fills = a.call({{"cmd", "apps.mailJs"}, {"fills", true}});
        return fills.contains("loading") && !fills.value("loading").toBool();
    })) << a.diagnostics();
    EXPECT_EQ(fills.value("fills").toInt(), 1);
    EXPECT_EQ(server.webSignOn().mailLogins(), 1);
    // The window is placed in the middle of its screen's free area, not where it happens to land.
    const QJsonObject placed = a.call({{"cmd", "apps.mailFrame"}});
    const QJsonArray frame = placed.value("frame").toArray(), free = placed.value("free").toArray();
    ASSERT_EQ(frame.size(), 4) << a.diagnostics();
    const QRect f(frame[0].toInt(), frame[1].toInt(), frame[2].toInt(), frame[3].toInt());
    const QRect area(free[0].toInt(), free[1].toInt(), free[2].toInt(), free[3].toInt());
    EXPECT_TRUE(area.contains(f)) << f.x() << "," << f.y() << " " << f.width() << "x" << f.height();
    EXPECT_LE(std::abs(f.center().x() - area.center().x()), 40) << f.x() << "," << f.y();
    EXPECT_LE(std::abs(f.center().y() - area.center().y()), 40) << f.x() << "," << f.y();
    if (const QString dir = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(a.call({{"cmd", "apps.mailGrab"}, {"path", dir + QStringLiteral("/mail-pane.png")}}).value("ok").toBool());
    }
}

} // namespace
