/*
 * Feeds pairs of visible and document rectangles to a refresh table and reads, through a recording
 * delegate, when more rows are asked for, when scrolling is reported as begun or ended, and which
 * state is left. A fake clock moves the end-of-scroll delay along, so no test sleeps. The refresh
 * tests share a fixture that attaches the delegate before the first rectangle arrives. The other
 * tests paint a hover row into an image and read its pixels, click through a multi-select outline,
 * and grab scroll bars to compare their track colour.
 */
#include "ui/TableViews.h"

#include "support/FakeClock.h"

#include <QPainter>
#include <QStandardItemModel>
#include <QStandardItem>
#include <QTest>
#include <gtest/gtest.h>

using namespace velune;
using velune::test::FakeClock;

namespace {

// Keeps the scroll notices in order of arrival with their rectangles, so a test can tell a begin
// (true) from an end (false) and see which position came with it.
struct RecordingRefreshDelegate : DMRefreshTableViewDelegate {
    int loads = 0;
    QList<std::pair<bool, QRectF>> animated;
    void refreshViewDidLoading(DMRefreshTableView*) override { ++loads; }
    void setTableViewIsScrollAnimated(bool on, const QRectF& rect) override { animated.append({on, rect}); }
};

// The document is 1000 high and the visible part 200, so visibleAt(800) ends at 800 + 200 = 1000,
// exactly on the bottom, while visibleAt(300) ends at 500, half way down.
const QRectF kDocument(0, 0, 100, 1000);
QRectF visibleAt(double y) { return QRectF(0, y, 100, 200); }

class RefreshTableTest : public ::testing::Test {
protected:
    // Declared before the table, so the clock exists when the table is built and outlives it.
    FakeClock clock;
    DMRefreshTableView table;
    RecordingRefreshDelegate delegate;
    void SetUp() override { table.setRefreshDelegate(&delegate); }
};

} // namespace

TEST_F(RefreshTableTest, FittingContentTellsScrollingBeganAndNothingElse)
{
    // The document is 300 high in a visible area of 500, so there is nothing to scroll: the notice
    // carries a null rectangle and no end is scheduled.
    table.prepareForNewDisplay(QRectF(0, 0, 100, 500), QRectF(0, 0, 100, 300));
    ASSERT_EQ(delegate.animated.size(), 1);
    EXPECT_TRUE(delegate.animated[0].first);
    EXPECT_TRUE(delegate.animated[0].second.isNull());
    EXPECT_EQ(table.state(), DMRefreshTableView::Idle);
    EXPECT_FALSE(table.isEndOfScrollingPending());
    // 2000 ms is four times the half-second end delay, so an end scheduled by mistake would appear
    // here as a second entry.
    clock.advance(2000);
    EXPECT_EQ(delegate.animated.size(), 1);
}

TEST_F(RefreshTableTest, ReachingTheBottomLoadsOnceAndAgainAfterLeavingIt)
{
    table.prepareForNewDisplay(visibleAt(300), kDocument);
    EXPECT_EQ(delegate.loads, 0);
    table.prepareForNewDisplay(visibleAt(800), kDocument);
    EXPECT_EQ(delegate.loads, 1);
    EXPECT_EQ(table.state(), DMRefreshTableView::Loading);
    // Staying at the bottom while already loading must not ask again, or each repaint there would
    // start another load.
    table.prepareForNewDisplay(visibleAt(800), kDocument);
    table.prepareForNewDisplay(visibleAt(800), kDocument);
    EXPECT_EQ(delegate.loads, 1);

    // Scrolling up while loading returns to idle, so the next arrival asks again.
    table.prepareForNewDisplay(visibleAt(500), kDocument);
    EXPECT_EQ(table.state(), DMRefreshTableView::Idle);
    table.prepareForNewDisplay(visibleAt(800), kDocument);
    EXPECT_EQ(delegate.loads, 2);
    table.finishedLoading();
    EXPECT_EQ(table.state(), DMRefreshTableView::Idle);
}

TEST_F(RefreshTableTest, LastPageFreezesTheState)
{
    table.setIsLastPage(true);
    table.prepareForNewDisplay(visibleAt(800), kDocument);
    EXPECT_EQ(delegate.loads, 0);
    EXPECT_EQ(table.state(), DMRefreshTableView::Idle);

    table.setIsLastPage(false);
    table.prepareForNewDisplay(visibleAt(800), kDocument);
    ASSERT_EQ(table.state(), DMRefreshTableView::Loading);
    // Set in the middle of a load, the flag holds whatever state it finds: finishedLoading, which
    // otherwise returns to idle, leaves Loading in place.
    table.setIsLastPage(true);
    table.finishedLoading();
    EXPECT_EQ(table.state(), DMRefreshTableView::Loading);
}

TEST_F(RefreshTableTest, ADelegateOfNoInterestStillMovesTheState)
{
    // The base class can be used as it is; the state follows the rectangles whether the delegate
    // reacts, ignores the call or is null.
    DMRefreshTableViewDelegate silent;
    table.setRefreshDelegate(&silent);
    table.prepareForNewDisplay(visibleAt(800), kDocument);
    EXPECT_EQ(table.state(), DMRefreshTableView::Loading);
    table.setRefreshDelegate(nullptr);
    table.prepareForNewDisplay(visibleAt(100), kDocument);
    EXPECT_EQ(table.state(), DMRefreshTableView::Idle);
}

