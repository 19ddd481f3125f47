/*
 * Turns stored profile dictionaries into ready-to-use Profile objects. ProfileDataManager takes a
 * copy of the profiles from PrefController on first use and fills in missing emulation keys;
 * ProfileManager looks a name up there and builds a new Profile, whose constructor decodes keys,
 * encodings and button timings once. A Profile is therefore a snapshot that later edits to the
 * store do not reach. Edits return to PrefController only through save(), and to disk only when
 * the preferences are saved too.
 */
#include "remote/vnc/Profile.h"

#include "core/Logging.h"
#include "remote/vnc/FrameBuffer.h"
#include "remote/vnc/PrefController.h"

#include <QVariantList>

#include <algorithm>
#include <atomic>

namespace velune::vnc {

namespace {

std::atomic<int> g_keyRepeatTicks{30};
std::mutex g_storeMutex;
std::unique_ptr<ProfileDataManager> g_store;

const char* const kEmulationKeys[] = {
    "Button2EmulationScenario",         "Button3EmulationScenario",
    "ClickWhileHoldingModifierForButton2", "MultiTapModifierForButton2",
    "MultiTapDelayForButton2",          "MultiTapCountForButton2",
    "TapAndClickModifierForButton2",    "TapAndClickButtonSpeedForButton2",
    "TapAndClickTimeoutForButton2",     "ClickWhileHoldingModifierForButton3",
    "MultiTapModifierForButton3",       "MultiTapDelayForButton3",
    "MultiTapCountForButton3",          "TapAndClickModifierForButton3",
    "TapAndClickButtonSpeedForButton3", "TapAndClickTimeoutForButton3",
};

} // namespace

Profile::Profile(const QVariantMap& dictionary, const QString& name) : m_name(name), m_info(dictionary)
{
    m_info.insert(QStringLiteral("ProfileName"), name);
    auto num = [&](const char* key) { return m_info.value(QString::fromLatin1(key)); };
    m_commandKeyCode = ProfileManager::modifierCodeForPreference(num("NewCommandKey").toInt());
    m_altKeyCode = ProfileManager::modifierCodeForPreference(num("NewAltKey").toInt());
    m_shiftKeyCode = ProfileManager::modifierCodeForPreference(num("NewShiftKey").toInt());
    m_controlKeyCode = ProfileManager::modifierCodeForPreference(num("NewControlKey").toInt());

    // Room is kept for the rich cursor, which always comes last.
    auto add = [&](int32_t encoding) {
        // Stops at 15 entries and drops the rest, so the unconditional append of the cursor still
        // lands inside the 16 slots. The built-in profile uses 11: two from the CopyRect switch,
        // eight listed and the cursor.
        if (m_numberOfEnabledEncodings < kMaxEncodings - 1)
            m_enabledEncodings[m_numberOfEnabledEncodings++] = uint32_t(encoding);
    };
    if (num("EnableCopyRect").toBool()) {
        add(EncodingCopyRect);
        add(EncodingJpegQuality6);
    }
    // List order is kept. An item that is not a map turns into an empty one, counts as not enabled
    // and is skipped.
    for (const QVariant& item : num("Encodings").toList()) {
        const QVariantMap e = item.toMap();
        if (e.value(QStringLiteral("Enabled")).toBool())
            add(e.value(QStringLiteral("ID")).toInt());
    }
    // The signed number keeps its bit pattern: -239 becomes 0xFFFFFF11.
    m_enabledEncodings[m_numberOfEnabledEncodings++] = uint32_t(int32_t(EncodingRichCursor));

    // Ticks are sixtieths of a second, so 30 gives 0.5. It is read once here; a later
    // setKeyRepeatDelayTicks() reaches only profiles built afterwards.
    const double repeatDelay = ProfileManager::keyRepeatDelayTicks() / 60.0;
    // Index 0 holds button 2 and index 1 button 3, the mapping that slot() uses for the getters.
    for (int b = 0; b < 2; ++b) {
        const QString n = QString::number(b + 2);
        auto key = [&](const char* base) { return m_info.value(QString::fromLatin1(base) + n); };
        m_clickWhileHolding[b] = key("ClickWhileHoldingModifierForButton").toUInt();
        m_multiTapModifier[b] = key("MultiTapModifierForButton").toUInt();
        m_multiTapDelay[b] = key("MultiTapDelayForButton").toDouble();
        // A stored 0.0 stands for the key-repeat delay, here and for the speed below; the timeout
        // has no such rule and stays 0.
        if (m_multiTapDelay[b] == 0.0)
            m_multiTapDelay[b] = repeatDelay;
        m_multiTapCount[b] = key("MultiTapCountForButton").toUInt();
        m_tapAndClickModifier[b] = key("TapAndClickModifierForButton").toUInt();
        m_tapAndClickSpeed[b] = key("TapAndClickButtonSpeedForButton").toDouble();
        if (m_tapAndClickSpeed[b] == 0.0)
            m_tapAndClickSpeed[b] = repeatDelay;
        m_tapAndClickTimeout[b] = key("TapAndClickTimeoutForButton").toDouble();
    }
}

bool Profile::useServerNativeFormat() const
{
    return m_info.value(QStringLiteral("PixelFormat")).toInt() == 0;
}

// Fills the format from the profile's choice 1 to 4. For 0, the server's own format, or a number
// outside the table only bigEndian and trueColour are set, so the caller's other fields keep their
// values.
void Profile::getPixelFormat(PixelFormat& f) const
{
    const bool be = FrameBuffer::hostIsBigEndian();
    f.bigEndian = be;
    f.trueColour = 1;
    struct Row {
        uint8_t bpp, depth;
        uint16_t rmax, gmax, bmax;
        uint8_t shifts[2][3];
    };
    // The first set of shifts is for little-endian hosts, the second for big-endian ones. Row four
    // on a little-endian host puts red at bits 11 to 15, green at 5 to 10 and blue at 0 to 4. The
    // 8-bit row has equal sets, as one byte has no order.
    static constexpr Row rows[4] = {
        {8, 8, 7, 3, 7, {{5, 3, 0}, {5, 3, 0}}},
        {16, 16, 31, 31, 31, {{10, 5, 0}, {0, 5, 10}}},
        {32, 32, 255, 255, 255, {{16, 8, 0}, {0, 8, 16}}},
        {16, 16, 31, 63, 31, {{11, 5, 0}, {0, 5, 11}}},
    };
    const int which = m_info.value(QStringLiteral("PixelFormat")).toInt();
    if (which < 1 || which > 4)
        return;
    const Row& r = rows[which - 1];
    f.bitsPerPixel = r.bpp;
    f.depth = r.depth;
    f.redMax = r.rmax;
    f.greenMax = r.gmax;
    f.blueMax = r.bmax;
    f.redShift = r.shifts[be][0];
    f.greenShift = r.shifts[be][1];
    f.blueShift = r.shifts[be][2];
}

ProfileDataManager& ProfileDataManager::sharedInstance()
{
    std::lock_guard lock(g_storeMutex);
    if (!g_store)
        g_store = std::make_unique<ProfileDataManager>(PrefController::sharedController().profileDict());
    return *g_store;
}

void ProfileDataManager::resetSharedInstance()
{
    std::lock_guard lock(g_storeMutex);
    g_store.reset();
}

ProfileDataManager::ProfileDataManager(const QVariantMap& profiles) : m_profiles(profiles)
{
    updateAllProfiles();
}

QString ProfileDataManager::defaultProfileName()
{
    std::lock_guard lock(m_mutex);
    // The map is walked in key order, and the key's presence decides, whatever its value. The
    // fallback below stays in memory until save().
    for (auto it = m_profiles.begin(); it != m_profiles.end(); ++it)
        if (it.value().toMap().contains(QStringLiteral("IsDefault")))
            return it.key();
    velune::Log::error(QStringLiteral("No default profile could be found"));
    const QString name = PrefController::defaultProfileName();
    m_profiles.insert(name, PrefController::builtInDefaultProfile());
    return name;
}

QVariantMap ProfileDataManager::defaultProfile()
{
    // The name is complete, and its lock released, before profileForKey() locks m_mutex again; one
    // lock over both would block the thread on itself.
    return profileForKey(defaultProfileName());
}

QVariantMap ProfileDataManager::profileForKey(const QString& name) const
{
    std::lock_guard lock(m_mutex);
    return m_profiles.value(name).toMap();
}

bool ProfileDataManager::hasProfile(const QString& name) const
{
    std::lock_guard lock(m_mutex);
    return m_profiles.contains(name);
}

void ProfileDataManager::setProfile(const QVariantMap& profile, const QString& name)
{
    std::lock_guard lock(m_mutex);
    m_profiles.insert(name, profile);
}

void ProfileDataManager::removeProfileForKey(const QString& name)
{
    std::lock_guard lock(m_mutex);
    m_profiles.remove(name);
}

int ProfileDataManager::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_profiles.size());
}

