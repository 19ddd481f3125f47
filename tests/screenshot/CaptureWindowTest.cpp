// The capture window's states driven by the mouse over a fixed frozen screen: picking, dragging,
// moving and resizing the selection, the tools, undo, OK onto the clipboard, cancel and Escape.

#include "core/NotificationCenter.h"
#include "screenshot/CaptureImageButton.h"
#include "screenshot/CaptureWindow.h"
#include "screenshot/MTScreenCaptureModule.h"
#include "screenshot/PaintBackgroudView.h"
#include "screenshot/ScreenshotTexts.h"
#include "support/TestUtil.h"
#include "ui/SmallViews.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScreen>

using namespace velune;
using velune::test::drainMainQueue;

namespace {

// A frozen screen of light grey with the windows a desktop would list, front to back.
class FixedGrabber : public ScreenGrabber {
public:
    QList<capture::WindowDescription> windows;
    int grabs = 0;
    void grab(QScreen* screen, std::function<void(std::optional<FrozenScreen>)> done) override
    {
        ++grabs;
        QImage image(screen->geometry().size(), QImage::Format_RGB32);
        image.fill(QColor(200, 200, 200));
        done(FrozenScreen{image, windows});
    }
};

bool isRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 100 && qBlue(c) < 80; }

class CaptureWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto grabber = std::make_unique<FixedGrabber>();
        grabber->windows = {{{300, 200, 200, 150}, 0}, {{-40, 100, 500, 400}, 0}};
        m_grabber = grabber.get();
        auto& module = MTScreenCaptureModule::shareInstance();
        module.setGrabber(std::move(grabber));
        module.setShowWindowSource([] { return nullptr; });
        module.setColorType(2);
        module.setPathSize(3);
        QApplication::clipboard()->clear();
        NotificationCenter::defaultCenter().addObserver(&m_observer, ScreenshotTexts::kScreenCaptureOk,
                                                        [this](const Notification&) { ++m_captureOk; });
        w = start();
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(&m_observer);
        if (auto* window = MTScreenCaptureModule::shareInstance().myWindow())
            window->hide();
    }

    CaptureWindow* start()
    {
        MTScreenCaptureModule::shareInstance().capture();
        return MTScreenCaptureModule::shareInstance().myWindow();
    }
    // A press, a drag in a few steps and the release.
    void drag(const QPointF& from, const QPointF& to)
    {
        w->mouseDown(from, 1);
        for (int i = 1; i <= 4; ++i)
            w->mouseDragged(from + (to - from) * i / 4);
        w->mouseUp(to);
    }
    void select(const QRectF& r) { drag(r.topLeft(), r.bottomRight()); }
    int shapes() const { return int(w->myView()->drawInfos().size()); }
    QAbstractButton* button(const char* name) const { return w->toolbarButton(QLatin1String(name)); }

    FixedGrabber* m_grabber = nullptr;
    CaptureWindow* w = nullptr;
    QObject m_observer;
    int m_captureOk = 0;
};

TEST_F(CaptureWindowTest, AClickPicksTheWindowUnderTheMouseClippedToTheScreen)
{
    ASSERT_TRUE(w);
    EXPECT_EQ(w->captureState(), CaptureWindow::Choosing);
    EXPECT_TRUE(w->isVisible());
    // The front window wins where the two overlap.
    w->mouseMoved({350, 250});
    EXPECT_EQ(w->captureWindowRect(), QRectF(300, 200, 200, 150));
    // Over the window that reaches past the left edge: clipped with a one-point margin.
    w->mouseMoved({100, 300});
    EXPECT_EQ(w->captureWindowRect(), QRectF(1, 100, 460, 400));
    // Nothing under the mouse: the highlight stays.
    w->mouseMoved({700, 50});
    EXPECT_EQ(w->captureWindowRect(), QRectF(1, 100, 460, 400));
    // A drag narrower than 0.1 counts as a click.
    w->mouseDown({100, 300}, 1);
    w->mouseDragged({100.05, 340});
    w->mouseUp({100.05, 340});
    EXPECT_EQ(w->captureState(), CaptureWindow::Selected);
    EXPECT_EQ(w->captureWindowRect(), QRectF(1, 100, 460, 400));
    ASSERT_TRUE(w->backgroundView());
    // Under the selection's right edge (461 - 269), 7 below its bottom.
    EXPECT_EQ(w->backgroundView()->geometry(), QRect(192, 507, 269, 40));
    EXPECT_TRUE(w->myView()->drawDragPoints());
    EXPECT_FALSE(button("revoke")->isEnabled());
    EXPECT_TRUE(w->paintBackgroudView()->isHidden());
}

