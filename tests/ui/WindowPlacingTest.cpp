// New windows open inside the screen's free area with room for their title bar, centred.

#include "ui/WindowPlacing.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace velune {
namespace {

TEST(WindowPlacing, AWindowIsCutToTheFreeAreaAndCentredWithItsTitleBar)
{
    const QRect free(0, 0, 1280, 690); // 1920 x 1080 at 1.5, a 30-point panel at the bottom
    const QSize bar(0, kTitleBarAllowance);
    struct Case {
        const char* what;
        QSize client;
        QRect frame; // expected top left and client size
    };
    const Case cases[] = {
        {"a small panel", {400, 300}, {440, 179, 400, 300}},
        {"the main window's first size", {1000, 680}, {140, 0, 1000, 658}},
        {"a remote screen larger than the display", {1920, 1080}, {0, 0, 1280, 658}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect place = centredPlacement(c.client, free, bar);
        EXPECT_EQ(place, c.frame);
        EXPECT_TRUE(free.contains(QRect(place.topLeft(), place.size() + bar)));
    }
    const QRect offset(100, 40, 800, 600);
    EXPECT_TRUE(offset.contains(QRect(centredPlacement({2000, 2000}, offset, bar).topLeft(), QSize(800, 600))));
}

TEST(WindowPlacing, AWindowIsPlacedOnceAndKeepsWhereTheUserMovedIt)
{
    QWidget window;
    window.resize(5000, 5000);
    placeOnScreen(&window);
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(window.height() + kTitleBarAllowance, free.height());
    EXPECT_LE(window.width(), free.width());
    EXPECT_GE(window.y(), free.y());
    window.move(free.topLeft() + QPoint(7, 9));
    placeOnScreen(&window);
    EXPECT_EQ(window.pos(), free.topLeft() + QPoint(7, 9));
}

} // namespace
} // namespace velune
