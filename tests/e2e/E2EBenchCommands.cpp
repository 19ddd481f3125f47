// Remote-control commands of the benchmarks: a 16 ms timer on the GUI thread that keeps the
// longest gap between its ticks (with the CPU time the thread ran in it, the time it waited
// for a CPU, where it was and which synchronous store calls it made), a sharing helper that ignores its end, ended as a session end ends it, and the
// long actions of a large account: clearing a chat, scrolling the @-member list, a viewer
// cancelled while its host's name resolves slowly.

#include "E2ERemote.h"

#include "chat/pane/GKChattingViewController.h"
#include "chat/pane/VLGroupAtWindow.h"
#include "core/MainThreadWait.h"
#include "core/util/FileCopy.h"
#include "db/DbConnection.h"
#include "db/MTDatabaseUtil.h"
#include "files/VLFileUpLoadManager.h"
#include "groupfiles/VLFileResumeManager.h"
#include "groups/picker/GKAddChatGroupModel.h"
#include "groups/picker/GKAddChatGroupOperations.h"
#include "login/VLUserModule.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "msgview/VLChatWKWebView.h"
#include "msgview/VLChatWebController.h"
#include "remote/assist/SharingProcesses.h"
#include "remote/viewer/VncViewerController.h"
#include "remote/viewer/VncViewerLauncher.h"
#include "remote/vnc/RFBConnection.h"
#include "ui/Alerts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QListView>
#include <QPointer>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cxxabi.h>
#include <limits>
#include <memory>
#include <thread>

#include <execinfo.h>
#include <netdb.h>
#include <pthread.h>
#include <time.h>

using namespace velune;
using namespace velune::e2e;
using namespace velune::vnc;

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

// Where the GUI thread is while its timer is late: a thread of the probe signals it once the
// tick is 40 ms overdue and every 10 ms after, and the handler keeps its stack (backtrace is
// safe there once it ran once). The ticks read the samples of the gap that just ended.
class StackSampler {
public:
    static constexpr int kDepth = 48;
    static constexpr int kSamples = 32;
    struct Sample {
        void* frames[kDepth];
        int depth = 0;
    };

    void start()
    {
        void* warm[4];
        ::backtrace(warm, 4); // loads the unwinder outside the handler
        m_main = ::pthread_self();
        struct sigaction action {};
        action.sa_handler = [](int) { instance().capture(); };
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(signalNumber(), &action, nullptr);
        tick();
        std::thread([this] { loop(); }).detach();
    }
    // On the GUI thread at each tick: the samples taken since the last one.
    QList<Sample> tick()
    {
        QList<Sample> taken;
        const int n = std::min<int>(m_taken.exchange(0), kSamples);
        for (int i = 0; i < n; ++i)
            taken << m_samples[i];
        m_lastTickNs = nowNs();
        m_nextSampleNs = m_lastTickNs.load() + 40'000'000;
        return taken;
    }
    static StackSampler& instance()
    {
        static StackSampler sampler;
        return sampler;
    }
    // The frames as "function" lines, outermost last, without the handler's own.
    static QStringList describe(const Sample& sample)
    {
        QStringList lines;
        char** names = ::backtrace_symbols(sample.frames, sample.depth);
        for (int i = 2; names && i < sample.depth; ++i) {
            const QString text = QString::fromLocal8Bit(names[i]);
            const qsizetype open = text.indexOf(u'('), plus = text.indexOf(u'+', open);
            QString name = open >= 0 && plus > open ? text.mid(open + 1, plus - open - 1) : QString();
            if (name.startsWith(QStringLiteral("_Z"))) {
                int status = 0;
                char* plain = abi::__cxa_demangle(name.toLatin1().constData(), nullptr, nullptr, &status);
                if (status == 0 && plain)
                    name = QString::fromLatin1(plain);
                std::free(plain);
            }
            const QString binary = QFileInfo(text.left(open)).fileName();
            lines << (name.isEmpty() ? binary : name.left(160) + QStringLiteral(" [") + binary + u']');
        }
        std::free(names);
        return lines;
    }

private:
    static int signalNumber() { return SIGRTMIN + 5; }
    static qint64 nowNs()
    {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }
    void capture()
    {
        const int at = m_taken.load();
        if (at >= kSamples)
            return;
        m_samples[at].depth = ::backtrace(m_samples[at].frames, kDepth);
        m_taken.store(at + 1);
    }
    void loop()
    {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const qint64 now = nowNs();
            if (now >= m_nextSampleNs.load() && m_taken.load() < kSamples) {
                m_nextSampleNs = now + 10'000'000;
                ::pthread_kill(m_main, signalNumber());
            }
        }
    }

    pthread_t m_main{};
    Sample m_samples[kSamples];
    std::atomic<int> m_taken{0};
    std::atomic<qint64> m_lastTickNs{0};
    std::atomic<qint64> m_nextSampleNs{std::numeric_limits<qint64>::max()};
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
    // Of the longest gap: where the thread was (one stack a sample) and the places that made
    // it wait for the store.
    QList<QStringList> longestStacks;
    QStringList longestWaits;
    // The places that waited since the last tick.
    QStringList waits;
};

// The name look-ups of the slow viewer: begun and ended.
struct SlowLookups {
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
};

