// How long the client's GUI thread can go without turning through the long actions of a large
// account: a 16 ms timer on that thread keeps the longest gap between its ticks while the
// client, against the development back end's large company on a virtual display, (a) sends a
// file into a chat, (b) forwards it to three people, (c) uploads it as a group file, (d) ends a
// sharing helper that ignores SIGTERM, (e) signs in with 50,000 stored messages in 500
// sessions, (f) leaves a group whose chat holds 1,000 messages, (g) clears a chat history of
// 10,000 messages, (h) cleans a 1 GB cache, (i) opens the message manager on a 10,000-message
// chat and pages through it, (j) types "@" in a 500-member group with no avatar cached and
// scrolls until every avatar arrived, (k) takes presence pushes for 2,000 colleagues with the
// contacts tree open and (l) cancels a viewer's connect while the host's name takes 5 s to
// resolve. Each gap is printed beside the same timer's longest gap with the client idle in the
// same run, with what the GUI thread did in it (ran, stood ready without a CPU, or was blocked:
// in which system call or page fault, sampled from procfs by another thread), and the growth
// of the client's peak resident memory during the step. The stored history is written
// before the sign-in through the store's own code, into the file the client then opens.
//
//     ui_stall_bench [MB] [SCALE]  (default 300 and 1: files of 300,000,000 bytes, the send
//                                   limit, and the sizes above; SCALE 0.02 is a quick check)
//
// The stacks and the off-CPU causes are sampled only with UI_STALL_SAMPLE=1: the sampler costs
// the GUI thread time of its own, so a sampled run's figures are not the ones to keep.
// With UI_STALL_STACKS=file, a watchdog appends to that file what the GUI thread was doing
// whenever it has not been scheduled for 200 ms, or UI_STALL_STACKS_MS (kernel stack, wait
// channel, system call, then every thread's user stack through gdb). gdb stops the client while it looks, so the
// figures of such a run are not the ones to keep. The step of the longest gap is named last.

#include "ClientHarness.h"

#include "core/AppFolder.h"
#include "core/crypto/CryptoTools.h"
#include "db/MTDatabaseUtil.h"
#include "model/MTMessageEntity.h"
#include "proto/buddy.pb.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QImage>
#include <QHash>
#include <QMap>
#include <QRandomGenerator>
#include <QSet>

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
    QByteArray name;
    double gapMs = -1;
    // Of that gap: the GUI thread's CPU time, and its time ready to run but without a CPU.
    double cpuMs = 0;
    double waitMs = 0;
    double rssGrowthMb = 0;
    double seconds = 0;
    bool ok = false;
    // Of that gap: the GUI thread's stacks sampled in it and its synchronous store calls.
    QJsonArray stacks = {};
    QJsonArray storeWaits = {};
    // Of that gap, sampled from another thread: the time off the CPU without standing ready, by
    // what the thread was blocked in, with its page faults and context switches.
    QJsonObject offCpu = {};
};

// The client's own frames of a sampled stack, innermost first, without the probe's.
QStringList ownFrames(const QJsonArray& stack)
{
    QStringList frames;
    for (const QJsonValue& frame : stack) {
        const QString text = frame.toString();
        if (text.contains(QStringLiteral("velune::")) && !text.contains(QStringLiteral("velune::e2e")) &&
            !text.contains(QStringLiteral("StackSampler")))
            frames << text.left(text.indexOf(QStringLiteral(" [")));
    }
    return frames;
}

