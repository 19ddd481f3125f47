// Remote-control commands of the benchmarks: a 16 ms timer on the GUI thread that keeps the
// longest gap between its ticks (with the CPU time the thread ran in it, the time it waited
// for a CPU, what it was blocked in the rest of the time, where it was and which synchronous
// store calls it made), a sharing helper that ignores its end, ended as a session end ends it, and the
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

#include <QCoreApplication>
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <execinfo.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

using namespace velune;
using namespace velune::e2e;
using namespace velune::vnc;

namespace {

// A procfs file of one thread, read again through one descriptor: each read from the start
// makes its text anew, and costs one system call.
class ProcFile {
public:
    ProcFile() = default;
    explicit ProcFile(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ProcFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ProcFile(const ProcFile&) = delete;
    ProcFile& operator=(const ProcFile&) = delete;
    // The text into buf, ended by a NUL; empty when it cannot be read.
    std::string_view read(char* buf, size_t size) const
    {
        const ssize_t n = m_fd >= 0 ? ::pread(m_fd, buf, size - 1, 0) : -1;
        const size_t length = n > 0 ? size_t(n) : 0;
        buf[length] = 0;
        return {buf, length};
    }

private:
    int m_fd = -1;
};

// The GUI thread's own clocks: the CPU time it ran, and the time it stood ready on the run
// queue waiting for a CPU (the scheduler's statistics), both in ns.
struct ThreadClocks {
    qint64 cpuNs = 0;
    qint64 waitNs = 0;
    static ThreadClocks now()
    {
        static const ProcFile schedstat("/proc/thread-self/schedstat");
        ThreadClocks c;
        timespec ts{};
        if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) == 0)
            c.cpuNs = qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
        char buf[128];
        const std::string_view text = schedstat.read(buf, sizeof buf);
        if (const size_t space = text.find(' '); space != std::string_view::npos)
            c.waitNs = std::strtoll(buf + space + 1, nullptr, 10);
        return c;
    }
};

qint64 monotonicNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

const char* syscallName(long nr)
{
    static const std::map<long, const char*> names{
        {0, "read"}, {1, "write"}, {2, "open"}, {3, "close"}, {4, "stat"}, {5, "fstat"}, {6, "lstat"}, {7, "poll"},
        {8, "lseek"}, {9, "mmap"}, {10, "mprotect"}, {11, "munmap"}, {12, "brk"}, {16, "ioctl"}, {17, "pread64"},
        {18, "pwrite64"}, {19, "readv"}, {20, "writev"}, {21, "access"}, {23, "select"}, {24, "sched_yield"},
        {25, "mremap"}, {26, "msync"}, {28, "madvise"}, {35, "nanosleep"}, {41, "socket"}, {42, "connect"},
        {44, "sendto"}, {45, "recvfrom"}, {46, "sendmsg"}, {47, "recvmsg"}, {56, "clone"}, {57, "fork"},
        {59, "execve"}, {61, "wait4"}, {62, "kill"}, {72, "fcntl"}, {73, "flock"}, {74, "fsync"}, {75, "fdatasync"},
        {77, "ftruncate"}, {82, "rename"}, {83, "mkdir"}, {84, "rmdir"}, {87, "unlink"}, {89, "readlink"},
        {202, "futex"}, {217, "getdents64"}, {230, "clock_nanosleep"}, {232, "epoll_wait"}, {257, "openat"},
        {262, "newfstatat"}, {263, "unlinkat"}, {267, "readlinkat"}, {269, "faccessat"}, {270, "pselect6"},
        {271, "ppoll"}, {281, "epoll_pwait"}, {285, "fallocate"}, {290, "eventfd2"}, {293, "pipe2"},
        {318, "getrandom"}, {332, "statx"}, {435, "clone3"}, {439, "faccessat2"}};
    const auto it = names.find(nr);
    return it == names.end() ? nullptr : it->second;
}

// System calls whose first argument is a descriptor worth naming.
bool takesDescriptor(long nr)
{
    switch (nr) {
    case 0: case 1: case 3: case 5: case 16: case 17: case 18: case 19: case 20: case 44: case 45: case 46:
    case 47: case 72: case 73: case 74: case 75: case 77: case 217: case 285:
        return true;
    default:
        return false;
    }
}

