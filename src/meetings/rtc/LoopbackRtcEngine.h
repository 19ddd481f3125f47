#pragma once

#include "meetings/rtc/RtcEngine.h"

#include <memory>

namespace velune::rtc {

// An engine that enters and leaves rooms without carrying any media: the room entry is
// answered on the next turn of the main loop (refused without a signature or a room), no
// other member is ever heard and nothing is captured. It lets meetings run end to end where
// no media engine is installed.
class LoopbackRtcEngine : public RtcEngine {
public:
    LoopbackRtcEngine();
    ~LoopbackRtcEngine() override;

    static constexpr qint64 kRefused = -3316; // the entry's error without signature or room

    void setLogLevel(int) override {}
    void setLogCompressEnabled(bool) override {}
    void setDelegate(RtcEngineDelegate* delegate) override { m_delegate = delegate; }
    void enterRoom(const TRTCParams& params, qint64 scene) override;
    void exitRoom() override;
    void startLocalAudio() override { m_localAudio = true; }
    void stopLocalAudio() override { m_localAudio = false; }
    void muteRemoteAudio(const QString&, bool) override {}
    void muteAllRemoteAudio(bool) override {}
    void setDefaultStreamRecvMode(bool, bool) override {}
    void callExperimentalAPI(const QString&) override {}
    void enableAudioVolumeEvaluation(int) override {}
    void startSpeedTest(quint32, const QString&, const QString&, std::function<void()> completion) override;
    QList<TRTCScreenCaptureSourceInfo> getScreenCaptureSources(QSize thumbnailSize, QSize iconSize) override;
    void selectScreenCaptureTarget(const TRTCScreenCaptureSourceInfo&, QRect, bool, bool) override {}
    void startScreenCapture(QWidget*) override {}
    void stopScreenCapture() override {}
    void startRemoteSubStreamView(const QString&, QWidget*) override {}
    void stopRemoteSubStreamView(const QString&) override {}
    void setRemoteSubStreamViewFillMode(const QString&, TRTCVideoFillMode) override {}

    bool inRoom() const { return m_inRoom; }
    bool localAudio() const { return m_localAudio; }

private:
    RtcEngineDelegate* m_delegate = nullptr;
    bool m_inRoom = false;
    bool m_localAudio = false;
    // Answers still queued when the engine goes away are dropped.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune::rtc
