/*
 * Runs one capture from the frozen screen to the picture on the clipboard. freeze stores the
 * picture, makes the dimmed copy and shows the window; mouse events then drive m_captureState from
 * Choosing to Selected, with Moving and Resizing as detours, and on to a drawing tool. CaptureView
 * draws the result and tells which handle is under the mouse, while the toolbar and option panel
 * are built anew whenever a selection settles. OK, cancel and Escape all hide the window and set
 * Selected, which lets the hot key start another capture; only OK writes the clipboard and posts
 * the notification.
 */
#include "screenshot/CaptureWindow.h"

#include "core/Clock.h"
#include "core/Logging.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "screenshot/CaptureGeometry.h"
#include "screenshot/CaptureImageButton.h"
#include "screenshot/MTScreenCaptureModule.h"
#include "screenshot/PaintBackgroudView.h"
#include "screenshot/ScreenshotTexts.h"
#include "ui/EscapeCloses.h"
#include "ui/SmallViews.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace velune {

namespace T = ScreenshotTexts;

namespace {

// The toolbar's buttons: name, image base (under "ScreenCapture_"), frame in the toolbar, tooltip.
struct ToolbarButton {
    const char* name;
    const char* image;
    QRect frame;
    const QString& tip;
};
// The tools stand 32 apart (10, 42, 74, 106), a step the option panel's pointer also uses. The
// names are the keys of m_buttons, so a renamed row must be renamed in buildToolbar's actions and
// in kToolButtons too.
const ToolbarButton kToolbar[] = {
    {"rect", "rect", {10, 9, 22, 22}, T::tipRect},
    {"ellipse", "ellipse", {42, 9, 22, 22}, T::tipEllipse},
    {"arrow", "arrow", {74, 9, 22, 22}, T::tipArrow},
    {"graffiti", "paint", {106, 9, 22, 22}, T::tipPaint},
    {"revoke", "recall", {170, 13, 22, 18}, T::tipRevoke},
    {"cancel", "cancel", {202, 9, 22, 22}, T::tipCancel},
    {"ok", "ok", {234, 9, 22, 22}, T::tipOk},
};
// The buttons of which chooseTool shows one as selected. Each name must also be in kToolbar,
// because the button looked up is used directly.
const char* const kToolButtons[] = {"rect", "ellipse", "arrow", "graffiti"};

// "rect" gives "ScreenCapture_rect"; buildToolbar adds "_highlight" for the second image.
QString plainImage(const QString& base) { return QStringLiteral("ScreenCapture_") + base; }

// Runs fn once the window has the keyboard (the paste goes to its focused input), or after a
// second when the window system does not hand it over.
void whenActive(QWidget* window, std::function<void()> fn)
{
    // With no window to wait for, a hidden one or one already active, fn runs at once, before
    // whenActive returns.
    if (!window || !window->isVisible() || window->isActiveWindow())
        return fn();
    // Fires once, by activation or by timeout, whichever comes first. It is a child of the window,
    // so if the window is destroyed earlier, fn never runs.
    class Waiter : public QObject {
    public:
        Waiter(QWidget* window, std::function<void()> fn) : QObject(window), m_fn(std::move(fn))
        {
            window->installEventFilter(this);
        }
        void fire()
        {
            if (!m_fn)
                return;
            // fn is moved out and m_fn emptied before the call, so a second fire finds nothing to
            // run, even if fn itself leads back here.
            auto fn = std::move(m_fn);
            m_fn = nullptr;
            deleteLater();
            fn();
        }
        bool eventFilter(QObject*, QEvent* event) override
        {
            // A filter sees the event before the window does, so firing goes through the main
            // queue to let the window handle its activation first.
            if (event->type() == QEvent::WindowActivate)
                MainQueue::async([self = QPointer<Waiter>(this)] {
                    if (self)
                        self->fire();
                });
            return false;
        }

    private:
        std::function<void()> m_fn;
    };
    // A QPointer, because the waiter may have fired and been deleted by the time the timer runs
    // out.
    QPointer<Waiter> waiter = new Waiter(window, std::move(fn));
    Clock::instance().singleShot(1000, [waiter] {
        if (waiter)
            waiter->fire();
    });
}

} // namespace

