/*
 * Drives one viewer of a remote screen from connecting to teardown. A worker thread opens the
 * connection and posts its result to the main thread; the window appears later, when
 * setFrameBuffer supplies a picture whose size decides its placement. Updates go straight to the
 * view, or are gathered while drawing is paused and released by flushDrawing. One scroll view
 * holding the remote picture moves between the normal and the full-screen window, so
 * m_isFullscreen must change in step with that move. Endings meet in removeView, where
 * m_terminating and m_removed keep the steps from running twice, and the connect thread is joined
 * there.
 */
#include "remote/viewer/VncViewerController.h"

#include "core/AppFolder.h"
#include "core/util/UtilHooks.h"
#include "remote/viewer/RFBView.h"
#include "remote/viewer/ViewerGeometry.h"
#include "remote/vnc/FrameBuffer.h"
#include "remote/vnc/PrefController.h"
#include "remote/vnc/Profile.h"
#include "remote/vnc/RFBConnection.h"
#include "remote/vnc/RFBProtocol.h"
#include "remote/vnc/ServerRecord.h"
#include "remote/vnc/VncStrings.h"
#include "ui/Alerts.h"
#include "ui/EscapeCloses.h"
#include "ui/PeerText.h"
#include "ui/WindowPlacing.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>

#include <pthread.h>
#include <thread>

namespace velune::vnc {

void ViewerWindow::changeEvent(QEvent* event)
{
    // The event says only what kind of state changed, so the new value is read from the window.
    // WindowStateChange also comes for maximising, so minimizedChanged(false) can be emitted
    // without a preceding minimise.
    if (event->type() == QEvent::ActivationChange)
        emit activationChanged(isActiveWindow());
    else if (event->type() == QEvent::WindowStateChange)
        emit minimizedChanged(isMinimized());
    QMainWindow::changeEvent(event);
}

void ViewerWindow::closeEvent(QCloseEvent* event)
{
    // Emitted before the base handler, while the window is still visible, so that the controller
    // can save its frame.
    emit closing();
    QMainWindow::closeEvent(event);
}

FullscreenWindow::FullscreenWindow() : QWidget(nullptr, Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("VncFullscreenWindow"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
}

void FullscreenWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange)
        emit activationChanged(isActiveWindow());
    QWidget::changeEvent(event);
}

namespace {

QString serverName(const IServerData* server)
{
    // Without a server record the name is empty, so such viewers share one saved-frame key.
    return server ? server->name() : QString();
}

} // namespace

// The profile is moved because only the connection needs it; the server is copied into both calls
// because the controller keeps it too.
VncViewerController::VncViewerController(std::shared_ptr<IServerData> server, std::shared_ptr<Profile> profile,
                                         PrefController* preferences, QObject* parent)
    : VncViewerController(RFBConnection::create(server, std::move(profile), preferences), server, preferences, parent)
{
}

