/*
 * Provides the one shared preferences store and ties the two global hot keys to their actions. A
 * hot key needs two things, a combination in the user defaults and an action in actions(); bindOne
 * brings them together. setShortcutActions only stores the actions, so resetShortcutRegistration
 * has to follow it before they take effect.
 */
#include "login/GKUserPreferences.h"

#include "core/AppFolder.h"
#include "core/defaults/UserDefaults.h"
#include "platform/GlobalHotKeys.h"

#include <QDir>

namespace velune {

namespace {

struct ShortcutActions {
    std::function<void()> capture;
    std::function<void()> showMainWindow;
};

ShortcutActions& actions()
{
    static ShortcutActions a;
    return a;
}

// Any key other than kCaptureScreenShortcut is taken as the main window's. The combination is read
// from the defaults on each call, never passed in.
void bindOne(const QString& key)
{
    const auto& a = actions();
    const auto& action = key == GKUserPreferences::kCaptureScreenShortcut ? a.capture : a.showMainWindow;
    const QKeySequence keys = GKUserPreferences::storedShortcut(key);
    // Unbinding here also drops an earlier registration once its combination was removed.
    if (keys.isEmpty() || !action) {
        GlobalHotKeys::instance().unbind(key);
        return;
    }
    GlobalHotKeys::instance().bind(key, keys, action);
}

} // namespace

GKUserPreferences& GKUserPreferences::defaultInstance()
{
    // A function-local static: made once, thread-safe.
    static GKUserPreferences preferences(QDir(applicationSupportDirectory()).filePath(kFileName));
    return preferences;
}

void GKUserPreferences::setShortcutActions(std::function<void()> capture, std::function<void()> showMainWindow)
{
    actions() = {std::move(capture), std::move(showMainWindow)};
}

bool GKUserPreferences::hasShortcutAction(const QString& defaultsKey)
{
    const auto& a = actions();
    return bool(defaultsKey == kCaptureScreenShortcut ? a.capture : a.showMainWindow);
}

QKeySequence GKUserPreferences::storedShortcut(const QString& defaultsKey)
{
    return QKeySequence::fromString(UserDefaults::standard().string(defaultsKey), QKeySequence::PortableText);
}

void GKUserPreferences::setStoredShortcut(const QString& defaultsKey, const QKeySequence& keys)
{
    if (keys.isEmpty())
        UserDefaults::standard().remove(defaultsKey);
    else
        UserDefaults::standard().setValue(defaultsKey, keys.toString(QKeySequence::PortableText));
    UserDefaults::standard().synchronize();
    // Comes after the store is updated, because bindOne reads the combination back: a removed one
    // reads as empty and is unbound.
    bindOne(defaultsKey);
}

void GKUserPreferences::resetShortcutRegistration()
{
    bindOne(kCaptureScreenShortcut);
    bindOne(kShowMainWindowShortcut);
}

} // namespace velune