CaptureWindow::CaptureWindow(const QRect& frame)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_frame(frame)
{
    setObjectName(QStringLiteral("CaptureWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Esc ends the capture when the key comes up, not when it goes down.
    EscapeCloses::keepOpen(this);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends move events only while a button is down, and the highlight could
    // not follow the mouse in mouseMoved.
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    // Nothing picked and nothing dragged: the empty selection at the screen's bottom-left corner.
    m_captureWindowRect = QRectF(0, frame.height(), 0, 0);
    // Read now, because freeze later makes this window the active one. The module replaces it
    // through setPreviousKeyWindow.
    m_previousKeyWindow = QApplication::activeWindow();
}

CaptureWindow::~CaptureWindow() = default;

void CaptureWindow::setPreviousKeyWindow(QWidget* window) { m_previousKeyWindow = window; }

// Meant to run once per window, since it creates the view. The pictures must be ready before the
// view receives them, and the geometry must be set before the mouse position is mapped into the
// window.
void CaptureWindow::freeze(const FrozenScreen& frozen)
{
    captureScreen(frozen);
    screenShot(frozen);
    setGeometry(m_frame);
    m_myView = new CaptureView(this);
    m_myView->setGeometry(rect());
    m_myView->setBackgroundImage(m_darkImage);
    m_myView->setDrawImage(m_originImage, m_captureWindowRect);
    m_myView->setDelegate(this);
    showFullScreen();
    raise();
    activateWindow();
    setFocus();
    // The mouse may be standing still, so the window under it is highlighted without waiting for a
    // move.
    captureAppScreen(mapFromGlobal(QCursor::pos()));
}

// Takes no picture: it opens the choosing phase and keeps the window list that captureAppScreen
// searches.
void CaptureWindow::captureScreen(const FrozenScreen& frozen)
{
    m_captureState = Choosing;
    m_windowList = frozen.windows;
}

void CaptureWindow::screenShot(const FrozenScreen& frozen)
{
    m_originImage = frozen.image;
    // Any other format is converted, since shapes are later painted on a copy and QPainter cannot
    // paint on some formats, such as indexed ones.
    if (m_originImage.format() != QImage::Format_ARGB32_Premultiplied && m_originImage.format() != QImage::Format_RGB32)
        m_originImage = m_originImage.convertToFormat(QImage::Format_RGB32);
    m_darkImage = m_originImage.copy();
    QPainter painter(&m_darkImage);
    // SourceAtop keeps the picture's own alpha and only darkens: a channel of 200 becomes about
    // 134 under 33 % black.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    // The painter works in device-independent units: an image 3840 pixels wide with ratio 2 is
    // filled across 1920.
    painter.fillRect(QRectF(QPointF(0, 0), m_darkImage.deviceIndependentSize()), QColor::fromRgbF(0, 0, 0, 0.33f));
}

void CaptureWindow::captureAppScreen(const QPointF& point)
{
    // The list is searched in global coordinates: with the screen at (1920, 0), the window's point
    // (100, 50) is looked up as (2020, 50). Where no window is found, the last highlight stays.
    const auto* window = capture::windowAt(m_windowList, point + QPointF(m_frame.topLeft()));
    if (!window)
        return;
    m_captureWindowRect = capture::clipWindowRect(window->bounds, QRectF(m_frame));
    if (m_myView)
        m_myView->setDrawImage(m_originImage, m_captureWindowRect);
}

QRectF CaptureWindow::currentRect() const { return capture::spannedRect(m_startLocation, m_currentLocation); }

// Null for an unknown name, and for every name while no toolbar is built.
QAbstractButton* CaptureWindow::toolbarButton(const QString& name) const { return m_buttons.value(name); }

// ---- the mouse

void CaptureWindow::mouseDown(const QPointF& point, int clickCount)
{
    // With a tool chosen, presses outside the selection do nothing, and that includes a double
    // click, as this test comes first.
    if (isToolState() && capture::outOfRangeRect(point, m_captureWindowRect))
        return;
    // Qt sends a press and a release before the double click. While choosing, the first click
    // therefore selects the highlighted window and the second confirms it.
    if (clickCount == 2) {
        onOK();
        return;
    }
    switch (m_captureState) {
    case Choosing:
        m_startLocation = point;
        break;
    case Selected:
        m_startLocation = point;
        m_dragDirection = m_myView ? m_myView->isInDragPoints(point) : capture::kNoHandle;
        if (m_dragDirection == capture::kNoHandle)
            return;
        // The toolbar's place depends on the selection, so it goes for the length of the drag and
        // mouseUp builds it again.
        removeToolbar();
        m_captureState = m_dragDirection == capture::kInsideSelection ? Moving : Resizing;
        break;
    // A press starts a shape of no size at the point; mouseDragged then stretches that shape.
    case EllipseTool:
        m_startLocation = point;
        m_myView->newEllipseRect(QRectF(point, QSizeF(0, 0)));
        break;
    case RectangleTool:
        m_startLocation = point;
        m_myView->newRectangleRect(QRectF(point, QSizeF(0, 0)));
        break;
    case PenTool:
        m_startLocation = point;
        m_myView->newGraffitiPoint(point);
        break;
    case ArrowTool:
        m_startLocation = point;
        m_myView->newArrowPoint(point);
        break;
    default:
        break;
    }
}

void CaptureWindow::mouseDragged(const QPointF& point)
{
    // A drag that leaves the selection is ignored, so the shape keeps its last state inside and
    // goes on when the mouse returns.
    if (!m_myView || (isToolState() && capture::outOfRangeRect(point, m_captureWindowRect)))
        return;
    switch (m_captureState) {
    // Only a preview: m_captureWindowRect keeps the highlighted window until mouseUp decides
    // whether this was a real drag.
    case Choosing:
        m_currentLocation = point;
        m_myView->setDrawImage(m_originImage, currentRect());
        break;
    case Moving:
    case Resizing:
        m_captureWindowRect = capture::resizedByHandle(
            m_captureWindowRect, m_captureState == Moving ? capture::kInsideSelection : m_dragDirection,
            point - m_startLocation);
        m_myView->setDrawImage(m_originImage, m_captureWindowRect);
        // Each step is measured from the last one. A press at x = 100 dragged to 110 and then 115
        // moves by 10 and 5; without this line the second step would add 15.
        m_startLocation = point;
        break;
    case EllipseTool:
    case RectangleTool:
        m_currentLocation = point;
        m_myView->setRectangleRect(currentRect());
        break;
    case PenTool:
        m_myView->setGraffitiPoint(point);
        break;
    case ArrowTool:
        m_myView->setArrowPoint(point);
        break;
    default:
        break;
    }
}

// Settles a pick, move or resize and shows the toolbar. In the other states a release changes
// nothing, so a finished stroke leaves the tool and the toolbar in place.
void CaptureWindow::mouseUp(const QPointF& point)
{
    switch (m_captureState) {
    case Choosing: {
        m_currentLocation = point;
        const QRectF dragged = currentRect();
        // Too small a drag is a click: the highlighted window stays the selection.
        if (dragged.width() >= 0.1 && dragged.height() >= 0.1)
            m_captureWindowRect = dragged;
        break;
    }
    case Moving:
    case Resizing:
        // A handle dragged past the opposite edge turns the selection inside out; put it right.
        m_captureWindowRect = m_captureWindowRect.normalized();
        break;
    default:
        return;
    }
    m_captureState = Selected;
    if (m_myView) {
        m_myView->setDrawDragPoints(true);
        // Also puts the highlighted window back on screen when a tiny drag had replaced it in the
        // preview.
        m_myView->setDrawImage(m_originImage, m_captureWindowRect);
    }
    buildToolbar();
}

void CaptureWindow::mouseMoved(const QPointF& point)
{
    if (m_captureState == Choosing)
        captureAppScreen(point);
}

void CaptureWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        mouseDown(event->position(), 1);
}

void CaptureWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        mouseDown(event->position(), 2);
}

