#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace velune::capture {

// The selection's handles, numbered by where they sit on screen: 0 bottom-left corner, 1 middle
// of the left edge, 2 top-left corner, 3 middle of the top edge, 4 top-right corner, 5 middle of
// the right edge, 6 bottom-right corner, 7 middle of the bottom edge; 8 is the inside.
inline constexpr int kHandleCount = 8;
inline constexpr int kInsideSelection = 8;
inline constexpr int kNoHandle = -1;
inline constexpr qreal kHandleSize = 6;

inline constexpr qreal kToolbarWidth = 269;
inline constexpr qreal kToolbarHeight = 40;
inline constexpr qreal kToolbarGap = 7;
inline constexpr qreal kPanelHeight = 50;

// A window on screen when the capture began, in global coordinates; only layer 0 (ordinary
// application windows) can be picked.
struct WindowDescription {
    QRectF bounds;
    int layer = 0;
};

// The centre of each handle of the selection, in the handle order above.
QList<QPointF> handleCentres(const QRectF& selection);
// The 6 × 6 square of each handle around its centre.
QList<QRectF> handleRects(const QRectF& selection);

// The selection after dragging handle 0–7 by delta; 8 moves it. Neither keeps it on the screen
// nor its size positive (the release normalises it).
QRectF resizedByHandle(const QRectF& selection, int handle, const QPointF& delta);

// The rectangle spanned by two points, computed in single precision.
QRectF spannedRect(const QPointF& start, const QPointF& current);

// A window's global bounds in the capture window's coordinates, kept inside the capture frame
// with a margin of one point.
QRectF clipWindowRect(const QRectF& bounds, const QRectF& frame);

// The frontmost window of layer 0 whose bounds hold the global point (edges included).
const WindowDescription* windowAt(const QList<WindowDescription>& frontToBack, const QPointF& globalPoint);

// True when the point lies left of, above, right of or below the rectangle; its edges count as inside.
bool outOfRangeRect(const QPointF& point, const QRectF& rect);

// The toolbar's top-left corner: its right edge under the selection's right edge, a little
// below the selection, kept on the capture frame (frameSize in the window's coordinates).
QPointF toolbarOrigin(const QRectF& selection, const QSizeF& frameSize);
// The option panel's top-left corner below the toolbar; above it where the screen ends.
QPointF optionPanelOrigin(const QPointF& toolbarOrigin, const QSizeF& frameSize);

} // namespace velune::capture
