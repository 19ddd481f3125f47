/*
 * Loads a property list of viewer settings into one dictionary and answers later reads from
 * memory. Loading falls back to built-in defaults when the file is missing or does not read, then
 * brings old layouts up to date. Setters change the dictionary alone; saveConfigerData() queues it
 * for disk. One mutex guards the dictionary between threads, and since it is not recursive, a
 * method that holds it must not call value() or another locking method.
 */
#include "remote/vnc/PrefController.h"

#include "core/AppFolder.h"
#include "core/Logging.h"
#include "core/MainQueue.h"
#include "core/Plist.h"
#include "core/util/FileSaves.h"
#include "core/util/UtilHooks.h"
#include "remote/vnc/VncStrings.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <memory>

namespace velune::vnc {

namespace {

// Guards the pointer, not the object behind it: resetSharedController() destroys the instance, so
// a reference from sharedController() must not be used across a reset.
std::mutex g_sharedMutex;
std::unique_ptr<PrefController> g_shared;

// Moves a file that does not read to "<path>.bad" (over an older copy) and tells the user once,
// on the main thread, where it is.
bool keepDamagedFile(const QString& path)
{
    const QString bad = path + QStringLiteral(".bad");
    // rename() replaces an existing target in one step, which lets a newer damaged file take the
    // place of an older copy; QFile::rename() would refuse.
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(bad).constData()) != 0)
        return false;
    Log::warn(QStringLiteral("VNC preferences %1 do not read: kept as %2, the defaults written").arg(path, bad));
    MainQueue::async([bad] {
        UtilTools::showAlert(localizedString("RemoteTitle"), localizedString("DamagedPreferences").arg(bad),
                             localizedString("OK"));
    });
    return true;
}

} // namespace

PrefController& PrefController::sharedController()
{
    std::lock_guard lock(g_sharedMutex);
    if (!g_shared)
        g_shared = std::make_unique<PrefController>(QStringLiteral("%1/remoteClientConfig.plist").arg(applicationSupportDirectory()));
    return *g_shared;
}

void PrefController::resetSharedController()
{
    std::lock_guard lock(g_sharedMutex);
    g_shared.reset();
}

QString PrefController::defaultProfileName()
{
    return localizedString("defaultProfileName");
}

QVariantMap PrefController::builtInDefaultProfile()
{
    QVariantList encodings;
    // Order matters: Profile hands the encodings on in list order, and RFB takes that order as the
    // client's preference, here from ZRLE (16) down to Raw (0).
    for (int id : {16, 7, 6, 8, 5, 4, 2, 0})
        encodings.append(QVariantMap{{QStringLiteral("ID"), id}, {QStringLiteral("Enabled"), true}});
    // The four modifier key values are indexes for ProfileManager::modifierCodeForPreference().
    // PixelFormat 0 means the server's own format, and a delay or speed of 0.0 makes Profile use
    // the key-repeat delay. For IsDefault the key's presence counts, not its value.
    return {
        {QStringLiteral("PixelFormat"), 0},
        {QStringLiteral("EnableCopyRect"), true},
        {QStringLiteral("Encodings"), encodings},
        {QStringLiteral("NewCommandKey"), 0},
        {QStringLiteral("NewAltKey"), 1},
        {QStringLiteral("NewControlKey"), 2},
        {QStringLiteral("NewShiftKey"), 3},
        {QStringLiteral("Button2EmulationScenario"), 0},
        {QStringLiteral("Button3EmulationScenario"), 1},
        {QStringLiteral("ClickWhileHoldingModifierForButton2"), 0x40000},
        {QStringLiteral("ClickWhileHoldingModifierForButton3"), 0x40000},
        {QStringLiteral("MultiTapModifierForButton2"), 0x100000},
        {QStringLiteral("MultiTapModifierForButton3"), 0x100000},
        {QStringLiteral("MultiTapDelayForButton2"), 0.0},
        {QStringLiteral("MultiTapDelayForButton3"), 0.0},
        {QStringLiteral("MultiTapCountForButton2"), 2},
        {QStringLiteral("MultiTapCountForButton3"), 2},
        {QStringLiteral("TapAndClickModifierForButton2"), 0x80000},
        {QStringLiteral("TapAndClickModifierForButton3"), 0x20000},
        {QStringLiteral("TapAndClickButtonSpeedForButton2"), 0.0},
        {QStringLiteral("TapAndClickButtonSpeedForButton3"), 0.0},
        {QStringLiteral("TapAndClickTimeoutForButton2"), 5.0},
        {QStringLiteral("TapAndClickTimeoutForButton3"), 5.0},
        {QStringLiteral("IsDefault"), true},
    };
}