void CaptureWindow::mouseMoveEvent(QMouseEvent* event)
{
    // Move events name no single button, so the set of held buttons tells a drag from a hover.
    if (event->buttons() & Qt::LeftButton)
        mouseDragged(event->position());
    else
        mouseMoved(event->position());
}

void CaptureWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        mouseUp(event->position());
}

// Escape hides the window without touching the clipboard or posting the notification. The state
// becomes Selected because captureFromShortcut refuses to start while a capture counts as under
// way.
void CaptureWindow::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape)
        return QWidget::keyReleaseEvent(event);
    orderOut();
    m_captureState = Selected;
}

void CaptureWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The view does not exist until freeze has set the geometry, so an early resize finds none.
    if (m_myView)
        m_myView->setGeometry(rect());
}

// ---- the toolbar

void CaptureWindow::removeToolbar()
{
    // The buttons are children of the bar and die with it, so m_buttons must be cleared too.
    // Deletion is immediate: do not call this from a button's own click.
    delete m_backgroundView;
    delete m_paintBackgroudView;
    m_backgroundView = nullptr;
    m_paintBackgroudView = nullptr;
    m_buttons.clear();
}

// Needs the final m_captureWindowRect, from which the bar's origin is worked out; the panel's
// origin follows from the bar's.
void CaptureWindow::buildToolbar()
{
    removeToolbar();
    const QSizeF frameSize = size();
    const QPointF origin = capture::toolbarOrigin(m_captureWindowRect, frameSize);
    m_backgroundView = new BackgroudView(this);
    m_backgroundView->setObjectName(QStringLiteral("captureToolbar"));
    // Presses on the bar's gaps stay on the bar.
    m_backgroundView->setAttribute(Qt::WA_NoMousePropagation);
    m_backgroundView->setCursor(Qt::ArrowCursor);
    m_backgroundView->setGeometry(QRect(origin.toPoint(), QSize(int(capture::kToolbarWidth), int(capture::kToolbarHeight))));
    for (const ToolbarButton& b : kToolbar) {
        const QString image = plainImage(QLatin1String(b.image));
        auto* button = new CaptureImageButton(image, image + QStringLiteral("_highlight"), m_backgroundView);
        button->setObjectName(QString::fromLatin1(b.name) + QStringLiteral("Button"));
        button->setGeometry(b.frame);
        button->setToolTip(b.tip);
        m_buttons.insert(QLatin1String(b.name), button);
    }
    auto* separator = new QWidget(m_backgroundView);
    separator->setGeometry(148, 9, 1, 22);
    // A plain child widget does not paint its palette's window colour unless this is set.
    separator->setAutoFillBackground(true);
    QPalette grey = separator->palette();
    grey.setColor(QPalette::Window, QColor::fromRgbF(0.8f, 0.8f, 0.8f));
    separator->setPalette(grey);
    // Moving and resizing are possible only before a tool is chosen, so no shape has been drawn
    // yet; captureViewDrawChange enables the button later.
    m_buttons.value(QStringLiteral("revoke"))->setEnabled(false);

    const std::pair<const char*, void (CaptureWindow::*)()> actions[] = {
        {"rect", &CaptureWindow::onRect},        {"ellipse", &CaptureWindow::onEllipse},
        {"arrow", &CaptureWindow::onArrow},      {"graffiti", &CaptureWindow::onGraffiti},
        {"revoke", &CaptureWindow::onRevoke},    {"cancel", &CaptureWindow::onCancel},
        {"ok", &CaptureWindow::onOK}};
    for (const auto& [name, action] : actions)
        connect(m_buttons.value(QLatin1String(name)), &QAbstractButton::clicked, this, action);

    m_paintBackgroudView = new PaintBackgroudView(this);
    m_paintBackgroudView->setAttribute(Qt::WA_NoMousePropagation);
    m_paintBackgroudView->setCursor(Qt::ArrowCursor);
    m_paintBackgroudView->move(capture::optionPanelOrigin(origin, frameSize).toPoint());
    m_paintBackgroudView->hide();
    // Children added to a window that is already visible stay hidden until shown.
    m_backgroundView->show();
    m_backgroundView->raise();
}