QStringList ProfileDataManager::sortedKeyArray() const
{
    std::lock_guard lock(m_mutex);
    QStringList keys = m_profiles.keys();
    // keys() comes sorted with case, capitals first; this order puts "alpha" before "Beta".
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return keys;
}

void ProfileDataManager::save() const
{
    std::lock_guard lock(m_mutex);
    PrefController::sharedController().setProfileDict(m_profiles);
}

void ProfileDataManager::updateAllProfiles()
{
    std::lock_guard lock(m_mutex);
    // The built-in default profile is the template for missing emulation keys.
    const QVariantMap tmpl = PrefController::builtInDefaultProfile();
    for (auto it = m_profiles.begin(); it != m_profiles.end(); ++it) {
        QVariantMap profile = it.value().toMap();
        // One key stands for the set: without it all sixteen emulation keys are written from the
        // template, over any that are there.
        if (profile.contains(QStringLiteral("Button2EmulationScenario")))
            continue;
        for (const char* key : kEmulationKeys)
            profile.insert(QString::fromLatin1(key), tmpl.value(QString::fromLatin1(key)));
        it.value() = profile;
    }
}

uint32_t ProfileManager::modifierCodeForPreference(int index)
{
    static constexpr uint32_t kCodes[5] = {0xFFE9, 0xFFE7, 0xFFE3, 0xFFE1, 0xFFEB};
    if (index < 0 || index > 4) {
        velune::Log::error(QStringLiteral("Invalid modifier code"));
        return 0;
    }
    return kCodes[index];
}

