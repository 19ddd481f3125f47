#include "remote/viewer/RFBView.h"

#include "remote/viewer/EventFilter.h"
#include "remote/viewer/KeyAdaptor.h"
#include "remote/viewer/KeyEquivalents.h"
#include "remote/viewer/VncViewerController.h"
#include "remote/vnc/FrameBuffer.h"

#include <QDragEnterEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPixmap>
#include <QWheelEvent>
#include <QtMath>

#include <cmath>

namespace velune::vnc {

namespace {

int rfbButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::MiddleButton: return 2;
    case Qt::RightButton: return 3;
    default: return 0; // extra buttons are not passed on
    }
}

} // namespace

RFBView::RFBView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    setCursorTo(QString());
}

void RFBView::setFrameBuffer(std::shared_ptr<FrameBuffer> frameBuffer)
{
    m_frameBuffer = std::move(frameBuffer);
    if (m_frameBuffer)
        setFixedSize(m_frameBuffer->size());
    update();
}

void RFBView::setDelegate(VncViewerController* controller)
{
    m_delegate = controller;
    setCursorTo(QString());
}

void RFBView::setCursorTo(const QString& name)
{
    if (m_hasRemoteCursor)
        return;
    // The viewer's own cursors: a cross, and while a middle or right click is armed, the
    // pointing hand or the what's-this arrow.
    if (name == QLatin1String("rfbCursor2"))
        setCursor(Qt::PointingHandCursor);
    else if (name == QLatin1String("rfbCursor3"))
        setCursor(Qt::WhatsThisCursor);
    else
        setCursor(Qt::CrossCursor);
}

void RFBView::setRemoteCursor(const RemoteCursor& remote)
{
    if (!remote.isTextCursor && remote.image.isNull()) {
        // The server took its cursor away: the viewer's own cursors are shown again.
        m_hasRemoteCursor = false;
        setCursorTo(QString());
        return;
    }
    m_hasRemoteCursor = true;
    if (remote.isTextCursor)
        setCursor(Qt::IBeamCursor);
    else
        setCursor(QCursor(QPixmap::fromImage(remote.image), remote.hotSpot.x(), remote.hotSpot.y()));
}

void RFBView::displayFromBuffer(const QRect& rect)
{
    update(rect);
}

void RFBView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect r = event->rect();
    if (!m_frameBuffer) {
        painter.fillRect(r, Qt::black);
        return;
    }
    std::lock_guard lock(m_frameBuffer->mutex());
    const QRect inside = r.intersected(QRect(QPoint(0, 0), m_frameBuffer->size()));
    if (inside.isEmpty())
        return;
    if (const uint8_t* pixels = m_frameBuffer->pixelData()) {
        // The 32-bit layout's rows are RGBX images as they are: drawn without a copy.
        const qsizetype stride = qsizetype(m_frameBuffer->width()) * 4;
        const QImage rows(pixels + qsizetype(inside.y()) * stride + qsizetype(inside.x()) * 4, inside.width(),
                          inside.height(), stride, QImage::Format_RGBX8888);
        painter.drawImage(inside.topLeft(), rows);
    } else {
        painter.drawImage(inside.topLeft(), m_frameBuffer->image(inside));
    }
}

void RFBView::mousePressEvent(QMouseEvent* event)
{
    const int button = rfbButton(event->button());
    if (!window()->isActiveWindow()) {
        m_swallowed |= event->button();
        window()->activateWindow();
        return;
    }
    if (button && m_eventFilter)
        m_eventFilter->mouseDown(button, viewPoint(event->position()));
}

void RFBView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_swallowed & event->button()) {
        m_swallowed &= ~event->button();
        return;
    }
    const int button = rfbButton(event->button());
    if (button && m_eventFilter)
        m_eventFilter->mouseUp(button, viewPoint(event->position()));
}

void RFBView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_eventFilter)
        m_eventFilter->mouseMoved(viewPoint(event->position()));
    if (m_delegate)
        m_delegate->pointerMovedInView(event->position().toPoint());
}

void RFBView::leaveEvent(QEvent* event)
{
    if (m_delegate)
        m_delegate->pointerLeftView();
    QWidget::leaveEvent(event);
}

void RFBView::wheelEvent(QWheelEvent* event)
{
    if (m_eventFilter)
        m_eventFilter->scrollWheel(event->angleDelta().y(), viewPoint(event->position()));
    event->accept();
}

void RFBView::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    const KeyInput key = KeyAdaptor::translate(event->key(), event->text(), event->modifiers(), event->nativeScanCode());
    // A key the current scenario gives a menu command runs it and does not reach the server.
    if (m_delegate && key.kind == KeyInput::Kind::Key && key.keysym < 0x100 &&
        m_delegate->performKeyEquivalent(
            KeyEquivalent{QString(QChar(char16_t(key.keysym))), KeyAdaptor::modifierWord(event->modifiers())}))
        return;
    if (m_eventFilter)
        m_eventFilter->keyDown(key);
}

void RFBView::keyReleaseEvent(QKeyEvent* event)
{
    if (m_eventFilter)
        m_eventFilter->keyUp(
            KeyAdaptor::translate(event->key(), event->text(), event->modifiers(), event->nativeScanCode()));
    event->accept();
}

void RFBView::inputMethodEvent(QInputMethodEvent* event)
{
    // Text composed by an input method (Chinese, for one) is typed character by character.
    if (m_eventFilter && !event->commitString().isEmpty())
        m_eventFilter->pasteString(event->commitString());
    event->accept();
}

bool RFBView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        nativeGesture(static_cast<QNativeGestureEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

void RFBView::nativeGesture(QNativeGestureEvent* event)
{
    switch (event->gestureType()) {
    // X11 and Wayland report a touchpad swipe as its motion between a begin and an end.
    case Qt::BeginNativeGesture:
        m_swipeMotion = QPointF();
        m_inGesture = true;
        break;
    case Qt::PanNativeGesture:
        if (m_inGesture)
            m_swipeMotion += event->delta();
        break;
    case Qt::EndNativeGesture:
        if (m_inGesture) {
            m_inGesture = false;
            swiped(m_swipeMotion);
        }
        break;
    case Qt::SwipeNativeGesture: {
        // One event whose value is the direction in degrees, counter-clockwise from the right.
        const qreal radians = qDegreesToRadians(event->value());
        swiped(QPointF(std::round(std::cos(radians)), -std::round(std::sin(radians))));
        break;
    }
    default:
        break;
    }
}

void RFBView::swiped(QPointF motion)
{
    // Sideways swipes would go to another connection, which nothing offers; up or down
    // toggles full screen, after the gesture's own event has been handled.
    const float dx = float(motion.x()), dy = float(motion.y());
    if (dy == 0 || std::abs(dx) >= std::abs(dy) || !m_delegate)
        return;
    QMetaObject::invokeMethod(m_delegate, &VncViewerController::toggleFullscreenMode, Qt::QueuedConnection);
}

void RFBView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasText() || event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void RFBView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasText() || event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void RFBView::dropEvent(QDropEvent* event)
{
    if (m_delegate && m_delegate->pasteFromMimeData(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace velune::vnc
