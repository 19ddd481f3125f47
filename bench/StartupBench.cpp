// Start-up of the whole client to its login window on a virtual display: from starting the
// process to the answer of its first remote-control request that sees the login window shown
// (its event loop running, the window shown), beside a bare Qt Widgets program showing one
// empty window, measured the same way in the same run. The first run of each is the coldest
// the page cache allows; the median of the others follows.
// Usage: startup_bench [runs]   (default 5; needs Xvfb)
#include "ClientHarness.h"

#include <QCoreApplication>

#include <algorithm>

using namespace velune;
using namespace velune::e2e;

namespace {

// Milliseconds from start to a line "E2E {...}" with "shown" true; negative when none came.
double timeToShown(const QString& program, const QProcessEnvironment& env, bool ask)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QByteArray out;
    bool shown = false;
    int nextId = 0;
    const auto askAgain = [&] {
        if (ask)
            process.write("{\"cmd\":\"loginWindow\",\"id\":" + QByteArray::number(++nextId) + "}\n");
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
        out += process.readAllStandardOutput();
        for (int at = out.indexOf('\n'); at >= 0; at = out.indexOf('\n')) {
            const QByteArray line = out.left(at);
            out.remove(0, at + 1);
            if (!line.startsWith("E2E "))
                continue;
            const QJsonObject answer = QJsonDocument::fromJson(line.mid(4)).object();
            if (answer.value("shown").toBool())
                shown = true;
            else if (answer.contains("id"))
                askAgain();
        }
    });
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    if (!process.waitForStarted(10000))
        return -1;
    askAgain();
    waitUntil([&] { return shown || process.state() == QProcess::NotRunning; }, 60000);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (ask && process.state() == QProcess::Running)
        process.write("{\"cmd\":\"quit\",\"id\":0}\n");
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return shown ? ms : -1;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(2, atoi(argv[1])) : 5;
    bench::ClientHarness harness(false);
    if (!harness.begin()) {
        std::fprintf(stderr, "startup_bench: the back end did not start\n");
        return 1;
    }
    VirtualDisplay display;
    if (!display.start()) {
        std::fprintf(stderr, "startup_bench: Xvfb is needed\n");
        return 1;
    }
    QList<double> client, bare;
    for (int i = 0; i < runs; ++i) {
        // A fresh application folder each time: the first start of a user's client.
        const QProcessEnvironment env = harness.environmentFor(QStringLiteral("start%1").arg(i), display);
        client << timeToShown(QString::fromUtf8(VELUNE_E2E_CLIENT), env, true);
        bare << timeToShown(QStringLiteral(VELUNE_BARE_WINDOW), env, false);
        if (client.last() < 0 || bare.last() < 0) {
            std::fprintf(stderr, "startup_bench: run %d did not show its window\n", i + 1);
            return 1;
        }
    }
    std::printf("start to the login window: first %.0f ms, median of the next %d %.0f ms (goal < 500 ms)\n",
                client.first(), runs - 1, median(client.mid(1)));
    std::printf("bare Qt Widgets window, same display: first %.0f ms, median %.0f ms\n", bare.first(),
                median(bare.mid(1)));
    std::fflush(stdout);
    return 0;
}
