// The large company's user signs in through the login window of the whole client: seconds from
// the login click to a main window whose recent list holds every session with the right unread
// count, beside the time the same bytes take through a bare loopback socket; then the memory
// of the client (web engine processes included) with one chat open, beside the web engine
// alone showing one page and the client's memory at the login window.
// Usage: login_bench [--hold SECONDS]   (needs Xvfb; --hold keeps the client running after the
//        figures, its pid printed, for a look at /proc/PID/smaps or an attached profiler)
#include "ClientHarness.h"

#include "core/crypto/CryptoTools.h"
#include "proto/buddy.pb.h"

#include <QCoreApplication>

using namespace velune;
using namespace velune::e2e;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QElapsedTimer serverTimer;
    serverTimer.start();
    bench::ClientHarness harness(true);
    if (!harness.begin()) {
        std::fprintf(stderr, "login_bench: the back end did not start\n");
        return 1;
    }
    // The back end's start-up is not the client's login: its roster replies are made first.
    if (!harness.server.web().waitUntilPrepared(300000)) {
        std::fprintf(stderr, "login_bench: the back end did not prepare its replies\n");
        return 1;
    }
    const double serverSeconds = serverTimer.nsecsElapsed() / 1e9;

    // What the list must show: every recent session of 王晓明 with the server's unread count.
    QJsonObject expected;
    quint32 unreadTotal = 0;
    {
        auto phone = harness.imClientOf(QStringLiteral("wangxiaoming"), pb::ClientType1);
        pb::IMRecentContactSessionReq req;
        req.set_userid(0);
        req.set_latestupdatetime(0);
        phone->send(2, 513, req);
        const auto recent = phone->next<pb::IMRecentContactSessionRsp>(2, 514, 20000);
        if (!recent) {
            std::fprintf(stderr, "login_bench: no recent sessions from the back end\n");
            return 1;
        }
        for (const auto& s : recent->contactsessionlist()) {
            const quint32 unread = harness.server.im().unreadCount(20001, s.sessiontype(), s.sessionid());
            expected.insert(UtilTools::changeOriginalToLocalID(s.sessionid(), s.sessiontype()), qint64(unread));
            unreadTotal += unread;
        }
        phone->close();
    }

    VirtualDisplay display;
    if (!display.start()) {
        std::fprintf(stderr, "login_bench: Xvfb is needed\n");
        return 1;
    }
    Client client(QStringLiteral("client"));
    if (!client.start(harness.environmentFor(QStringLiteral("bench"), display))) {
        std::fprintf(stderr, "login_bench: the client did not start\n%s\n", client.diagnostics().c_str());
        return 1;
    }
    waitUntil([] { return false; }, 1500); // the login window settles
    const bench::TreeMemory atLogin = bench::treeMemory(client.pid());

    const quint64 trafficBefore = harness.traffic();
    QElapsedTimer timer;
    timer.start();
    client.call({{"cmd", "login"}, {"account", "wangxiaoming"}, {"password", "velune123"}});
    const QJsonObject done = client.call({{"cmd", "awaitRecent"}, {"unread", expected}, {"timeoutMs", 120000}}, 130000);
    const double loginSeconds = timer.nsecsElapsed() / 1e9;
    const quint64 bytes = harness.traffic() - trafficBefore;
    if (!done.value("ok").toBool()) {
        std::fprintf(stderr, "login_bench: the recent list did not complete in %.1f s\n%s\n%s\n", loginSeconds,
                     QJsonDocument(done).toJson(QJsonDocument::Compact).left(4000).constData(),
                     client.diagnostics().c_str());
        return 1;
    }
    const double bareSeconds = bench::bareLoopbackSeconds(bytes);

    // One chat open, drawn, then the memory.
    const QString first = client.recent().value("rows").toArray().first().toObject().value("id").toString();
    client.call({{"cmd", "open"}, {"session", first}});
    const bool drawn = client.until([&] { return !client.js(kRowsProbe).toArray().isEmpty(); }, 60000);
    waitUntil([] { return false; }, 3000);
    const bench::TreeMemory withChat = bench::treeMemory(client.pid());

    // The anchor: the web engine alone, set up as the client sets it up, showing one page.
    bench::TreeMemory bare;
    {
        QProcess engine;
        engine.setProcessEnvironment(harness.environmentFor(QStringLiteral("bare"), display));
        engine.start(QStringLiteral(VELUNE_BARE_WEBVIEW), {});
        if (engine.waitForStarted(10000) &&
            waitUntil([&] { return engine.canReadLine() || engine.state() == QProcess::NotRunning; }, 60000)) {
            waitUntil([] { return false; }, 3000);
            bare = bench::treeMemory(engine.processId());
        }
        engine.kill();
        engine.waitForFinished(5000);
    }

    std::printf("back end with the large company up in %.2f s (%lld sessions, %u unread for wangxiaoming)\n",
                serverSeconds, qint64(expected.size()), unreadTotal);
    std::printf("login to a complete recent list: %.2f s (goal < 2 s)\n", loginSeconds);
    std::printf("the same %.1f MB through a bare loopback socket: %.3f s\n", bytes / 1e6, bareSeconds);
    std::printf("memory with one chat open%s: RSS %.0f MB (goal < 400 MB), PSS %.0f MB, %d processes\n",
                drawn ? "" : " (the page did not draw)", withChat.rssKiB / 1024.0, withChat.pssKiB / 1024.0,
                withChat.processes);
    for (const auto& [name, rss, pss] : withChat.each)
        std::printf("  %-16s RSS %4.0f MB, PSS %4.0f MB\n", qPrintable(name), rss / 1024.0, pss / 1024.0);
    std::printf("the web engine alone with one page, set up as the client: RSS %.0f MB, PSS %.0f MB, %d processes\n",
                bare.rssKiB / 1024.0, bare.pssKiB / 1024.0, bare.processes);
    for (const auto& [name, rss, pss] : bare.each)
        std::printf("  %-16s RSS %4.0f MB, PSS %4.0f MB\n", qPrintable(name), rss / 1024.0, pss / 1024.0);
    std::printf("memory at the login window: RSS %.0f MB, PSS %.0f MB, %d processes\n", atLogin.rssKiB / 1024.0,
                atLogin.pssKiB / 1024.0, atLogin.processes);
    std::fflush(stdout);
    if (const int hold = int(QCoreApplication::arguments().indexOf(QStringLiteral("--hold"))); hold > 0) {
        std::printf("holding the client (pid %lld) for %s s\n", client.pid(),
                    qPrintable(QCoreApplication::arguments().value(hold + 1)));
        std::fflush(stdout);
        waitUntil([] { return false; }, QCoreApplication::arguments().value(hold + 1).toInt() * 1000);
    }
    return 0;
}
