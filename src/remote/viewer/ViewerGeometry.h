#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>
#include <cstdint>

namespace velune::vnc {

// Where a new viewer window goes: centred across the screen's free width, with a third of the
// free height above it and two thirds below; a side larger than the free area is cut to it
// and scrolls. Qt coordinates (y down); `frameSize` is the whole window with its frame.
struct WindowPlacement {
    QRect frame;
    bool horizontalScroll = false;
    bool verticalScroll = false;
};
WindowPlacement placeViewerWindow(QSize frameSize, const QRect& visible);

// The scroll view inside the full-screen backdrop: the remote screen centred where it is
// smaller than the backdrop, the backdrop's extent (scrolling) where it is larger.
QRect fullscreenScrollFrame(QSize backdrop, QSize view);

// Edge scrolling: eight strips of kEdgeThickness along the edges of the visible area, each
// with its scrolling direction.
constexpr int kEdgeThickness = 60;
enum EdgeDirection : uint32_t { kScrollLeft = 1, kScrollRight = 2, kScrollUp = 4, kScrollDown = 8 };
struct EdgeArea {
    QRect rect;
    uint32_t direction = 0;
};
std::array<EdgeArea, 8> edgeAreas(const QRect& visible);
// The area under `point`, or null.
const EdgeArea* edgeAreaAt(const std::array<EdgeArea, 8>& areas, QPoint point);
// Points per step: from 0 at the inner side of a strip to the whole preference at the edge;
// the corners scroll at the whole preference.
int autoscrollIncrement(const QRect& visible, const EdgeArea& area, QPoint point, double preference);
// The scroll position after one step (the caller keeps it inside the scroll range).
QPoint autoscrollStep(QPoint position, uint32_t direction, int increment);

} // namespace velune::vnc
