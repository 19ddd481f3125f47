#pragma once

#include "remote/vnc/FrameBuffer.h"
#include "remote/vnc/PixelFormat.h"

#include <QString>
#include <QVariantMap>

#include <mutex>

namespace velune::vnc {

// The viewer's settings: one XML property list, remoteClientConfig.plist in the application
// folder, created from built-in defaults when missing; old profile layouts are brought up to
// date on loading. Getters read the in-memory dictionary at each call.
class PrefController {
public:
    // The process-wide instance, loaded on first use from the application folder.
    static PrefController& sharedController();
    // Makes the next sharedController() load again (tests; a changed application folder).
    static void resetSharedController();

    // Loads (or creates) the file at path.
    explicit PrefController(const QString& path);

    QString getConfigFile() const { return m_path; }
    // Queues the save of the settings (FileSaves) and returns at once.
    void saveConfigerData() const;

    bool displayFullScreenWarning() const;
    float fullscreenAutoscrollIncrement() const;
    bool fullscreenHasScrollbars() const;
    int PS_THRESHOLD() const;
    int PS_MAXRECTS() const;
    float frontFrameBufferUpdateSeconds() const;
    float otherFrameBufferUpdateSeconds() const;
    bool usesRendezvous() const;
    bool autoReconnect() const;
    double intervalBeforeReconnect() const;

    void getLocalPixelFormat(PixelFormat& format) const;
    // 1.1 unless the file holds "GammaCorrection" (the decode replay runs with 1.0).
    float gammaCorrection() const;
    FrameBufferKind defaultFrameBufferClass() const;
    static FrameBufferKind frameBufferKindForScreen(int bitsPerPixel, bool grey);
    static float maxPossibleFrameBufferUpdateSeconds() { return 1.0f; }

    QVariantMap profileDict() const;
    QVariantMap defaultProfileDict() const { return profileDict(); }
    void setProfileDict(const QVariantMap& profiles);
    QVariant hostInfo() const;
    void setHostInfo(const QVariant& info);
    QString lastHostName() const;

    static QVariantMap getVLRemoteClientConfig();
    static QVariantMap builtInDefaultProfile();
    static QString defaultProfileName();
    // Brings profiles of the old layout ("EnabledEncodings" masks) up to date, in memory.
    void updatePrefs20b2();

    QVariantMap configs() const;

private:
    QVariant value(const char* key) const;

    QString m_path;
    mutable std::mutex m_mutex;
    QVariantMap m_remoteClientConfigs;
};

} // namespace velune::vnc
