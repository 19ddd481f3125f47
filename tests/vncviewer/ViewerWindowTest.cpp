// Placement, full screen and edge scrolling, and the controller on a socketless connection,
// off screen.
#include "vnc/VncHarness.h"

#include "core/AppFolder.h"
#include "remote/viewer/RFBView.h"
#include "remote/viewer/ViewerGeometry.h"
#include "remote/viewer/VncViewerController.h"
#include "remote/viewer/VncViewerLauncher.h"
#include "remote/vnc/FrameBuffer.h"
#include "remote/vnc/PrefController.h"
#include "remote/vnc/Profile.h"
#include "remote/vnc/RFBConnection.h"
#include "remote/vnc/ServerRecord.h"
#include "support/TestUtil.h"
#include "core/util/UtilHooks.h"
#include "ui/Alerts.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QNativeGestureEvent>
#include <QWindow>
#include <QPointingDevice>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace velune;
using namespace velune::vnc;
using namespace velune::vnc::test;

TEST(ViewerGeometry, WindowsAreCentredWithAThirdOfTheFreeHeightAbove)
{
    const QRect visible(0, 0, 1440, 877);
    const WindowPlacement small = placeViewerWindow({800, 622}, visible);
    EXPECT_EQ(small.frame, QRect(320, 85, 800, 622));
    EXPECT_FALSE(small.horizontalScroll || small.verticalScroll);
    const WindowPlacement big = placeViewerWindow({2000, 1200}, visible);
    EXPECT_EQ(big.frame, visible);
    EXPECT_TRUE(big.horizontalScroll && big.verticalScroll);
    // The visible area's own offset counts (a panel at the top).
    EXPECT_EQ(placeViewerWindow({800, 622}, QRect(0, 23, 1440, 877)).frame.topLeft(), QPoint(320, 108));
}

TEST(ViewerGeometry, TheFullscreenScrollViewIsCentredOrScrolls)
{
    const QSize display(1440, 900);
    EXPECT_EQ(fullscreenScrollFrame(display, {1024, 768}), QRect(208, 66, 1024, 768));
    EXPECT_EQ(fullscreenScrollFrame(display, {1920, 1080}), QRect(0, 0, 1440, 900));
    // Wider than the display: the width scrolls instead of running off the screen.
    EXPECT_EQ(fullscreenScrollFrame(display, {1920, 600}), QRect(0, 150, 1440, 600));
}

TEST(ViewerGeometry, EdgeAreasTheirDirectionsAndSteps)
{
    const QRect v(0, 0, 800, 600);
    const auto areas = edgeAreas(v);
    struct Case {
        QPoint at;
        uint32_t direction;
        int increment; // with the preference 42
    };
    const Case cases[] = {
        {{0, 300}, kScrollLeft, 42},                 // at the very edge: the whole preference
        {{30, 300}, kScrollLeft, 21},                // floor(30 × 42 / 60)
        {{59, 300}, kScrollLeft, 0},
        {{799, 300}, kScrollRight, 42},
        {{400, 10}, kScrollUp, 35},
        {{400, 599}, kScrollDown, 42},
        {{10, 10}, kScrollLeft | kScrollUp, 42},     // corners: both directions
        {{790, 590}, kScrollRight | kScrollDown, 42},
    };
    for (const Case& c : cases) {
        const EdgeArea* a = edgeAreaAt(areas, c.at);
        ASSERT_NE(a, nullptr) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(a->direction, c.direction) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(autoscrollIncrement(v, *a, c.at, 42), c.increment) << c.at.x() << "," << c.at.y();
    }
    EXPECT_EQ(edgeAreaAt(areas, {400, 300}), nullptr);
    EXPECT_EQ(autoscrollStep({100, 100}, kScrollLeft | kScrollUp, 7), QPoint(93, 93));
    EXPECT_EQ(autoscrollStep({100, 100}, kScrollRight | kScrollDown, 7), QPoint(107, 107));
}

