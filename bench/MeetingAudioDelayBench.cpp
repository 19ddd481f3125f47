// Mouth-to-ear delay of a meeting's voice through the media server on loopback: two engines
// join one room of a freshly started media server; the speaker's test tone is switched on and
// the time until the listener's received loudness rises is taken, measure against measure,
// over several bursts, then the gaps in what the listener hears while the tone sounds for ten
// seconds. The anchor is the same tone and encoding through a bare local GStreamer loop (UDP on
// loopback, no server, a 100 ms jitter buffer) in the same run. In a second meeting each engine
// reaches the server through a relay of its own that impairs the media both ways as a lossy
// network would (2 % lost, 20 ms jitter), with the same figures.
//
//     meeting_audio_delay [bursts]

#include "devserver/JanusServer.h"
#include "meetings/media/MediaRtcEngine.h"
#include "meetings/media/WebRtcPeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gst/gst.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace velune;

namespace {

constexpr int kLevelMs = 10;
constexpr double kLoss = 0.02;
constexpr int kJitterMs = 20;
constexpr int kGapRunMs = 10000;
constexpr int kGlitchMs = 60;

// The listener's loudness while the tone sounds: a gap is the time between two loud measures.
struct Gaps {
    std::mutex lock;
    bool on = false;
    qint64 lastLoud = 0;
    std::vector<qint64> gaps;
    void add(qint64 at, int level)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!on || level == 0)
            return;
        if (lastLoud)
            gaps.push_back(at - lastLoud);
        lastLoud = at;
    }
    void start()
    {
        std::lock_guard<std::mutex> hold(lock);
        on = true;
        lastLoud = 0;
        gaps.clear();
    }
    void stop()
    {
        std::lock_guard<std::mutex> hold(lock);
        on = false;
    }
    qint64 longest()
    {
        std::lock_guard<std::mutex> hold(lock);
        return gaps.empty() ? -1 : *std::max_element(gaps.begin(), gaps.end());
    }
    int glitches()
    {
        std::lock_guard<std::mutex> hold(lock);
        return int(std::count_if(gaps.begin(), gaps.end(), [](qint64 g) { return g > kGlitchMs; }));
    }
};

bool spinUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    return true;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

class Quiet : public rtc::RtcEngineDelegate {
public:
    bool entered = false;
    QStringList members;
    void onEnterRoom(qint64 result) override { entered = result > 0; }
    void onError(qint32, const QString&, const QVariantMap&) override {}
    void onRemoteUserEnterRoom(const QString& userId) override { members << userId; }
    void onRemoteUserLeaveRoom(const QString&, int) override {}
    void onUserAudioAvailable(const QString&, bool) override {}
    void onUserVoiceVolume(const QList<rtc::TRTCVolumeInfo>&, int) override {}
    void onUserSubStreamAvailable(const QString&, bool) override {}
};

// Between one engine and the media server, on this host only: of the RTP and RTCP packets each
// way, a share is lost and the rest each held back 0 to twice the jitter after it arrived, in
// order; ICE and DTLS pass at once, so the connection is set up as without it. At most
// kMaxHeld packets wait at a time (more are lost), none longer than twice the jitter. Each side
// is given the relay's address for the other's in the descriptions, so no packet goes around it.
class LossyRelay {
public:
    static constexpr size_t kMaxHeld = 256;

    LossyRelay(double loss, int jitterMs, quint32 seed) : m_loss(loss), m_jitterMs(jitterMs), m_seed(seed) {}
    ~LossyRelay()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : {m_front, m_back})
            if (fd >= 0)
                ::close(fd);
    }

    // The engine's offer with the relay's back in place of the engine; the relay starts. Empty
    // when the engine has no address on this host, or for a second offer.
    QString offer(const QString& sdp)
    {
        sockaddr_in engine{};
        if (m_thread.joinable() || !candidate(sdp, engine))
            return {};
        m_front = bound(engine.sin_addr.s_addr);
        m_back = bound(engine.sin_addr.s_addr);
        if (m_front < 0 || m_back < 0)
            return {};
        m_engine = engine;
        m_thread = std::thread([this] { run(); });
        return replaced(sdp, m_back);
    }
    // The server's answer with the relay's front in place of the server.
    QString answer(const QString& sdp)
    {
        sockaddr_in server{};
        if (m_front < 0 || !candidate(sdp, server))
            return {};
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_server = server;
        }
        return replaced(sdp, m_front);
    }
    int lost() const { return m_lost; }
    int held() const { return m_passed; }

