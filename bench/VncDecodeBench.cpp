// Replays a recorded server stream (FBS 001.000) through the viewer's handshake and decoders
// as fast as one thread can, and reports the throughput and the final frame buffer's digest.
//
//   vnc_decode [--passes N] [--threads N] [--cut-off KIND=PIXELS]... [--dump OUT.rgb] FILE.fbs
//              [PREFERENCES.plist]
//
// Two figures: the cold pass (the first replay of the blocks already in memory, as the
// benchmark always measured) and the median of N warm passes (5 by default; 0 for none) that
// each map the file, split it into blocks and replay them, which is what decode benchmarks of
// other viewers time. The file is read and split without copying: blocks are fed where they
// lie. Each figure also comes as the thread's CPU time, steadier on a shared machine.
//
// --threads N (above 1) first checks that with the rectangles decoded on a pool of N threads
// beside the reader the frame after every update is the one the single thread drew, then times
// the warm passes in pairs, one thread's and the pool's in turn, so that a machine whose speed
// drifts moves both alike. Each side's wall and CPU seconds (every thread's) are given, and the
// pool's over one thread's, the median of the pairs, beside the share of the cores' busy time
// the host took back (the steal time of a virtual machine's cores): a host that is short of
// cores slows the pool, whose threads sleep and wake, far more than one thread.
//
// --cut-off KIND=PIXELS sets the pool's smallest job of one kind (hextile, zlib, zrle, tight,
// jpeg, or all) in pixels, or "never" to draw it on the reader; what the pool's cut-offs are
// chosen by.
//
// --dump writes the final frame as rows of 8-bit R, G, B (what the digest is taken of), to
// compare it pixel by pixel with another viewer's.
//
// Without a preferences file the replay runs with gamma correction 1.0, so that the frame
// buffer holds the server's own values.
#include "core/AppFolder.h"
#include "core/Plist.h"
#include "remote/vnc/FbsFile.h"
#include "remote/vnc/FrameBuffer.h"
#include "remote/vnc/PrefController.h"
#include "remote/vnc/Profile.h"
#include "remote/vnc/StreamReplay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velune::vnc;

namespace {

// The file mapped read-only and its blocks where they lie.
class MappedRecording {
public:
    ~MappedRecording()
    {
        if (m_data)
            ::munmap(m_data, m_size);
    }
    bool open(const char* path, QString* error)
    {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) {
            *error = QStringLiteral("cannot read the file");
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        m_size = size_t(st.st_size);
        void* p = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        ::close(fd);
        if (p == MAP_FAILED) {
            *error = QStringLiteral("cannot map the file");
            return false;
        }
        m_data = p;
        return parseFbsSpans(static_cast<const uint8_t*>(m_data), m_size, &m_blocks, error);
    }
    const std::vector<FbsSpan>& blocks() const { return m_blocks; }

private:
    void* m_data = nullptr;
    size_t m_size = 0;
    std::vector<FbsSpan> m_blocks;
};

// The calling thread's CPU time: on a shared machine it moves less than the wall clock.
double threadCpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Every thread's: the reader's and the pool's.
double processCpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Page faults the calling thread took so far.
double threadPageFaults()
{
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_minflt + u.ru_majflt);
}

// The jiffies the cores this process may run on were busy, and of those the host's steal time
// (/proc/stat). Zero on a machine that counts none.
struct CoreTimes {
    unsigned long long busy = 0, steal = 0;
};

CoreTimes coreTimes()
{
    CoreTimes t;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return t;
    FILE* f = std::fopen("/proc/stat", "r");
    if (!f)
        return t;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        // "cpuN user nice system idle iowait irq softirq steal ..."; not the sum line "cpu ".
        int cpu = -1;
        unsigned long long user, nice, system, idle, iowait, irq, softirq, steal;
        if (std::strncmp(line, "cpu", 3) != 0 || line[3] < '0' || line[3] > '9' ||
            std::sscanf(line + 3, "%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &user, &nice, &system, &idle,
                        &iowait, &irq, &softirq, &steal) != 9 ||
            cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &set))
            continue;
        t.busy += user + nice + system + irq + softirq + steal;
        t.steal += steal;
    }
    std::fclose(f);
    return t;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// KIND=PIXELS into the cut-offs.
