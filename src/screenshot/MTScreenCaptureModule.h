#pragma once

#include "screenshot/ScreenGrabber.h"

#include <QPointer>

#include <functional>
#include <memory>

class QWidget;

namespace velune {

class CaptureWindow;

// The screenshot tool's entry: starts captures, keeps the last capture window until the next
// one, and the pen colour and width chosen in the option panel for the rest of the run.
class MTScreenCaptureModule {
public:
    static MTScreenCaptureModule& shareInstance();

    // Freezes the screen in a new capture window; the previous one goes first, so it is not
    // in the picture. Nothing without a grabber.
    void capture();
    CaptureWindow* myWindow() const;

    int colorType() const { return m_colorType; }
    void setColorType(int colorType) { m_colorType = colorType; }
    int pathSize() const { return m_pathSize; }
    void setPathSize(int pathSize) { m_pathSize = pathSize; }

    // The picture's source (the X11 grab, the desktop portal; a fixed one in tests).
    void setGrabber(std::unique_ptr<ScreenGrabber> grabber) { m_grabber = std::move(grabber); }
    bool hasGrabber() const { return m_grabber != nullptr; }

    // The window the application shows (the login or the main window); it comes back to front
    // when the capture ends. The shell's current window unless set.
    void setShowWindowSource(std::function<QWidget*()> source) { m_showWindow = std::move(source); }
    QWidget* showWindow() const;

    // The global hot key's rule: a new capture only when none is under way (states 0 and 2).
    void captureFromShortcut();

private:
    MTScreenCaptureModule() = default;

    QPointer<CaptureWindow> m_myWindow;
    std::unique_ptr<ScreenGrabber> m_grabber;
    std::function<QWidget*()> m_showWindow;
    int m_colorType = 2;
    int m_pathSize = 3;
};

} // namespace velune
