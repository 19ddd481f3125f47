/*
 * Does the arithmetic of the capture overlay: handle positions, dragging, picking a window, and
 * placing the toolbar and its panel. The functions keep no state and work from their arguments
 * alone. Y grows downward, and a selection may have a negative width or height while it is
 * dragged, which some functions accept and others do not.
 */
#include "screenshot/CaptureGeometry.h"

#include <QSizeF>

#include <algorithm>
#include <cmath>

namespace velune::capture {

// Built from the signed width and height, so when a drag turns the selection inside out, each
// number stays with the edge being dragged instead of jumping to the opposite one.
QList<QPointF> handleCentres(const QRectF& s)
{
    const qreal x = s.x(), y = s.y(), w = s.width(), h = s.height();
    return {{x, y + h},         {x, y + h / 2}, {x, y},     {x + w / 2, y},
            {x + w, y},         {x + w, y + h / 2}, {x + w, y + h}, {x + w / 2, y + h}};
}

QList<QRectF> handleRects(const QRectF& selection)
{
    QList<QRectF> rects;
    for (const QPointF& c : handleCentres(selection))
        rects.append(QRectF(c.x() - kHandleSize / 2, c.y() - kHandleSize / 2, kHandleSize, kHandleSize));
    return rects;
}

// Moving a left or top edge changes origin and size together so the opposite edge stays put:
// handle 2 dragged by (5, 5) turns (10, 10, 100, 50) into (15, 15, 95, 45), with right still 110
// and bottom still 60. An unknown handle, kNoHandle included, returns the rectangle unchanged.
QRectF resizedByHandle(const QRectF& s, int handle, const QPointF& d)
{
    qreal x = s.x(), y = s.y(), w = s.width(), h = s.height();
    const qreal dx = d.x(), dy = d.y();
    switch (handle) {
    case 0: x += dx; w -= dx; h += dy; break;
    case 1: x += dx; w -= dx; break;
    case 2: x += dx; w -= dx; y += dy; h -= dy; break;
    case 3: y += dy; h -= dy; break;
    case 4: w += dx; y += dy; h -= dy; break;
    case 5: w += dx; break;
    case 6: w += dx; h += dy; break;
    case 7: h += dy; break;
    case kInsideSelection: x += dx; y += dy; break;
    default: break;
    }
    return {x, y, w, h};
}

QRectF spannedRect(const QPointF& start, const QPointF& current)
{
    const float x0 = float(start.x()), y0 = float(start.y());
    const float x1 = float(current.x()), y1 = float(current.y());
    return {std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0)};
}

QRectF clipWindowRect(const QRectF& bounds, const QRectF& frame)
{
    qreal x = bounds.x() - frame.x(), y = bounds.y() - frame.y();
    qreal w = bounds.width(), h = bounds.height();
    if (x < 0) {
        w += x;
        x = 1;
    }
    if (y < 0) {
        h += y;
        y = 1;
    }
    // Runs after the left and top steps because it uses the adjusted x. In a frame 1000 wide, x =
    // -20 and w = 1100 first become 1 and 1080, then w is cut to 998, so the right edge lands at
    // 999.
    if (x + w >= frame.width())
        w = frame.width() - x - 1;
    if (y + h >= frame.height())
        h = frame.height() - y - 1;
    return {x, y, w, h};
}

// The first hit wins, so the list must be ordered front to back. The result points into that list
// and is valid only while the list lives unchanged; it is null when no window matches.
const WindowDescription* windowAt(const QList<WindowDescription>& frontToBack, const QPointF& p)
{
    for (const WindowDescription& window : frontToBack) {
        if (window.layer != 0)
            continue;
        const QRectF& b = window.bounds;
        if (p.x() >= b.left() && p.x() <= b.right() && p.y() >= b.top() && p.y() <= b.bottom())
            return &window;
    }
    return nullptr;
}

// Expects a normalized rectangle: with a negative width or height, left exceeds right or top
// exceeds bottom, and every point counts as outside.
bool outOfRangeRect(const QPointF& p, const QRectF& r)
{
    return p.x() < r.left() || p.y() < r.top() || p.x() > r.right() || p.y() > r.bottom();
}

QPointF toolbarOrigin(const QRectF& selection, const QSizeF& frameSize)
{
    const qreal x = std::max<qreal>(0, selection.right() - kToolbarWidth);
    qreal y = selection.bottom() + kToolbarGap;
    // Near the bottom the toolbar moves up over the selection: with bottom 790 in a frame 800
    // high, y would be 797, and becomes 760.
    if (y + kToolbarHeight > frameSize.height())
        y = frameSize.height() - kToolbarHeight;
    return {x, y};
}

QPointF optionPanelOrigin(const QPointF& toolbar, const QSizeF& frameSize)
{
    const qreal below = toolbar.y() + kToolbarHeight;
    // Below the screen's end nobody could pick a colour: the panel goes above the toolbar then.
    const qreal y = below + kPanelHeight > frameSize.height() ? toolbar.y() - kPanelHeight : below;
    return {toolbar.x() - 2, y};
}

} // namespace velune::capture