TEST(ViewerGeometry, AddressesOfServers)
{
    QString host;
    int port = 0;
    ASSERT_TRUE(parseVncAddress("127.0.0.1:5901", &host, &port));
    EXPECT_EQ(host, "127.0.0.1");
    EXPECT_EQ(port, 5901);
    ASSERT_TRUE(parseVncAddress("[::1]:5902", &host, &port));
    EXPECT_EQ(host, "::1");
    EXPECT_EQ(port, 5902);
    ASSERT_TRUE(parseVncAddress("desk", &host, &port));
    EXPECT_EQ(port, 5900);
    EXPECT_FALSE(parseVncAddress("desk:x", &host, &port));
    EXPECT_FALSE(parseVncAddress("desk:70000", &host, &port));
}

namespace {

// One application folder for the test's viewers, so that a saved frame is found again.
QString supportFolder()
{
    static QTemporaryDir dir;
    return dir.path();
}

// A controller on a socketless connection whose server sent a w × h screen.
struct Viewer {
    Harness h;
    std::unique_ptr<VncViewerController> controller;
    explicit Viewer(QSize size)
    {
        setApplicationSupportDirectory(supportFolder());
        controller = std::make_unique<VncViewerController>(h.connection, h.server, h.prefs.get());
        h.feed(handshakeNone38(size.width(), size.height()));
        velune::test::drainMainQueue();
    }
    ~Viewer() { Alerts::instance().setAnswerer(nullptr); }
};

} // namespace

// The window's frame, title bar included, lies in the screen's free area: where no earlier
// frame was saved, across its middle with a third of the free height above; a frame saved on
// the screen comes back as it was.
TEST(ViewerWindow, TheFrameFitsTheFreeAreaAndASavedFrameOnTheScreenWins)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect visible = screen->availableGeometry();
    QRect moved;
    {
        Viewer v({320, 200});
        ASSERT_NE(v.controller->view()->frameBuffer(), nullptr);
        EXPECT_EQ(v.controller->view()->size(), QSize(320, 200));
        ViewerWindow* w = v.controller->normalWindow();
        ASSERT_TRUE(w->isVisible());
        const QSize content = v.controller->maximumWindowSize();
        EXPECT_EQ(content.width(), 320);
        EXPECT_EQ(w->maximumSize(), content);
        EXPECT_EQ(w->size(), content) << "a small remote screen is shown whole";
        const QRect frame = w->frameGeometry();
        EXPECT_TRUE(visible.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        EXPECT_LE(std::abs((frame.left() - visible.left()) - (visible.right() - frame.right())), 1);
        const int above = frame.top() - visible.top(), below = visible.bottom() - frame.bottom();
        EXPECT_LE(std::abs(2 * above - below), 3) << above << " above, " << below << " below";
        // Closing saves the frame under the server's name.
        moved = QRect(w->geometry().topLeft() + QPoint(7, 9), QSize(300, 180));
        w->setGeometry(moved);
        w->close();
        velune::test::drainMainQueue();
    }
    {
        Viewer again({320, 200});
        EXPECT_EQ(again.controller->normalWindow()->geometry(), moved);
        // Saved off the screen (on a display since unplugged): the next one comes back onto it.
        again.controller->normalWindow()->setGeometry(QRect(visible.topRight() + QPoint(2000, 0), QSize(300, 180)));
        again.controller->normalWindow()->close();
        velune::test::drainMainQueue();
    }
    {
        Viewer back({320, 200});
        EXPECT_TRUE(visible.contains(back.controller->normalWindow()->geometry())) << back.controller->normalWindow()->x();
    }
    // A remote screen as large as this one (the usual case), or larger: the window is cut so
    // that its frame fits, and scrolls.
    for (const QSize remote : {screen->geometry().size(), QSize(4000, 3000)}) {
        QFile::remove(supportFolder() + QStringLiteral("/vncViewer.ini"));
        Viewer large(remote);
        ViewerWindow* w = large.controller->normalWindow();
        const QRect frame = w->frameGeometry();
        EXPECT_TRUE(visible.contains(frame)) << remote.width() << ": " << frame.x() << "," << frame.y() << " "
                                             << frame.width() << "x" << frame.height();
        EXPECT_GT(large.controller->scrollView()->verticalScrollBar()->maximum(), 0) << remote.width();
        EXPECT_GT(large.controller->scrollView()->horizontalScrollBar()->maximum(), 0) << remote.width();
    }
}

