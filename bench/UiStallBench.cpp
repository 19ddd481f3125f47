// How long the client's GUI thread can go without turning while it moves large files: a 16 ms
// timer on that thread keeps the longest gap between its ticks while the client, against the
// development back end, (a) sends a file into a chat, (b) forwards it to three people, (c)
// uploads it as a group file and (d) ends a sharing helper that ignores SIGTERM. Each gap is
// printed beside the same timer's longest gap with the client idle in the same run, with what
// the GUI thread did in it (ran, or stood ready without a CPU), and the growth of the client's
// peak resident memory during the step.
//
//     ui_stall_bench [MB]        (default 300: files of 300,000,000 bytes, the send limit)
//
// With UI_STALL_STACKS=file, a watchdog appends to that file what the GUI thread was doing
// whenever it has not been scheduled for 200 ms, or UI_STALL_STACKS_MS (kernel stack, wait
// channel, system call, then every thread's user stack through gdb). gdb stops the client while it looks, so the
// figures of such a run are not the ones to keep.

#include "ClientHarness.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QRandomGenerator>

#include <atomic>
#include <chrono>
#include <thread>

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

QByteArray readProc(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Polls the GUI thread's schedule count (schedstat's third field): its 16 ms timer wakes it
// every few milliseconds, so a count that stands still for 200 ms is a stall. Whether it is one
// without a CPU (the run-queue wait grows) or a blocked one, the sample shows.
class StallWatchdog {
public:
    StallWatchdog(qint64 pid, QString out, int limitMs)
        : m_pid(pid), m_out(std::move(out)), m_limit(limitMs), m_thread([this] { loop(); })
    {
    }
    ~StallWatchdog()
    {
        m_stop = true;
        m_thread.join();
    }
    // Armed from the first step on: before it the gap timer does not run and the thread may
    // rightly sleep in its poll.
    void mark(const char* step) { m_step.store(step); }

private:
    void loop()
    {
        using clock = std::chrono::steady_clock;
        const QString task = QStringLiteral("/proc/%1/task/%1/").arg(m_pid);
        QByteArray lastCount;
        auto lastChange = clock::now();
        bool sampled = false;
        while (!m_stop) {
            const QList<QByteArray> stat = readProc(task + QStringLiteral("schedstat")).trimmed().split(' ');
            if (stat.size() < 3)
                return; // the client is gone
            const auto now = clock::now();
            if (stat[2] != lastCount) {
                lastCount = stat[2];
                lastChange = now;
                sampled = false;
            } else if (!sampled && m_step.load() && now - lastChange >= m_limit) {
                sampled = true;
                sample(task, stat);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void sample(const QString& task, const QList<QByteArray>& schedstat)
    {
        QFile f(m_out);
        if (!f.open(QIODevice::Append))
            return;
        const QByteArray state = readProc(task + QStringLiteral("stat"));
        QByteArray text = "==== " + QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + " step "
                          + m_step.load() + ": GUI thread not scheduled for " + QByteArray::number(qint64(m_limit.count()))
                          + " ms, load "
                          + readProc(QStringLiteral("/proc/loadavg")).trimmed() + "\nschedstat (run ns, wait ns, count): "
                          + schedstat.join(' ') + "\nstate: " + state.mid(state.lastIndexOf(')') + 2, 1)
                          + "\nwchan: " + readProc(task + QStringLiteral("wchan")) + "\nsyscall: "
                          + readProc(task + QStringLiteral("syscall")) + "kernel stack:\n"
                          + readProc(task + QStringLiteral("stack"));
        // The other threads' kernel stacks: one of them may hold what the GUI thread waits for.
        const QString tasks = QStringLiteral("/proc/%1/task").arg(m_pid);
        for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString t = tasks + u'/' + tid + u'/';
            const QByteArray s = readProc(t + QStringLiteral("stat"));
            const QByteArray st = s.mid(s.lastIndexOf(')') + 2, 1);
            if (st == "D" || st == "R")
                text += "-- thread " + tid.toUtf8() + " (" + readProc(t + QStringLiteral("comm")).trimmed() + ") state "
                        + st + "\n" + readProc(t + QStringLiteral("stack"));
        }
        f.write(text);
        f.flush();
        QProcess gdb;
        gdb.start(QStringLiteral("gdb"), {QStringLiteral("-p"), QString::number(m_pid), QStringLiteral("-batch"),
                                          QStringLiteral("-ex"), QStringLiteral("thread apply all bt 40")});
        gdb.waitForFinished(60000);
        f.write("user stacks (gdb, after the kernel sample):\n" + gdb.readAllStandardOutput() + "\n");
        std::fprintf(stderr, "ui_stall_bench: a stall of the GUI thread in %s, sampled into %s\n", m_step.load(),
                     qPrintable(m_out));
    }

    qint64 m_pid;
    QString m_out;
    std::chrono::milliseconds m_limit;
    std::atomic<bool> m_stop{false};
    std::atomic<const char*> m_step{nullptr};
    std::thread m_thread;
};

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
    std::unique_ptr<StallWatchdog> watchdog;
    if (const QString out = qEnvironmentVariable("UI_STALL_STACKS"); !out.isEmpty())
        watchdog = std::make_unique<StallWatchdog>(pid, out, qEnvironmentVariableIntValue("UI_STALL_STACKS_MS") > 0
                                                                ? qEnvironmentVariableIntValue("UI_STALL_STACKS_MS")
                                                                : 200);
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
    if (watchdog)
        watchdog->mark("idle client");
    idleAfter(5000);
    const QJsonObject idleGap = gapReply();
    const double idle = idleGap.value("longestMs").toDouble();

    const auto run = [&](Step& step, const std::function<bool()>& start, const std::function<bool()>& done,
                         int timeoutMs) {
        idleAfter(500);
        if (watchdog)
            watchdog->mark(step.name);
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