void CaptureWindow::chooseTool(int state, const QString& tool, int panelType)
{
    // The bar and the panel are created and deleted together, so this test covers both.
    if (!m_backgroundView)
        return;
    m_paintBackgroudView->show();
    m_paintBackgroudView->raise();
    for (const char* name : kToolButtons) {
        auto* button = m_buttons.value(QLatin1String(name));
        // The graffiti button's images are named "paint", and tool is given as an image base.
        // Choosing it sets "ScreenCapture_select_paint" there and plain images on the others.
        const QString base = qstrcmp(name, "graffiti") == 0 ? QStringLiteral("paint") : QString::fromLatin1(name);
        button->setImage(base == tool ? QStringLiteral("ScreenCapture_select_") + base : plainImage(base));
    }
    if (m_myView)
        m_myView->setDrawDragPoints(false);
    m_captureState = state;
    m_paintBackgroudView->setPaintType(panelType);
}

// The last argument counts the tool buttons from the right: paint 0, arrow 1, ellipse 2, rect 3.
// The panel places its pointer by it.
void CaptureWindow::onEllipse() { chooseTool(EllipseTool, QStringLiteral("ellipse"), 2); }
void CaptureWindow::onRect() { chooseTool(RectangleTool, QStringLiteral("rect"), 3); }
void CaptureWindow::onGraffiti() { chooseTool(PenTool, QStringLiteral("paint"), 0); }
void CaptureWindow::onArrow() { chooseTool(ArrowTool, QStringLiteral("arrow"), 1); }

