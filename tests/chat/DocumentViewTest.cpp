/*
 * Checks the zoom of a picture document twice: first as plain arithmetic on a clip rectangle, then
 * through a real QGraphicsView that shows the picture. The fixture fixes the viewport at 300 by
 * 200 and scrolls it to (30, 60), so the on-screen results can be compared with the same numbers
 * as the arithmetic. Tolerances on the widget are wider because scrolling rounds to pixels.
 */
#include "chat/preview/VLDocumentView.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace document_view_test {

using namespace velune;

namespace {

void expectRect(const QRectF& actual, const QRectF& expected, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.width(), expected.width(), tolerance);
    EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

TEST(DocumentViewTest, ZoomStepsScaleTheClipBoundsOriginAndSize)
{
    // Zooming in multiplies the origin by 1.5 and divides the size by 1.5; zooming out does the
    // reverse. So x 30 becomes 45 and height 200 becomes 133.3 going in, x 20 and height 300 going
    // out, and one step undoes the other.
    const QRectF start(30, 60, 300, 200);
    expectRect(VLDocumentView::zoomedInBounds(start), QRectF(45, 90, 200, 400.0 / 3));
    expectRect(VLDocumentView::zoomedOutBounds(start), QRectF(20, 40, 450, 300));
    expectRect(VLDocumentView::zoomedOutBounds(VLDocumentView::zoomedInBounds(start)), start);
}

// A picture far larger than the view, so that the view never has to clamp what it shows.
class DocumentInViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QImage picture(4000, 4000, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        document = new VLDocumentView(picture, QSizeF(4000, 4000));
        scene.addItem(document);
        scene.setSceneRect(document->sceneBoundingRect());
        // A frame or scroll bars would take room from the viewport, which must be exactly 300 by
        // 200.
        view.setFrameShape(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.resize(300, 200);
        view.show();
        // Scroll bars clamp a value to their range, so the scene rectangle and the view size have
        // to be set before these two.
        view.horizontalScrollBar()->setValue(30);
        view.verticalScrollBar()->setValue(60);
        QApplication::processEvents();
    }

    QGraphicsScene scene;
    QGraphicsView view{&scene};
    VLDocumentView* document = nullptr;
};

TEST_F(DocumentInViewTest, ZoomInAndOutChangeWhatTheScrollViewShows)
{
    ASSERT_EQ(view.viewport()->size(), QSize(300, 200));
    expectRect(VLDocumentView::clipBounds(view), QRectF(30, 60, 300, 200), 0.5);

    // Without its scroll view the picture cannot zoom.
    document->zoomIn();
    expectRect(VLDocumentView::clipBounds(view), QRectF(30, 60, 300, 200), 0.5);

    document->setScrollView(&view);
    document->zoomIn();
    // The view scrolls in whole pixels: a pixel is 1/1.5 of a scene unit now.
    expectRect(VLDocumentView::clipBounds(view), QRectF(45, 90, 200, 400.0 / 3), 1);
    EXPECT_DOUBLE_EQ(document->contentBoundsDidChange(), 1.5);
    document->zoomOut();
    expectRect(VLDocumentView::clipBounds(view), QRectF(30, 60, 300, 200), 1);
    document->zoomOut();
    // A pixel is 1.5 scene units now; the view centres to whole pixels.
    expectRect(VLDocumentView::clipBounds(view), QRectF(20, 40, 450, 300), 3);
    EXPECT_DOUBLE_EQ(view.transform().m11(), 1 / 1.5);
}

TEST_F(DocumentInViewTest, AClickOnThePictureDoesNothing)
{
    document->setScrollView(&view);
    const QRectF before = VLDocumentView::clipBounds(view);
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setButton(Qt::LeftButton);
    press.setScenePos(QPointF(100, 100));
    scene.sendEvent(document, &press);
    // By default a QGraphicsItem ignores a press when it is neither selectable nor movable, so
    // acceptance shows that the document takes the click itself.
    EXPECT_TRUE(press.isAccepted());
    EXPECT_FALSE(document->isSelected());
    expectRect(VLDocumentView::clipBounds(view), before, 1e-9);
}

} // namespace
} // namespace document_view_test