TEST(ViewerWindow, ThePointerNearAnEdgeScrollsALargerRemoteScreen)
{
    Viewer v({4000, 3000});
    auto* scroll = v.controller->scrollView();
    scroll->horizontalScrollBar()->setValue(500);
    scroll->verticalScrollBar()->setValue(500);
    const QPoint viewportLeft(0, scroll->viewport()->height() / 2);
    v.controller->pointerMovedInView(v.controller->view()->mapFrom(scroll->viewport(), viewportLeft));
    EXPECT_EQ(v.controller->autoscrollDirection(), uint32_t(kScrollLeft));
    EXPECT_EQ(v.controller->autoscrollIncrement(), 42);
    v.controller->scrollFullscreenView();
    EXPECT_EQ(scroll->horizontalScrollBar()->value(), 458);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 500);
    v.controller->pointerLeftView();
    EXPECT_EQ(v.controller->autoscrollDirection(), 0u);
}

TEST(ViewerWindow, AnEmptyServerCursorGivesBackTheViewersOwnCursors)
{
    Viewer v({64, 64});
    RFBView* view = v.controller->view();
    QImage shape(8, 8, QImage::Format_ARGB32);
    shape.fill(Qt::red);
    v.controller->setRemoteCursor(RemoteCursor{shape, QPoint(2, 3), false});
    ASSERT_EQ(view->currentCursor().shape(), Qt::BitmapCursor);
    // What a 0 × 0 or fully masked shape decodes to: no cursor at all.
    v.controller->setRemoteCursor(RemoteCursor{});
    EXPECT_FALSE(view->showsRemoteCursor());
    EXPECT_EQ(view->currentCursor().shape(), Qt::CrossCursor);
    // The armed-button cursors work again, and the plain one after them.
    view->setCursorTo("rfbCursor2");
    EXPECT_EQ(view->currentCursor().shape(), Qt::PointingHandCursor);
    view->setCursorTo("rfbCursor3");
    EXPECT_EQ(view->currentCursor().shape(), Qt::WhatsThisCursor);
    view->setCursorTo(QString());
    EXPECT_EQ(view->currentCursor().shape(), Qt::CrossCursor);
    // A later shape wins again.
    v.controller->setRemoteCursor(RemoteCursor{QImage(), QPoint(), true});
    EXPECT_EQ(view->currentCursor().shape(), Qt::IBeamCursor);
    view->setCursorTo("rfbCursor2");
    EXPECT_EQ(view->currentCursor().shape(), Qt::IBeamCursor);
}

namespace {

void sendGesture(QWidget* to, Qt::NativeGestureType type, qreal value, QPointF delta)
{
    const QPointF at(10, 10);
    QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 3, at, at, to->mapToGlobal(at), value, delta);
    QCoreApplication::sendEvent(to, &e);
}

// A touchpad swipe as the X11 and Wayland back ends deliver it: begin, motion, end.
void swipe(QWidget* to, std::initializer_list<QPointF> motion)
{
    sendGesture(to, Qt::BeginNativeGesture, 0, {});
    for (QPointF step : motion)
        sendGesture(to, Qt::PanNativeGesture, 0, step);
    sendGesture(to, Qt::EndNativeGesture, 0, {});
}

} // namespace

