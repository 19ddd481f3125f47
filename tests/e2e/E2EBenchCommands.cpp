// Remote-control commands of the benchmarks: a 16 ms timer on the GUI thread that keeps the
// longest gap between its ticks (with the CPU time the thread ran in it and the time it waited
// for a CPU), and a sharing helper that ignores its end, ended as a session
// end ends it.

#include "E2ERemote.h"

#include "chat/pane/GKChattingViewController.h"
#include "core/util/FileCopy.h"
#include "files/VLFileUpLoadManager.h"
#include "groupfiles/VLFileResumeManager.h"
#include "groups/picker/GKAddChatGroupModel.h"
#include "groups/picker/GKAddChatGroupOperations.h"
#include "login/VLUserModule.h"
#include "model/MTMessageEntity.h"
#include "msgview/VLChatWKWebView.h"
#include "msgview/VLChatWebController.h"
#include "remote/assist/SharingProcesses.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

#include <time.h>

using namespace velune;
using namespace velune::e2e;

namespace {

// The GUI thread's own clocks: the CPU time it ran, and the time it stood ready on the run
// queue waiting for a CPU (the scheduler's statistics), both in ns.
struct ThreadClocks {
    qint64 cpuNs = 0;
    qint64 waitNs = 0;
    static ThreadClocks now()
    {
        ThreadClocks c;
        timespec ts{};
        if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) == 0)
            c.cpuNs = qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
        QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
        if (stat.open(QIODevice::ReadOnly))
            c.waitNs = stat.readAll().split(' ').value(1).toLongLong();
        return c;
    }
};

struct GapProbe {
    QTimer timer;
    QElapsedTimer since;
    ThreadClocks clocks;
    qint64 longestNs = 0;
    // Of the longest gap: how long the thread ran, and how long it waited for a CPU.
    qint64 longestCpuNs = 0;
    qint64 longestWaitNs = 0;
    qint64 ticks = 0;
};

GapProbe& probe()
{
    static auto* p = [] {
        auto* g = new GapProbe;
        g->timer.setTimerType(Qt::PreciseTimer);
        g->timer.setInterval(16);
        QObject::connect(&g->timer, &QTimer::timeout, [g] {
            const qint64 ns = g->since.nsecsElapsed();
            g->since.restart();
            const ThreadClocks now = ThreadClocks::now();
            if (ns > g->longestNs) {
                g->longestNs = ns;
                g->longestCpuNs = now.cpuNs - g->clocks.cpuNs;
                g->longestWaitNs = now.waitNs - g->clocks.waitNs;
            }
            g->clocks = now;
            ++g->ticks;
        });
        return g;
    }();
    return *p;
}

const bool registered = [] {
    // Starts the probe on the first call; answers the longest gap since the last reset.
    addCommand("bench.gap", [](const QJsonObject& r) {
        GapProbe& p = probe();
        if (!p.timer.isActive()) {
            p.since.start();
            p.clocks = ThreadClocks::now();
            p.timer.start();
        }
        const QJsonObject reply{{"longestMs", double(p.longestNs) / 1e6},
                                {"cpuMs", double(p.longestCpuNs) / 1e6},
                                {"waitMs", double(p.longestWaitNs) / 1e6},
                                {"ticks", p.ticks}};
        if (r.value("reset").toBool(true)) {
            p.longestNs = 0;
            p.longestCpuNs = 0;
            p.longestWaitNs = 0;
            p.ticks = 0;
        }
        answer(r, reply);
    });
    // A sharing service that ignores its closed pipe and SIGTERM, started and ended through
    // the client's own helper code; answers when it runs, with what the end cost the caller.
    addCommand("bench.stubbornHelper", [](const QJsonObject& r) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
        const QString program = QDir(dir).filePath(QStringLiteral("velune-bench-stubborn-%1").arg(::getpid()));
        const QString pidFile = program + QStringLiteral(".pid");
        QFile::remove(pidFile);
        QFile script(program);
        if (!script.open(QIODevice::WriteOnly))
            return fail(r, script.errorString());
        script.write("#!/bin/sh\ntrap '' TERM\necho $$ > '" + pidFile.toUtf8() + "'\nexec tail -f /dev/null\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        std::shared_ptr<assist::ServiceConnection> service = assist::startSharingServiceProcess(program);
        if (!service)
            return fail(r, QStringLiteral("no service"));
        service->startVncXpcService(QStringLiteral("bench"));
        auto* poll = new QTimer;
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, poll, [r, service, pidFile, poll]() mutable {
            QFile f(pidFile);
            if (!f.open(QIODevice::ReadOnly) || f.size() == 0)
                return;
            const qint64 pid = f.readAll().trimmed().toLongLong();
            poll->deleteLater();
            QElapsedTimer spent;
            spent.start();
            service->invalidate();
            service.reset();
            answer(r, {{"endMs", double(spent.nsecsElapsed()) / 1e6}, {"pid", pid}});
        });
        poll->start();
    });
    // What is still moving: chat uploads, group-file transfers and file copies.
    addCommand("bench.transfers", [](const QJsonObject& r) {
        answer(r, {{"chat", VLFileUpLoadManager::instance().isFileUpManagerSending()},
                   {"group", VLFileResumeManager::sharedManager().haveTask()},
                   {"copies", FileCopy::pendingCopies()}});
    });
    // Forwards the open chat's newest sent file message to the given people, as the picker's
    // OK does.
    addCommand("bench.forwardLastFile", [](const QJsonObject& r) {
        auto* view = qobject_cast<VLChatWKWebView*>(page());
        if (!view)
            return fail(r, QStringLiteral("no page"));
        MTMessageEntityPtr file;
        for (const MTMessageEntityPtr& m : view->controller().showMessages)
            if (m && m->msgContentType() == MsgContentFile && m->messageServerID() > 0)
                file = m;
        if (!file)
            return fail(r, QStringLiteral("no sent file message"));
        auto model = std::make_shared<GKAddChatGroupModel>();
        model->dataType = GKAddChatGroupModel::kForward;
        for (const QJsonValue& id : r.value("targets").toArray())
            if (const auto user = VLUserModule::shareInstance().getOriginEntityWithOriginID(id.toString()))
                model->selectItem(PickerItem::of(user));
        static QList<std::shared_ptr<GKAddChatGroupOperations>> kept;
        auto ops = std::make_shared<GKAddChatGroupOperations>(PickerMode::Forward, model);
        kept << ops;
        ops->forwardMsgs = {file};
        ops->beginForwardMsgs();
        answer(r, {{"forwarded", qint64(file->messageServerID())}});
    });
    return true;
}();

} // namespace
