// Remote-control commands of the benchmarks: a 16 ms timer on the GUI thread that keeps the
// longest gap between its ticks, and a sharing helper that ignores its end, ended as a session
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

using namespace velune;
using namespace velune::e2e;

namespace {

struct GapProbe {
    QTimer timer;
    QElapsedTimer since;
    qint64 longestNs = 0;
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
            g->longestNs = std::max(g->longestNs, ns);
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
            p.timer.start();
        }
        const double longest = double(p.longestNs) / 1e6;
        const qint64 ticks = p.ticks;
        if (r.value("reset").toBool(true)) {
            p.longestNs = 0;
            p.ticks = 0;
        }
        answer(r, {{"longestMs", longest}, {"ticks", ticks}});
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