TEST(ViewerWindow, AnUpOrDownSwipeTogglesFullScreen)
{
    Viewer v({64, 64});
    Alerts::instance().setAnswerer([](const AlertRequest&) { return Alerts::kFirstButton; }); // the full-screen warning
    RFBView* view = v.controller->view();
    struct Case {
        const char* what;
        std::function<void()> gesture;
        bool toggles;
    };
    const Case cases[] = {
        {"up", [&] { swipe(view, {{0, -30}, {2, -40}}); }, true},
        {"down", [&] { swipe(view, {{1, 25}, {-1, 30}}); }, true},
        {"left", [&] { swipe(view, {{-40, 3}, {-30, -2}}); }, false},
        {"right", [&] { swipe(view, {{50, 0}}); }, false},
        {"no motion", [&] { swipe(view, {}); }, false},
        {"there and back", [&] { swipe(view, {{0, -30}, {0, 30}}); }, false},
        // One event with its direction as an angle (0 right, 90 up, 180 left, 270 down).
        {"swipe up", [&] { sendGesture(view, Qt::SwipeNativeGesture, 90, {}); }, true},
        {"swipe down", [&] { sendGesture(view, Qt::SwipeNativeGesture, 270, {}); }, true},
        {"swipe left", [&] { sendGesture(view, Qt::SwipeNativeGesture, 180, {}); }, false},
        {"swipe right", [&] { sendGesture(view, Qt::SwipeNativeGesture, 0, {}); }, false},
        // A pinch is no swipe.
        {"zoom", [&] { sendGesture(view, Qt::ZoomNativeGesture, 0.5, {}); }, false},
    };
    for (const Case& c : cases) {
        const bool before = v.controller->isFullscreen();
        c.gesture();
        velune::test::drainMainQueue();
        EXPECT_EQ(v.controller->isFullscreen(), c.toggles ? !before : before) << c.what;
    }
    if (v.controller->isFullscreen())
        v.controller->toggleFullscreenMode();
}

namespace {

// A TCP listener on IPv4 loopback; the kernel completes the handshakes it queues.
int listenOnLoopback(int* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::listen(fd, 4);
    *port = ntohs(addr.sin_port);
    return fd;
}

// The peer of a silent server: hangs up (EOF or reset) within a few seconds.
bool hangsUp(int listener)
{
    const int peer = ::accept(listener, nullptr, nullptr);
    pollfd p{peer, POLLIN, 0};
    char byte;
    const bool ended = ::poll(&p, 1, 5000) == 1 && ::recv(peer, &byte, 1, 0) <= 0;
    ::close(peer);
    return ended;
}

QDialog* connectingPanel()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("VncOpeningConnection") && w->isVisible())
            return qobject_cast<QDialog*>(w);
    return nullptr;
}

// A viewer connecting to a server (on loopback unless named), and what it told: closed, and
// the completion.
struct WatchedViewer {
    WatchedViewer(int port, PrefController& prefs, const QString& host = QStringLiteral("127.0.0.1"))
        : viewer(std::make_shared<ServerFromPrefs>(VncSessionEndpoint{host, port, QString()}),
                 std::make_shared<Profile>(PrefController::builtInDefaultProfile(), "t"), &prefs)
    {
        QObject::connect(&viewer, &VncViewerController::closed, [this] { closed = true; });
        viewer.connectWithCompletionTarget([this](bool ok) { connected = ok; });
    }
    bool ended() const { return closed && connected.has_value(); }

    VncViewerController viewer;
    bool closed = false;
    std::optional<bool> connected;
};

} // namespace

TEST(ViewerWindow, AConnectionThatNeverOpensEndsTheViewerAsClosingItsWindowWould)
{
    // Whoever waits for the viewer to close (the assistance session) learns that it is done,
    // whether connecting failed (after its alert) or the user cancelled it (no alert).
    setApplicationSupportDirectory(supportFolder());
    QTemporaryDir dir;
    PrefController prefs(dir.filePath("prefs.plist"));
    for (const bool cancel : {false, true}) {
        int port = 0;
        const int listener = listenOnLoopback(&port);
        if (!cancel)
            ::close(listener); // nobody listens: the port is refused
        QStringList alerts;
        Alerts::instance().setAnswerer([&](const AlertRequest& r) {
            alerts << r.text;
            return Alerts::kFirstButton;
        });
        WatchedViewer watched(port, prefs);
        VncViewerController& viewer = watched.viewer;
        if (cancel) {
            // The server took the connection and says nothing.
            ASSERT_TRUE(velune::test::waitUntil([&] { return viewer.connection()->isConnected(); }, 5000));
            viewer.cancelConnect();
        }
        EXPECT_TRUE(velune::test::waitUntil([&] { return watched.ended(); }, 5000)) << cancel;
        EXPECT_EQ(watched.connected, std::optional<bool>(false)) << cancel;
        EXPECT_EQ(alerts.size(), cancel ? 0 : 1) << alerts.join(" | ").toStdString();
        EXPECT_FALSE(viewer.normalWindow()->isVisible());
        if (cancel) {
            EXPECT_TRUE(hangsUp(listener)) << "the silent server sees the viewer hang up";
            ::close(listener);
        }
        Alerts::instance().setAnswerer(nullptr);
    }
}

