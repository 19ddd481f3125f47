#pragma once

#include "screenshot/CaptureView.h"
#include "screenshot/ScreenGrabber.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>

class QAbstractButton;

namespace velune {

class BackgroudView;
class CaptureImageButton;
class PaintBackgroudView;

// One capture: a borderless window over the main screen showing the frozen screen dimmed, in
// which the user picks a window or drags a rectangle, moves and resizes it by its handles,
// draws on it and confirms. Coordinates are the window's, which equal the frozen picture's.
class CaptureWindow : public QWidget, public CaptureViewDelegate {
public:
    enum State {
        Created = 0,   // screen not yet frozen
        Choosing = 1,  // the window under the mouse is highlighted; a drag draws a selection
        Selected = 2,  // toolbar shown; also after OK, cancel or Escape
        Moving = 3,
        Resizing = 4,
        EllipseTool = 5,
        RectangleTool = 6,
        PenTool = 7,
        ArrowTool = 8,
    };

    // frame: the main screen's area in global coordinates, which the window will cover.
    explicit CaptureWindow(const QRect& frame);
    ~CaptureWindow() override;

    int captureState() const { return m_captureState; }
    void setCaptureState(int state) { m_captureState = state; }

    // The grabbed picture and windows arrive: the screen freezes and the window shows.
    void freeze(const FrozenScreen& frozen);

    const QRectF& captureWindowRect() const { return m_captureWindowRect; }
    int dragDirection() const { return m_dragDirection; }
    const QImage& originImage() const { return m_originImage; }
    const QRect& captureFrame() const { return m_frame; }
    QWidget* previousKeyWindow() const { return m_previousKeyWindow; }
    void setPreviousKeyWindow(QWidget* window);
    CaptureView* myView() const { return m_myView; }
    BackgroudView* backgroundView() const { return m_backgroundView; }
    PaintBackgroudView* paintBackgroudView() const { return m_paintBackgroudView; }
    // The toolbar's buttons by name: "ok", "cancel", "revoke", "graffiti", "arrow", "ellipse", "rect".
    QAbstractButton* toolbarButton(const QString& name) const;

    // The toolbar's actions.
    void onOK();
    void onCancel();
    void onEllipse();
    void onRect();
    void onGraffiti();
    void onArrow();
    void onRevoke();

    void captureViewDrawChange(int shapes) override;

    // The mouse, in window coordinates (the Qt events come here).
    void mouseDown(const QPointF& point, int clickCount);
    void mouseDragged(const QPointF& point);
    void mouseUp(const QPointF& point);
    void mouseMoved(const QPointF& point);

    // The selection spanned by the press and the mouse.
    QRectF currentRect() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void captureScreen(const FrozenScreen& frozen);
    void screenShot(const FrozenScreen& frozen);
    void captureAppScreen(const QPointF& point);
    void buildToolbar();
    void removeToolbar();
    void chooseTool(int state, const QString& tool, int panelType);
    // The picture of the selection with the shapes drawn in.
    QImage selectionPicture() const;
    void finishOK();
    void orderOut();
    void bringBackShowWindow();
    bool isToolState() const { return m_captureState >= EllipseTool && m_captureState <= ArrowTool; }

    int m_captureState = Created;
    QRect m_frame;
    QPointF m_startLocation;
    QPointF m_currentLocation;
    QImage m_originImage;
    QImage m_darkImage;
    QList<capture::WindowDescription> m_windowList;
    QRectF m_captureWindowRect;
    int m_dragDirection = -1;
    CaptureView* m_myView = nullptr;
    BackgroudView* m_backgroundView = nullptr;
    PaintBackgroudView* m_paintBackgroudView = nullptr;
    QHash<QString, CaptureImageButton*> m_buttons;
    // The window that had the keyboard when the capture began; it gets it back afterwards.
    QPointer<QWidget> m_previousKeyWindow;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune
