/*
 * Pure calculations place the viewer window, centre the full-screen scroll area and drive
 * scrolling at the view's edges. For the latter, edgeAreas divides the border into strips and
 * corners, edgeAreaAt finds the one under the pointer, autoscrollIncrement turns the pointer's
 * depth in it into a speed, and autoscrollStep applies that to a position. Nothing is stored
 * between calls, and y grows downwards throughout.
 */
#include "remote/viewer/ViewerGeometry.h"

#include <algorithm>
#include <cmath>

namespace velune::vnc {

WindowPlacement placeViewerWindow(QSize frameSize, const QRect& visible)
{
    WindowPlacement p;
    int w = frameSize.width(), h = frameSize.height();
    if (w > visible.width()) {
        p.horizontalScroll = true;
        w = visible.width();
    }
    if (h > visible.height()) {
        p.verticalScroll = true;
        h = visible.height();
    }
    const int x = int(std::floor(visible.x() + (visible.width() - w) * 0.5));
    const int freeHeight = visible.height() - h;
    // Two thirds of the free height go below the window: with 300 free, 200 lie below and 100
    // above. Rounding down gives the spare pixel to the top, so 100 free splits into 66 and 34.
    const int below = int(std::floor(freeHeight * 2.0 / 3.0));
    p.frame = QRect(x, visible.y() + freeHeight - below, w, h);
    return p;
}

QRect fullscreenScrollFrame(QSize backdrop, QSize view)
{
    QRect r(QPoint(0, 0), backdrop);
    if (backdrop.width() > view.width()) {
        // setX moves the left edge and keeps the right one, which changes the width, so setWidth
        // has to follow. A 1920 backdrop and a 1280 view give x 320.
        r.setX((backdrop.width() - view.width()) / 2);
        r.setWidth(view.width());
    }
    if (backdrop.height() > view.height()) {
        r.setY((backdrop.height() - view.height()) / 2);
        r.setHeight(view.height());
    }
    return r;
}

std::array<EdgeArea, 8> edgeAreas(const QRect& v)
{
    const int t = kEdgeThickness;
    const int x = v.x(), y = v.y(), w = v.width(), h = v.height();
    // Strips stop short of the corners by the edge thickness, so they do not overlap them in a
    // view large enough for both.
    return {{
        {QRect(x, y + t, t, h - 2 * t), kScrollLeft},
        {QRect(x + t, y, w - 2 * t, t), kScrollUp},
        {QRect(x + w - t, y + t, t, h - 2 * t), kScrollRight},
        {QRect(x + t, y + h - t, w - 2 * t, t), kScrollDown},
        {QRect(x, y, t, t), kScrollLeft | kScrollUp},
        {QRect(x + w - t, y, t, t), kScrollRight | kScrollUp},
        {QRect(x, y + h - t, t, t), kScrollLeft | kScrollDown},
        {QRect(x + w - t, y + h - t, t, t), kScrollRight | kScrollDown},
    }};
}

const EdgeArea* edgeAreaAt(const std::array<EdgeArea, 8>& areas, QPoint point)
{
    for (const EdgeArea& a : areas)
        if (a.rect.isValid() && a.rect.contains(point))
            return &a;
    return nullptr;
}

int autoscrollIncrement(const QRect& v, const EdgeArea& area, QPoint p, double preference)
{
    int d = 0;
    switch (area.direction) {
    case kScrollLeft: d = p.x() - v.x(); break;
    // The last pixel inside is x + width - 1, so d is 0 on the outermost pixel here just as on the
    // left.
    case kScrollRight: d = v.x() + v.width() - 1 - p.x(); break;
    case kScrollUp: d = p.y() - v.y(); break;
    case kScrollDown: d = v.y() + v.height() - 1 - p.y(); break;
    // Corners keep d at 0 and thus scroll at the full preference.
    default: break; // corners
    }
    d = std::clamp(d, 0, kEdgeThickness);
    // Speed falls linearly with depth: a preference of 20 gives 20 at the rim and 10 halfway in.
    return int(std::floor((kEdgeThickness - d) * preference / kEdgeThickness));
}

QPoint autoscrollStep(QPoint position, uint32_t direction, int increment)
{
    // The tests are independent, so a corner's two bits move both axes in one step. The result is
    // not limited to the scrollable range.
    if (direction & kScrollLeft)
        position.rx() -= increment;
    if (direction & kScrollRight)
        position.rx() += increment;
    if (direction & kScrollUp)
        position.ry() -= increment;
    if (direction & kScrollDown)
        position.ry() += increment;
    return position;
}

} // namespace velune::vnc
