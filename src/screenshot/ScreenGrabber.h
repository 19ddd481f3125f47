#pragma once

#include "screenshot/CaptureGeometry.h"

#include <QImage>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

class QScreen;

namespace velune {

// The frozen screen: its picture (device pixels, with the screen's pixel ratio set) and the
// windows on it, front to back, for picking.
struct FrozenScreen {
    QImage image;
    QList<capture::WindowDescription> windows;
};

// Where the screenshot tool takes its picture from. The client installs the X11 grab or, in a
// Wayland session, the desktop portal; tests install a fixed picture. Main thread only.
class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;
    // Takes the picture of the screen; done runs once on the main thread, with nothing when
    // the picture could not be taken. It may run before grab returns.
    virtual void grab(QScreen* screen, std::function<void(std::optional<FrozenScreen>)> done) = 0;
};

// QScreen's grab of the root window with the window manager's stacking list (or the X tree)
// for picking. Null when the application does not run on X11.
std::unique_ptr<ScreenGrabber> makeX11ScreenGrabber();
// The desktop portal's screenshot over D-Bus: the picture only, no window picking.
std::unique_ptr<ScreenGrabber> makePortalScreenGrabber();

} // namespace velune