QVariantMap PrefController::getVLRemoteClientConfig()
{
    // Version is left out, so fresh defaults pass through the same updating steps in the
    // constructor as an old file; their encoding entries are maps already and come through
    // unchanged.
    return {
        {QStringLiteral("DisplayFullscreenWarning"), true},
        {QStringLiteral("FullscreenAutoscrollIncrement"), 42.0f},
        {QStringLiteral("FullscreenScrollbars"), false},
        {QStringLiteral("PS_MAXRECTS"), 128},
        {QStringLiteral("PS_THRESHOLD"), 10000},
        {QStringLiteral("Rendezvous Setting"), true},
        {QStringLiteral("FrontFrameBufferUpdateSeconds"), 0.0f},
        {QStringLiteral("OtherFrameBufferUpdateSeconds"), 0.9f},
        {QStringLiteral("AutoReconnect"), true},
        {QStringLiteral("IntervalBeforeReconnect"), 30.0},
        {QStringLiteral("ConnectProfiles"), QVariantMap{{defaultProfileName(), builtInDefaultProfile()}}},
    };
}

PrefController::PrefController(const QString& path) : m_path(path)
{
    // Through the saves, so that a save not on disk yet reads as saved.
    const std::optional<QByteArray> bytes = FileSaves::read(path);
    // No bytes, or bytes that do not parse to a map, both lead to the defaults; exists() then
    // tells a missing file from a damaged one.
    QVariant loaded = bytes ? parsePlist(*bytes) : QVariant();
    if (loaded.typeId() == QMetaType::QVariantMap) {
        m_remoteClientConfigs = loaded.toMap();
    } else {
        m_remoteClientConfigs = getVLRemoteClientConfig();
        if (!FileSaves::exists(path)) {
            saveConfigerData();
        } else if (keepDamagedFile(path)) {
            // The damaged file has to be moved away before the defaults are saved, because the
            // save goes to the same path and would replace it.
            saveConfigerData();
        } else {
            // Without a copy the file is left as it is: the defaults hold for this run only.
            Log::warn(QStringLiteral("VNC preferences %1 do not read and cannot be moved aside").arg(path));
        }
    }
    // A missing Version reads as 0. Version 0 takes both steps, 1 only the removal, 2 and above
    // neither. They change the dictionary in memory and queue no save.
    const qint64 version = m_remoteClientConfigs.value(QStringLiteral("Version")).toLongLong();
    if (version == 0)
        updatePrefs20b2();
    if (version <= 1) {
        m_remoteClientConfigs.remove(QStringLiteral("KeyEquivalentScenarios"));
        m_remoteClientConfigs.insert(QStringLiteral("Version"), 2);
    }
}

void PrefController::saveConfigerData() const
{
    std::lock_guard lock(m_mutex);
    // The first viewer of a run creates the file on the GUI thread; the sync of a save can hold
    // it for long on a busy disk.
    FileSaves::save(m_path, serializePlist(m_remoteClientConfigs), QStringLiteral("VNC preferences"));
}

// Answers a copy taken under the lock. An absent key gives an invalid QVariant, which toBool()
// makes false, toFloat() 0 and toString() empty; the built-in defaults are not consulted.
QVariant PrefController::value(const char* key) const
{
    std::lock_guard lock(m_mutex);
    return m_remoteClientConfigs.value(QString::fromLatin1(key));
}

QVariantMap PrefController::configs() const
{
    std::lock_guard lock(m_mutex);
    return m_remoteClientConfigs;
}

bool PrefController::displayFullScreenWarning() const { return value("DisplayFullscreenWarning").toBool(); }
float PrefController::fullscreenAutoscrollIncrement() const { return value("FullscreenAutoscrollIncrement").toFloat(); }
bool PrefController::fullscreenHasScrollbars() const { return value("FullscreenScrollbars").toBool(); }
int PrefController::PS_THRESHOLD() const { return value("PS_THRESHOLD").toInt(); }
int PrefController::PS_MAXRECTS() const { return value("PS_MAXRECTS").toInt(); }
float PrefController::frontFrameBufferUpdateSeconds() const { return value("FrontFrameBufferUpdateSeconds").toFloat(); }
float PrefController::otherFrameBufferUpdateSeconds() const { return value("OtherFrameBufferUpdateSeconds").toFloat(); }
bool PrefController::usesRendezvous() const { return value("Rendezvous Setting").toBool(); }
bool PrefController::autoReconnect() const { return value("AutoReconnect").toBool(); }
double PrefController::intervalBeforeReconnect() const { return double(value("IntervalBeforeReconnect").toFloat()); }

float PrefController::gammaCorrection() const
{
    QVariant v = value("GammaCorrection");
    float gamma = v.isValid() ? v.toFloat() : 1.1f;
    // Zero, negatives, NaN and text that is no number (toFloat() gives 0) fail this test and yield
    // 1.1.
    return gamma > 0 ? gamma : 1.1f;
}