// Every assistance reaches the sharer through a relay port of its own: the next one's window
// opens where the last was closed, and the viewer's settings keep one frame, not one a session.
TEST(ViewerWindow, TheFrameOfTheLastAssistanceIsRestoredAtTheNext)
{
    QTemporaryDir dir;
    setApplicationSupportDirectory(dir.path());
    PrefController::resetSharedController();
    QRect moved;
    for (int session = 0; session < 3; ++session) {
        int port = 0;
        const int listener = listenOnLoopback(&port);
        VncViewerController* viewer = openVncViewer("127.0.0.1", port, QString());
        ASSERT_NE(viewer, nullptr);
        pollfd p{listener, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
        const int peer = ::accept(listener, nullptr, nullptr);
        const QByteArray stream = handshakeNone38(320, 200);
        ASSERT_EQ(::send(peer, stream.constData(), size_t(stream.size()), MSG_NOSIGNAL), stream.size());
        ASSERT_TRUE(velune::test::waitUntil([&] { return viewer->normalWindow()->isVisible(); }, 5000)) << session;
        ViewerWindow* w = viewer->normalWindow();
        if (session > 0) {
            EXPECT_EQ(w->geometry(), moved) << session;
        }
        moved = QRect(w->geometry().topLeft() + QPoint(5 + session, 3), QSize(300 - session, 180));
        w->setGeometry(moved);
        w->close();
        EXPECT_TRUE(velune::test::waitUntil([] { return openVncViewers().isEmpty(); }, 5000)) << session;
        ::close(peer);
        ::close(listener);
    }
    QSettings settings(dir.filePath(QStringLiteral("vncViewer.ini")), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("VncViewerFrames"));
    EXPECT_EQ(settings.childKeys().size(), 1) << settings.childKeys().join(' ').toStdString();
    PrefController::resetSharedController();
}

// The connecting panel dismissed in any way (Esc, its window's close button) cancels the
// attempt, as its cancel button does: the remote screen cannot open later by surprise.
TEST(ViewerWindow, DismissingTheConnectingPanelInAnyWayCancelsTheAttempt)
{
    setApplicationSupportDirectory(supportFolder());
    QTemporaryDir dir;
    PrefController prefs(dir.filePath("prefs.plist"));
    const struct {
        const char* what;
        std::function<void(QDialog*)> dismiss;
    } ways[] = {
        {"Esc",
         [](QDialog* panel) {
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(panel, &press);
         }},
        {"the window's close button", [](QDialog* panel) { panel->close(); }},
        {"the cancel button",
         [](QDialog* panel) {
             for (QPushButton* button : panel->findChildren<QPushButton*>())
                 button->click();
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        int port = 0;
        const int listener = listenOnLoopback(&port); // takes the connection and says nothing
        WatchedViewer watched(port, prefs);
        QDialog* panel = nullptr;
        ASSERT_TRUE(velune::test::waitUntil([&] { return (panel = connectingPanel()) != nullptr; }, 5000));
        way.dismiss(panel);
        EXPECT_TRUE(velune::test::waitUntil([&] { return watched.ended(); }, 5000));
        EXPECT_EQ(watched.connected, std::optional<bool>(false));
        EXPECT_TRUE(hangsUp(listener)) << "the attempt goes on";
        EXPECT_EQ(connectingPanel(), nullptr);
        ::close(listener);
    }
}

// A text far longer than the connection's write queue holds is cut to what it takes, with a
// notice; the connection stays up and the server gets the start of the text, whole.
TEST(ViewerWindow, ALongPastedTextIsCutWithANoticeAndTheConnectionStaysUp)
{
    setApplicationSupportDirectory(supportFolder());
    QTemporaryDir dir;
    PrefController prefs(dir.filePath("prefs.plist"));
    int port = 0;
    const int listener = listenOnLoopback(&port);
    std::atomic<int> peer{-1};
    std::thread acceptor([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        const QByteArray greeting = handshakeNone38(64, 64);
        if (fd >= 0)
            (void)::write(fd, greeting.constData(), size_t(greeting.size()));
        peer = fd; // and reads nothing until the paste is done
    });
    QStringList notices, alerts;
    UtilTools::setHudPresenter([&](const QString& text, QObject*) { notices << text; });
    Alerts::instance().setAnswerer([&](const AlertRequest& r) {
        alerts << r.text;
        return Alerts::kFirstButton;
    });
    WatchedViewer watched(port, prefs);
    VncViewerController& viewer = watched.viewer;
    ASSERT_TRUE(velune::test::waitUntil([&] { return watched.connected.has_value(); }, 5000));
    acceptor.join();
    ASSERT_EQ(watched.connected, std::optional<bool>(true));

    constexpr int kCharacters = 1'000'000;
    QMimeData text;
    text.setText(QString(kCharacters, u'a'));
    ASSERT_TRUE(viewer.pasteFromMimeData(&text));
    velune::test::drainMainQueue();
    EXPECT_FALSE(viewer.connection()->isTerminating()) << viewer.connection()->terminationReason().toStdString();
    ASSERT_EQ(notices.size(), 1);
    static const QRegularExpression count(QStringLiteral("(\\d+)"));
    const int typed = count.match(notices.first()).captured(1).toInt();
    EXPECT_GT(typed, 10'000);
    EXPECT_LT(typed, kCharacters);

    // The server reads again: every character typed comes through as a press and a release.
    const QByteArray press = QByteArray::fromHex("0401000000000061");
    const QByteArray release = QByteArray::fromHex("0400000000000061");
    QByteArray received;
    const bool all = velune::test::waitUntil(
        [&] {
            char buffer[1 << 16];
            pollfd p{peer, POLLIN, 0};
            while (::poll(&p, 1, 0) == 1) {
                const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return true;
                received.append(buffer, n);
            }
            return received.count(release) >= typed;
        },
        15000);
    EXPECT_TRUE(all);
    EXPECT_EQ(received.count(press), typed);
    EXPECT_EQ(received.count(release), typed);
    EXPECT_FALSE(viewer.connection()->isTerminating());
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(" | ").toStdString();
    UtilTools::setHudPresenter({});
    Alerts::instance().setAnswerer(nullptr);
    ::close(peer);
    ::close(listener);
}

// The relay's name lookup cannot be interrupted; cancelling leaves it to finish on its own and
// drops its answer, so the GUI thread never waits for it.
TEST(ViewerWindow, CancellingWhileTheRelaysNameResolvesReturnsAtOnce)
{
    setApplicationSupportDirectory(supportFolder());
    QTemporaryDir dir;
    PrefController prefs(dir.filePath("prefs.plist"));
    struct Lookups {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<int> started{0}, finished{0};
        std::atomic<bool> outwaited{false};
    };
    auto lookups = std::make_shared<Lookups>();
    RFBConnection::setResolver([lookups](const char*, const char* port, const addrinfo* hints, addrinfo** list) {
        ++lookups->started;
        // Bounded, so that a viewer that does wait still ends and the test fails on outwaited.
        if (lookups->released.wait_for(std::chrono::seconds(5)) == std::future_status::timeout)
            lookups->outwaited = true;
        const int rc = getaddrinfo("127.0.0.1", port, hints, list);
        ++lookups->finished;
        return rc;
    });
    {
        WatchedViewer watched(5901, prefs, QStringLiteral("relay.example"));
        ASSERT_TRUE(velune::test::waitUntil([&] { return lookups->started == 1; }, 5000));
        watched.viewer.cancelConnect();
        EXPECT_EQ(lookups->finished, 0) << "the cancel waited for the name lookup";
        EXPECT_TRUE(velune::test::waitUntil([&] { return watched.ended(); }, 5000));
        EXPECT_EQ(watched.connected, std::optional<bool>(false));
    }
    // The lookup ends on its own; its answer is dropped with nothing left open.
    lookups->release.set_value();
    EXPECT_TRUE(velune::test::waitUntil([&] { return lookups->finished == 1; }, 5000));
    EXPECT_FALSE(lookups->outwaited);
    RFBConnection::setResolver({});
}

TEST(ViewerWindow, TheEndShowsOneAlertAndClosingShowsNone)
{
    int alerts = 0;
    {
        Viewer v({64, 64});
        Alerts::instance().setAnswerer([&](const AlertRequest& r) {
            EXPECT_EQ(r.title, QString::fromUtf8("Velune远程"));
            EXPECT_EQ(r.text, QString::fromUtf8("连接已断开"));
            ++alerts;
            return Alerts::kFirstButton;
        });
        bool closed = false;
        QObject::connect(v.controller.get(), &VncViewerController::closed, [&] { closed = true; });
        // The server goes away and a write fails too: one alert.
        v.h.connection->terminateConnection("server closed");
        v.controller->terminateConnection("write failed");
        velune::test::drainMainQueue();
        EXPECT_EQ(alerts, 1);
        EXPECT_TRUE(closed);
        EXPECT_FALSE(v.controller->normalWindow()->isVisible());
    }
    Viewer user({64, 64});
    Alerts::instance().setAnswerer([&](const AlertRequest&) {
        ++alerts;
        return Alerts::kFirstButton;
    });
    user.controller->normalWindow()->close();
    velune::test::drainMainQueue();
    EXPECT_EQ(alerts, 1);
    EXPECT_TRUE(user.h.connection->isTerminating());
}

TEST(ViewerWindow, TitlesAndTheServersCursor)
{
    Viewer v({64, 64});
    Alerts::instance().setAnswerer([](const AlertRequest&) { return Alerts::kFirstButton; }); // the full-screen warning
    v.controller->setDisplayName("null");
    EXPECT_EQ(v.controller->normalWindow()->windowTitle(), QString());
    // The server names its desktop: the window system gets the name as the server wrote it.
    const QString named = QStringLiteral("桌面[*] <b>x</b> & y");
    v.controller->setDisplayName(named);
    v.controller->normalWindow()->winId();
    ASSERT_TRUE(v.controller->normalWindow()->windowHandle());
    EXPECT_EQ(v.controller->normalWindow()->windowHandle()->title(), named);
    v.controller->setDisplayName("desk");
    EXPECT_EQ(v.controller->normalWindow()->windowTitle(), "desk");
    RFBView* view = v.controller->view();
    EXPECT_EQ(view->currentCursor().shape(), Qt::CrossCursor);
    QImage shape(8, 8, QImage::Format_ARGB32);
    shape.fill(Qt::red);
    v.controller->setRemoteCursor(RemoteCursor{shape, QPoint(2, 3), false});
    EXPECT_TRUE(view->showsRemoteCursor());
    EXPECT_EQ(view->currentCursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(view->currentCursor().hotSpot(), QPoint(2, 3));
    // While the server's cursor shows, the viewer's own cursors stay away.
    view->setCursorTo("rfbCursor2");
    EXPECT_EQ(view->currentCursor().shape(), Qt::BitmapCursor);
    // Full screen and back keeps the title.
    v.controller->toggleFullscreenMode();
    EXPECT_TRUE(v.controller->isFullscreen());
    v.controller->toggleFullscreenMode();
    EXPECT_FALSE(v.controller->isFullscreen());
    EXPECT_EQ(v.controller->normalWindow()->windowTitle(), "desk");
}
