#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace velune {

// Before its first show a window's frame is unknown; this much room is kept for a title bar.
inline constexpr int kTitleBarAllowance = 32;

// Where a window of that client size goes in the free area of a screen: cut to the area with
// room for its title bar, its frame centred. The result is the frame's top left and the client size.
QRect centredPlacement(QSize clientSize, const QRect& freeArea, QSize decoration);

// Puts a window that has not been placed yet in the middle of the free area of the screen the
// active window is on (the primary screen without one), cut to that area: no window opens under
// a panel or the tray, or with its title bar off the screen. A window placed before stays where
// the user moved it.
void placeOnScreen(QWidget* window);

} // namespace velune