// Grey wins over any depth. The limits are inclusive: 8 gives LowColor, 15 and 16 HighColor, 24
// and 32 TrueColor.
FrameBufferKind PrefController::frameBufferKindForScreen(int bitsPerPixel, bool grey)
{
    if (grey)
        return FrameBufferKind::GrayScale;
    if (bitsPerPixel <= 8)
        return FrameBufferKind::LowColor;
    if (bitsPerPixel <= 16)
        return FrameBufferKind::HighColor;
    return FrameBufferKind::TrueColor;
}

// Picks the kind for the deepest screen, so with depths 16 and 24 it is TrueColor. The cast guards
// screens(), which needs a QGuiApplication; a plain QCoreApplication or none leaves depth at 0.
FrameBufferKind PrefController::defaultFrameBufferClass() const
{
    int depth = 0;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        for (QScreen* screen : QGuiApplication::screens())
            depth = std::max(depth, screen->depth());
    // Without a screen (tests, the replay) the viewer keeps full colour.
    return frameBufferKindForScreen(depth ? depth : 32, false);
}

void PrefController::getLocalPixelFormat(PixelFormat& format) const
{
    FrameBuffer::getPixelFormat(defaultFrameBufferClass(), format);
}

QVariantMap PrefController::profileDict() const { return value("ConnectProfiles").toMap(); }

void PrefController::setProfileDict(const QVariantMap& profiles)
{
    std::lock_guard lock(m_mutex);
    m_remoteClientConfigs.insert(QStringLiteral("ConnectProfiles"), profiles);
}

QVariant PrefController::hostInfo() const { return value("HostPreferences"); }

void PrefController::setHostInfo(const QVariant& info)
{
    std::lock_guard lock(m_mutex);
    m_remoteClientConfigs.insert(QStringLiteral("HostPreferences"), info);
}

QString PrefController::lastHostName() const { return value("RFBLastHost").toString(); }

// Rebuilds each profile's Encodings from old numeric indexes into maps of ID and Enabled, where
// bit n of EnabledEncodings switches index n. With mask 5 and the list 2, 1, 9 the result is ID 16
// enabled, ID 6 disabled, and 9 dropped. Running it again leaves the encodings alone, since maps
// pass as they are.
void PrefController::updatePrefs20b2()
{
    std::lock_guard lock(m_mutex);
    const QString profilesKey = QStringLiteral("ConnectProfiles");
    if (!m_remoteClientConfigs.contains(profilesKey))
        return;
    static constexpr int kOldIndexToEncoding[8] = {7, 6, 16, 8, 5, 2, 4, 0};
    QVariantMap profiles = m_remoteClientConfigs.value(profilesKey).toMap();
    // keys() is a copy, so removing from or inserting into profiles inside the loop does not
    // disturb it.
    for (const QString& name : profiles.keys()) {
        QVariantMap profile = profiles.value(name).toMap();
        const qint64 mask = profile.value(QStringLiteral("EnabledEncodings")).toLongLong();
        if (!profile.contains(QStringLiteral("Encodings"))) {
            profiles.remove(name);
            continue;
        }
        QVariantList rebuilt;
        for (const QVariant& item : profile.value(QStringLiteral("Encodings")).toList()) {
            if (item.typeId() == QMetaType::QVariantMap) {
                rebuilt.append(item);
                continue;
            }
            const int index = item.toInt();
            // Only indexes 0 to 7 existed in the old layout; anything else is dropped.
            if (index < 0 || index > 7)
                continue;
            rebuilt.append(QVariantMap{{QStringLiteral("ID"), kOldIndexToEncoding[index]},
                                       {QStringLiteral("Enabled"), bool((mask >> index) & 1)}});
        }
        profile.insert(QStringLiteral("Encodings"), rebuilt);
        if (!profile.contains(QStringLiteral("PixelFormat")))
            profile.insert(QStringLiteral("PixelFormat"), 0);
        const QVariant copyRect = profile.value(QStringLiteral("EnableCopyRect"));
        const int type = copyRect.typeId();
        const bool isNumber = type == QMetaType::Bool || type == QMetaType::Int || type == QMetaType::LongLong ||
                              type == QMetaType::Double || type == QMetaType::Float;
        // A missing value or one of another type, such as a string, becomes true; numbers and
        // booleans stay as stored.
        if (!isNumber)
            profile.insert(QStringLiteral("EnableCopyRect"), true);
        profile.remove(QStringLiteral("EnabledEncodings"));
        profiles.insert(name, profile);
    }
    const QString oldDefault = QStringLiteral("default");
    if (profiles.contains(oldDefault)) {
        // Taken out first: were the localized name also "default", inserting before removing would
        // lose the profile. A profile already under the localized name is replaced.
        QVariantMap profile = profiles.take(oldDefault).toMap();
        profile.insert(QStringLiteral("IsDefault"), true);
        profiles.insert(defaultProfileName(), profile);
    }
    m_remoteClientConfigs.insert(profilesKey, profiles);
}

} // namespace velune::vnc