TEST_F(CaptureWindowTest, HandlesResizeAndTheInsideMovesTheSelection)
{
    select({100, 100, 300, 200});
    ASSERT_EQ(w->captureState(), CaptureWindow::Selected);
    EXPECT_EQ(w->captureWindowRect(), QRectF(100, 100, 300, 200));

    // The bottom-right handle: the toolbar goes while resizing and comes back on release.
    w->mouseDown({401, 299}, 1);
    EXPECT_EQ(w->captureState(), CaptureWindow::Resizing);
    EXPECT_EQ(w->dragDirection(), 6);
    EXPECT_EQ(w->backgroundView(), nullptr);
    w->mouseDragged({451, 349});
    w->mouseUp({451, 349});
    EXPECT_EQ(w->captureState(), CaptureWindow::Selected);
    EXPECT_EQ(w->captureWindowRect(), QRectF(100, 100, 350, 250));
    ASSERT_TRUE(w->backgroundView());
    EXPECT_EQ(w->backgroundView()->geometry().topLeft(), QPoint(450 - 269, 357));

    // Inside: the selection moves.
    w->mouseDown({200, 200}, 1);
    EXPECT_EQ(w->captureState(), CaptureWindow::Moving);
    w->mouseDragged({230, 190});
    w->mouseUp({230, 190});
    EXPECT_EQ(w->captureWindowRect(), QRectF(130, 90, 350, 250));

    // The left edge's handle dragged past the right edge: the selection is put right side out.
    w->mouseDown({130, 215}, 1);
    EXPECT_EQ(w->dragDirection(), 1);
    w->mouseDragged({530, 215});
    w->mouseUp({530, 215});
    EXPECT_EQ(w->captureWindowRect(), QRectF(480, 90, 50, 250));

    // Outside the selection and off every handle: nothing happens.
    w->mouseDown({20, 20}, 1);
    EXPECT_EQ(w->captureState(), CaptureWindow::Selected);
    EXPECT_EQ(w->dragDirection(), -1);
}

TEST_F(CaptureWindowTest, ToolsDrawOnlyInsideTheSelectionAndUndoRemovesNewestFirst)
{
    select({100, 100, 300, 200});
    button("rect")->click();
    EXPECT_EQ(w->captureState(), CaptureWindow::RectangleTool);
    EXPECT_FALSE(w->paintBackgroudView()->isHidden());
    EXPECT_FALSE(w->myView()->drawDragPoints());
    EXPECT_EQ(static_cast<CaptureImageButton*>(button("rect"))->image(), QStringLiteral("ScreenCapture_select_rect"));

    // Outside the selection a press, a drag and a double click are all ignored.
    drag({50, 50}, {150, 150});
    w->mouseDown({50, 50}, 2);
    EXPECT_EQ(shapes(), 0);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(button("revoke")->isEnabled());
    // On the edge counts as inside.
    drag({100, 100}, {200, 180});
    ASSERT_EQ(shapes(), 1);
    EXPECT_EQ(w->myView()->drawInfos().at(0).shapeRect, QRectF(100, 100, 100, 80));
    EXPECT_TRUE(button("revoke")->isEnabled());

    // Tools switch freely; the selection can no longer be moved.
    button("arrow")->click();
    EXPECT_EQ(static_cast<CaptureImageButton*>(button("rect"))->image(), QStringLiteral("ScreenCapture_rect"));
    EXPECT_EQ(w->paintBackgroudView()->arrowOffset(), -48.0f);
    drag({120, 250}, {300, 150});
    button("graffiti")->click();
    drag({300, 250}, {350, 260});
    ASSERT_EQ(shapes(), 3);
    EXPECT_EQ(w->myView()->drawInfos().at(1).linePoints, (QList<QPointF>{{120, 250}, {300, 150}}));
    EXPECT_EQ(w->myView()->drawInfos().at(2).linePoints.size(), 5);
    EXPECT_EQ(w->captureWindowRect(), QRectF(100, 100, 300, 200));

    button("revoke")->click();
    EXPECT_EQ(w->myView()->drawInfos().last().scrawType, VLDrawScrawlInfo::Arrow);
    button("revoke")->click();
    EXPECT_TRUE(button("revoke")->isEnabled());
    button("revoke")->click();
    EXPECT_EQ(shapes(), 0);
    EXPECT_FALSE(button("revoke")->isEnabled());
    w->myView()->revokeDrawStep();
    w->myView()->setRectangleRect({0, 0, 10, 10});
    EXPECT_EQ(shapes(), 0) << "nothing to undo or change";
}

TEST_F(CaptureWindowTest, OkPutsTheSelectionWithItsShapesOnTheClipboardAndTellsTheMainWindow)
{
    select({100, 100, 300, 200});
    button("rect")->click();
    drag({120, 120}, {220, 200});
    button("arrow")->click();
    drag({250, 260}, {380, 130});
    button("ok")->click();
    EXPECT_EQ(m_captureOk, 0) << "the picture is made on the next turn";
    drainMainQueue();

    const QImage picture = QApplication::clipboard()->image();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(300, 200));
    // The rectangle's left edge at x 20 of the selection, its top at y 20; the grey screen elsewhere.
    EXPECT_TRUE(isRed(picture.pixel(20, 60))) << std::hex << picture.pixel(20, 60);
    EXPECT_TRUE(isRed(picture.pixel(70, 20)));
    EXPECT_FALSE(isRed(picture.pixel(60, 60)));
    // The arrow's head near its end is filled.
    EXPECT_TRUE(isRed(picture.pixel(270, 40)));
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->captureState(), CaptureWindow::Selected);
    EXPECT_EQ(m_captureOk, 1);
}