TEST_F(RefreshTableTest, RapidScrollingEndsOnceHalfASecondAfterTheLastMove)
{
    // Ten moves 400 ms apart each push the end back. After the loop 400 ms have passed since the
    // last move, at y = 90; the next 100 ms complete the 500, and the end arrives with that last
    // rectangle.
    for (int y = 0; y < 10; ++y) {
        table.prepareForNewDisplay(visibleAt(y * 10), kDocument);
        clock.advance(400);
    }
    ASSERT_EQ(delegate.animated.size(), 1);
    clock.advance(100);
    ASSERT_EQ(delegate.animated.size(), 2);
    EXPECT_FALSE(delegate.animated[1].first);
    EXPECT_EQ(delegate.animated[1].second, visibleAt(90));
    EXPECT_FALSE(table.isScrollAnimated());
}

TEST_F(RefreshTableTest, ScrollingTheRealViewFeedsTheStateMachine)
{
    // 200 rows do not fit in 300 points, so the scroll bar has a range and its maximum is the
    // bottom of the document.
    QStandardItemModel model(200, 1);
    table.setModel(&model);
    table.resize(200, 300);
    table.show();
    table.verticalScrollBar()->setValue(table.verticalScrollBar()->maximum());
    EXPECT_EQ(delegate.loads, 1);
}

TEST(HoverRowTest, WhiteBackgroundSeparatorAndSelection)
{
    HoverTableRowView row;
    // The separator is the lowest point of the row: 40 - 1 = 39. The selection is inset by 5.5 on
    // every side, giving 200 - 11 = 189 by 40 - 11 = 29.
    EXPECT_EQ(HoverTableRowView::separatorRect(QRectF(0, 0, 200, 40)), QRectF(0, 39, 200, 1));
    EXPECT_EQ(HoverTableRowView::selectionRect(QRectF(0, 0, 200, 40)), QRectF(5.5, 5.5, 189, 29));

    const QLinearGradient g = HoverTableRowView::gradientWithColor(Qt::white, QRectF(0, 0, 100, 10));
    ASSERT_EQ(g.stops().size(), 4);
    EXPECT_EQ(g.stops()[1].first, 0.35);
    EXPECT_EQ(g.stops()[0].second.alphaF(), 0.0);
    EXPECT_EQ(g.stops()[2].second, QColor(Qt::white));

    QImage canvas(200, 40, QImage::Format_ARGB32);
    // A black ground makes every pixel the row paints stand out. The painter is ended before
    // pixels are read, so the drawing is complete.
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    row.drawRow(&painter, QRectF(0, 0, 200, 40), false, false);
    painter.end();
    EXPECT_EQ(row.backgroundColor(), QColor(Qt::white));
    EXPECT_EQ(canvas.pixelColor(100, 10), QColor(Qt::white));
    // The separator is grey at the middle of the bottom line.
    EXPECT_LT(canvas.pixelColor(100, 39).red(), 230);

    canvas.fill(Qt::black);
    QPainter again(&canvas);
    row.drawRow(&again, QRectF(0, 0, 200, 40), false, true);
    again.end();
    EXPECT_EQ(canvas.pixelColor(100, 20).rgb(), HoverTableRowView::selectionFill().rgb());
    // x = 2 lies left of the selection's edge at 5.5, so the white background must still show
    // there.
    EXPECT_EQ(canvas.pixelColor(2, 20), QColor(Qt::white));
}

TEST(MultiSelectOutlineTest, PlainClicksToggleRowsInAndOut)
{
    QStandardItemModel model;
    for (int i = 0; i < 3; ++i)
        model.appendRow(new QStandardItem(QStringLiteral("m%1").arg(i)));
    GKMultiSelectedOutlineView view;
    view.setModel(&model);
    view.resize(200, 200);
    view.show();
    // The click goes to the viewport, where item views take their mouse events, and carries no
    // modifier, so the toggling has to come from the view itself.
    auto click = [&](int row) {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(model.index(row, 0)).center());
    };
    click(0);
    click(2);
    EXPECT_EQ(view.selectionModel()->selectedRows().size(), 2);
    click(0);
    ASSERT_EQ(view.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view.selectionModel()->selectedRows()[0].row(), 2);
}

TEST(ScrollersTest, TrackIsFilledWithTheirGrey)
{
    VLCustomBlack60Scroller dark60;
    VLCustomBlack75Scroller dark75;
    for (VLCustomBlackScroller* bar : {static_cast<VLCustomBlackScroller*>(&dark60), static_cast<VLCustomBlackScroller*>(&dark75)}) {
        bar->setRange(0, 100);
        bar->setPageStep(10);
        // At its maximum the handle sits at the bottom, which leaves the point (6, 5) near the top
        // on bare track.
        bar->setValue(100);
        bar->resize(12, 300);
        const QImage image = bar->grab().toImage();
        EXPECT_EQ(image.pixelColor(6, 5), bar->trackColor());
    }
    EXPECT_EQ(dark60.trackColor(), QColor(60, 60, 60));
    EXPECT_EQ(dark75.trackColor(), QColor(75, 75, 75));
}