std::shared_ptr<SlowLookups>& slowLookups()
{
    static auto lookups = std::make_shared<SlowLookups>();
    return lookups;
}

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
            const QList<StackSampler::Sample> samples = StackSampler::instance().tick();
            if (ns > g->longestNs) {
                g->longestNs = ns;
                g->longestCpuNs = now.cpuNs - g->clocks.cpuNs;
                g->longestWaitNs = now.waitNs - g->clocks.waitNs;
                g->longestStacks.clear();
                for (const StackSampler::Sample& sample : samples)
                    g->longestStacks << StackSampler::describe(sample);
                g->longestWaits = g->waits;
            }
            g->waits.clear();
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
            StackSampler::instance().start();
            // Every synchronous store call on this thread is noted with its place.
            MainThreadWait::setReporter([&p](const char*, const MainThreadWait::Site& site) {
                p.waits << QString::fromStdString(MainThreadWait::describe(site));
            });
        }
        QJsonArray stacks;
        for (const QStringList& stack : p.longestStacks)
            stacks.append(QJsonArray::fromStringList(stack));
        const QJsonObject reply{{"longestMs", double(p.longestNs) / 1e6},
                                {"cpuMs", double(p.longestCpuNs) / 1e6},
                                {"waitMs", double(p.longestWaitNs) / 1e6},
                                {"ticks", p.ticks},
                                {"stacks", stacks},
                                {"storeWaits", QJsonArray::fromStringList(p.longestWaits)}};
        if (r.value("reset").toBool(true)) {
            p.longestNs = 0;
            p.longestCpuNs = 0;
            p.longestWaitNs = 0;
            p.ticks = 0;
            p.longestStacks.clear();
            p.longestWaits.clear();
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
    // Clears the open chat's history as its panel's row does, the question answered with its
    // first button.
    addCommand("bench.clearChat", [](const QJsonObject& r) {
        GKChattingViewController* p = pane();
        if (!p || !p->session())
            return fail(r, QStringLiteral("no chat pane"));
        Alerts::instance().setAnswerer([](const AlertRequest&) { return Alerts::kFirstButton; });
        p->clickClearMessage();
        Alerts::instance().setAnswerer({});
        answer(r, {{"session", p->session()->sessionID()}});
    });
    // The session's stored messages, counted on the store's queue behind everything queued
    // before, so the answer also says that earlier writes are done.
    addCommand("bench.storedCount", [](const QJsonObject& r) {
        const QString session = r.value("session").toString();
        MTDatabaseUtil::instance().readThenDeliver<qint64>(
            [session](DbConnection& db) {
                DbResultSet rs = db.executeQuery(QStringLiteral("SELECT COUNT(*) FROM Message WHERE sessionId=?"), {session});
                return rs.next() ? rs.longLongIntForColumnIndex(0) : qint64(-1);
            },
            [r](qint64 count) { answer(r, {{"count", count}}); }, qint64(-1));
    });
    // Scrolls the shown @-member list down by a page, as the wheel does; answers where it is.
    addCommand("bench.atScroll", [](const QJsonObject& r) {
        GKChattingViewController* p = pane();
        VLGroupAtWindow* picker = p ? p->groupAtWindow() : nullptr;
        if (!picker || !picker->isVisible())
            return fail(r, QStringLiteral("no member list"));
        QScrollBar* bar = picker->tableView()->verticalScrollBar();
        if (r.value("scroll").toBool(true))
            bar->setValue(bar->value() + bar->pageStep());
        answer(r, {{"value", bar->value()}, {"maximum", bar->maximum()}, {"rows", picker->rowCount()},
                   {"lookups", picker->avatarLookups()}});
    });
    // Opens a viewer on a host whose name takes "resolveMs" to resolve and cancels its connect
    // once the look-up runs; answers what the cancel cost the caller.
    addCommand("bench.slowViewer", [](const QJsonObject& r) {
        auto lookups = slowLookups();
        const int before = lookups->started;
        const auto delay = std::chrono::milliseconds(r.value("resolveMs").toInt(5000));
        RFBConnection::setResolver([lookups, delay](const char*, const char* port, const addrinfo* hints, addrinfo** list) {
            ++lookups->started;
            std::this_thread::sleep_for(delay);
            const int rc = ::getaddrinfo("127.0.0.1", port, hints, list);
            ++lookups->finished;
            return rc;
        });
        VncViewerController* viewer = openVncViewer(r.value("host").toString(), r.value("port").toInt(5901), QString());
        if (!viewer)
            return fail(r, QStringLiteral("no viewer"));
        auto* poll = new QTimer;
        poll->setInterval(2);
        QObject::connect(poll, &QTimer::timeout, poll, [r, lookups, before, poll, v = QPointer<VncViewerController>(viewer)] {
            if (lookups->started == before && v)
                return;
            poll->deleteLater();
            if (!v)
                return fail(r, QStringLiteral("the viewer ended before its look-up"));
            QElapsedTimer spent;
            spent.start();
            v->cancelConnect();
            answer(r, {{"cancelMs", double(spent.nsecsElapsed()) / 1e6}, {"finished", lookups->finished == lookups->started}});
        });
        poll->start();
    });
    // The slow viewer's look-ups and the viewers still open; once every look-up ended, the
    // ordinary look-up is back.
    addCommand("bench.slowViewerState", [](const QJsonObject& r) {
        auto lookups = slowLookups();
        const bool done = lookups->finished == lookups->started;
        if (done)
            RFBConnection::setResolver({});
        answer(r, {{"started", lookups->started.load()}, {"finished", lookups->finished.load()},
                   {"viewers", int(openVncViewers().size())}});
    });
    return true;
}();

} // namespace
