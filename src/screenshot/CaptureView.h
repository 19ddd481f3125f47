#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace velune {

// One shape drawn over the selection, in the capture window's coordinates (the frozen
// picture's). Colour and width are those chosen when the shape was begun.
struct VLDrawScrawlInfo {
    enum Type : unsigned { Ellipse = 1, Rectangle = 2, Pen = 3, Arrow = 4 };
    unsigned scrawType = Rectangle;
    QRectF shapeRect;
    QList<QPointF> linePoints; // a pen stroke's points in order, or an arrow's start and end
    qreal lineWidth = 3;
    QColor lineColor;
};

class CaptureViewDelegate {
public:
    virtual ~CaptureViewDelegate() = default;
    // The number of shapes after every change.
    virtual void captureViewDrawChange(int shapes) = 0;
};

// The screenshot window's content: the dimmed frozen screen, the selection undimmed with its
// frame and handles, and the shapes drawn over it. Mouse input goes to the window behind it.
class CaptureView : public QWidget {
public:
    explicit CaptureView(QWidget* parent = nullptr);

    void setDelegate(CaptureViewDelegate* delegate) { m_capDelegate = delegate; }
    CaptureViewDelegate* delegate() const { return m_capDelegate; }

    // The frozen picture and the dimmed one behind everything.
    void setBackgroundImage(const QImage& dark);
    void setDrawImage(const QImage& image, const QRectF& selection);
    const QRectF& drawingRect() const { return m_drawingRect; }
    void setDrawDragPoints(bool shown);
    bool drawDragPoints() const { return m_drawDragPoints; }
    // 0–7 a handle, 8 the inside of the selection, -1 neither.
    int isInDragPoints(const QPointF& point) const;

    void newEllipseRect(const QRectF& rect);
    void newRectangleRect(const QRectF& rect);
    void newGraffitiPoint(const QPointF& point);
    void newArrowPoint(const QPointF& point);
    void setEllipseRect(const QRectF& rect);
    void setRectangleRect(const QRectF& rect);
    void setGraffitiPoint(const QPointF& point);
    void setArrowPoint(const QPointF& point);
    void revokeDrawStep();
    const QList<VLDrawScrawlInfo>& drawInfos() const { return m_drawInfos; }

    // Draws every shape, oldest first, with the painter (on screen, or into the picture on OK).
    void drawCommentRectCheckisOffset(QPainter& painter) const;
    // The arrow's closed outline: seven points of the unit square chosen by the line width,
    // mapped so that (0, 0) lands on start and (1, 1) on end; the head grows with the length.
    static QPainterPath arrowWithStart(const QPointF& start, const QPointF& end, qreal lineWidth);
    // The colour of the capture module's colour type.
    static QColor getSelectColor();
    static QColor colorOfType(int colorType);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void beginShape(unsigned type, const QRectF& rect, const QList<QPointF>& points);
    VLDrawScrawlInfo* lastShape();
    void changed();
    void darwChange();

    QImage m_image;
    QImage m_dark;
    QRectF m_drawingRect;
    bool m_drawDragPoints = false;
    bool m_drawComment = false;
    QList<VLDrawScrawlInfo> m_drawInfos;
    CaptureViewDelegate* m_capDelegate = nullptr;
};

} // namespace velune
