#pragma once

#include "meetings/media/WebRtcPeer.h"
#include "meetings/rtc/RtcEngine.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>

class QTimer;

namespace velune::media {

class JanusClient;
class WebRtcPeer;

// Draws the pictures of a shared screen into a view, the whole picture fitted in.
class VideoSurface : public QWidget {
    Q_OBJECT
public:
    explicit VideoSurface(QWidget* parent);
    void setFrame(const QImage& frame);
    QImage frame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QImage m_frame;
};

// The meetings' media on the media server: the room's voice through its audio bridge (the
// microphone, or a test tone, out; everybody else's voice in and played, its loudness reported
// for the tiles), who is in the room from the bridge's participants, and shared screens
// through its video room (the own X display out, another member's screen in and drawn).
class MediaRtcEngine : public QObject, public rtc::RtcEngine {
    Q_OBJECT
public:
    struct Options {
        QUrl server;
        bool testTone = false;
        bool playback = true;
        int levelIntervalMs = 100;
        WebRtcPeer::Measurement measurement; // the voice's, for benchmarks
    };
    // Whether GStreamer has everything the engine needs.
    static bool available(QString* missing = nullptr);

    explicit MediaRtcEngine(const Options& options);
    ~MediaRtcEngine() override;

    void setLogLevel(int) override {}
    void setLogCompressEnabled(bool) override {}
    void setDelegate(rtc::RtcEngineDelegate* delegate) override { m_delegate = delegate; }
    void enterRoom(const rtc::TRTCParams& params, qint64 scene) override;
    void exitRoom() override;
    void startLocalAudio() override;
    void stopLocalAudio() override;
    void muteRemoteAudio(const QString& userId, bool mute) override;
    void muteAllRemoteAudio(bool mute) override;
    void setDefaultStreamRecvMode(bool, bool) override {}
    void callExperimentalAPI(const QString&) override {}
    void enableAudioVolumeEvaluation(int intervalMs) override;
    void startSpeedTest(quint32, const QString&, const QString&, std::function<void()> completion) override;
    QList<rtc::TRTCScreenCaptureSourceInfo> getScreenCaptureSources(QSize thumbnailSize, QSize iconSize) override;
    void selectScreenCaptureTarget(const rtc::TRTCScreenCaptureSourceInfo& source, QRect rect, bool capturesCursor,
                                   bool highlight) override;
    void startScreenCapture(QWidget* view) override;
    void stopScreenCapture() override;
    void startRemoteSubStreamView(const QString& userId, QWidget* view) override;
    void stopRemoteSubStreamView(const QString& userId) override;
    void setRemoteSubStreamViewFillMode(const QString&, rtc::TRTCVideoFillMode) override {}

    // For checks: the members heard of, and the last picture of a member's screen.
    QStringList remoteUsers() const { return m_remote.keys(); }
    QImage lastFrameOf(const QString& userId) const;
    WebRtcPeer* voicePeer() const { return m_voice.get(); }
    bool inRoom() const { return m_inRoom; }

private:
    struct Remote {
        quint64 id = 0;
        bool muted = false;       // by the member
        bool mutedHere = false;   // by this listener
    };
    struct Watch {
        quint64 handle = 0;
        std::unique_ptr<WebRtcPeer> peer;
        QPointer<VideoSurface> surface;
    };

    void fail(qint32 code, const QString& reason);
    void joinVoice();
    void joinScreens();
    void voiceEvent(const QJsonObject& data);
    void screensEvent(const QJsonObject& data);
    void participants(const QJsonArray& list);
    void publishers(const QJsonArray& list);
    void updatePlayback();
    void reportVolumes();
    void configureMuted();

    Options m_options;
    rtc::RtcEngineDelegate* m_delegate = nullptr;
    rtc::TRTCParams m_params;
    std::unique_ptr<JanusClient> m_janus;
    quint64 m_voiceHandle = 0;
    quint64 m_screensHandle = 0;
    quint64 m_shareHandle = 0;
    std::unique_ptr<WebRtcPeer> m_voice;
    std::unique_ptr<WebRtcPeer> m_share;
    QHash<QString, Remote> m_remote;          // by kit user id
    QHash<QString, quint64> m_feeds;          // shared screens by kit user id
    std::map<QString, Watch> m_watching;
    bool m_inRoom = false;
    bool m_localAudio = false;
    bool m_muteAll = false;
    bool m_sharing = false;
    QTimer* m_volumeTimer = nullptr;
    QElapsedTimer m_entering;
    std::optional<rtc::TRTCScreenCaptureSourceInfo> m_target;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune::media
