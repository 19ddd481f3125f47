#pragma once

#include "remote/viewer/EventFilter.h"
#include "remote/viewer/KeyEquivalents.h"
#include "remote/vnc/ConnectionController.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QDialog;
class QLabel;
class QMimeData;
class QScrollArea;

namespace velune::vnc {

class IServerData;
class PrefController;
class Profile;
class RFBConnection;
class RFBView;
struct EdgeArea;

// The viewer's normal window; tells its controller about activation, minimising and closing.
class ViewerWindow : public QMainWindow {
    Q_OBJECT
public:
    using QMainWindow::QMainWindow;
signals:
    void activationChanged(bool active);
    void minimizedChanged(bool minimized);
    void closing();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

// The full-screen window: borderless, black behind a remote screen smaller than the display.
class FullscreenWindow : public QWidget {
    Q_OBJECT
public:
    FullscreenWindow();
signals:
    void activationChanged(bool active);

protected:
    void changeEvent(QEvent* event) override;
};

// Runs one viewer window: connects on a thread of its own behind a "connecting" panel, sizes
// and places the window for the remote screen, draws updates on the main thread, sends input
// through the event filter, keeps the clipboards in step, switches to full screen and back,
// scrolls when the pointer rests near an edge, and ends with one alert however the connection
// ends. Main thread only.
class VncViewerController : public QObject, public RFBConnectionController {
    Q_OBJECT
public:
    VncViewerController(std::shared_ptr<IServerData> server, std::shared_ptr<Profile> profile,
                        PrefController* preferences, QObject* parent = nullptr);
    // Over a connection made elsewhere (an open socket, or a socketless one in tests).
    VncViewerController(std::shared_ptr<RFBConnection> connection, std::shared_ptr<IServerData> server,
                        PrefController* preferences, QObject* parent = nullptr);
    ~VncViewerController() override;

    // Starts connecting; `done` learns whether it worked.
    void connectWithCompletionTarget(std::function<void(bool connected)> done = {});
    void cancelConnect();
    void removeView();

    // RFBConnectionController
    bool isTerminating() const override { return m_terminating; }
    void terminateConnection(const QString& reason) override;
    void setFrameBuffer(const std::shared_ptr<FrameBuffer>& frameBuffer) override;
    void setDisplayName(const QString& name) override;
    void pauseDrawing() override { m_drawingPaused = true; }
    void flushDrawing() override;
    QRect visibleRect() const override;
    void displayFromBuffer(const QRect& rect) override;
    void drawRectList(const std::vector<QRect>& rects) override;
    void setRemoteCursor(const RemoteCursor& cursor) override;
    void ringBell() override;
    void serverCutText(const QString& text) override;

    // Commands of the window's menu.
    void sendSpecialKey(int code);
    void manuallyUpdateFrameBuffer();
    void releaseAllModifierKeys();
    void paste();
    void toggleFullscreenMode();
    void makeConnectionFullscreen();
    void makeConnectionWindowed();
    bool pasteFromMimeData(const QMimeData* data);
    // Runs the window menu's command for a key of the current key-equivalent scenario.
    bool performKeyEquivalent(const KeyEquivalent& key);
    void updateRemotePasteboard();

    // From the view: edge scrolling follows the pointer.
    void pointerMovedInView(QPoint viewPosition);
    void pointerLeftView();
    void scrollFullscreenView();

    bool isFullscreen() const { return m_isFullscreen; }
    bool didConnect() const { return m_didConnect; }
    QWidget* window() const;
    ViewerWindow* normalWindow() const { return m_window; }
    RFBView* view() const { return m_view; }
    QScrollArea* scrollView() const { return m_scrollView; }
    std::shared_ptr<RFBConnection> connection() const { return m_connection; }
    // The input filter; QObject's event filter stays visible beside it.
    using QObject::eventFilter;
    EventFilter& eventFilter() { return m_eventFilter; }
    QString titleString() const { return m_titleString; }
    QSize maximumWindowSize() const { return m_maxSize; }
    uint32_t autoscrollDirection() const { return m_autoscrollDirection; }
    int autoscrollIncrement() const { return m_autoscrollIncrement; }
    // The key the window's frame is saved under.
    static QString frameKey(const QString& serverName);

signals:
    // The viewer window is gone (closed by the user, or removed after the end).
    void closed();
    void connected(bool ok);

private:
    void connectFinished(bool ok, const QString& description, const QString& failureReason);
    void showConnectingPanel();
    void hideConnectingPanel();
    void placeWindowForFrameBuffer();
    void windowActivationChanged(bool active);
    void windowWillClose();
    void endFullscreenScrolling();
    void saveFrame();
    void connectionHasTerminated();

    std::shared_ptr<IServerData> m_server;
    PrefController* m_preferences;
    std::shared_ptr<RFBConnection> m_connection;
    EventFilter m_eventFilter;

    QPointer<ViewerWindow> m_window;
    QPointer<FullscreenWindow> m_fullscreenWindow;
    QScrollArea* m_scrollView = nullptr;
    RFBView* m_view = nullptr;
    QPointer<QDialog> m_connectingPanel;
    QTimer m_connectTimer;
    std::thread m_connectThread; // joined at the teardown, when it returns at once

    bool m_didConnect = false;
    bool m_terminating = false;
    bool m_removed = false;
    bool m_isFullscreen = false;
    bool m_drawingPaused = false;
    QRegion m_pendingDrawing;
    QString m_titleString;
    QSize m_maxSize;
    QRect m_windowedFrame;
    mutable std::mutex m_visibleMutex;
    QRect m_visibleRect;

    // Clipboard: local changes are counted; a text the server sent is not sent back.
    int m_clipboardChanges = 0;
    int m_sentClipboardChanges = 0;
    QString m_lastServerText;

    QTimer m_autoscrollTimer;
    uint32_t m_autoscrollDirection = 0;
    int m_autoscrollIncrement = 0;
};

} // namespace velune::vnc