private:
    struct Packet {
        std::chrono::steady_clock::time_point due;
        std::vector<char> bytes;
    };

    // The first IPv4 UDP host candidate, when its address is one of this host's.
    static bool candidate(const QString& sdp, sockaddr_in& at)
    {
        static const QRegularExpression line(QStringLiteral("^a=candidate:\\S+ 1 udp \\d+ (\\d+\\.\\d+\\.\\d+\\.\\d+) (\\d+) typ host"),
                                             QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch found = line.match(sdp);
        if (!found.hasMatch() || !QNetworkInterface::allAddresses().contains(QHostAddress(found.captured(1))))
            return false;
        at.sin_family = AF_INET;
        at.sin_port = htons(quint16(found.captured(2).toUInt()));
        return inet_pton(AF_INET, found.captured(1).toLatin1().constData(), &at.sin_addr) == 1;
    }
    // The description with its candidates replaced by the one of a relay's socket.
    static QString replaced(const QString& sdp, int fd)
    {
        sockaddr_in at{};
        socklen_t length = sizeof at;
        char address[INET_ADDRSTRLEN] = {};
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0 || !inet_ntop(AF_INET, &at.sin_addr, address, sizeof address))
            return {};
        static const QRegularExpression candidates(QStringLiteral("^a=(candidate:|end-of-candidates).*\\r?\\n"),
                                                   QRegularExpression::MultilineOption);
        QString routed = sdp;
        routed.remove(candidates);
        const QString line = QStringLiteral("a=candidate:1 1 udp 2015363327 %1 %2 typ host\r\na=end-of-candidates\r\n")
                                 .arg(QString::fromLatin1(address))
                                 .arg(ntohs(at.sin_port));
        // Into the audio section, after its last attribute.
        const qsizetype media = routed.indexOf(QStringLiteral("m=audio"));
        if (media < 0)
            return {};
        const qsizetype next = routed.indexOf(QStringLiteral("\nm="), media);
        return routed.insert(next < 0 ? routed.size() : next + 1, line);
    }
    static int bound(in_addr_t address)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = address;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0)
            return fd;
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    double random()
    {
        m_seed = m_seed * 1664525u + 1013904223u;
        return double(m_seed >> 8) / double(1u << 24);
    }
    // Way 0 is towards the server, way 1 towards the engine.
    void arrive(int way, const char* data, ssize_t size, const sockaddr_in& server)
    {
        const auto now = std::chrono::steady_clock::now();
        const bool media = size >= 2 && quint8(data[0]) >= 128 && quint8(data[0]) <= 191;
        if (!media) {
            send(way, data, size_t(size), server);
            return;
        }
        if (random() < m_loss || m_held[way].size() >= kMaxHeld) {
            ++m_lost;
            return;
        }
        const auto hold = std::chrono::microseconds(qint64(random() * 2000.0 * m_jitterMs));
        const auto due = std::max(now + hold, m_held[way].empty() ? now : m_held[way].back().due);
        m_held[way].push_back({due, std::vector<char>(data, data + size)});
        ++m_passed;
    }
    void send(int way, const char* data, size_t size, const sockaddr_in& server)
    {
        if (way == 0)
            ::sendto(m_back, data, size, 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
        else
            ::sendto(m_front, data, size, 0, reinterpret_cast<const sockaddr*>(&m_engine), sizeof m_engine);
    }
    static bool same(const sockaddr_in& a, const sockaddr_in& b) { return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port; }
    void run()
    {
        char buffer[2048];
        while (!m_stop) {
            sockaddr_in server;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                server = m_server;
            }
            const auto now = std::chrono::steady_clock::now();
            auto next = now + std::chrono::milliseconds(5);
            for (int way = 0; way < 2; ++way) {
                while (!m_held[way].empty() && m_held[way].front().due <= now) {
                    send(way, m_held[way].front().bytes.data(), m_held[way].front().bytes.size(), server);
                    m_held[way].pop_front();
                }
                if (!m_held[way].empty())
                    next = std::min(next, m_held[way].front().due);
            }
            pollfd fds[2] = {{m_front, POLLIN, 0}, {m_back, POLLIN, 0}};
            const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(next - now).count();
            const timespec timeout{0, long(std::max<qint64>(0, wait))};
            if (::ppoll(fds, 2, &timeout, nullptr) <= 0)
                continue;
            // Only the engine is heard at the front and only the server at the back, once known.
            sockaddr_in from{};
            socklen_t length = sizeof from;
            for (ssize_t got; (got = ::recvfrom(m_front, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length)) > 0;
                 length = sizeof from)
                if (same(from, m_engine) && server.sin_port != 0)
                    arrive(0, buffer, got, server);
            for (ssize_t got; (got = ::recvfrom(m_back, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length)) > 0;
                 length = sizeof from)
                if (same(from, server))
                    arrive(1, buffer, got, server);
        }
    }

    const double m_loss;
    const int m_jitterMs;
    quint32 m_seed;
    int m_front = -1, m_back = -1;
    sockaddr_in m_engine{};
    std::mutex m_lock;
    sockaddr_in m_server{}; // set once the answer is in
    std::deque<Packet> m_held[2];
    std::atomic<int> m_lost{0}, m_passed{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The anchor: tone → Opus → RTP over loopback UDP → jitter buffer → Opus → loudness.
struct BareLoop {
    GstElement* pipeline = nullptr;
    GstElement* receiver = nullptr;
    GstElement* gate = nullptr;
    std::atomic<qint64> sentAt{0}, heardAt{0};
    std::atomic<int> sent{0}, heard{0};

    static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data)
    {
        auto* loop = static_cast<BareLoop*>(data);
        const GstStructure* s = gst_message_get_structure(message);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT && s && gst_structure_has_name(s, "level")) {
            const GValue* rms = gst_structure_get_value(s, "rms");
            double loudest = -700;
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            if (auto* values = static_cast<GValueArray*>(g_value_get_boxed(rms)))
                for (guint i = 0; i < values->n_values; ++i)
                    loudest = std::max(loudest, g_value_get_double(g_value_array_get_nth(values, i)));
            G_GNUC_END_IGNORE_DEPRECATIONS
            const int level = media::WebRtcPeer::levelFromDb(loudest);
            const qint64 now = media::WebRtcPeer::steadyMs();
            if (qstrcmp(GST_MESSAGE_SRC_NAME(message), "sent") == 0) {
                loop->sent = level;
                loop->sentAt = now;
            } else {
                loop->heard = level;
                loop->heardAt = now;
            }
        }
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    GstElement* launch(const QString& description)
    {
        GError* error = nullptr;
        GstElement* made = gst_parse_launch(description.toUtf8().constData(), &error);
        if (!made || error)
            return nullptr;
        GstBus* bus = gst_element_get_bus(made);
        gst_bus_set_sync_handler(bus, &BareLoop::onMessage, this, nullptr);
        gst_object_unref(bus);
        return made;
    }
    // A sending and a receiving pipeline, as two ends would be.
    bool start(int port)
    {
        const qint64 interval = qint64(kLevelMs) * 1000000;
        receiver = launch(QStringLiteral("udpsrc address=127.0.0.1 port=%2"
                                         " caps=\"application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=111\""
                                         " ! rtpjitterbuffer latency=100 ! rtpopusdepay ! opusdec ! audioconvert"
                                         " ! level name=heard interval=%1 post-messages=true ! fakesink sync=true")
                              .arg(interval)
                              .arg(port));
        pipeline = launch(QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.4 ! audio/x-raw,rate=48000,channels=2"
                                         " ! volume name=gate mute=true ! level name=sent interval=%1 post-messages=true"
                                         " ! opusenc frame-size=20 ! rtpopuspay pt=111 ! udpsink host=127.0.0.1 port=%2 sync=false")
                              .arg(interval)
                              .arg(port));
        if (!pipeline || !receiver)
            return false;
        gate = gst_bin_get_by_name(GST_BIN(pipeline), "gate");
        return gst_element_set_state(receiver, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE &&
               gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }
    void setOn(bool on) { g_object_set(gate, "mute", on ? FALSE : TRUE, nullptr); }
    ~BareLoop()
    {
        for (GstElement* p : {pipeline, receiver})
            if (p)
                gst_element_set_state(p, GST_STATE_NULL);
        if (gate)
            gst_object_unref(gate);
        for (GstElement* p : {pipeline, receiver})
            if (p)
                gst_object_unref(p);
    }
};

