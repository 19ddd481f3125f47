#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstBin GstBin;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;
typedef struct _GstPad GstPad;
typedef struct _GstPromise GstPromise;
typedef struct _GstPadProbeInfo GstPadProbeInfo;

class QTimer;

namespace velune::media {

// One WebRTC connection to the media server on a GStreamer pipeline around webrtcbin:
// - Voice: the microphone (or a test tone) out as Opus, the room's mixed voice in and played;
//   the level of both is measured.
// - ScreenOut: the X display out as VP8.
// - ScreenIn: a shared screen in, decoded into pictures.
// Everything it reports arrives on the main thread.
class WebRtcPeer : public QObject {
    Q_OBJECT
public:
    enum class Kind { Voice, ScreenOut, ScreenIn };
    // For measuring only: the voice's offer as the server gets it and the server's answer as the
    // voice takes it (a benchmark routes the media through an impairing relay this way), and every
    // received loudness told as it is measured (on a streaming thread).
    struct Measurement {
        std::function<QString(const QString& sdp)> offer;
        std::function<QString(const QString& sdp)> answer;
        std::function<void(qint64 atMs, int level)> receivedLevels;
    };
    struct Options {
        bool testTone = false;      // a 440 Hz tone instead of the microphone
        QString display;            // X display to capture (ScreenOut); empty: $DISPLAY
        bool playback = true;       // play the received voice (else only measure it)
        int levelIntervalMs = 100;  // how often the loudness is measured
        Measurement measurement;
    };

    WebRtcPeer(Kind kind, const Options& options, QObject* parent = nullptr);
    ~WebRtcPeer() override;

    // Builds and starts the pipeline; false with a reason when an element is missing.
    bool start(QString& error);
    // Our offer, complete with its candidates.
    void createOffer(std::function<void(const QString& sdp)> done);
    // Sets the server's description; `then` runs on the main thread once it is applied.
    void setRemoteDescription(const QString& type, const QString& sdp, std::function<void()> then = {});
    // The answer to a remote offer set before, complete with its candidates.
    void createAnswer(std::function<void(const QString& sdp)> done);

    // Voice: the own sound on or off, and the received sound's loudness.
    void setSending(bool on);
    void setPlaybackMuted(bool muted);
    // Loudness 0 to 100 of the last measure of what is sent and what is received.
    int sentLevel() const;
    int receivedLevel() const;
    // Steady-clock milliseconds at which the last measure of each was taken.
    qint64 sentAt() const { return m_sentAt.load(); }
    qint64 receivedAt() const { return m_receivedAt.load(); }
    static qint64 steadyMs();
    // ScreenIn: the last picture.
    QImage lastFrame() const { return m_lastFrame; }

    static bool available(QString* missing = nullptr);
    // dB (RMS) to the 0 to 100 scale of the volume reports; near silence is 0.
    static int levelFromDb(double db);

signals:
    void frame(const QImage& picture);
    void failed(const QString& reason);

private:
    static void onPadAdded(GstElement* webrtc, GstPad* pad, void* self);
    static void onGatheringChanged(GstElement* webrtc, void* property, void* self);
    static void onNegotiationNeeded(GstElement* webrtc, void* self);
    static void onElementAdded(GstBin* bin, GstBin* parent, GstElement* element, void*);
    static int onNewFrame(GstElement* sink, void* self);
    void pollBus();
    void handleMessage(GstMessage* message);
    static int onBusSync(GstBus* bus, GstMessage* message, void* self);
    void linkIncoming(GstPad* pad);
    void makeOffer();
    void gatheringDone();
    void onMain(std::function<void()> fn);

    Kind m_kind;
    Options m_options;
    GstElement* m_pipeline = nullptr;
    GstElement* m_webrtc = nullptr;
    GstElement* m_sendVolume = nullptr;
    GstElement* m_playVolume = nullptr;
    GstBus* m_bus = nullptr;
    QTimer* m_busTimer = nullptr;
    std::function<void(const QString&)> m_waiting; // told our description once gathered
    bool m_negotiationNeeded = false;
    bool m_offerAsked = false;
    std::atomic<qint64> m_sentAt{0}, m_receivedAt{0};
    // Written where the measures are taken (streaming threads), read anywhere.
    std::atomic<int> m_sentLevel{0};
    std::atomic<int> m_receivedLevel{0};
    QImage m_lastFrame;
    // Callbacks from streaming threads check this before touching the object.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune::media