void CaptureWindow::onRevoke()
{
    if (m_myView)
        m_myView->revokeDrawStep();
}

void CaptureWindow::captureViewDrawChange(int shapes)
{
    if (auto* revoke = m_buttons.value(QStringLiteral("revoke")))
        revoke->setEnabled(shapes > 0);
}

// ---- finishing

void CaptureWindow::bringBackShowWindow()
{
    // Acts only when the application's window is hidden. That window then replaces
    // m_previousKeyWindow, so callers run this before orderOut, which hands the keyboard to it.
    QWidget* shown = MTScreenCaptureModule::shareInstance().showWindow();
    if (!shown || shown->isVisible())
        return;
    shown->show();
    shown->raise();
    shown->activateWindow();
    m_previousKeyWindow = shown;
}

void CaptureWindow::orderOut()
{
    // Asked before hiding, because a hidden window is no longer the active one.
    const bool hadKeyboard = isActiveWindow();
    hide();
    // The keyboard goes back where it was, as the desktop would do for a closing window.
    if (hadKeyboard && m_previousKeyWindow && m_previousKeyWindow->isVisible())
        m_previousKeyWindow->activateWindow();
}

// Cuts the selection out of the undimmed picture, in real pixels. A selection that is empty or
// wholly off the screen gives a null image, which finishOK checks for.
QImage CaptureWindow::selectionPicture() const
{
    const QRectF selection = m_captureWindowRect.normalized().intersected(QRectF(QPointF(0, 0), m_frame.size()));
    if (selection.isEmpty() || m_originImage.isNull())
        return {};
    QImage canvas = m_originImage.copy();
    if (m_myView) {
        // The painter must end before the canvas is cut, hence the inner block.
        QPainter painter(&canvas);
        m_myView->drawCommentRectCheckisOffset(painter);
    }
    const qreal r = canvas.devicePixelRatio();
    // From window units to pixels: at ratio 1.5, a selection at (10, 20) of 100 × 50 becomes (15,
    // 30) and 150 × 75.
    const QRect pixels(qRound(selection.x() * r), qRound(selection.y() * r), qRound(selection.width() * r),
                       qRound(selection.height() * r));
    QImage picture = canvas.copy(pixels);
    picture.setDevicePixelRatio(1);
    return picture;
}

void CaptureWindow::onOK()
{
    bringBackShowWindow();
    if (m_myView)
        m_myView->setDelegate(nullptr);
    // Finishing waits in the main queue so that the click that led here can return first; the
    // guard covers a window deleted meanwhile.
    MainQueue::async([self = QPointer<CaptureWindow>(this)] {
        if (self)
            self->finishOK();
    });
}

void CaptureWindow::finishOK()
{
    QByteArray jpeg;
    const QImage picture = selectionPicture();
    if (!picture.isNull()) {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPEG", 100);
    }
    QClipboard* clipboard = QApplication::clipboard();
    // Cleared first, so that after a failure the notification below does not lead to a paste of
    // older content.
    clipboard->clear();
    const QImage fromJpeg = QImage::fromData(jpeg, "JPEG");
    if (fromJpeg.isNull())
        Log::info(QStringLiteral("screenshot: no picture of the selection; the clipboard stays empty"));
    else
        clipboard->setImage(fromJpeg);
    orderOut();
    m_captureState = Selected;
    // Posted even when no picture was made. Activation arrives some time after orderOut asks for
    // it, so the post waits for the window; with none left it goes out at once.
    whenActive(m_previousKeyWindow, [] { NotificationCenter::defaultCenter().post(T::kScreenCaptureOk); });
}

// Leaves the clipboard as it was and posts nothing.
void CaptureWindow::onCancel()
{
    bringBackShowWindow();
    orderOut();
    m_captureState = Selected;
    if (m_myView)
        m_myView->setDelegate(nullptr);
}

} // namespace velune