std::shared_ptr<Profile> ProfileManager::defaultProfile()
{
    ProfileDataManager& store = ProfileDataManager::sharedInstance();
    const QString name = store.defaultProfileName();
    return std::make_shared<Profile>(store.profileForKey(name), name);
}

std::shared_ptr<Profile> ProfileManager::profileNamed(const QString& name)
{
    ProfileDataManager& store = ProfileDataManager::sharedInstance();
    // An unknown name yields the default profile, and its profileName() then tells the default's
    // name, not the one asked for.
    if (!store.hasProfile(name))
        return defaultProfile();
    return std::make_shared<Profile>(store.profileForKey(name), name);
}

bool ProfileManager::profileWithNameExists(const QString& name)
{
    return ProfileDataManager::sharedInstance().hasProfile(name);
}

QString ProfileManager::nameForEncodingType(int32_t encoding)
{
    switch (encoding) {
    case EncodingZRLE: return QStringLiteral("ZRLE");
    case EncodingTight: return QStringLiteral("Tight");
    case EncodingZlib: return QStringLiteral("Zlib");
    case EncodingZlibHex: return QStringLiteral("ZlibHex");
    case EncodingHextile: return QStringLiteral("Hextile");
    case EncodingCoRRE: return QStringLiteral("CoRRE");
    case EncodingRRE: return QStringLiteral("RRE");
    case EncodingRaw: return QStringLiteral("Raw");
    // CopyRect and the negative entries end here too: they have a number but no name in this list.
    default:
        velune::Log::error(QStringLiteral("Bad encoding type given, no corresponding index"));
        return {};
    }
}

QStringList ProfileManager::sortedProfileNames()
{
    ProfileDataManager& store = ProfileDataManager::sharedInstance();
    QStringList names = store.sortedKeyArray();
    // If this call has to create the default, names does not hold it yet; removeAll() then finds
    // nothing and prepend() still lists it first.
    const QString def = store.defaultProfileName();
    names.removeAll(def);
    names.prepend(def);
    return names;
}

void ProfileManager::setKeyRepeatDelayTicks(int ticks) { g_keyRepeatTicks = ticks; }
int ProfileManager::keyRepeatDelayTicks() { return g_keyRepeatTicks; }

} // namespace velune::vnc
