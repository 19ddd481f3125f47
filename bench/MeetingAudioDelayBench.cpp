// Mouth-to-ear delay of a meeting's voice through the media server on loopback: two engines
// join one room of a freshly started media server; the speaker's test tone is switched on and
// the time until the listener's received loudness rises is taken, measure against measure,
// over several bursts. The anchor is the same tone, encoding and jitter buffer through a bare
// local GStreamer loop (UDP on loopback, no server) in the same run. A second meeting has the
// speaker's packets impaired as a lossy network would (2 % lost, 20 ms jitter): its delay, and
// the gaps in what the listener hears while the tone sounds for ten seconds.
//
//     meeting_audio_delay [bursts]

#include "devserver/JanusServer.h"
#include "meetings/media/MediaRtcEngine.h"
#include "meetings/media/WebRtcPeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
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

// A meeting of two engines through the media server: the delay of each burst, and with gaps
// given, ten seconds of tone with every received loudness kept.
bool meeting(const QString& url, int bursts, media::WebRtcPeer::Measurement measurement, std::vector<double>& server,
             Gaps* gaps)
{
    static int room = 4242;
    media::MediaRtcEngine::Options options;
    options.server = QUrl(url);
    options.testTone = true;
    options.playback = false;
    options.levelIntervalMs = kLevelMs;
    media::MediaRtcEngine::Options listening = options;
    options.measurement = measurement;
    options.measurement.receivedLevels = {};
    if (gaps)
        listening.measurement.receivedLevels = [gaps](qint64 at, int level) { gaps->add(at, level); };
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
    if (gaps) {
        speaker.voicePeer()->setSending(true);
        spinUntil([&] { return listener.voicePeer()->receivedLevel() > 0; }, 5000);
        gaps->start();
        QElapsedTimer sounding;
        sounding.start();
        spinUntil([&] { return sounding.elapsed() >= kGapRunMs; }, kGapRunMs + 1000);
        gaps->stop();
        speaker.voicePeer()->setSending(false);
    }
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
    if (!meeting(janus.url(), bursts, {}, server, nullptr))
        return 1;
    Gaps gaps;
    if (!meeting(janus.url(), bursts, {kLoss, kJitterMs, {}}, lossy, &gaps))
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
    std::printf("  lossy path (%.0f %% of the speaker's packets lost, %d ms jitter): median %.0f ms (min %.0f, max %.0f); "
                "%d s of tone: %d gaps over %d ms, longest %lld ms\n",
                kLoss * 100, kJitterMs, median(lossy), *std::min_element(lossy.begin(), lossy.end()),
                *std::max_element(lossy.begin(), lossy.end()), kGapRunMs / 1000, gaps.glitches(), kGlitchMs,
                static_cast<long long>(gaps.longest()));
    std::printf("  anchor, bare local GStreamer loop (same tone, Opus, 100 ms jitter buffer): median %.0f ms (min %.0f, max %.0f)\n",
                median(bare), *std::min_element(bare.begin(), bare.end()), *std::max_element(bare.begin(), bare.end()));
    return 0;
}