bool setCutOff(const char* text, DecodePool::CutOffs* cutOffs)
{
    const char* eq = std::strchr(text, '=');
    if (!eq)
        return false;
    const std::string kind(text, eq);
    qint64 pixels = DecodePool::kNever;
    if (std::strcmp(eq + 1, "never") != 0) {
        char* end = nullptr;
        pixels = std::strtoll(eq + 1, &end, 10);
        if (!end || *end || pixels < 1)
            return false;
    }
    const std::pair<const char*, JobKind> kinds[] = {{"hextile", JobKind::HextileBand}, {"zlib", JobKind::ZlibPixels},
                                                     {"zrle", JobKind::ZrleTiles},      {"tight", JobKind::TightFilter},
                                                     {"jpeg", JobKind::TightJpeg}};
    bool found = false;
    for (const auto& [name, k] : kinds)
        if (kind == name || kind == "all") {
            (*cutOffs)[size_t(k)] = pixels;
            found = true;
        }
    return found;
}

void printRates(const char* label, const ReplayResult& r, double seconds)
{
    std::printf("%s MB/s: %.1f\n", label, seconds > 0 ? double(r.streamBytes) / 1e6 / seconds : 0.0);
    std::printf("%s Mpixels/s: %.1f\n", label, seconds > 0 ? double(r.pixels) / 1e6 / seconds : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int passes = 5;
    int threads = 1;
    int arg = 1;
    const char* dumpPath = nullptr;
    DecodePool::CutOffs cutOffs = DecodePool::measuredCutOffs();
    while (arg + 1 < argc && argv[arg][0] == '-') {
        if (std::strcmp(argv[arg], "--cut-off") == 0) {
            if (!setCutOff(argv[arg + 1], &cutOffs)) {
                std::fprintf(stderr, "--cut-off takes KIND=PIXELS (hextile, zlib, zrle, tight, jpeg, all; PIXELS or never)\n");
                return 2;
            }
        } else if (std::strcmp(argv[arg], "--passes") == 0)
            passes = std::max(0, std::atoi(argv[arg + 1]));
        else if (std::strcmp(argv[arg], "--threads") == 0)
            threads = std::max(1, std::atoi(argv[arg + 1]));
        else if (std::strcmp(argv[arg], "--dump") == 0)
            dumpPath = argv[arg + 1];
        else
            break;
        arg += 2;
    }
    if (arg >= argc) {
        std::fprintf(stderr,
                     "usage: %s [--passes N] [--threads N] [--cut-off KIND=PIXELS]... [--dump OUT.rgb] FILE.fbs "
                     "[PREFERENCES.plist, read only]\n",
                     argv[0]);
        return 2;
    }
    const char* path = argv[arg];
    QTemporaryDir scratch;
    velune::setApplicationSupportDirectory(scratch.path());
    // The preferences are read from a copy: the controller writes its file back, and the file
    // given must come out as it went in.
    const QString prefsPath = scratch.filePath(QStringLiteral("replay.plist"));
    QVariantMap prefs;
    if (arg + 1 < argc) {
        const QVariant given = readPlist(QString::fromLocal8Bit(argv[arg + 1]));
        if (given.typeId() != QMetaType::QVariantMap) {
            std::fprintf(stderr, "%s: not a preferences file\n", argv[arg + 1]);
            return 2;
        }
        prefs = given.toMap();
    } else {
        prefs = PrefController::getVLRemoteClientConfig();
        prefs.insert(QStringLiteral("GammaCorrection"), 1.0);
    }
    writePlist(prefsPath, prefs);
    PrefController preferences(prefsPath);

    QString error;
    const ReplayOptions oneThread{nullptr, false};
    ReplayResult cold;
    double coldCpu = 0;
    {
        MappedRecording recording;
        if (!recording.open(path, &error)) {
            std::fprintf(stderr, "%s: %s\n", path, qPrintable(error));
            return 1;
        }
        const double cpu = threadCpuSeconds();
        cold = replayServerBlocks(recording.blocks(), preferences, oneThread);
        coldCpu = threadCpuSeconds() - cpu;
    }
    const QString digest = cold.frameBuffer ? frameBufferSha256(*cold.frameBuffer) : QString();
    if (dumpPath && cold.frameBuffer) {
        const QByteArray rgb = frameBufferRgb24(*cold.frameBuffer);
        FILE* f = std::fopen(dumpPath, "wb");
        if (!f || std::fwrite(rgb.constData(), 1, size_t(rgb.size()), f) != size_t(rgb.size())) {
            std::fprintf(stderr, "%s: cannot write\n", dumpPath);
            if (f)
                std::fclose(f);
            return 1;
        }
        std::fclose(f);
    }

    // With a pool the frames come first, update by update.
    std::shared_ptr<DecodePool> pool;
    size_t updates = 0;
    if (threads > 1 && cold.ok) {
        pool = std::make_shared<DecodePool>(threads, cutOffs);
        MappedRecording recording;
        if (!recording.open(path, &error)) {
            std::fprintf(stderr, "%s: %s\n", path, qPrintable(error));
            return 1;
        }
        const ReplayResult alone = replayServerBlocks(recording.blocks(), preferences, ReplayOptions{nullptr, true});
        const ReplayResult beside = replayServerBlocks(recording.blocks(), preferences, ReplayOptions{pool, true});
        updates = alone.updateDigests.size();
        if (alone.updateDigests != beside.updateDigests || !beside.ok || !beside.frameBuffer ||
            frameBufferSha256(*beside.frameBuffer) != digest) {
            size_t first = 0;
            while (first < std::min(alone.updateDigests.size(), beside.updateDigests.size()) &&
                   alone.updateDigests[first] == beside.updateDigests[first])
                ++first;
            std::fprintf(stderr, "with %d threads the frame differs after update %zu of %zu\n", threads, first + 1,
                         alone.updateDigests.size());
            return 1;
        }
    }

    // A warm pass, timed by the wall clock, the calling thread's CPU time and every thread's.
    struct Pass {
        double wall, cpu, processCpu, faults;
        CoreTimes cores;
    };
    auto warmPass = [&](const ReplayOptions& options, Pass* out) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadCpuSeconds();
        const double processCpu = processCpuSeconds();
        const double faults = threadPageFaults();
        const CoreTimes cores = coreTimes();
        MappedRecording recording;
        if (!recording.open(path, &error)) {
            std::fprintf(stderr, "%s: %s\n", path, qPrintable(error));
            return false;
        }
        const ReplayResult r = replayServerBlocks(recording.blocks(), preferences, options);
        out->wall = double(timer.nsecsElapsed()) / 1e9;
        out->cpu = threadCpuSeconds() - cpu;
        out->processCpu = processCpuSeconds() - processCpu;
        out->faults = threadPageFaults() - faults;
        const CoreTimes after = coreTimes();
        out->cores = {after.busy - cores.busy, after.steal - cores.steal};
        // Every pass must end where the first did.
        if (!r.ok || !r.frameBuffer || frameBufferSha256(*r.frameBuffer) != digest) {
            std::fprintf(stderr, "a warm pass%s ended differently from the cold pass\n", options.pool ? " with the pool" : "");
            return false;
        }
        return true;
    };
    std::vector<double> warm, warmCpu, warmFaults, oneProcessCpu;
    std::vector<double> pooled, pooledCpu, wallRatios, cpuRatios;
    CoreTimes oneCores, pooledCores;
    for (int i = 0; i < passes && cold.ok; ++i) {
        Pass one{};
        if (!warmPass(oneThread, &one))
            return 1;
        warm.push_back(one.wall);
        warmCpu.push_back(one.cpu);
        warmFaults.push_back(one.faults);
        oneProcessCpu.push_back(one.processCpu);
        oneCores.busy += one.cores.busy;
        oneCores.steal += one.cores.steal;
        if (!pool)
            continue;
        Pass beside{};
        if (!warmPass(ReplayOptions{pool, false}, &beside))
            return 1;
        pooled.push_back(beside.wall);
        pooledCpu.push_back(beside.processCpu);
        wallRatios.push_back(one.wall / beside.wall);
        cpuRatios.push_back(beside.processCpu / one.processCpu);
        pooledCores.busy += beside.cores.busy;
        pooledCores.steal += beside.cores.steal;
    }
    const auto stealPercent = [](const CoreTimes& t) { return t.busy ? 100.0 * double(t.steal) / double(t.busy) : 0.0; };

    std::printf("stream bytes: %llu\n", static_cast<unsigned long long>(cold.streamBytes));
    std::printf("pixels: %llu\n", static_cast<unsigned long long>(cold.pixels));
    std::printf("decode seconds: %.6f\n", cold.seconds);
    std::printf("decode cpu seconds: %.6f\n", coldCpu);
    std::printf("MB/s: %.1f\n", cold.seconds > 0 ? double(cold.streamBytes) / 1e6 / cold.seconds : 0.0);
    std::printf("Mpixels/s: %.1f\n", cold.seconds > 0 ? double(cold.pixels) / 1e6 / cold.seconds : 0.0);
    if (!warm.empty()) {
        const double wall = median(warm);
        std::printf("warm passes: %zu\n", warm.size());
        std::printf("warm median seconds (read, split and decode): %.6f\n", wall);
        std::printf("warm median cpu seconds: %.6f\n", median(warmCpu));
        std::printf("warm median page faults: %.0f\n", median(warmFaults));
        std::printf("warm host steal, %% of the cores' busy time: %.1f\n", stealPercent(oneCores));
        printRates("warm", cold, wall);
    }
    if (threads > 1 && cold.ok) {
        std::printf("threads: %d\n", threads);
        std::printf("smallest job, pixels:");
        const char* names[kJobKinds] = {"hextile", "zlib", "zrle", "tight", "jpeg"};
        for (size_t k = 0; k < kJobKinds; ++k) {
            if (cutOffs[k] == DecodePool::kNever)
                std::printf(" %s never", names[k]);
            else
                std::printf(" %s %lld", names[k], static_cast<long long>(cutOffs[k]));
        }
        std::printf("\n");
        std::printf("frames after every update: the same as one thread's (%zu updates)\n", updates);
    }
    if (!pooled.empty()) {
        const double wall = median(pooled);
        std::printf("threads %d warm median seconds (read, split and decode): %.6f\n", threads, wall);
        std::printf("threads %d warm median cpu seconds (every thread): %.6f\n", threads, median(pooledCpu));
        std::printf("one thread warm median cpu seconds (every thread): %.6f\n", median(oneProcessCpu));
        std::printf("threads %d warm Mpixels/s: %.1f\n", threads, wall > 0 ? double(cold.pixels) / 1e6 / wall : 0.0);
        std::printf("threads %d speed-up over one thread (wall): %.2f\n", threads, median(wallRatios));
        std::printf("threads %d cpu over one thread's: %.2f\n", threads, median(cpuRatios));
        std::printf("threads %d host steal, %% of the cores' busy time: %.1f\n", threads, stealPercent(pooledCores));
    }
    for (const auto& [encoding, count] : cold.rectanglesByEncoding) {
        QString name = encoding == EncodingCopyRect ? QStringLiteral("CopyRect")
                       : encoding == EncodingRichCursor ? QStringLiteral("RichCursor")
                                                        : ProfileManager::nameForEncodingType(encoding);
        std::printf("rectangles %s: %llu\n", qPrintable(name), static_cast<unsigned long long>(count));
    }
    if (cold.rectanglesByEncoding.count(EncodingTight))
        std::printf("jpeg rectangles: %llu\n", static_cast<unsigned long long>(cold.jpegRectangles));
    if (cold.frameBuffer)
        std::printf("frame buffer %dx%d sha256: %s\n", cold.frameBuffer->width(), cold.frameBuffer->height(),
                    qPrintable(digest));
    if (!cold.ok) {
        std::fprintf(stderr, "the stream ended the connection: %s\n", qPrintable(cold.reason));
        return 1;
    }
    return 0;
}
