#pragma once

#include "login/GKOptionsBase.h"

#include <QKeySequence>

#include <functional>

namespace velune {

// The computer user's preferences, the same for every IM user and kept across logouts, in
// "Preferences.plist" (a JSON object) in the application folder: how the chat input sends,
// and whether a new message plays a sound or raises the prompt. It also binds the two global
// hot keys, whose combinations live in the user defaults under kCaptureScreenShortcut and
// kShowMainWindowShortcut as portable key-sequence texts ("Ctrl+Alt+A"); none by default.
class GKUserPreferences : public GKOptionsBase {
public:
    static inline const QString kFileName = QStringLiteral("Preferences.plist");
    static inline const QString kMsgSendKey = QStringLiteral("MsgSendKey");
    static inline const QString kPlayNewMsgSoundKey = QStringLiteral("PlayNewMsgSoundKey");
    static inline const QString kShowBubbleHintKey = QStringLiteral("ShowBubbleHintKey");
    static inline const QString kCaptureScreenShortcut = QStringLiteral("CaptureScreenShortcut");
    static inline const QString kShowMainWindowShortcut = QStringLiteral("ShowMainWindowShortcut");

    // Return sends; Ctrl+Return sends (any other stored value reads as Return).
    enum SendKey : quint32 { SendWithReturn = 0, SendWithCtrlReturn = 1 };

    static GKUserPreferences& defaultInstance();
    explicit GKUserPreferences(const QString& fileName) : GKOptionsBase(fileName) {}

    quint32 msgSendKey() const { return readUInt32ValueForKey(kMsgSendKey); }
    void setMsgSendKey(quint32 key) { writeUInt32Value(key, kMsgSendKey); }
    bool playNewMesageSound() const { return readBoolValueForKey(kPlayNewMsgSoundKey, true); }
    void setPlayNewMesageSound(bool on) { writeBoolValue(on, kPlayNewMsgSoundKey); }
    bool showBubbleHint() const { return readBoolValueForKey(kShowBubbleHintKey, true); }
    void setShowBubbleHint(bool on) { writeBoolValue(on, kShowBubbleHintKey); }

    // ---- global hot keys

    // What the two hot keys do (installed by the shell).
    static void setShortcutActions(std::function<void()> capture, std::function<void()> showMainWindow);
    // False while nothing does what the hot key of that key stands for (its recorder hides).
    static bool hasShortcutAction(const QString& defaultsKey);
    // The stored combination under a user-defaults key; empty when none was recorded.
    static QKeySequence storedShortcut(const QString& defaultsKey);
    // Stores (or, with an empty sequence, removes) a combination and binds it anew at once.
    static void setStoredShortcut(const QString& defaultsKey, const QKeySequence& keys);
    // Binds both stored combinations to their actions; an unrecorded one is not registered.
    static void resetShortcutRegistration();
};

} // namespace velune