// Where a step's longest gap went: its store waits by place, and each sampled stack's
// innermost few frames of the client's own code, with what the thread was blocked in then and
// how many samples (10 ms apart) met it.
void printCause(const Step& step)
{
    QMap<QString, int> waits;
    for (const QJsonValue& w : step.storeWaits)
        ++waits[w.toString()];
    for (auto it = waits.cbegin(); it != waits.cend(); ++it)
        std::printf("      synchronous store call x%d from %s\n", it.value(), qPrintable(it.key()));
    QStringList lines;
    QHash<QString, int> samples;
    for (const QJsonValue& sample : step.stacks) {
        const QStringList frames = ownFrames(sample.toObject().value("frames").toArray());
        const QString state = sample.toObject().value("state").toString();
        QString line = frames.isEmpty() ? QStringLiteral("(outside the client's code)") : frames.mid(0, 4).join(QStringLiteral(" < "));
        if (!state.isEmpty()) {
            // Blocked: the innermost frames of any code say in what (a lock, a reply, a read).
            QStringList inner;
            const QJsonArray all = sample.toObject().value("frames").toArray();
            for (qsizetype i = 0; i < std::min<qsizetype>(5, all.size()); ++i)
                inner << all[i].toString().left(90);
            line = QStringLiteral("[%1] %2 | %3").arg(state, inner.join(QStringLiteral(" < ")), line);
        }
        if (!samples.contains(line))
            lines << line;
        ++samples[line];
    }
    for (const QString& line : lines)
        std::printf("      %dx at %s\n", samples.value(line), qPrintable(line));
}

// The longest gap's time off the CPU that was not a wait for one, by cause, largest first.
void printOffCpu(const Step& step)
{
    const QJsonObject& o = step.offCpu;
    if (o.isEmpty()) {
        std::printf("      off the CPU: not sampled\n");
        return;
    }
    std::printf("      off the CPU, not ready: %.1f ms of %.1f ms%s (ran %.1f, waited for a CPU %.1f); "
                "page faults %lld major, %lld minor; switches %lld voluntary, %lld involuntary\n",
                o.value("offMs").toDouble(), o.value("gapMs").toDouble(),
                o.value("missedTicks").toBool() ? " (the sampler missed a tick)" : "", o.value("runMs").toDouble(),
                o.value("waitMs").toDouble(), o.value("majorFaults").toInteger(), o.value("minorFaults").toInteger(),
                o.value("voluntarySwitches").toInteger(), o.value("involuntarySwitches").toInteger());
    for (const QJsonValue& v : o.value("causes").toArray()) {
        const QJsonObject c = v.toObject();
        if (c.value("ms").toDouble() < 1 && c.value("majorFaults").toInteger() == 0)
            continue;
        std::printf("        %6.1f ms %s (%lld samples%s)\n", c.value("ms").toDouble(), qPrintable(c.value("cause").toString()),
                    c.value("samples").toInteger(),
                    c.value("majorFaults").toInteger()
                        ? qPrintable(QStringLiteral(", %1 major faults").arg(c.value("majorFaults").toInteger()))
                        : "");
        const QStringList kernel = c.value("kernelStack").toString().split(u'\n', Qt::SkipEmptyParts);
        if (!kernel.isEmpty())
            std::printf("                  kernel: %s\n", qPrintable(kernel.mid(0, 6).join(QStringLiteral(" < "))));
    }
}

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
    void mark(const QByteArray& step)
    {
        // Kept alive for the watchdog's thread, which reads it while the step runs.
        static QList<QByteArray> names;
        names << step;
        m_step.store(names.last().constData());
    }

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

// A session of the account's recent list, as the back end names it.
struct RecentSession {
    QString id; // "20002", "group_60001"
    quint32 origin = 0;
    int type = 1; // 1 a person, 2 a group
};