std::string descriptorName(long fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%ld", fd);
    char target[160];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return "fd " + std::to_string(fd);
    std::string name(target, size_t(n));
    if (name.size() > 60)
        name = "…" + name.substr(name.size() - 59);
    return "fd " + std::to_string(fd) + " " + name;
}

// Reads memory of this process that another thread may change or unmap meanwhile.
bool readOwn(unsigned long address, void* into, size_t size)
{
    iovec local{into, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == ssize_t(size);
}

// The file mapped at an address of this process, by name.
std::string mappingOf(unsigned long address)
{
    std::string name = "an unknown mapping";
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return name;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        char* end = nullptr;
        const unsigned long from = std::strtoul(line, &end, 16);
        const unsigned long to = std::strtoul(end + 1, &end, 16);
        if (address < from || address >= to)
            continue;
        const char* path = std::strchr(line, '/');
        if (!path)
            path = std::strchr(line, '[');
        name = path ? path : "an anonymous mapping";
        while (!name.empty() && name.back() == '\n')
            name.pop_back();
        if (const size_t slash = name.rfind('/'); slash != std::string::npos)
            name = name.substr(slash + 1);
        break;
    }
    std::fclose(maps);
    return name;
}

std::string threadName(long tid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/comm", tid);
    std::string name;
    if (FILE* f = std::fopen(path, "re")) {
        char buf[32] = {};
        if (std::fgets(buf, sizeof buf, f))
            name = buf;
        std::fclose(f);
    }
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

// Where the GUI thread is while its timer is late, from another thread: its state and what it
// is blocked in, sampled from procfs every 2 ms (1 ms once a tick is late), with the time it was
// off the CPU without standing ready (the interval less its run and run-queue times) put down
// to the state it was seen in. Once a tick is 40 ms overdue, and every 10 ms after, it signals
// the thread, whose handler keeps its stack (backtrace is safe there once it ran once).
// Symbols are looked up only when the figures are asked for, never in a tick.
class StackSampler {
public:
    static constexpr int kDepth = 48;
    static constexpr int kSamples = 32;
    static constexpr int kLabel = 120;
    struct Sample {
        void* frames[kDepth];
        int depth = 0;
        // What the thread was blocked in just before the signal ("" when it ran).
        char state[kLabel] = {};
    };
    // One cause of time off the CPU in a gap.
    struct Cause {
        qint64 ns = 0;
        int samples = 0;
        long majorFaults = 0;
        std::string kernelStack;
    };
    // A gap between two ticks as the sampler saw it.
    struct Gap {
        quint64 seq = 0; // the tick that ended it
        qint64 gapNs = 0;
        qint64 runNs = 0;
        qint64 waitNs = 0;
        qint64 offNs = 0;
        long minorFaults = 0;
        long majorFaults = 0;
        long voluntary = 0;
        long involuntary = 0;
        int samples = 0;
        std::map<std::string, Cause> causes;
    };
    struct Tick {
        quint64 seq = 0;
        qint64 gapNs = 0;
        QList<Sample> samples;
    };

    void start()
    {
        void* warm[4];
        ::backtrace(warm, 4); // loads the unwinder outside the handler
        m_main = ::pthread_self();
        m_tid = ::gettid();
        ::pthread_getcpuclockid(m_main, &m_cpuClock);
        struct sigaction action {};
        action.sa_handler = [](int) { instance().capture(); };
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(signalNumber(), &action, nullptr);
        tick();
        std::thread([this] { loop(); }).detach();
    }
    // On the GUI thread at each tick: the gap that just ended, with the stacks taken in it.
    Tick tick()
    {
        Tick t;
        const qint64 now = monotonicNs();
        m_nextSampleNs = std::numeric_limits<qint64>::max();
        const int n = std::min<int>(m_taken.exchange(0), kSamples);
        t.samples.reserve(n);
        for (int i = 0; i < n; ++i)
            t.samples << m_samples[i];
        t.gapNs = m_lastTickNs.load() ? now - m_lastTickNs.load() : 0;
        m_lastGapNs = t.gapNs;
        m_lastTickNs = now;
        t.seq = m_seq.fetch_add(1, std::memory_order_release) + 1;
        m_nextSampleNs = now + 40'000'000;
        return t;
    }
    // The longest gap the sampler saw since the last reset; reset starts anew.
    Gap longest(bool reset)
    {
        std::lock_guard lock(m_lock);
        Gap g = m_longest;
        if (reset)
            m_longest = {};
        return g;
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
    struct State {
        qint64 atNs = 0;
        char state = '?';
        qint64 runNs = 0;
        qint64 waitNs = 0;
        long minorFaults = 0;
        long majorFaults = 0;
        std::string cause; // empty while it runs or stands ready
    };

    static int signalNumber() { return SIGRTMIN + 5; }
    void capture()
    {
        const int at = m_taken.load();
        if (at >= kSamples)
            return;
        m_samples[at].depth = ::backtrace(m_samples[at].frames, kDepth);
        std::memcpy(m_samples[at].state, m_pendingState, kLabel);
        m_taken.store(at + 1);
    }

    State read(std::string* kernelStack)
    {
        State s;
        char buf[1024];
        s.atNs = monotonicNs();
        const std::string_view stat = m_stat->read(buf, sizeof buf);
        const size_t paren = stat.rfind(')');
        if (paren == std::string_view::npos || paren + 2 >= stat.size())
            return s;
        s.state = stat[paren + 2];
        // After the state: ppid pgrp session tty tpgid flags minflt cminflt majflt.
        const char* p = buf + paren + 3;
        for (int field = 1; field <= 9 && *p; ++field) {
            char* end = nullptr;
            const long value = std::strtol(p, &end, 10);
            if (field == 7)
                s.minorFaults = value;
            if (field == 9)
                s.majorFaults = value;
            p = end;
        }
        // The thread's CPU clock counts a run in progress; schedstat's run time only at the
        // scheduler's next tick.
        timespec cpu{};
        if (::clock_gettime(m_cpuClock, &cpu) == 0)
            s.runNs = qint64(cpu.tv_sec) * 1'000'000'000 + cpu.tv_nsec;
        const std::string_view sched = m_schedstat->read(buf, sizeof buf);
        if (const size_t space = sched.find(' '); space != std::string_view::npos)
            s.waitNs = std::strtoll(buf + space + 1, nullptr, 10);
        if (s.state == 'R')
            return s;
        const std::string_view call = m_syscall->read(buf, sizeof buf);
        if (call.empty() || call.substr(0, 7) == "running")
            return s;
        char* end = nullptr;
        const long nr = std::strtol(buf, &end, 10);
        unsigned long args[3] = {};
        for (unsigned long& a : args)
            a = std::strtoul(end, &end, 16);
        std::string cause(1, s.state);
        if (nr < 0) {
            // Not in a system call: a page fault, at this instruction.
            cause += " page fault, code in " + mappingOf(args[1]);
        } else {
            const char* name = syscallName(nr);
            cause += ' ';
            cause += name ? name : "syscall " + std::to_string(nr);
            const std::string key = std::to_string(nr) + ' ' + std::to_string(args[0]) + ' ' + std::to_string(args[1]);
            if (nr == 202) {
                // A pthread mutex that has a waiter holds 2 in its lock word and its owner's
                // thread id two ints further on.
                int word[3] = {};
                if (readOwn(args[0], word, sizeof word) && word[0] == 2 && word[2] > 0 && word[2] != m_tid) {
                    const std::string name = threadName(word[2]);
                    if (!name.empty())
                        cause += " (a mutex held by thread \"" + name + "\")";
                }
            } else if (const auto known = m_names.find(key); known != m_names.end()) {
                cause += known->second;
            } else {
                std::string what;
                if (takesDescriptor(nr)) {
                    what = " " + descriptorName(long(args[0]));
                } else if (nr == 7 || nr == 271) {
                    pollfd fds[4];
                    const size_t n = std::min<size_t>(args[1], 4);
                    if (n && readOwn(args[0], fds, n * sizeof(pollfd)))
                        for (size_t i = 0; i < n; ++i)
                            what += (i ? ", " : " ") + descriptorName(fds[i].fd);
                    if (args[1] > 4)
                        what += ", …";
                }
                m_names.emplace(key, what);
                cause += what;
            }
        }
        if (s.state == 'D' || nr < 0) {
            const std::string_view wchan = m_wchan->read(buf, sizeof buf);
            if (!wchan.empty() && wchan != "0")
                cause += " in " + std::string(wchan);
            if (kernelStack)
                *kernelStack = std::string(m_stack->read(buf, sizeof buf));
        }
        s.cause = std::move(cause);
        return s;
    }

    // The interval from one sample to the next into the gap: the time off the CPU that was
    // neither run nor run-queue wait goes to what the thread was blocked in at its end (or,
    // woken meanwhile, at its start).
    static void account(const State& from, const State& to, const std::string& kernelStack, Gap& gap)
    {
        if (from.state == '?' || to.state == '?')
            return;
        const qint64 run = to.runNs - from.runNs, wait = to.waitNs - from.waitNs;
        // A wait for a CPU shows in schedstat once it ended, so an interval that ends in one
        // leaves a remainder the next one takes back: kept signed where the thread was ready
        // at both ends, and not blocked, clamped where it was.
        const qint64 rest = (to.atNs - from.atNs) - run - wait;
        const bool ready = to.cause.empty() && from.cause.empty();
        const qint64 off = ready ? rest : std::max<qint64>(0, rest);
        const long major = to.majorFaults - from.majorFaults;
        gap.runNs += run;
        gap.waitNs += wait;
        gap.offNs += off;
        gap.minorFaults += to.minorFaults - from.minorFaults;
        gap.majorFaults += major;
        ++gap.samples;
        if (off == 0 && major == 0)
            return;
        // Ready at both ends: a block shorter than the sampling interval, or the lag above.
        const std::string& what = !to.cause.empty() ? to.cause : !from.cause.empty() ? from.cause : kWokeBetween;
        Cause& c = gap.causes[what];
        c.ns += off;
        ++c.samples;
        c.majorFaults += major;
        if (c.kernelStack.empty() && !to.cause.empty())
            c.kernelStack = kernelStack;
    }
    static inline const std::string kWokeBetween = "blocked and woken between two samples";

    void switches(long& voluntary, long& involuntary)
    {
        char buf[2048];
        const std::string_view text = m_status->read(buf, sizeof buf);
        const auto field = [&](std::string_view name) {
            const size_t at = text.find(name);
            return at == std::string_view::npos ? 0L : std::strtol(buf + at + name.size(), nullptr, 10);
        };
        voluntary = field("voluntary_ctxt_switches:");
        involuntary = field("nonvoluntary_ctxt_switches:");
    }

    void loop()
    {
        const std::string task = "/proc/self/task/" + std::to_string(m_tid) + '/';
        m_stat = std::make_unique<ProcFile>(task + "stat");
        m_schedstat = std::make_unique<ProcFile>(task + "schedstat");
        m_syscall = std::make_unique<ProcFile>(task + "syscall");
        m_wchan = std::make_unique<ProcFile>(task + "wchan");
        m_stack = std::make_unique<ProcFile>(task + "stack");
        m_status = std::make_unique<ProcFile>(task + "status");
        Gap gap;
        State last = read(nullptr);
        quint64 seen = m_seq.load(std::memory_order_acquire);
        long voluntary = 0, involuntary = 0;
        switches(voluntary, involuntary);
        for (;;) {
            const qint64 age = monotonicNs() - m_lastTickNs.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(age < 17'000'000 ? 2 : 1));
            std::string kernelStack;
            const State now = read(&kernelStack);
            account(last, now, kernelStack, gap);
            const bool blockBegins = !now.cause.empty() && now.cause != last.cause;
            last = now;
            quint64 seq = m_seq.load(std::memory_order_acquire);
            qint64 gapNs = m_lastGapNs.load();
            while (seq != m_seq.load(std::memory_order_acquire)) {
                seq = m_seq.load(std::memory_order_acquire);
                gapNs = m_lastGapNs.load();
            }
            if (seq != seen) {
                // The sample closes the gap that ended at the tick (at most 1-2 ms before it).
                long v = 0, i = 0;
                switches(v, i);
                gap.seq = seq;
                gap.gapNs = seq == seen + 1 ? gapNs : -gapNs; // a missed tick: the figures span several
                gap.voluntary = v - voluntary;
                gap.involuntary = i - involuntary;
                voluntary = v;
                involuntary = i;
                seen = seq;
                m_names.clear();
                {
                    std::lock_guard lock(m_lock);
                    if (std::abs(gap.gapNs) > std::abs(m_longest.gapNs))
                        m_longest = std::move(gap);
                }
                gap = {};
            }
            // A block that begins in a late tick's gap: its stack too, once.
            const qint64 t = monotonicNs();
            const bool newBlock = blockBegins && t - m_lastTickNs.load() > 20'000'000;
            if ((newBlock || t >= m_nextSampleNs.load()) && m_taken.load() < kSamples) {
                if (!newBlock)
                    m_nextSampleNs = t + 10'000'000;
                std::snprintf(m_pendingState, kLabel, "%s", last.cause.c_str());
                ::pthread_kill(m_main, signalNumber());
            }
        }
    }

    pthread_t m_main{};
    pid_t m_tid = 0;
    clockid_t m_cpuClock = CLOCK_THREAD_CPUTIME_ID;
    Sample m_samples[kSamples];
    char m_pendingState[kLabel] = {};
    std::atomic<int> m_taken{0};
    std::atomic<qint64> m_lastTickNs{0};
    std::atomic<qint64> m_lastGapNs{0};
    std::atomic<quint64> m_seq{0};
    std::atomic<qint64> m_nextSampleNs{std::numeric_limits<qint64>::max()};
    // The sampler thread's own.
    std::unique_ptr<ProcFile> m_stat, m_schedstat, m_syscall, m_wchan, m_stack, m_status;
    std::map<std::string, std::string> m_names; // descriptors named in this gap, by call
    std::mutex m_lock;
    Gap m_longest;
};

QJsonObject describeGap(const StackSampler::Gap& gap)
{
    std::vector<std::pair<std::string, StackSampler::Cause>> causes(gap.causes.begin(), gap.causes.end());
    std::sort(causes.begin(), causes.end(), [](const auto& a, const auto& b) { return a.second.ns > b.second.ns; });
    QJsonArray list;
    for (const auto& [what, c] : causes) {
        QJsonObject o{{"cause", QString::fromStdString(what)}, {"ms", double(std::max<qint64>(0, c.ns)) / 1e6}, {"samples", c.samples},
                      {"majorFaults", qint64(c.majorFaults)}};
        if (!c.kernelStack.empty())
            o.insert("kernelStack", QString::fromStdString(c.kernelStack));
        list.append(o);
    }
    return {{"gapMs", double(std::abs(gap.gapNs)) / 1e6},
            {"missedTicks", gap.gapNs < 0},
            {"runMs", double(gap.runNs) / 1e6},
            {"waitMs", double(gap.waitNs) / 1e6},
            {"offMs", double(std::max<qint64>(0, gap.offNs)) / 1e6},
            {"minorFaults", qint64(gap.minorFaults)},
            {"majorFaults", qint64(gap.majorFaults)},
            {"voluntarySwitches", qint64(gap.voluntary)},
            {"involuntarySwitches", qint64(gap.involuntary)},
            {"samples", gap.samples},
            {"causes", list}};
}

struct GapProbe {
    QTimer timer;
    ThreadClocks clocks;
    qint64 longestNs = 0;
    quint64 longestSeq = 0;
    // Of the longest gap: how long the thread ran, and how long it waited for a CPU.
    qint64 longestCpuNs = 0;
    qint64 longestWaitNs = 0;
    qint64 ticks = 0;
    // Of the longest gap: where the thread was (one stack a sample) and the places that made
    // it wait for the store.
    QList<StackSampler::Sample> longestSamples;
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
            StackSampler::Tick t = StackSampler::instance().tick();
            const ThreadClocks now = ThreadClocks::now();
            if (t.gapNs > g->longestNs) {
                g->longestNs = t.gapNs;
                g->longestSeq = t.seq;
                g->longestCpuNs = now.cpuNs - g->clocks.cpuNs;
                g->longestWaitNs = now.waitNs - g->clocks.waitNs;
                g->longestSamples = std::move(t.samples);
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
            p.clocks = ThreadClocks::now();
            p.timer.start();
            // Only on request: the sampling thread's procfs reads cost the GUI thread itself up to
            // 70 ms a gap while it handles a burst of pushes, so figures are taken without it.
            if (qEnvironmentVariableIntValue("UI_STALL_SAMPLE") > 0)
                StackSampler::instance().start();
            // Every synchronous store call on this thread is noted with its place.
            MainThreadWait::setReporter([&p](const char*, const MainThreadWait::Site& site) {
                p.waits << QString::fromStdString(MainThreadWait::describe(site));
            });
        }
        QJsonArray stacks;
        for (const StackSampler::Sample& sample : p.longestSamples)
            stacks.append(QJsonObject{{"state", QString::fromUtf8(sample.state)},
                                      {"frames", QJsonArray::fromStringList(StackSampler::describe(sample))}});
        // The sampler's view of the same gap, when it saw it as the longest too.
        const StackSampler::Gap seen = StackSampler::instance().longest(r.value("reset").toBool(true));
        const QJsonObject reply{{"longestMs", double(p.longestNs) / 1e6},
                                {"cpuMs", double(p.longestCpuNs) / 1e6},
                                {"waitMs", double(p.longestWaitNs) / 1e6},
                                {"ticks", p.ticks},
                                {"stacks", stacks},
                                {"storeWaits", QJsonArray::fromStringList(p.longestWaits)},
                                {"offCpu", seen.seq == p.longestSeq ? describeGap(seen) : QJsonObject{}}};
        if (r.value("reset").toBool(true)) {
            p.longestNs = 0;
            p.longestSeq = 0;
            p.longestCpuNs = 0;
            p.longestWaitNs = 0;
            p.ticks = 0;
            p.longestSamples.clear();
            p.longestWaits.clear();
        }
        answer(r, reply);
    });
    // A sharing service that ignores its closed pipe and SIGTERM, started and ended through
    // the client's own helper code; answers when it runs, with what the end cost the caller.
    addCommand("bench.stubbornHelper", [](const QJsonObject& r) {
        // The script and its pid file are written and read on a thread of their own: the step
        // times the helper's end, and a busy temporary folder must not hold the GUI thread.
        std::thread([r] {
            const QString dir = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
            const QString program = QDir(dir).filePath(QStringLiteral("velune-bench-stubborn-%1").arg(::getpid()));
            const QString pidFile = program + QStringLiteral(".pid");
            QFile::remove(pidFile);
            QFile script(program);
            const bool written = script.open(QIODevice::WriteOnly)
                                 && script.write("#!/bin/sh\ntrap '' TERM\necho $$ > '" + pidFile.toUtf8()
                                                 + "'\nexec tail -f /dev/null\n") > 0;
            script.close();
            const QString error = written ? QString() : script.errorString();
            if (written)
                script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
            QMetaObject::invokeMethod(qApp, [r, program, pidFile, error] {
                if (!error.isEmpty())
                    return fail(r, error);
                std::shared_ptr<assist::ServiceConnection> service = assist::startSharingServiceProcess(program);
                if (!service)
                    return fail(r, QStringLiteral("no service"));
                service->startVncXpcService(QStringLiteral("bench"));
                // The end is timed on this thread once the helper runs; the service stays here.
                auto* ended = new std::function<void(qint64)>([r, service](qint64 pid) mutable {
                    if (pid <= 0)
                        return fail(r, QStringLiteral("the helper did not start"));
                    QElapsedTimer spent;
                    spent.start();
                    service->invalidate();
                    service.reset();
                    answer(r, {{"endMs", double(spent.nsecsElapsed()) / 1e6}, {"pid", pid}});
                });
                std::thread([ended, pidFile] {
                    qint64 pid = 0;
                    for (int i = 0; i < 3000 && pid <= 0; ++i) {
                        QFile f(pidFile);
                        if (f.open(QIODevice::ReadOnly))
                            pid = f.readAll().trimmed().toLongLong();
                        if (pid <= 0)
                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    QMetaObject::invokeMethod(qApp, [ended, pid] {
                        (*ended)(pid);
                        delete ended;
                    }, Qt::QueuedConnection);
                }).detach();
            }, Qt::QueuedConnection);
        }).detach();
    });
    // What is still moving: chat uploads, group-file transfers and file copies.
    addCommand("bench.transfers", [](const QJsonObject& r) {
        answer(r, {{"chat", VLFileUpLoadManager::instance().isFileUpManagerSending()},
                   {"group", VLFileResumeManager::sharedManager().haveTask()},
                   {"copies", FileCopy::pendingCopies()}});
    });
    // Forwards the open chat's newest sent file message to the given people, as the picker's
    // OK does.
    // The server id of the open page's last sent file message (0 when none is sent yet): a file
    // send is looked at on a worker first, so no transfer shows until then.
    addCommand("bench.lastSentFile", [](const QJsonObject& r) {
        auto* view = qobject_cast<VLChatWKWebView*>(page());
        if (!view)
            return fail(r, QStringLiteral("no page"));
        qint64 id = 0;
        for (const MTMessageEntityPtr& m : view->controller().showMessages)
            if (m && m->msgContentType() == MsgContentFile && m->messageServerID() > 0)
                id = qint64(m->messageServerID());
        answer(r, {{"serverId", id}});
    });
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
