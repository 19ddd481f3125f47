/*
 * Paints the capture overlay and keeps the list of shapes drawn on it. The new... methods append a
 * shape, the matching set... methods reshape the last one as the mouse moves, and revokeDrawStep
 * removes it; each change schedules a repaint and reports the shape count to the delegate. Nothing
 * is painted until setDrawImage has supplied an image. The selection is stored as given, possibly
 * with negative size, and normalized where painting or the inside test needs it.
 */
#include "screenshot/CaptureView.h"

#include "screenshot/CaptureGeometry.h"
#include "screenshot/MTScreenCaptureModule.h"

#include <QPainter>
#include <QTransform>

#include <array>

namespace velune {

namespace {

const QColor kFrameColor = QColor::fromRgbF(1.0f, 152 / 255.0f, 0.0f, 1.0f);
constexpr qreal kFrameWidth = 1.5;

// The arrow's outline after (0, 0), by line width.
using Outline = std::array<QPointF, 7>;
// Points lie in a unit square with the tail at (0, 0) and the tip at (1, 1). The points before and
// after the tip mirror each other across the diagonal, which keeps the arrow symmetric; an edit on
// one side needs its twin.
const Outline kThinArrow = {QPointF(0.03, 0.01), {0.9, 0.85}, {0.95, 0.78}, {1, 1}, {0.78, 0.95}, {0.85, 0.9}, {0.01, 0.03}};
const Outline kMiddleArrow = {QPointF(0.04, 0.01), {0.88, 0.8}, {0.92, 0.74}, {1, 1}, {0.74, 0.92}, {0.8, 0.88}, {0.01, 0.04}};
const Outline kWideArrow = {QPointF(0.05, 0.01), {0.85, 0.78}, {0.9, 0.7}, {1, 1}, {0.7, 0.9}, {0.78, 0.85}, {0.01, 0.05}};

// The image's pixels under a rectangle of window coordinates.
QRectF pixelsOf(const QImage& image, const QRectF& rect)
{
    // QPainter takes the source rectangle in image pixels but the target in logical units: at
    // ratio 2, (10, 20, 100, 50) reads from (20, 40, 200, 100).
    const qreal ratio = image.devicePixelRatio();
    return {rect.x() * ratio, rect.y() * ratio, rect.width() * ratio, rect.height() * ratio};
}

} // namespace

CaptureView::CaptureView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("captureView"));
    // The window behind follows the mouse and decides what a press means.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt does not clear the widget before painting, which works because paintEvent first covers
    // its whole area with the dark image.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CaptureView::setBackgroundImage(const QImage& dark)
{
    m_dark = dark;
    update();
}

void CaptureView::setDrawImage(const QImage& image, const QRectF& selection)
{
    m_image = image;
    m_drawingRect = selection;
    update();
}

void CaptureView::setDrawDragPoints(bool shown)
{
    m_drawDragPoints = shown;
    update();
}

// Handles are tested before the inside because they overlap it. Where handles of a tiny selection
// overlap each other, the lowest number wins.
int CaptureView::isInDragPoints(const QPointF& p) const
{
    const QList<QRectF> handles = capture::handleRects(m_drawingRect);
    for (int i = 0; i < handles.size(); ++i) {
        const QRectF& h = handles.at(i);
        const qreal dx = (p.x() - h.center().x()) / (h.width() / 2);
        const qreal dy = (p.y() - h.center().y()) / (h.height() / 2);
        // Tests the circle that is drawn, not its square: with radius 3, an offset of (2, 2) gives
        // about 0.89 and hits, while the corner (3, 3) gives 2 and misses.
        if (dx * dx + dy * dy <= 1)
            return i;
    }
    return capture::outOfRangeRect(p, m_drawingRect.normalized()) ? capture::kNoHandle : capture::kInsideSelection;
}

void CaptureView::beginShape(unsigned type, const QRectF& rect, const QList<QPointF>& points)
{
    m_drawComment = true;
    const auto& module = MTScreenCaptureModule::shareInstance();
    // Width and colour are copied into the shape here, so changing the tool settings later affects
    // only new shapes.
    m_drawInfos.append({type, rect, points, qreal(module.pathSize()), getSelectColor()});
    update();
    darwChange();
}

// The pointer leads into m_drawInfos, so use it before shapes are added or removed.
VLDrawScrawlInfo* CaptureView::lastShape() { return m_drawInfos.isEmpty() ? nullptr : &m_drawInfos.last(); }

void CaptureView::changed()
{
    update();
    darwChange();
}

void CaptureView::newEllipseRect(const QRectF& rect) { beginShape(VLDrawScrawlInfo::Ellipse, rect, {}); }
void CaptureView::newRectangleRect(const QRectF& rect) { beginShape(VLDrawScrawlInfo::Rectangle, rect, {}); }
void CaptureView::newGraffitiPoint(const QPointF& point) { beginShape(VLDrawScrawlInfo::Pen, {}, {point}); }
void CaptureView::newArrowPoint(const QPointF& point) { beginShape(VLDrawScrawlInfo::Arrow, {}, {point}); }

void CaptureView::setEllipseRect(const QRectF& rect)
{
    // Changes the last shape whatever its type, so the matching new... call must come first; with
    // no shapes nothing happens and the delegate is not told.
    if (auto* shape = lastShape()) {
        shape->shapeRect = rect;
        changed();
    }
}