// Writes messages of the sessions into the user's store file through the store's own code, as
// the client stores what arrives; count[i] messages for sessions[i], oldest first, every one
// read. Returns false when a write failed.
bool seedStore(const QString& appFolder, const MTDatabaseAccount& account, const QList<RecentSession>& sessions,
               const QList<int>& counts)
{
    setApplicationSupportDirectory(appFolder);
    auto store = std::make_unique<MTDatabaseUtil>([account] { return account; });
    if (!store->currentQueue())
        return false;
    const QString me = account.imId;
    const quint64 start = quint64(QDateTime::currentSecsSinceEpoch()) - 400 * 86400;
    int pending = 0;
    bool ok = true;
    QList<MTMessageEntityPtr> batch;
    const auto flush = [&] {
        if (batch.isEmpty())
            return;
        ++pending;
        store->insertMessagesInBackground(batch, [&](bool stored) {
            ok = ok && stored;
            --pending;
        });
        batch.clear();
        // A bounded number of batches in flight keeps the memory of the seed small.
        velune::test::waitUntil([&] { return pending < 4; }, 600000);
    };
    for (int s = 0; s < sessions.size(); ++s) {
        const RecentSession& session = sessions[s];
        const QString peer = QString::number(session.origin);
        for (int i = 1; i <= counts.value(s); ++i) {
            const bool mine = i % 3 == 0;
            const QString text = QStringLiteral("第%1条：季度报告的进度和下周的安排 %2").arg(i).arg(session.id);
            auto m = MTMessageEntity::initWithServerMessageIDLocalMessageID(
                quint64(i), 0, session.type == 2 ? 17 : 1, MsgContentText, start + quint64(i) * 60, session.id,
                mine || session.type == 2 ? me : peer, mine || session.type == 2 ? peer : me, text, 1);
            m->setSessionType(session.type);
            m->setJsonMsgContent(QString::fromUtf8(QJsonDocument(QJsonObject{{"content", text}}).toJson(QJsonDocument::Compact)));
            batch << m;
            if (batch.size() == 2000)
                flush();
        }
    }
    flush();
    velune::test::waitUntil([&] { return pending == 0; }, 600000);
    store->closeCurrentUserDB();
    store.reset();
    resetApplicationSupportDirectory();
    return ok && pending == 0;
}

// Files of 1 MiB in the user's image and file caches, half each, bytes in all.
bool seedCache(const QString& appFolder, const QString& imId, qint64 bytes)
{
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    QRandomGenerator random(73);
    random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
    qint64 written = 0;
    for (int n = 0; written < bytes; ++n) {
        const QString folder = QDir(appFolder).filePath(
            (n % 2 ? QStringLiteral("FileCache/%1/bench-%2") : QStringLiteral("NewImageCache/%1/bench-%2")).arg(imId).arg(n / 200));
        if (!QDir().mkpath(folder))
            return false;
        QFile f(QDir(folder).filePath(QStringLiteral("cached-%1.bin").arg(n)));
        const qint64 size = std::min<qint64>(chunk.size(), bytes - written);
        if (!f.open(QIODevice::WriteOnly) || f.write(chunk.constData(), size) != size)
            return false;
        written += size;
    }
    return true;
}

