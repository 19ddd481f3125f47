#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QWidget;

namespace velune::rtc {

// The own user's room parameters.
struct TRTCParams {
    quint32 sdkAppId = 0;
    QString userId;
    QString userSig;
    quint32 roomId = 0;
    QString privateMapKey;
    int role = 20; // anchor
};

// One member's volume in a report; a null userId stands for the own user.
struct TRTCVolumeInfo {
    QString userId;
    quint32 volume = 0;
};

// A screen or window that can be shared (type 1: a whole screen).
struct TRTCScreenCaptureSourceInfo {
    int type = -1;
    QString sourceId;
    QString name;
    QImage thumbnail;
    QImage icon;
};

enum class TRTCVideoFillMode { Fill = 0, Fit = 1 };

// What the engine reports, always on the main thread.
class RtcEngineDelegate {
public:
    virtual ~RtcEngineDelegate() = default;
    // Milliseconds the entry took, or a negative error code.
    virtual void onEnterRoom(qint64 result) = 0;
    virtual void onError(qint32 code, const QString& message, const QVariantMap& extra) = 0;
    virtual void onRemoteUserEnterRoom(const QString& userId) = 0;
    virtual void onRemoteUserLeaveRoom(const QString& userId, int reason) = 0;
    virtual void onUserAudioAvailable(const QString& userId, bool available) = 0;
    virtual void onUserVoiceVolume(const QList<TRTCVolumeInfo>& volumes, int totalVolume) = 0;
    virtual void onUserSubStreamAvailable(const QString& userId, bool available) = 0;
};

// The real-time audio and screen engine of a meeting room.
class RtcEngine {
public:
    virtual ~RtcEngine() = default;

    virtual void setLogLevel(int level) = 0;
    virtual void setLogCompressEnabled(bool enabled) = 0;
    // Not owned; nullptr stops the reports.
    virtual void setDelegate(RtcEngineDelegate* delegate) = 0;

    virtual void enterRoom(const TRTCParams& params, qint64 scene) = 0;
    virtual void exitRoom() = 0;

    virtual void startLocalAudio() = 0;
    virtual void stopLocalAudio() = 0;
    virtual void muteRemoteAudio(const QString& userId, bool mute) = 0;
    virtual void muteAllRemoteAudio(bool mute) = 0;
    virtual void setDefaultStreamRecvMode(bool autoRecvAudio, bool autoRecvVideo) = 0;
    virtual void callExperimentalAPI(const QString& json) = 0;
    // Volume reports every intervalMs; 0 stops them.
    virtual void enableAudioVolumeEvaluation(int intervalMs) = 0;
    virtual void startSpeedTest(quint32 sdkAppId, const QString& userId, const QString& userSig,
                                std::function<void()> completion) = 0;

    // Screen sharing.
    virtual QList<TRTCScreenCaptureSourceInfo> getScreenCaptureSources(QSize thumbnailSize, QSize iconSize) = 0;
    virtual void selectScreenCaptureTarget(const TRTCScreenCaptureSourceInfo& source, QRect rect, bool capturesCursor,
                                           bool highlight) = 0;
    // The local preview goes into view (may be null).
    virtual void startScreenCapture(QWidget* view) = 0;
    virtual void stopScreenCapture() = 0;
    virtual void startRemoteSubStreamView(const QString& userId, QWidget* view) = 0;
    virtual void stopRemoteSubStreamView(const QString& userId) = 0;
    virtual void setRemoteSubStreamViewFillMode(const QString& userId, TRTCVideoFillMode mode) = 0;
};

using RtcEngineFactory = std::function<std::unique_ptr<RtcEngine>()>;

// The one engine of the process: made by the factory on first use and dropped after a room is
// left, so the next meeting gets a fresh one. Main thread only.
class RtcEngines {
public:
    static std::shared_ptr<RtcEngine> sharedInstance();
    static void destroySharedInstance();
    static bool hasSharedInstance();
    // The client's wiring (and tests) choose the engine; without a factory no meeting can run.
    static void setFactory(RtcEngineFactory factory);
    static bool hasFactory();
};

} // namespace velune::rtc
