#pragma once

#include "remote/vnc/ConnectionController.h"

#include <QCursor>
#include <QPointF>
#include <QWidget>

#include <memory>

class QNativeGestureEvent;

namespace velune::vnc {

class EventFilter;
class FrameBuffer;
class VncViewerController;

// The remote screen: draws the frame buffer one pixel a point, shows the viewer's cursor or
// the server's, and hands mouse, wheel, keys, typed text and drops on. Main thread only.
class RFBView : public QWidget {
    Q_OBJECT
public:
    explicit RFBView(QWidget* parent = nullptr);

    void setFrameBuffer(std::shared_ptr<FrameBuffer> frameBuffer);
    std::shared_ptr<FrameBuffer> frameBuffer() const { return m_frameBuffer; }
    void setEventFilter(EventFilter* filter) { m_eventFilter = filter; }
    void setDelegate(VncViewerController* controller);

    // "rfbCursor" (or empty), "rfbCursor2", "rfbCursor3"; ignored while the server's cursor
    // is shown.
    void setCursorTo(const QString& name);
    void setRemoteCursor(const RemoteCursor& cursor);
    bool showsRemoteCursor() const { return m_hasRemoteCursor; }
    QCursor currentCursor() const { return cursor(); }

    // A frame-buffer rectangle (row 0 at the top) to repaint.
    void displayFromBuffer(const QRect& rect);
    // View points have their y axis up, as the connection expects them.
    QPointF viewPoint(QPointF widgetPosition) const { return {widgetPosition.x(), height() - widgetPosition.y()}; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; } // Tab goes to the server

private:
    void nativeGesture(QNativeGestureEvent* event);
    void swiped(QPointF motion);

    std::shared_ptr<FrameBuffer> m_frameBuffer;
    EventFilter* m_eventFilter = nullptr;
    VncViewerController* m_delegate = nullptr;
    bool m_hasRemoteCursor = false;
    // A click that only activated the window is not passed on, nor its release.
    Qt::MouseButtons m_swallowed;
    // The motion of the touchpad gesture under way.
    QPointF m_swipeMotion;
    bool m_inGesture = false;
};

} // namespace velune::vnc
