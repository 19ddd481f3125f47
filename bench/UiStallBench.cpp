// How long the client's GUI thread can go without turning while it moves large files: a 16 ms
// timer on that thread keeps the longest gap between its ticks while the client, against the
// development back end, (a) sends a file into a chat, (b) forwards it to three people, (c)
// uploads it as a group file and (d) ends a sharing helper that ignores SIGTERM. Each gap is
// printed beside the same timer's longest gap with the client idle in the same run, with what
// the GUI thread did in it (ran, or stood ready without a CPU), and the growth of the client's
// peak resident memory during the step.
//
//     ui_stall_bench [MB]        (default 300: files of 300,000,000 bytes, the send limit)

#include "ClientHarness.h"

#include <QCoreApplication>
#include <QRandomGenerator>

using namespace velune;
using namespace velune::e2e;

namespace {

// Peak RSS of one process, reset to its current RSS.
void resetPeak(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

qint64 kib(qint64 pid, const QByteArray& field)
{
    return bench::statusField(QStringLiteral("/proc/%1/status").arg(pid), field);
}

struct Step {
    const char* name;
    double gapMs = -1;
    // Of that gap: the GUI thread's CPU time, and its time ready to run but without a CPU.
    double cpuMs = 0;
    double waitMs = 0;
    double rssGrowthMb = 0;
    double seconds = 0;
    bool ok = false;
};

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 300;
    const qint64 bytes = megabytes * 1'000'000;
    bench::ClientHarness harness(false);
    if (!harness.begin()) {
        std::fprintf(stderr, "ui_stall_bench: the back end did not start\n");
        return 1;
    }
    harness.server.accounts().setManagers(30002, {20002, 20001});

    const QString path = harness.work.filePath(QStringLiteral("季度数据.bin"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray chunk(4 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator random(57);
        for (qint64 left = bytes; left > 0; left -= chunk.size()) {
            random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
            f.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
        }
    }

    SingleClient one(QStringLiteral("lijing"));
    harness.startAndSignIn(one);
    if (::testing::Test::HasFatalFailure()) {
        std::fprintf(stderr, "ui_stall_bench: the client did not sign in\n%s\n", one.a.diagnostics().c_str());
        return 1;
    }
    Client& a = one.a;
    const qint64 pid = a.pid();
    const auto gapReply = [&] { return a.call({{"cmd", "bench.gap"}}); };
    const auto gap = [&] { return gapReply().value("longestMs").toDouble(); };
    const auto idleAfter = [&](int ms) { waitUntil([] { return false; }, ms); };
    const auto transfers = [&] { return a.call({{"cmd", "bench.transfers"}}); };
    const auto quiet = [&] {
        const QJsonObject t = transfers();
        return !t.value("chat").toBool() && !t.value("group").toBool() && t.value("copies").toInt() == 0;
    };

    a.call({{"cmd", "open"}, {"session", "20001"}});
    a.until([&] { return a.call({{"cmd", "pane"}}).value("page").toBool(); }, 60000);
    idleAfter(8000); // the page and the login's last work settle
    gap();
    idleAfter(5000);
    const QJsonObject idleGap = gapReply();
    const double idle = idleGap.value("longestMs").toDouble();

    const auto run = [&](Step& step, const std::function<bool()>& start, const std::function<bool()>& done,
                         int timeoutMs) {
        idleAfter(500);
        resetPeak(pid);
        const qint64 before = kib(pid, "VmRSS:");
        gap();
        QElapsedTimer timer;
        timer.start();
        step.ok = start() && a.until(done, timeoutMs);
        step.seconds = timer.nsecsElapsed() / 1e9;
        idleAfter(300); // the step's last results arrive
        const QJsonObject g = gapReply();
        step.gapMs = g.value("longestMs").toDouble();
        step.cpuMs = g.value("cpuMs").toDouble();
        step.waitMs = g.value("waitMs").toDouble();
        step.rssGrowthMb = (kib(pid, "VmHWM:") - before) / 1024.0;
    };

    Step send{"(a) send the file into a chat"};
    run(send, [&] { return a.call({{"cmd", "files.send"}, {"path", path}}).value("ok").toBool(); }, quiet, 600000);

    Step forward{"(b) forward it to three people"};
    run(forward,
        [&] {
            return a.call({{"cmd", "bench.forwardLastFile"}, {"targets", QJsonArray{"20003", "20004", "20005"}}})
                .value("ok")
                .toBool();
        },
        quiet, 600000);

    Step group{"(c) upload it as a group file"};
    a.call({{"cmd", "open"}, {"session", "group_30002"}});
    a.until([&] { return a.call({{"cmd", "groupFilesButton"}}).value("shown").toBool(); }, 60000);
    a.until([&] { return a.call({{"cmd", "groupFiles"}}).value("visible").toBool(); }, 60000);
    run(group, [&] { return a.call({{"cmd", "groupFilesUpload"}, {"path", path}}).value("ok").toBool(); },
        [&] { return quiet() && !harness.server.groupFiles().entries(QStringLiteral("group_30002")).isEmpty(); },
        600000);

    Step helper{"(d) end a sharing helper that ignores SIGTERM"};
    double endMs = -1;
    run(helper,
        [&] {
            const QJsonObject r = a.call({{"cmd", "bench.stubbornHelper"}}, 30000);
            endMs = r.value("endMs").toDouble(-1);
            return r.value("ok").toBool();
        },
        [] { return true; }, 1000);

    std::printf("GUI thread, 16 ms timer, %lld MB files (%lld bytes), load average %.1f\n", megabytes, bytes,
                loadAverage());
    std::printf("  idle client:                                  longest gap %6.1f ms (ran %.1f ms, waited for a CPU %.1f ms)\n",
                idle, idleGap.value("cpuMs").toDouble(), idleGap.value("waitMs").toDouble());
    double longest = 0;
    bool allOk = true;
    for (const Step* s : {&send, &forward, &group, &helper}) {
        std::printf("  %-46s longest gap %6.1f ms (idle %.1f ms, goal < 50 ms; ran %.1f ms, waited for a CPU %.1f ms), "
                    "peak RSS growth %6.1f MB%s, %.1f s%s\n",
                    s->name, s->gapMs, idle, s->cpuMs, s->waitMs, s->rssGrowthMb, s == &helper ? "" : " (goal < 64 MB)",
                    s->seconds, s->ok ? "" : " (DID NOT FINISH)");
        longest = std::max(longest, s->gapMs);
        allOk = allOk && s->ok;
    }
    std::printf("  the helper's end took the caller %.2f ms\n", endMs);
    std::printf("longest gap: %.0f ms\n", longest);
    std::fflush(stdout);
    return allOk ? 0 : 2;
}
