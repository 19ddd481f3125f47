#include "screenshot/MTScreenCaptureModule.h"

#include "core/Logging.h"
#include "core/MainQueue.h"
#include "screenshot/CaptureWindow.h"
#include "shell/GKAppDelegate.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>

namespace velune {

namespace {

// The screen of the window with the keyboard, else the one under the mouse.
QScreen* mainScreen()
{
    if (QWidget* key = QApplication::activeWindow(); key && key->screen())
        return key->screen();
    if (QScreen* under = QGuiApplication::screenAt(QCursor::pos()))
        return under;
    return QGuiApplication::primaryScreen();
}

} // namespace

MTScreenCaptureModule& MTScreenCaptureModule::shareInstance()
{
    static MTScreenCaptureModule module;
    return module;
}

CaptureWindow* MTScreenCaptureModule::myWindow() const { return m_myWindow; }

QWidget* MTScreenCaptureModule::showWindow() const
{
    if (m_showWindow)
        return m_showWindow();
    GKAppDelegate* delegate = GKAppDelegate::shared();
    return delegate ? delegate->showWindow() : nullptr;
}

void MTScreenCaptureModule::capture()
{
    if (!m_grabber) {
        Log::info(QStringLiteral("screenshot: nothing can take a picture of the screen here"));
        return;
    }
    QScreen* screen = mainScreen();
    if (!screen)
        return;
    QWidget* previousKey = QApplication::activeWindow();
    if (m_myWindow) {
        // Gone before the picture is taken, so the old overlay is not in the new one.
        if (previousKey == m_myWindow.data())
            previousKey = m_myWindow->previousKeyWindow();
        m_myWindow->hide();
        m_myWindow->deleteLater();
    }
    // With no window holding the keyboard, the shown window takes it when the capture ends.
    if (!previousKey)
        previousKey = showWindow();
    auto* window = new CaptureWindow(screen->geometry());
    window->setPreviousKeyWindow(previousKey);
    m_myWindow = window;
    m_grabber->grab(screen, [guard = QPointer<CaptureWindow>(window)](std::optional<FrozenScreen> frozen) {
        if (!guard)
            return;
        if (!frozen || frozen->image.isNull()) {
            Log::error(QStringLiteral("screenshot: the screen could not be frozen"));
            return;
        }
        guard->freeze(*frozen);
    });
}

void MTScreenCaptureModule::captureFromShortcut()
{
    if (QApplication::activeModalWidget())
        return;
    MainQueue::async([this] {
        const CaptureWindow* window = m_myWindow;
        if (!window || window->captureState() == CaptureWindow::Created || window->captureState() == CaptureWindow::Selected)
            capture();
    });
}

} // namespace velune
