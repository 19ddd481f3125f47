/*
 * Sizes and centres a window within a screen's free area, frame included. placeOnScreen marks the
 * window with a property so that later calls leave it where the user put it, and takes the active
 * window's screen before the primary one.
 */
#include "ui/WindowPlacing.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace velune {

namespace {
constexpr char kPlaced[] = "velunePlacedOnScreen";
} // namespace

QRect centredPlacement(QSize clientSize, const QRect& freeArea, QSize decoration)
{
    // An 800x600 window in a free area of 1000x500 at the origin, with a 30 high title bar, has
    // room for 1000x470: it becomes 800x470 at (100, 0).
    const QSize room = (freeArea.size() - decoration).expandedTo(QSize(1, 1));
    const QSize size = clientSize.boundedTo(room);
    const QSize frame = size + decoration;
    const QPoint topLeft(freeArea.x() + std::max(0, (freeArea.width() - frame.width()) / 2),
                         freeArea.y() + std::max(0, (freeArea.height() - frame.height()) / 2));
    return QRect(topLeft, size);
}

void placeOnScreen(QWidget* window)
{
    if (!window || window->property(kPlaced).toBool())
        return;
    window->setProperty(kPlaced, true);
    QWidget* active = QApplication::activeWindow();
    QScreen* screen = active && active != window ? active->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize decoration = window->isVisible() ? window->frameGeometry().size() - window->geometry().size()
                                                 : QSize(0, kTitleBarAllowance);
    const QRect place = centredPlacement(window->size(), screen->availableGeometry(), decoration);
    window->resize(place.size().expandedTo(window->minimumSize()));
    // A window's move places its frame, title bar included.
    window->move(place.topLeft());
}

} // namespace velune