QByteArray avatarPng(quint32 imId)
{
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(int(imId * 37 % 360), 160, 200));
    for (int y = 0; y < 96; y += 8)
        for (int x = (y / 8) % 2 * 8; x < 96; x += 16)
            for (int dy = 0; dy < 8; ++dy)
                for (int dx = 0; dx < 8; ++dx)
                    image.setPixel(x + dx, y + dy, qRgb(int(imId % 251), 240, int(imId % 97)));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 300;
    const double scale = argc > 2 ? std::clamp(QByteArray(argv[2]).toDouble(), 0.001, 1.0) : 1.0;
    const auto scaled = [scale](int full, int least) { return std::max(least, int(full * scale + 0.5)); };
    const int storedMessages = scaled(50000, 600);
    const int bigChat = scaled(10000, 100);
    const int groupChat = scaled(1000, 20);
    const qint64 cacheBytes = qint64(scaled(1024, 4)) << 20;
    const int groupMembers = scaled(500, 20);
    const int presencePushes = scaled(2000, 40);
    const int resolveMs = scaled(5000, 500);
    const qint64 bytes = megabytes * 1'000'000;
    const quint32 me = 20001;

    bench::ClientHarness harness(true);
    if (!harness.begin()) {
        std::fprintf(stderr, "ui_stall_bench: the back end did not start\n");
        return 1;
    }
    harness.server.accounts().setManagers(30002, {20002, 20001});
    // The store's key, for the history written ahead, is the client's.
    qputenv("VELUNE_DEPLOYMENT_FILE", harness.deploymentPath.toUtf8());

    // The account's recent sessions, as the back end lists them.
    QList<RecentSession> recent;
    {
        auto phone = harness.imClientOf(QStringLiteral("wangxiaoming"), pb::ClientType1);
        pb::IMRecentContactSessionReq req;
        req.set_userid(0);
        req.set_latestupdatetime(0);
        phone->send(2, 513, req);
        const auto list = phone->next<pb::IMRecentContactSessionRsp>(2, 514, 60000);
        if (!list) {
            std::fprintf(stderr, "ui_stall_bench: no recent sessions from the back end\n");
            return 1;
        }
        for (const auto& s : list->contactsessionlist())
            recent.append({UtilTools::changeOriginalToLocalID(s.sessionid(), s.sessiontype()), s.sessionid(),
                           int(s.sessiontype())});
        phone->close();
    }
    // (i) and (g): the first two generated colleagues' chats; (f): the first generated group
    // (the account is a member, not its owner).
    RecentSession managed, cleared, left;
    QSet<quint32> recentPeople;
    for (const RecentSession& s : recent) {
        if (s.type == 1) {
            recentPeople.insert(s.origin);
            if (s.origin > 100000 && managed.id.isEmpty())
                managed = s;
            else if (s.origin > 100000 && cleared.id.isEmpty())
                cleared = s;
        } else if (s.type == 2 && s.origin > 60000 && left.id.isEmpty()) {
            left = s;
        }
    }
    if (managed.id.isEmpty() || cleared.id.isEmpty() || left.id.isEmpty()) {
        std::fprintf(stderr, "ui_stall_bench: the large company lacks the sessions the steps need\n");
        return 1;
    }

    // (j): a group of generated colleagues nobody's recent chat shows, each with an avatar of
    // their own on the back end's media store; nothing of it is cached yet.
    QList<quint32> members{me};
    QSet<QString> avatarKeys;
    for (quint32 id = 110001; members.size() < groupMembers; ++id) {
        if (recentPeople.contains(id))
            continue;
        members << id;
        const QString key = QStringLiteral("IM/AVATAR/bench/%1.png").arg(id);
        harness.server.cloud().put(QStringLiteral("general"), key, avatarPng(id));
        harness.server.accounts().setAvatar(id, harness.server.cloud().downloadUrl(QStringLiteral("general"), key));
        avatarKeys.insert(key);
    }
    const quint32 bigGroup = harness.server.im().createGroup(QStringLiteral("季度攻关大群"), me, members, false);
    harness.server.im().sendGroupMessage(bigGroup, members[1], QJsonObject{{"content", QStringLiteral("大家好")}});
    const QString bigGroupSession = UtilTools::changeOriginalToLocalID(bigGroup, 2);
    if (!harness.server.web().waitUntilPrepared(300000)) {
        std::fprintf(stderr, "ui_stall_bench: the back end did not prepare its replies\n");
        return 1;
    }

    // (e): the stored history, 500 sessions in all, in the file the client opens at sign-in.
    const QString appFolder = harness.work.filePath(QStringLiteral("a/Velune"));
    {
        MTDatabaseAccount account;
        account.cUserId = QStringLiteral("100001");
        account.imId = QString::number(me);
        account.cRealName = QStringLiteral("王晓明");
        for (const auto& org : harness.server.accounts().company().companies)
            account.companyList << QVariantMap{{QStringLiteral("companyId"), org.companyId}};
        QList<RecentSession> seeded{managed, cleared, left};
        for (const RecentSession& s : recent)
            if (seeded.size() < 500 && s.id != managed.id && s.id != cleared.id && s.id != left.id)
                seeded << s;
        QList<int> counts{bigChat, bigChat, groupChat};
        const int rest = storedMessages - 2 * bigChat - groupChat;
        const int others = int(seeded.size()) - 3;
        for (int i = 0; i < others; ++i)
            counts << rest / others + (i < rest % others ? 1 : 0);
        QElapsedTimer seedTimer;
        seedTimer.start();
        if (!seedStore(appFolder, account, seeded, counts)) {
            std::fprintf(stderr, "ui_stall_bench: the stored history could not be written\n");
            return 1;
        }
        std::fprintf(stderr, "ui_stall_bench: %d messages in %d sessions stored in %.1f s\n", storedMessages,
                     int(seeded.size()), seedTimer.nsecsElapsed() / 1e9);
    }
    // (h): the caches.
    if (!seedCache(appFolder, QString::number(me), cacheBytes)) {
        std::fprintf(stderr, "ui_stall_bench: the cache could not be written\n");
        return 1;
    }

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

    SingleClient one(QStringLiteral("wangxiaoming"));
    if (!one.display.start()) {
        std::fprintf(stderr, "ui_stall_bench: Xvfb is needed\n");
        return 1;
    }
    Client& a = one.a;
    if (!a.start(harness.environmentFor(one.home, one.display))) {
        std::fprintf(stderr, "ui_stall_bench: the client did not start\n%s\n", a.diagnostics().c_str());
        return 1;
    }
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
    const auto hasRow = [&](const QString& session) { return a.hasRow(session); };
    const auto stored = [&](const QString& session) {
        return a.call({{"cmd", "bench.storedCount"}, {"session", session}}, 120000).value("count").toInteger(-1);
    };
    const auto pageOpen = [&](const QString& session) {
        a.call({{"cmd", "open"}, {"session", session}});
        return a.until([&] {
            const QJsonObject pane = a.call({{"cmd", "pane"}});
            return pane.value("session").toString() == session && pane.value("page").toBool();
        }, 60000);
    };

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
        step.stacks = g.value("stacks").toArray();
        step.storeWaits = g.value("storeWaits").toArray();
        step.offCpu = g.value("offCpu").toObject();
        step.rssGrowthMb = (kib(pid, "VmHWM:") - before) / 1024.0;
    };

    // (e) first: the sign-in with the stored history, from the login window.
    waitUntil([] { return false; }, 1500); // the login window settles
    gap();
    Step signIn{QStringLiteral("(e) sign in, %1 stored messages, 500 sessions").arg(storedMessages).toUtf8()};
    run(signIn,
        [&] {
            a.call({{"cmd", "login"}, {"account", "wangxiaoming"}, {"password", "velune123"}});
            return a.until([&] { return a.call({{"cmd", "status"}}).value("main").toBool(); }, 120000);
        },
        [&] { return a.recent().value("rows").toArray().size() >= recent.size() && hasRow(bigGroupSession); },
        180000);
    if (!signIn.ok) {
        std::fprintf(stderr, "ui_stall_bench: the client did not sign in\n%s\n", a.diagnostics().c_str());
        return 1;
    }

    if (!pageOpen(QStringLiteral("20002"))) {
        std::fprintf(stderr, "ui_stall_bench: the chat did not open\n%s\n", a.diagnostics().c_str());
        return 1;
    }
    idleAfter(8000); // the page and the login's last work settle
    gap();
    if (watchdog)
        watchdog->mark("idle client");
    idleAfter(5000);
    const QJsonObject idleGap = gapReply();
    const double idle = idleGap.value("longestMs").toDouble();

    Step send{"(a) send the file into a chat"};
    const auto lastSentFile = [&] { return a.call({{"cmd", "bench.lastSentFile"}}).value("serverId").toInteger(); };
    const qint64 sentBefore = lastSentFile();
    run(send, [&] { return a.call({{"cmd", "files.send"}, {"path", path}}).value("ok").toBool(); },
        [&] { return lastSentFile() != sentBefore && quiet(); }, 600000);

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
    a.call({{"cmd", "groupFilesClose"}});

    Step helper{"(d) end a sharing helper that ignores SIGTERM"};
    double endMs = -1;
    run(helper,
        [&] {
            const QJsonObject r = a.call({{"cmd", "bench.stubbornHelper"}}, 30000);
            endMs = r.value("endMs").toDouble(-1);
            return r.value("ok").toBool();
        },
        [] { return true; }, 1000);

    Step leave{QStringLiteral("(f) leave a group of %1 stored messages").arg(groupChat).toUtf8()};
    const qint64 leftBefore = stored(left.id);
    pageOpen(left.id);
    run(leave,
        [&] {
            a.until([&] { return a.call({{"cmd", "panelOpen"}}).value("ok").toBool(); }, 30000);
            a.until([&] { return a.call({{"cmd", "panel"}}).value("shown").toBool(); }, 30000);
            return a.call({{"cmd", "panelQuit"}}).value("ok").toBool();
        },
        [&] { return !hasRow(left.id) && stored(left.id) == 0; }, 120000);

    Step clear{QStringLiteral("(g) clear a chat history of %1 messages").arg(bigChat).toUtf8()};
    const qint64 clearedBefore = stored(cleared.id);
    pageOpen(cleared.id);
    run(clear, [&] { return a.call({{"cmd", "bench.clearChat"}}).value("ok").toBool(); },
        [&] { return stored(cleared.id) == 0; }, 120000);

    Step clean{QStringLiteral("(h) clean a cache of %1 MB").arg(cacheBytes >> 20).toUtf8()};
    QJsonObject cleanedCache;
    a.call({{"cmd", "settings.open"}, {"pane", "通用"}});
    run(clean,
        [&] {
            const QJsonObject opened = a.call({{"cmd", "cache.open"}}, 300000);
            if (!opened.value("ok").toBool())
                return false;
            cleanedCache = a.call({{"cmd", "cache.clean"}, {"images", true}, {"files", true}}, 600000);
            return cleanedCache.value("ok").toBool();
        },
        [] { return true; }, 1000);

    Step review{QStringLiteral("(i) message manager on %1 messages, paged").arg(bigChat).toUtf8()};
    const qint64 managedBefore = stored(managed.id);
    qint64 pages = 0;
    run(review,
        [&] {
            if (!a.call({{"cmd", "review.menu"}}).value("visible").toBool())
                return false;
            const auto state = [&] { return a.call({{"cmd", "review.state"}}); };
            if (!a.until([&] { return state().value("contacts").toArray().size() > 0; }, 60000))
                return false;
            a.call({{"cmd", "review.pick"}, {"session", managed.id}});
            if (!a.until([&] { return state().value("session").toString() == managed.id && state().value("pageCount").toInteger() > 0; }, 60000))
                return false;
            pages = state().value("pageCount").toInteger();
            const auto turn = [&](const char* button, qint64 expected) {
                a.call({{"cmd", "review.page"}, {"button", button}});
                return a.until([&] { return state().value("currentPage").toInteger() == expected; }, 30000);
            };
            for (qint64 page = pages - 1; page >= std::max<qint64>(1, pages - 20); --page)
                if (!turn("older", page))
                    return false;
            return turn("oldest", 1) && turn("newest", pages);
        },
        [] { return true; }, 1000);

    Step mention{QStringLiteral("(j) \"@\" in a %1-member group, every avatar").arg(groupMembers).toUtf8()};
    int avatarsFetched = 0;
    const auto fetchedAvatars = [&] {
        QSet<QString> seen;
        for (const auto& d : harness.server.cloud().downloadLog())
            if (avatarKeys.contains(d.key))
                seen.insert(d.key);
        return int(seen.size());
    };
    const int avatarsBefore = fetchedAvatars();
    pageOpen(bigGroupSession);
    run(mention,
        [&] {
            a.call({{"cmd", "input"}, {"text", "@"}});
            if (!a.until([&] { return a.call({{"cmd", "mainwin.mentionList"}}).value("shown").toBool(); }, 60000))
                return false;
            // Down the list a page at a time, as the wheel goes, to its end.
            return a.until([&] {
                const QJsonObject at = a.call({{"cmd", "bench.atScroll"}});
                return at.value("value").toInt() >= at.value("maximum").toInt() && at.value("rows").toInt() >= groupMembers - 1;
            }, 120000);
        },
        [&] { return (avatarsFetched = fetchedAvatars()) >= int(avatarKeys.size()); }, 120000);

    Step viewer{QStringLiteral("(l) cancel a viewer, its host resolving %1 s").arg(resolveMs / 1000.0).toUtf8()};
    double cancelMs = -1;
    run(viewer,
        [&] {
            const QJsonObject r = a.call({{"cmd", "bench.slowViewer"}, {"host", "relay.example"}, {"port", 5901},
                                          {"resolveMs", resolveMs}}, 30000);
            cancelMs = r.value("cancelMs").toDouble(-1);
            return r.value("ok").toBool();
        },
        [&] {
            const QJsonObject s = a.call({{"cmd", "bench.slowViewerState"}});
            return s.value("finished").toInt() == s.value("started").toInt() && s.value("viewers").toInt() == 0;
        },
        resolveMs + 60000);

    // Last, so that what a slow one leaves queued holds no other step.
    Step presence{QStringLiteral("(k) presence of %1 colleagues, tree open").arg(presencePushes).toUtf8()};
    QList<quint32> colleagues;
    for (quint32 id = 100001; colleagues.size() < presencePushes; ++id)
        colleagues << id;
    // The tab open down to the first squad of the generated company's tree; behind it the
    // chat of (j)'s large group stays open, as the user left it.
    a.call({{"cmd", "contacts.tab"}});
    a.until([&] {
        return a.call({{"cmd", "contacts.click"}, {"company", harness.server.accounts().company().companyId}}).value("ok").toBool();
    }, 60000);
    for (const char* dept : {"500001", "500002", "500003", "500004"})
        a.until([&] { return a.call({{"cmd", "contacts.click"}, {"dept", dept}}).value("ok").toBool(); }, 30000);
    const QString lastColleague = QString::number(colleagues.last());
    run(presence,
        [&] {
            harness.server.im().announcePresence(colleagues, 1);
            return true;
        },
        [&] { return a.call({{"cmd", "contacts.presence"}, {"imid", lastColleague}}).value("state").toInteger() == 1; },
        120000);

    std::printf("GUI thread, 16 ms timer, %lld MB files (%lld bytes), scale %.3g, load average %.1f\n", megabytes, bytes,
                scale, loadAverage());
    std::printf("  idle client:                                      longest gap %6.1f ms (ran %.1f ms, waited for a CPU %.1f ms)\n",
                idle, idleGap.value("cpuMs").toDouble(), idleGap.value("waitMs").toDouble());
    printOffCpu(Step{.name = "idle client", .offCpu = idleGap.value("offCpu").toObject()});
    double longest = 0;
    const Step* worst = nullptr;
    bool allOk = true;
    const QList<const Step*> steps{&send, &forward, &group, &helper, &signIn, &leave, &clear, &clean, &review, &mention, &presence, &viewer};
    for (const Step* s : steps) {
        const bool fileStep = s == &send || s == &forward || s == &group;
        std::printf("  %-50s longest gap %6.1f ms (idle %.1f ms, goal < 50 ms; ran %.1f ms, waited for a CPU %.1f ms), "
                    "peak RSS growth %6.1f MB%s, %.1f s%s\n",
                    s->name.constData(), s->gapMs, idle, s->cpuMs, s->waitMs, s->rssGrowthMb, fileStep ? " (goal < 64 MB)" : "",
                    s->seconds, s->ok ? "" : " (DID NOT FINISH)");
        printOffCpu(*s);
        if (s->gapMs > 50)
            printCause(*s);
        if (s->gapMs > longest) {
            longest = s->gapMs;
            worst = s;
        }
        allOk = allOk && s->ok;
    }
    std::printf("  the helper's end took the caller %.2f ms; the viewer's cancel %.2f ms\n", endMs, cancelMs);
    std::printf("  stored before: %lld messages of the group left, %lld of the chat cleared, %lld of the managed chat "
                "(%lld pages); the clean said \"%s\"; %d of %d avatars fetched in (j) (%d before)\n",
                leftBefore, clearedBefore, managedBefore, pages, qPrintable(cleanedCache.value("result").toString()),
                avatarsFetched - avatarsBefore, int(avatarKeys.size()), avatarsBefore);
    std::printf("longest gap: %.0f ms%s%s\n", longest, worst ? ", in " : "", worst ? worst->name.constData() : "");
    std::fflush(stdout);
    return allOk ? 0 : 2;
}