VncViewerController::VncViewerController(std::shared_ptr<RFBConnection> connection,
                                         std::shared_ptr<IServerData> server, PrefController* preferences,
                                         QObject* parent)
    : QObject(parent), m_server(std::move(server)), m_preferences(preferences), m_connection(std::move(connection))
{
    // The connection now holds pointers to this object and to its event filter. The destructor
    // takes both back before the members go.
    m_connection->setController(this);
    m_connection->setInputHooks(&m_eventFilter);
    m_eventFilter.setConnection(m_connection);
    m_eventFilter.setViewOnly(m_server && m_server->viewOnly());

    m_window = new ViewerWindow;
    m_window->setObjectName(QStringLiteral("VncViewerWindow"));
    // Esc belongs to the remote computer.
    EscapeCloses::keepOpen(m_window);
    // Closing must only hide the window: removeView still uses it afterwards, and the destructor
    // deletes it.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_scrollView = new QScrollArea;
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setBackgroundRole(QPalette::Dark);
    m_scrollView->setAlignment(Qt::AlignCenter);
    m_view = new RFBView;
    m_view->setEventFilter(&m_eventFilter);
    m_view->setDelegate(this);
    m_scrollView->setWidget(m_view);
    m_window->setCentralWidget(m_scrollView);

    QMenu* menu = m_window->menuBar()->addMenu(QStringLiteral("远程"));
    menu->addAction(QStringLiteral("发送 Ctrl+Alt+Del"), this, [this] { sendSpecialKey(1); });
    QMenu* keys = menu->addMenu(QStringLiteral("发送按键"));
    // The position in this list is the code given to sendSpecialKey, so the order matters:
    // "Ctrl+Alt+Del" is at index 1, the same code the menu entry above sends.
    const char* names[] = {"Alt+Meta+Esc", "Ctrl+Alt+Del", "Pause", "Break", "Print", "Execute", "Insert", "Delete"};
    for (int code = 0; code < 8; ++code)
        keys->addAction(QString::fromLatin1(names[code]), this, [this, code] { sendSpecialKey(code); });
    menu->addAction(QStringLiteral("粘贴到远程"), this, [this] { paste(); });
    menu->addAction(QStringLiteral("刷新画面"), this, [this] { manuallyUpdateFrameBuffer(); });
    menu->addAction(QStringLiteral("松开修饰键"), this, [this] { releaseAllModifierKeys(); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("全屏"), this, [this] { toggleFullscreenMode(); });

    connect(m_window, &ViewerWindow::activationChanged, this, &VncViewerController::windowActivationChanged);
    connect(m_window, &ViewerWindow::minimizedChanged, this, [this](bool minimized) {
        if (m_connection && m_preferences)
            m_connection->setFrameBufferUpdateSeconds(minimized ? m_preferences->otherFrameBufferUpdateSeconds()
                                                                : m_preferences->frontFrameBufferUpdateSeconds());
        if (minimized)
            endFullscreenScrolling();
    });
    connect(m_window, &ViewerWindow::closing, this, &VncViewerController::windowWillClose);
    // Counts changes from any source, including text set by serverCutText; updateRemotePasteboard
    // tells them apart. Text already in the clipboard when the viewer is created is not sent until
    // a change is counted.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { ++m_clipboardChanges; });

    m_connectTimer.setSingleShot(true);
    // The panel appears only if connecting takes longer than 300 ms, so a quick connection does
    // not flash it.
    m_connectTimer.setInterval(300);
    connect(&m_connectTimer, &QTimer::timeout, this, &VncViewerController::showConnectingPanel);
    m_autoscrollTimer.setInterval(50);
    connect(&m_autoscrollTimer, &QTimer::timeout, this, &VncViewerController::scrollFullscreenView);
}

VncViewerController::~VncViewerController()
{
    // Goes first: it ends the connection, which lets the connect thread finish, and brings the
    // scroll view back into the normal window.
    removeView();
    // The connection has ended, so the connecting thread returns at once.
    if (m_connectThread.joinable())
        m_connectThread.join();
    // The connection is shared and may outlive this object, so its pointers back here are cleared.
    m_connection->setController(nullptr);
    m_connection->setInputHooks(nullptr);
    delete m_fullscreenWindow;
    delete m_window;
}

QWidget* VncViewerController::window() const
{
    if (m_isFullscreen && m_fullscreenWindow)
        return m_fullscreenWindow;
    return m_window;
}

QString VncViewerController::frameKey(const QString& name)
{
    // QSettings treats a slash as a group separator, so the name is stored as the hex of its UTF-8
    // bytes: "a/b" gives "VncViewerFrames/612f62".
    return QStringLiteral("VncViewerFrames/") + QString::fromLatin1(name.toUtf8().toHex());
}

// ---------------------------------------------------------------------------------------------
// Connecting

void VncViewerController::connectWithCompletionTarget(std::function<void(bool)> done)
{
    // Called on the main thread and at most once. If the viewer is destroyed before the attempt
    // reports back, the callback does not run.
    if (done)
        connect(this, &VncViewerController::connected, this, [done](bool ok) { done(ok); }, Qt::SingleShotConnection);
    m_connectTimer.start();
    QPointer<VncViewerController> self(this);
    // Assigning to a std::thread that is still joinable ends the program, so an earlier attempt is
    // joined first.
    if (m_connectThread.joinable())
        m_connectThread.join();
    // The thread holds its own reference to the connection, so that survives as long as the
    // attempt does. The viewer is reached only through a QPointer, which is tested later on the
    // main thread.
    m_connectThread = std::thread([self, connection = m_connection, host = m_connection->host()] {
        // Linux allows 15 bytes for a thread name and rejects longer ones. The prefix takes 8,
        // leaving 7 for the host: "example.org" becomes "connect:example".
        const QByteArray name = QStringLiteral("connect:%1").arg(host).left(15).toUtf8();
        pthread_setname_np(pthread_self(), name.constData());
        ConnectError error;
        const bool ok = connection->connectReturningError(&error);
        // Posted to the application object, not the viewer, because the viewer may be gone by
        // then. The queued call does not wait, so the main thread can join this thread without a
        // deadlock.
        QMetaObject::invokeMethod(qApp, [self, ok, error] {
            if (self)
                self->connectFinished(ok, error.description, error.failureReason);
        }, Qt::QueuedConnection);
    });
}

// Runs on the main thread. The timer stops before the panel is hidden, so the panel cannot appear
// after the result. A failure with a description shows an alert and removes the viewer once it is
// answered; one without a description removes it at once. When termination has already begun,
// neither happens, because the teardown is then under way elsewhere.
void VncViewerController::connectFinished(bool ok, const QString& description, const QString& failureReason)
{
    m_didConnect = ok;
    m_connectTimer.stop();
    hideConnectingPanel();
    emit connected(ok);
    // A viewer whose connection never opened is done as if its window had been closed, so
    // that the session it belongs to does not outlive it.
    if (!ok && !description.isEmpty() && !m_terminating) {
        QPointer<VncViewerController> self(this);
        Alerts::instance().showAlert(description, failureReason, QStringList{QStringLiteral("确定")}, [self](int) {
            if (self)
                self->removeView();
        });
    } else if (!ok && !m_terminating) {
        removeView();
    }
}

void VncViewerController::showConnectingPanel()
{
    if (m_didConnect || m_terminating)
        return;
    auto* panel = new QDialog(nullptr, Qt::Dialog);
    panel->setObjectName(QStringLiteral("VncOpeningConnection"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowTitle(QStringLiteral("Velune远程"));
    auto* layout = new QVBoxLayout(panel);
    auto* text = new QLabel(localizedString("ConnectingTo").arg(m_connection->host()));
    auto* progress = new QProgressBar;
    // A range of 0 to 0 makes Qt show a busy indicator, as the progress of connecting is unknown.
    progress->setRange(0, 0);
    auto* cancel = new QPushButton(QStringLiteral("取消"));
    layout->addWidget(text);
    layout->addWidget(progress);
    layout->addWidget(cancel, 0, Qt::AlignRight);
    // However the panel is dismissed (the button, Esc, its window's close button), the attempt
    // ends with it; the panel hidden because the attempt ended is not a dismissal.
    connect(cancel, &QPushButton::clicked, panel, &QDialog::reject);
    connect(panel, &QDialog::finished, this, &VncViewerController::cancelConnect);
    m_connectingPanel = panel;
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void VncViewerController::hideConnectingPanel()
{
    if (!m_connectingPanel)
        return;
    // Closing a dialog emits finished(), which is connected to cancelConnect. Without this
    // disconnect, hiding the panel after a successful connection would remove the viewer.
    disconnect(m_connectingPanel, nullptr, this, nullptr);
    m_connectingPanel->close();
}

void VncViewerController::cancelConnect()
{
    hideConnectingPanel();
    // Ends the connection and then waits for the connect thread.
    removeView();
}

// ---------------------------------------------------------------------------------------------
// The display

void VncViewerController::setFrameBuffer(const std::shared_ptr<FrameBuffer>& frameBuffer)
{
    // The view gets the buffer first, because placeWindowForFrameBuffer reads the view's size.
    m_view->setFrameBuffer(frameBuffer);
    {
        // visibleRect() reads this value under the same mutex. It covers the whole remote screen,
        // not just the part scrolled into sight, and is empty without a buffer. The lock is
        // released before the window work begins.
        std::lock_guard lock(m_visibleMutex);
        m_visibleRect = frameBuffer ? QRect(QPoint(0, 0), frameBuffer->size()) : QRect();
    }
    placeWindowForFrameBuffer();
}

void VncViewerController::placeWindowForFrameBuffer()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect visible = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // The remote screen is never scaled: one pixel a point; what does not fit scrolls.
    const QSize content(m_view->width(), m_view->height() + m_window->menuBar()->sizeHint().height());
    // Before the first show the frame is unknown: room is kept for a title bar, so that it is
    // never above the screen's top.
    const QSize decoration = m_window->isVisible() ? m_window->frameGeometry().size() - m_window->geometry().size()
                                                   : QSize(0, kTitleBarAllowance);
    const auto place = [&](QSize frame) {
        // The placement counts the frame, QWidget::resize does not, so the frame is added and then
        // taken off again. With content 1024x790 and a frame of 2x30 the request is 1026x820; if
        // only 800 points of height are free, the frame is cut to 1026x800 and the window is
        // resized to 1024x770.
        const WindowPlacement where = placeViewerWindow(content + frame, visible);
        m_window->resize(where.frame.size() - frame);
        // A window's move places its frame, title bar included.
        m_window->move(where.frame.topLeft());
    };
    m_maxSize = content;
    // Keeps the window from growing past the remote screen. It is set before restoreGeometry, so
    // that a larger frame saved earlier is held to it too.
    m_window->setMaximumSize(content);
    const QString key = frameKey(serverName(m_server.get()));
    QSettings settings(applicationSupportDirectory() + QStringLiteral("/vncViewer.ini"), QSettings::IniFormat);
    const QByteArray saved = settings.value(key).toByteArray();
    // restoreGeometry returns false for data it cannot use, and the window is then placed as if
    // nothing had been saved.
    const bool restored = !saved.isEmpty() && m_window->restoreGeometry(saved);
    if (!restored)
        place(decoration);
    peertext::setWindowTitle(m_window, m_titleString);
    m_window->show();
    // Where the platform knows the frame once the window is shown, it is placed by the real one.
    const QSize frame = m_window->frameGeometry().size() - m_window->geometry().size();
    // A zero difference is taken as a frame not known yet, and the first placement stands. A
    // restored window keeps the user's position.
    if (!restored && !frame.isNull() && frame != decoration)
        place(frame);
    m_scrollView->horizontalScrollBar()->setValue(0);
    m_scrollView->verticalScrollBar()->setValue(0);
    m_view->setFocus();
    // Comes after show(), since going full screen records the normal window's geometry and screen
    // and may attach its warning sheet to that window.
    if (m_server && m_server->fullscreen()) {
        makeConnectionFullscreen();
    } else {
        m_window->raise();
        m_window->activateWindow();
    }
}

void VncViewerController::saveFrame()
{
    // In full screen the normal window is hidden; its frame was already saved on the way in.
    if (!m_window || m_isFullscreen)
        return;
    QSettings settings(applicationSupportDirectory() + QStringLiteral("/vncViewer.ini"), QSettings::IniFormat);
    settings.setValue(frameKey(serverName(m_server.get())), m_window->saveGeometry());
}

void VncViewerController::setDisplayName(const QString& name)
{
    // A name that is literally "null" counts as no name. The title is kept because it is set again
    // when the window is placed and when full screen ends.
    m_titleString = name == QLatin1String("null") ? QString() : name;
    if (m_window)
        peertext::setWindowTitle(m_window, m_titleString);
}

QRect VncViewerController::visibleRect() const
{
    std::lock_guard lock(m_visibleMutex);
    return m_visibleRect;
}

// While drawing is paused the rectangles are united in a region, so overlaps are painted once:
// 10x10 areas at x 0 and x 5 in the same row become one of 15x10.
void VncViewerController::displayFromBuffer(const QRect& rect)
{
    // The rectangles of one update reach the screen together.
    if (m_drawingPaused)
        m_pendingDrawing += rect;
    else
        m_view->displayFromBuffer(rect);
}

void VncViewerController::drawRectList(const std::vector<QRect>& rects)
{
    for (const QRect& r : rects)
        displayFromBuffer(r);
}

void VncViewerController::flushDrawing()
{
    // Pausing is a plain flag and does not nest: one flush ends it however often it was set.
    m_drawingPaused = false;
    if (!m_pendingDrawing.isEmpty())
        m_view->update(m_pendingDrawing);
    m_pendingDrawing = QRegion();
}

void VncViewerController::setRemoteCursor(const RemoteCursor& cursor)
{
    m_view->setRemoteCursor(cursor);
}

void VncViewerController::ringBell()
{
    QApplication::beep();
}

// ---------------------------------------------------------------------------------------------
// Clipboard

void VncViewerController::serverCutText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Recorded even if the clipboard already holds this text, so that updateRemotePasteboard will
    // not send it back. Skipping an equal text also avoids a needless clipboard change.
    m_lastServerText = text;
    if (clipboard->text() != text)
        clipboard->setText(text);
}

void VncViewerController::updateRemotePasteboard()
{
    // Returning here leaves the counters alone, so a change made before the protocol exists is
    // still sent by a later call.
    if (!m_connection || !m_connection->sendClientPasteboardUpdates() || !m_connection->protocol())
        return;
    if (m_clipboardChanges == m_sentClipboardChanges)
        return;
    // The change is marked as handled before the text is examined, so an empty or server-made text
    // is not looked at again. For example, a local copy raises the count to 1 and is sent; a
    // server text raises it to 2, matches m_lastServerText and is only marked.
    m_sentClipboardChanges = m_clipboardChanges;
    const QString text = QGuiApplication::clipboard()->text();
    // What the server put there goes back only once the user copied something else.
    if (!text.isEmpty() && text != m_lastServerText)
        m_connection->protocol()->sendClientCutText(text);
}

bool VncViewerController::pasteFromMimeData(const QMimeData* data)
{
    if (!data)
        return false;
    QString text;
    if (data->hasText()) {
        text = data->text();
    } else if (data->hasUrls() && !data->urls().isEmpty()) {
        // Only the first URL is used, a local file as its plain path.
        const QUrl url = data->urls().first();
        text = url.isLocalFile() ? url.toLocalFile() : url.toString();
    } else {
        return false;
    }
    // Counts code points, not UTF-16 units, so an emoji is one character, not two. Typing fewer
    // than this shows the notice, except in view-only mode, where a shortfall needs no notice.
    const qsizetype length = text.toUcs4().size();
    const qsizetype typed = m_eventFilter.pasteString(text);
    if (typed < length && !m_eventFilter.viewOnly())
        UtilTools::showHud(localizedString("PasteCut").arg(typed), m_window);
    return true;
}

bool VncViewerController::performKeyEquivalent(const KeyEquivalent& key)
{
    // The menu bar stays with the normal window, hidden or not, so its commands are also found in
    // full screen.
    return m_window && KeyEquivalentManager::defaultManager().performEquivalent(key, m_window->menuBar()->actions());
}

void VncViewerController::paste()
{
    pasteFromMimeData(QGuiApplication::clipboard()->mimeData());
}

// ---------------------------------------------------------------------------------------------
// Commands and the window's state

void VncViewerController::sendSpecialKey(int code)
{
    m_connection->sendSpecialKey(code);
}

void VncViewerController::manuallyUpdateFrameBuffer()
{
    if (m_connection->protocol())
        m_connection->protocol()->requestFullFrameBufferUpdate();
}

void VncViewerController::releaseAllModifierKeys()
{
    m_connection->releaseAllModifierKeys();
}

// Both windows report here. Gaining focus selects the front update interval and offers the
// clipboard, since the user may have copied something elsewhere; losing it stops scrolling,
// selects the other interval and releases held input.
void VncViewerController::windowActivationChanged(bool active)
{
    if (m_terminating)
        return;
    if (active)
        KeyEquivalentManager::defaultManager().viewerWindowDidBecomeKey(m_isFullscreen);
    else
        KeyEquivalentManager::defaultManager().otherWindowDidBecomeKey();
    if (active) {
        if (m_preferences)
            m_connection->setFrameBufferUpdateSeconds(m_preferences->frontFrameBufferUpdateSeconds());
        updateRemotePasteboard();
        return;
    }
    endFullscreenScrolling();
    if (m_preferences)
        m_connection->setFrameBufferUpdateSeconds(m_preferences->otherFrameBufferUpdateSeconds());
    // Whatever is held goes up on the remote side too, and the filter knows it: a key the
    // user lets go elsewhere would otherwise stay pressed there.
    m_connection->clearAllEmulationStates();
    m_eventFilter.synthesizeRemainingEvents();
}

// ---------------------------------------------------------------------------------------------
// Full screen and edge scrolling

void VncViewerController::toggleFullscreenMode()
{
    if (m_isFullscreen)
        makeConnectionWindowed();
    else
        makeConnectionFullscreen();
}

void VncViewerController::makeConnectionFullscreen()
{
    if (m_isFullscreen || m_terminating)
        return;
    // The switch itself, run at once or after the warning sheet is confirmed.
    auto go = [this] {
        m_windowedFrame = m_window->geometry();
        // Must come before m_isFullscreen is set, because saveFrame does nothing in full screen.
        saveFrame();
        endFullscreenScrolling();
        QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
        m_fullscreenWindow = new FullscreenWindow;
        connect(m_fullscreenWindow, &FullscreenWindow::activationChanged, this,
                &VncViewerController::windowActivationChanged);
        const QRect full = screen ? screen->geometry() : QRect(0, 0, 1280, 800);
        m_fullscreenWindow->setGeometry(full);
        // Releases the scroll view without deleting it. Giving it a new parent hides it, hence the
        // show() below.
        m_window->takeCentralWidget();
        m_scrollView->setParent(m_fullscreenWindow);
        // A 1280x1200 remote screen on a 1920x1080 backdrop gets x 320, width 1280 and the full
        // height of 1080, so it scrolls only vertically.
        m_scrollView->setGeometry(fullscreenScrollFrame(full.size(), m_view->size()));
        const bool scrollers = m_preferences && m_preferences->fullscreenHasScrollbars();
        // Bars switched off keep their ranges and values, so edge scrolling works without visible
        // bars.
        m_scrollView->setHorizontalScrollBarPolicy(scrollers ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        m_scrollView->setVerticalScrollBarPolicy(scrollers ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        m_scrollView->show();
        // Set before the windows change places, so that the activation signals this causes report
        // full screen.
        m_isFullscreen = true;
        m_window->hide();
        m_fullscreenWindow->showFullScreen();
        m_fullscreenWindow->raise();
        m_fullscreenWindow->activateWindow();
        m_view->setFocus();
    };
    if (m_preferences && m_preferences->displayFullScreenWarning()) {
        QPointer<VncViewerController> self(this);
        Alerts::instance().showSheet(localizedString("FullscreenHeader"), localizedString("FullscreenReason"),
                                     QStringList{localizedString("Fullscreen"), localizedString("Cancel")}, m_window,
                                     [self, go](int response) {
                                         // The sheet may be answered after the viewer is gone, so
                                         // self is tested before the lambda uses its plain
                                         // pointer.
                                         if (self && response == Alerts::kFirstButton)
                                             go();
                                     });
        return;
    }
    go();
}

void VncViewerController::makeConnectionWindowed()
{
    if (!m_isFullscreen)
        return;
    endFullscreenScrolling();
    // Cleared before the normal window is activated, so that the key-equivalent manager is told of
    // windowed mode.
    m_isFullscreen = false;
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Takes the scroll view out of the full-screen window, which would otherwise delete it as its
    // child.
    m_window->setCentralWidget(m_scrollView);
    if (m_fullscreenWindow) {
        m_fullscreenWindow->hide();
        // Deferred, because this call may come from an event that window is still handling.
        m_fullscreenWindow->deleteLater();
    }
    peertext::setWindowTitle(m_window, m_titleString);
    if (m_windowedFrame.isValid())
        m_window->setGeometry(m_windowedFrame);
    // During termination the normal window stays hidden instead of appearing just before it is
    // removed.
    if (!m_terminating) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        m_view->setFocus();
    }
}

void VncViewerController::pointerMovedInView(QPoint viewPosition)
{
    QWidget* viewport = m_scrollView->viewport();
    // The strips lie along the visible part, so the point is converted to it: with the view
    // scrolled right by 500, x 600 in the view is x 100 here.
    const QPoint p = m_view->mapTo(viewport, viewPosition);
    const QRect visible = viewport->rect();
    const auto areas = edgeAreas(visible);
    const EdgeArea* area = edgeAreaAt(areas, p);
    // Only a remote screen larger than what shows of it scrolls.
    const bool canScroll = m_scrollView->horizontalScrollBar()->maximum() > 0 ||
                           m_scrollView->verticalScrollBar()->maximum() > 0;
    if (!area || !canScroll) {
        endFullscreenScrolling();
        return;
    }
    const double preference = m_preferences ? m_preferences->fullscreenAutoscrollIncrement() : 42.0;
    m_autoscrollDirection = area->direction;
    // The vnc:: prefix is needed because the member function of the same name hides the free one.
    m_autoscrollIncrement = vnc::autoscrollIncrement(visible, *area, p, preference);
    // Restarting a running timer would begin its 50 ms again, so steady pointer movement could
    // hold off every step. The timer keeps firing while the pointer rests in a strip.
    if (!m_autoscrollTimer.isActive())
        m_autoscrollTimer.start();
}

void VncViewerController::pointerLeftView()
{
    endFullscreenScrolling();
}

void VncViewerController::endFullscreenScrolling()
{
    m_autoscrollTimer.stop();
    m_autoscrollDirection = 0;
}

void VncViewerController::scrollFullscreenView()
{
    if (!m_autoscrollDirection)
        return;
    QScrollBar* h = m_scrollView->horizontalScrollBar();
    QScrollBar* v = m_scrollView->verticalScrollBar();
    // From (100, 50), right and down (2 + 8 = 10) with an increment of 20 leads to (120, 70). The
    // scroll bars clamp the values to their ranges.
    const QPoint next = autoscrollStep(QPoint(h->value(), v->value()), m_autoscrollDirection, m_autoscrollIncrement);
    h->setValue(next.x());
    v->setValue(next.y());
}

// ---------------------------------------------------------------------------------------------
// The end

void VncViewerController::terminateConnection(const QString& reason)
{
    if (m_terminating)
        return;
    // Set before the connection is told, so that a call coming back from it returns at the guard.
    // Only the first call, with its reason, takes effect.
    m_terminating = true;
    if (!m_connection->isTerminating())
        m_connection->terminateConnection(reason);
    endFullscreenScrolling();
    if (m_isFullscreen)
        makeConnectionWindowed();
    if (!reason.isEmpty()) {
        // The reason itself is not shown: one fixed alert, then the window goes.
        QPointer<VncViewerController> self(this);
        Alerts::instance().showAlert(localizedString("RemoteTitle"), localizedString("ConnectionLost"),
                                     QStringList{QStringLiteral("确定")}, [self](int) {
                                         if (self)
                                             self->removeView();
                                     });
        // The rest of the teardown waits for the alert to be answered; removeView then calls this
        // method again, which returns at once, and carries on.
        return;
    }
    connectionHasTerminated();
}

void VncViewerController::connectionHasTerminated()
{
    m_connection->connectionHasTerminated();
    // An ending without a reason gets here twice, from terminateConnection and from removeView;
    // the second time there is no thread left to join.
    if (m_connectThread.joinable())
        m_connectThread.join();
}

void VncViewerController::removeView()
{
    terminateConnection(QString());
    endFullscreenScrolling();
    hideConnectingPanel();
    // Repeated calls stop here, so closed() is emitted once even if closing, an alert and the
    // destructor all lead to this method.
    if (m_removed)
        return;
    m_removed = true;
    connectionHasTerminated();
    // A window already hidden, by the user's close or by an ending in full screen, had its frame
    // saved earlier.
    if (m_window && m_window->isVisible()) {
        saveFrame();
        m_window->hide();
    }
    emit closed();
}

void VncViewerController::windowWillClose()
{
    // Saved now, because the window is hidden by the time the queued removeView runs, and that
    // skips saving. Queuing lets the close event finish before the teardown starts.
    saveFrame();
    QPointer<VncViewerController> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (self)
            self->removeView();
    }, Qt::QueuedConnection);
}

} // namespace velune::vnc