void CaptureView::setRectangleRect(const QRectF& rect) { setEllipseRect(rect); }

void CaptureView::setGraffitiPoint(const QPointF& point)
{
    if (auto* shape = lastShape()) {
        shape->linePoints.append(point);
        changed();
    }
}

void CaptureView::setArrowPoint(const QPointF& point)
{
    if (auto* shape = lastShape()) {
        // An arrow holds just its start and end: the first move adds the end, and later moves
        // replace it.
        if (shape->linePoints.size() < 2)
            shape->linePoints.append(point);
        else
            shape->linePoints[1] = point;
        changed();
    }
}

void CaptureView::revokeDrawStep()
{
    if (m_drawInfos.isEmpty())
        return;
    m_drawInfos.removeLast();
    changed();
}

void CaptureView::darwChange()
{
    if (m_capDelegate)
        m_capDelegate->captureViewDrawChange(int(m_drawInfos.size()));
}

QColor CaptureView::colorOfType(int colorType)
{
    switch (colorType) {
    case 2: return QColor::fromRgbF(1.0f, 38 / 255.0f, 1 / 255.0f, 1.0f);
    case 3: return QColor::fromRgbF(0.0f, 180 / 255.0f, 1.0f, 1.0f);
    case 4: return QColor::fromRgbF(98 / 255.0f, 237 / 255.0f, 0.0f, 1.0f);
    case 5: return QColor::fromRgbF(1.0f, 235 / 255.0f, 2 / 255.0f, 1.0f);
    case 6: return Qt::black;
    case 7: return Qt::gray;
    default: return Qt::white;
    }
}

QColor CaptureView::getSelectColor() { return colorOfType(MTScreenCaptureModule::shareInstance().colorType()); }

QPainterPath CaptureView::arrowWithStart(const QPointF& start, const QPointF& end, qreal lineWidth)
{
    const Outline& outline = lineWidth == 3 ? kThinArrow : lineWidth == 6 ? kMiddleArrow : kWideArrow;
    const qreal dx = end.x() - start.x(), dy = end.y() - start.y();
    // Rotates and scales evenly so that (0, 0) lands on start and (1, 1) on end. From (0, 0) to
    // (100, 0), m11 is 50 and m12 is -50, which sends (1, 1) to (100, 0). The head therefore grows
    // with the arrow's length.
    const qreal m11 = (dx + dy) / 2, m12 = (dy - dx) / 2;
    const QTransform onto(m11, m12, -m12, m11, start.x(), start.y());
    QPainterPath path(onto.map(QPointF(0, 0)));
    for (const QPointF& p : outline)
        path.lineTo(onto.map(p));
    path.closeSubpath();
    return path;
}

void CaptureView::drawCommentRectCheckisOffset(QPainter& painter) const
{
    if (!m_drawComment)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const VLDrawScrawlInfo& shape : m_drawInfos) {
        QPen pen(shape.lineColor, shape.lineWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        // Reset for every shape, since an arrow leaves a filled brush that would fill the next
        // ellipse or rectangle.
        painter.setBrush(Qt::NoBrush);
        switch (shape.scrawType) {
        case VLDrawScrawlInfo::Ellipse:
            painter.setPen(pen);
            painter.drawEllipse(shape.shapeRect);
            break;
        case VLDrawScrawlInfo::Rectangle:
            painter.setPen(pen);
            painter.drawRect(shape.shapeRect);
            break;
        case VLDrawScrawlInfo::Pen: {
            if (shape.linePoints.size() < 2)
                break;
            // Free-hand strokes are drawn at a third of the chosen width.
            pen.setWidthF(shape.lineWidth / 3);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            painter.setPen(pen);
            QPainterPath stroke;
            // Each segment is a separate subpath, so the round caps, not the join style, close the
            // corners between segments.
            for (int i = 1; i < shape.linePoints.size(); ++i) {
                stroke.moveTo(shape.linePoints.at(i - 1));
                stroke.lineTo(shape.linePoints.at(i));
            }
            painter.drawPath(stroke);
            break;
        }
        case VLDrawScrawlInfo::Arrow:
            if (shape.linePoints.size() < 2)
                break;
            // The outline is stroked thin and filled.
            painter.setPen(QPen(shape.lineColor, 1));
            painter.setBrush(shape.lineColor);
            painter.drawPath(arrowWithStart(shape.linePoints.at(0), shape.linePoints.at(1), shape.lineWidth));
            break;
        default:
            break;
        }
    }
    painter.restore();
}

void CaptureView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QRectF(rect()), m_dark, pixelsOf(m_dark, QRectF(rect())));
    const QRectF selection = m_drawingRect.normalized();
    // Replaces the dark pixels outright, so any transparency in the image does not let them show
    // through.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(selection, m_image, pixelsOf(m_image, selection));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kFrameColor, kFrameWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(selection);
    if (m_drawDragPoints) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        // Uses the same rectangles as isInDragPoints, so the visible dots and the areas that react
        // to the mouse coincide.
        for (const QRectF& handle : capture::handleRects(m_drawingRect))
            painter.drawEllipse(handle);
    }
    // Comes last so that shapes lie above the frame and handles; they are not clipped to the
    // selection.
    drawCommentRectCheckisOffset(painter);
}

} // namespace velune