TEST_F(CaptureWindowTest, ShapesKeepTheirColourAndTheChoiceOutlivesTheCapture)
{
    select({100, 100, 300, 200});
    button("ellipse")->click();
    drag({120, 120}, {200, 200});
    w->paintBackgroudView()->buttonWithTag(3)->click();
    w->paintBackgroudView()->buttonWithTag(102)->click();
    drag({220, 120}, {300, 200});
    const auto& drawn = w->myView()->drawInfos();
    ASSERT_EQ(drawn.size(), 2);
    EXPECT_EQ(drawn.at(0).lineColor.rgb(), qRgb(255, 38, 1));
    EXPECT_EQ(drawn.at(0).lineWidth, 3);
    EXPECT_EQ(drawn.at(1).lineColor.rgb(), qRgb(0, 180, 255));
    EXPECT_EQ(drawn.at(1).lineWidth, 9);
    w->onCancel();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(m_captureOk, 0);

    // The next capture's panel shows blue and the widest line as chosen.
    w = start();
    select({100, 100, 300, 200});
    PaintBackgroudView* panel = w->paintBackgroudView();
    EXPECT_EQ(panel->buttonWithTag(3)->image(), QStringLiteral("blue-xz"));
    EXPECT_EQ(panel->buttonWithTag(2)->image(), QStringLiteral("red-mr"));
    EXPECT_EQ(panel->buttonWithTag(102)->image(), QStringLiteral("d-xz"));
    EXPECT_EQ(panel->buttonWithTag(100)->image(), QStringLiteral("x-mr"));
    panel->setPaintSize(3);
    EXPECT_EQ(MTScreenCaptureModule::shareInstance().pathSize(), 9) << "an unknown width index is ignored";
}

TEST_F(CaptureWindowTest, PenStrokesAreDrawnAtAThirdOfTheirWidth)
{
    for (int width : {9, 3}) {
        CaptureView view;
        MTScreenCaptureModule::shareInstance().setPathSize(width);
        view.newGraffitiPoint({10, 50.5});
        view.setGraffitiPoint({90, 50.5});
        QImage canvas(100, 100, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        view.drawCommentRectCheckisOffset(painter);
        painter.end();
        int rows = 0;
        for (int y = 0; y < 100; ++y)
            rows += qGreen(canvas.pixel(50, y)) < 128;
        EXPECT_EQ(rows, width / 3) << "width " << width;
    }
}

TEST_F(CaptureWindowTest, ADoubleClickFinishesAtOnceEvenBeforeASelection)
{
    w->mouseMoved({350, 250});
    w->mouseDown({350, 250}, 2);
    drainMainQueue();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(200, 150));
    EXPECT_EQ(m_captureOk, 1);

    // Nothing under the mouse and nothing dragged: an empty selection in the bottom-left corner,
    // no picture, but the main window is still told.
    m_grabber->windows.clear();
    w = start();
    w->mouseDown({700, 50}, 1);
    w->mouseUp({700, 50});
    EXPECT_EQ(w->backgroundView()->geometry().topLeft(), QPoint(0, w->height() - 40));
    button("ok")->click();
    drainMainQueue();
    EXPECT_TRUE(QApplication::clipboard()->image().isNull());
    EXPECT_EQ(m_captureOk, 2);
}

TEST_F(CaptureWindowTest, EscapeOnlyHidesTheWindow)
{
    select({100, 100, 300, 200});
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
    drainMainQueue();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->captureState(), CaptureWindow::Selected);
    EXPECT_EQ(m_captureOk, 0);
    EXPECT_TRUE(QApplication::clipboard()->image().isNull());
}

TEST_F(CaptureWindowTest, TheHotKeyStartsACaptureOnlyWhenNoneIsUnderWay)
{
    auto& module = MTScreenCaptureModule::shareInstance();
    select({100, 100, 300, 200});
    // The toolbar is shown (state 2): a new capture replaces this one.
    module.captureFromShortcut();
    drainMainQueue();
    CaptureWindow* second = module.myWindow();
    ASSERT_NE(second, w);
    EXPECT_EQ(m_grabber->grabs, 2);
    w = second;
    select({100, 100, 300, 200});
    button("rect")->click();
    // A tool is in use: nothing happens.
    module.captureFromShortcut();
    drainMainQueue();
    EXPECT_EQ(module.myWindow(), second);
    EXPECT_EQ(m_grabber->grabs, 2);
}

} // namespace
