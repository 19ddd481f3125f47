#pragma once

#include "remote/vnc/PixelFormat.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <mutex>

namespace velune::vnc {

// Encoding numbers of RFB.
enum Encoding : int32_t {
    EncodingRaw = 0,
    EncodingCopyRect = 1,
    EncodingRRE = 2,
    EncodingCoRRE = 4,
    EncodingHextile = 5,
    EncodingZlib = 6,
    EncodingTight = 7,
    EncodingZlibHex = 8,
    EncodingZRLE = 16,
    EncodingJpegQuality6 = -26,
    EncodingRichCursor = -239,
};

// How the viewer talks to one server, decoded once from a stored profile dictionary.
class Profile {
public:
    // The protocol sends at most this many encodings.
    static constexpr int kMaxEncodings = 16;

    Profile(const QVariantMap& dictionary, const QString& name);

    QString profileName() const { return m_name; }
    const QVariantMap& info() const { return m_info; }
    uint32_t commandKeyCode() const { return m_commandKeyCode; }
    uint32_t altKeyCode() const { return m_altKeyCode; }
    uint32_t shiftKeyCode() const { return m_shiftKeyCode; }
    uint32_t controlKeyCode() const { return m_controlKeyCode; }
    uint16_t numberOfEnabledEncodings() const { return m_numberOfEnabledEncodings; }
    uint32_t encodingAtIndex(unsigned index) const { return m_enabledEncodings[index]; }
    bool useServerNativeFormat() const;
    void getPixelFormat(PixelFormat& format) const;

    uint32_t clickWhileHoldingModifierForButton(int button) const { return m_clickWhileHolding[slot(button)]; }
    uint32_t multiTapModifierForButton(int button) const { return m_multiTapModifier[slot(button)]; }
    double multiTapDelayForButton(int button) const { return m_multiTapDelay[slot(button)]; }
    uint32_t multiTapCountForButton(int button) const { return m_multiTapCount[slot(button)]; }
    uint32_t tapAndClickModifierForButton(int button) const { return m_tapAndClickModifier[slot(button)]; }
    double tapAndClickButtonSpeedForButton(int button) const { return m_tapAndClickSpeed[slot(button)]; }
    double tapAndClickTimeoutForButton(int button) const { return m_tapAndClickTimeout[slot(button)]; }

private:
    static int slot(int button) { return button == 3 ? 1 : 0; }

    QString m_name;
    QVariantMap m_info;
    uint32_t m_commandKeyCode = 0, m_altKeyCode = 0, m_shiftKeyCode = 0, m_controlKeyCode = 0;
    uint16_t m_numberOfEnabledEncodings = 0;
    uint32_t m_enabledEncodings[kMaxEncodings] = {};
    uint32_t m_clickWhileHolding[2] = {}, m_multiTapModifier[2] = {};
    double m_multiTapDelay[2] = {};
    uint32_t m_multiTapCount[2] = {}, m_tapAndClickModifier[2] = {};
    double m_tapAndClickSpeed[2] = {}, m_tapAndClickTimeout[2] = {};
};

// The stored profiles, copied from the preferences when first used.
class ProfileDataManager {
public:
    static ProfileDataManager& sharedInstance();
    static void resetSharedInstance();
    explicit ProfileDataManager(const QVariantMap& profiles);

    // The first profile carrying "IsDefault". Without one the built-in default profile is
    // stored under its name and answered, so a viewer always has a profile.
    QString defaultProfileName();
    QVariantMap defaultProfile();
    QVariantMap profileForKey(const QString& name) const;
    bool hasProfile(const QString& name) const;
    void setProfile(const QVariantMap& profile, const QString& name);
    void removeProfileForKey(const QString& name);
    int count() const;
    QStringList sortedKeyArray() const;
    void save() const;
    void updateAllProfiles();

private:
    mutable std::mutex m_mutex;
    QVariantMap m_profiles;
};

class ProfileManager {
public:
    // The keysym for a modifier preference index 0 to 4; 0 (and a logged error) otherwise.
    static uint32_t modifierCodeForPreference(int index);
    static std::shared_ptr<Profile> defaultProfile();
    static std::shared_ptr<Profile> profileNamed(const QString& name);
    static bool profileWithNameExists(const QString& name);
    static QString nameForEncodingType(int32_t encoding);
    static QStringList sortedProfileNames();

    // The system's key-repeat delay in sixtieths of a second (0.5 s unless set).
    static void setKeyRepeatDelayTicks(int ticks);
    static int keyRepeatDelayTicks();
};

} // namespace velune::vnc