// One burst: after a quiet spell the tone goes on; the delay is from the first loud measure on the sending side to
// the first loud one on the receiving side. Then silence again.
template <typename SentAt, typename HeardAt, typename Heard, typename Sent, typename Switch>
bool burst(Switch setOn, Sent sent, SentAt sentAt, Heard heard, HeardAt heardAt, std::vector<double>& out)
{
    // Quiet for longer than any delay, so that a lost packet in the last burst's tail is not
    // taken for its end.
    QElapsedTimer quiet;
    quiet.start();
    if (!spinUntil([&] {
            if (heard() != 0 || sent() != 0)
                quiet.restart();
            return quiet.elapsed() >= 400;
        }, 8000))
        return false;
    setOn(true);
    if (!spinUntil([&] { return sent() > 0; }, 5000))
        return false;
    const qint64 spoken = sentAt();
    if (!spinUntil([&] { return heard() > 0; }, 5000))
        return false;
    out.push_back(double(heardAt() - spoken));
    setOn(false);
    return true;
}

// A meeting of two engines through the media server: the delay of each burst, then ten seconds
// of tone with every received loudness kept. With relays given, each engine's media pass
// through its own.
bool meeting(const QString& url, int bursts, LossyRelay* speaking, LossyRelay* hearing, std::vector<double>& server, Gaps& gaps)
{
    static int room = 4242;
    media::MediaRtcEngine::Options options;
    options.server = QUrl(url);
    options.testTone = true;
    options.playback = false;
    options.levelIntervalMs = kLevelMs;
    media::MediaRtcEngine::Options listening = options;
    listening.measurement.receivedLevels = [&gaps](qint64 at, int level) { gaps.add(at, level); };
    if (speaking && hearing) {
        options.measurement.offer = [speaking](const QString& sdp) { return speaking->offer(sdp); };
        options.measurement.answer = [speaking](const QString& sdp) { return speaking->answer(sdp); };
        listening.measurement.offer = [hearing](const QString& sdp) { return hearing->offer(sdp); };
        listening.measurement.answer = [hearing](const QString& sdp) { return hearing->answer(sdp); };
    }
    media::MediaRtcEngine speaker(options), listener(listening);
    Quiet speakerReports, listenerReports;
    speaker.setDelegate(&speakerReports);
    listener.setDelegate(&listenerReports);
    rtc::TRTCParams params;
    params.roomId = ++room;
    params.userSig = QStringLiteral("bench");
    params.userId = QStringLiteral("1-mac");
    speaker.enterRoom(params, 2);
    params.userId = QStringLiteral("2-mac");
    listener.enterRoom(params, 2);
    if (!spinUntil([&] { return speaker.voicePeer() && listener.voicePeer() && !listenerReports.members.isEmpty(); }, 30000)) {
        std::printf("meeting_audio_delay: the engines did not meet in the room\n");
        return false;
    }
    speaker.startLocalAudio();
    speaker.voicePeer()->setSending(false);
    // The connection is up once the tone is heard for the first time.
    speaker.voicePeer()->setSending(true);
    if (!spinUntil([&] { return listener.voicePeer()->receivedLevel() > 0; }, 30000)) {
        std::printf("meeting_audio_delay: no sound arrived through the media server\n");
        return false;
    }
    speaker.voicePeer()->setSending(false);
    for (int i = 0; i < bursts; ++i)
        if (!burst([&](bool on) { speaker.voicePeer()->setSending(on); }, [&] { return speaker.voicePeer()->sentLevel(); },
                   [&] { return speaker.voicePeer()->sentAt(); }, [&] { return listener.voicePeer()->receivedLevel(); },
                   [&] { return listener.voicePeer()->receivedAt(); }, server)) {
            std::printf("meeting_audio_delay: burst %d through the media server got no answer\n", i);
            return false;
        }
    speaker.voicePeer()->setSending(true);
    spinUntil([&] { return listener.voicePeer()->receivedLevel() > 0; }, 5000);
    gaps.start();
    QElapsedTimer sounding;
    sounding.start();
    spinUntil([&] { return sounding.elapsed() >= kGapRunMs; }, kGapRunMs + 1000);
    gaps.stop();
    speaker.voicePeer()->setSending(false);
    speaker.exitRoom();
    listener.exitRoom();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int bursts = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    gst_init(nullptr, nullptr);
    if (!media::MediaRtcEngine::available()) {
        std::printf("meeting_audio_delay: GStreamer lacks WebRTC elements; skipped\n");
        return 0;
    }
    QTemporaryDir dir;
    devserver::JanusServer janus;
    QString error;
    if (!janus.start(dir.filePath(QStringLiteral("janus")), error)) {
        std::printf("meeting_audio_delay: no media server (%s); skipped\n", qPrintable(error));
        return 0;
    }

    std::vector<double> server, lossy, bare;
    Gaps clean, gaps;
    if (!meeting(janus.url(), bursts, nullptr, nullptr, server, clean))
        return 1;
    LossyRelay speaking(kLoss, kJitterMs, 0x9e3779b9u), hearing(kLoss, kJitterMs, 0x7f4a7c15u);
    if (!meeting(janus.url(), bursts, &speaking, &hearing, lossy, gaps))
        return 1;

    BareLoop loop;
    if (!loop.start(47000 + int(QCoreApplication::applicationPid() % 1000))) {
        std::printf("meeting_audio_delay: the bare loop does not start\n");
        return 1;
    }
    for (int i = 0; i < bursts; ++i)
        if (!burst([&](bool on) { loop.setOn(on); },
                   [&] { return media::WebRtcPeer::steadyMs() - loop.sentAt > 600 ? 0 : loop.sent.load(); },
                   [&] { return loop.sentAt.load(); },
                   [&] { return media::WebRtcPeer::steadyMs() - loop.heardAt > 600 ? 0 : loop.heard.load(); },
                   [&] { return loop.heardAt.load(); }, bare)) {
            std::printf("meeting_audio_delay: burst %d through the bare loop got no answer\n", i);
            return 1;
        }
    std::printf("meeting_audio_delay: %d bursts, loudness measured every %d ms\n", bursts, kLevelMs);
    std::printf("  through the media server (WebRTC, audio bridge): median %.0f ms (min %.0f, max %.0f)\n", median(server),
                *std::min_element(server.begin(), server.end()), *std::max_element(server.begin(), server.end()));
    std::printf("  through the media server, %d s of tone: %d gaps over %d ms, longest %lld ms\n", kGapRunMs / 1000,
                clean.glitches(), kGlitchMs, static_cast<long long>(clean.longest()));
    std::printf("  lossy path (%.0f %% of the packets lost each way, %d ms jitter): median %.0f ms (min %.0f, max %.0f); "
                "%d s of tone: %d gaps over %d ms, longest %lld ms\n",
                kLoss * 100, kJitterMs, median(lossy), *std::min_element(lossy.begin(), lossy.end()),
                *std::max_element(lossy.begin(), lossy.end()), kGapRunMs / 1000, gaps.glitches(), kGlitchMs,
                static_cast<long long>(gaps.longest()));
    std::printf("  lossy path relays: %d media packets held back, %d lost\n", speaking.held() + hearing.held(),
                speaking.lost() + hearing.lost());
    std::printf("  anchor, bare local GStreamer loop (same tone, Opus, 100 ms jitter buffer): median %.0f ms (min %.0f, max %.0f)\n",
                median(bare), *std::min_element(bare.begin(), bare.end()), *std::max_element(bare.begin(), bare.end()));
    return 0;
}
