// The selection's handles, their drag formulas, the window pick's clipping, the toolbar's place
// and the arrow's outline.

#include "screenshot/CaptureGeometry.h"
#include "screenshot/CaptureView.h"

#include <gtest/gtest.h>

#include <QPainterPath>

using namespace velune;
using namespace velune::capture;

namespace {

// Checks the capture geometry against worked numbers, mostly as tables of input and expected
// result. The functions under test take plain rectangles and points, so no window or screen is
// needed and the cases do not depend on one another. The helper here prints a rectangle for the
// failure messages, where the computed value is shown beside the name of the case.
std::string text(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// The index runs clockwise from the bottom-left corner: up the left side, along the top, down the
// right side, and last the middle of the bottom. The resizing test below relies on the same
// numbers.
TEST(CaptureGeometry, HandlesSitOnTheCornersAndEdgeMiddlesInTheirOrder)
{
    // y grows downwards: the bottom edge is at y + h.
    const QList<QPointF> expected = {{100, 260}, {100, 180}, {100, 100}, {200, 100},
                                     {300, 100}, {300, 180}, {300, 260}, {200, 260}};
    EXPECT_EQ(handleCentres(QRectF(100, 100, 200, 160)), expected);
    const QList<QRectF> squares = handleRects(QRectF(100, 100, 200, 160));
    // A square of side 6 centred on its handle: 100 - 3 = 97 and 260 - 3 = 257.
    EXPECT_EQ(squares.first(), QRectF(97, 257, 6, 6));
}

TEST(CaptureGeometry, EachHandleMovesOnlyItsEdges)
{
    const QRectF s(100, 100, 200, 160);
    const QPointF d(10, -20); // right and up
    struct Case {
        int handle;
        QRectF expected;
    };
    // The edge opposite the dragged one stays put. Moving the left edge by 10 gives x 110 and
    // width 190; moving the top by -20 gives y 80 and height 180; moving the bottom by -20 gives
    // height 140.
    const Case cases[] = {
        {0, {110, 100, 190, 140}}, // bottom-left: left edge and bottom edge
        {1, {110, 100, 190, 160}}, // left edge
        {2, {110, 80, 190, 180}},  // top-left: left edge and top edge
        {3, {100, 80, 200, 180}},  // top edge
        {4, {100, 80, 210, 180}},  // top-right
        {5, {100, 100, 210, 160}}, // right edge
        {6, {100, 100, 210, 140}}, // bottom-right
        {7, {100, 100, 200, 140}}, // bottom edge
        {8, {110, 80, 200, 160}},  // inside: the whole selection moves
    };
    for (const Case& c : cases)
        EXPECT_EQ(resizedByHandle(s, c.handle, d), c.expected) << "handle " << c.handle << " gave " << text(resizedByHandle(s, c.handle, d));
}

TEST(CaptureGeometry, WindowBoundsAreClippedToTheScreenWithAOnePointMargin)
{
    const QRectF frame(0, 0, 1280, 860);
    struct Case {
        const char* what;
        QRectF bounds;
        QRectF expected;
    };
    // A window off the left loses the hidden part of its width, 600 - 40 = 560, and then starts at
    // 1. One that reaches the right or bottom edge is cut to end one point before it: 1279 - 900 =
    // 379. An origin of exactly 0 is not off the screen and stays 0.
    const Case cases[] = {
        {"inside", {100, 50, 600, 400}, {100, 50, 600, 400}},
        {"off the left", {-40, 50, 600, 400}, {1, 50, 560, 400}},
        {"off the top", {100, -30, 600, 400}, {100, 1, 600, 370}},
        {"past the right", {900, 50, 600, 400}, {900, 50, 379, 400}},
        {"to the bottom", {100, 460, 600, 400}, {100, 460, 600, 399}},
        {"the whole screen", {0, 0, 1280, 860}, {0, 0, 1279, 859}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clipWindowRect(c.bounds, frame), c.expected) << c.what << ": " << text(clipWindowRect(c.bounds, frame));
    // A second screen right of the first: window coordinates start at that screen's corner.
    EXPECT_EQ(clipWindowRect(QRectF(1400, 100, 300, 200), QRectF(1280, 0, 1024, 768)), QRectF(120, 100, 300, 200));
}

TEST(CaptureGeometry, ThePickTakesTheFrontmostOrdinaryWindowEdgesIncluded)
{
    const QList<WindowDescription> frontToBack = {
        {{0, 0, 1280, 30}, 1},     // a panel above the windows
        {{200, 100, 300, 200}, 0}, // the front window
        {{0, 0, 800, 600}, 0},     // behind it
    };
    // The result points into the list, so the list must outlive it and the test can compare
    // addresses. The point (10, 10) lies in the panel too, but its layer 1 rules it out and the
    // search goes on to the window at the back.
    EXPECT_EQ(windowAt(frontToBack, {10, 10}), &frontToBack.at(2)) << "the panel is not picked";
    EXPECT_EQ(windowAt(frontToBack, {250, 150}), &frontToBack.at(1));
    EXPECT_EQ(windowAt(frontToBack, {500, 300}), &frontToBack.at(1)) << "the corner belongs to the window";
    EXPECT_EQ(windowAt(frontToBack, {900, 700}), nullptr);
}

TEST(CaptureGeometry, PressesOnTheEdgeCountAsInside)
{
    const QRectF s(100, 100, 200, 160);
    EXPECT_FALSE(outOfRangeRect({100, 100}, s));
    EXPECT_FALSE(outOfRangeRect({300, 260}, s));
    // Half a point beyond the left edge at 100 is already outside, as is half a point below the
    // bottom edge at 260.
    EXPECT_TRUE(outOfRangeRect({99.5, 150}, s));
    EXPECT_TRUE(outOfRangeRect({150, 260.5}, s));
}

TEST(CaptureGeometry, TheToolbarHangsUnderTheSelectionAndStaysOnScreen)
{
    const QSizeF frame(1280, 860);
    struct Case {
        const char* what;
        QRectF selection;
        QPointF expected;
    };
    // The toolbar starts 269 left of the selection's right edge and 7 below its bottom: 900 - 269
    // = 631 and 500 + 7 = 507. A right edge at 210 would give a negative x, so 0 is used. With the
    // bottom at 820 just 40 points remain, fewer than 47, and y becomes 860 - 40 = 820.
    const Case cases[] = {
        {"under the right edge", {400, 200, 500, 300}, {631, 507}},
        {"right edge left of 269", {10, 200, 200, 300}, {0, 507}},
        {"bottom less than 47 above the screen's", {400, 500, 500, 320}, {631, 820}},
        {"nothing picked: the bottom-left corner", {0, 860, 0, 0}, {0, 820}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toolbarOrigin(c.selection, frame), c.expected) << c.what;
    // The panel sits 2 to the left of the toolbar and 40 below its top. For a toolbar at 820 that
    // would be 860, the very end of the frame, so it goes 50 above instead, to 770.
    EXPECT_EQ(optionPanelOrigin({631, 507}, frame), QPointF(629, 547));
    EXPECT_EQ(optionPanelOrigin({631, 820}, frame), QPointF(629, 770)) << "no room below: above the toolbar";
}

TEST(ArrowOutline, RunsThroughTheSevenPointsOfItsWidth)
{
    const QPainterPath thin = CaptureView::arrowWithStart({0, 0}, {100, 0}, 3);
    const QList<QPointF> expected = {{0, 0},      {2, -1},   {87.5, -2.5}, {86.5, -8.5},
                                     {100, 0},    {86.5, 8.5}, {87.5, 2.5}, {2, 1}};
    // elementAt() needs a valid index, so the count is checked first. More elements than the
    // expected ones are allowed.
    ASSERT_GE(thin.elementCount(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(thin.elementAt(i).x, expected.at(i).x(), 1e-9) << "point " << i;
        EXPECT_NEAR(thin.elementAt(i).y, expected.at(i).y(), 1e-9) << "point " << i;
    }
    // Wider arrows take wider heads; the head grows with the length.
    const QPainterPath middle = CaptureView::arrowWithStart({0, 0}, {100, 0}, 6);
    // Element 3 is the corner of the head before the tip. Its distance from the shaft's axis is 46
    // - 37 = 9 here and 45 - 35 = 10 for width 9, against 8.5 for width 3.
    EXPECT_NEAR(middle.elementAt(3).y, -50 * 0.92 + 50 * 0.74, 1e-9);
    const QPainterPath wide = CaptureView::arrowWithStart({0, 0}, {100, 0}, 9);
    EXPECT_NEAR(wide.elementAt(3).y, -50 * 0.9 + 50 * 0.7, 1e-9);
    const QPainterPath longer = CaptureView::arrowWithStart({10, 10}, {210, 10}, 3);
    // Twice the length doubles the head's measures, 86.5 to 173 and 8.5 to 17. The start at (10,
    // 10) shows that the offset is added after scaling.
    EXPECT_NEAR(longer.elementAt(3).x, 10 + 173, 1e-9);
    EXPECT_NEAR(longer.elementAt(3).y, 10 - 17, 1e-9);
}

} // namespace
