/*
 * Chooses a screen grabber by the Qt platform the application runs on, gives it to the capture
 * module and binds the hot key actions. Without a grabber it stops before the hot keys, so the
 * shortcut is not bound to a capture that has no picture source.
 */
#include "screenshot/ScreenshotInstall.h"

#include "core/Logging.h"
#include "login/GKUserPreferences.h"
#include "platform/GlobalHotKeys.h"
#include "screenshot/MTScreenCaptureModule.h"
#include "shell/settings/SettingsInstall.h"

#include <QGuiApplication>

namespace velune {

namespace {

std::unique_ptr<ScreenGrabber> platformGrabber()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb"))
        return makeX11ScreenGrabber();
    // A prefix test, as Qt's Wayland platform names have variants such as wayland-egl.
    if (platform.startsWith(QLatin1String("wayland")))
        return makePortalScreenGrabber();
    return nullptr;
}

} // namespace

void installScreenshot()
{
    static bool installed = false;
    if (installed)
        return;
    // Set before the work, so an install that found no grabber is not tried again either.
    installed = true;
    auto& module = MTScreenCaptureModule::shareInstance();
    module.setGrabber(platformGrabber());
    if (!module.hasGrabber()) {
        Log::info(QStringLiteral("screenshot: no screen picture on the platform ") + QGuiApplication::platformName());
        return;
    }
    // The settings installed the show-window hot key's action; the screenshot one joins it.
    if (GlobalHotKeys::instance().hasBackend())
        GKUserPreferences::setShortcutActions([] { MTScreenCaptureModule::shareInstance().captureFromShortcut(); },
                                              [] { showMainWindowHotKeyPressed(); });
}

} // namespace velune
