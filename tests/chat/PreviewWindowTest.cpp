/*
 * Drives the image preview window through stepping, fitting, zooming, turning and saving, with
 * real PNG files in a temporary folder. Messages to the user are read back from the shared popover
 * label, so a test clears it before the action whose message it expects. The save dialog is
 * replaced by a runner that answers at once, while the copy itself finishes later on another
 * thread and has to be waited for. The runner and the copy hold are global state and must be
 * undone before the next test.
 */
#include "chat/preview/SavePanel.h"
#include "chat/preview/VLPreviewImageWindowController.h"
#include "core/util/FileCopy.h"
#include "support/TestUtil.h"
#include "ui/VLTextPopoverManager.h"

#include <QDir>
#include <QFile>
#include <QGraphicsView>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace preview_window_test {

using namespace velune;

namespace {

class PreviewWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<VLPreviewImageWindowController>();
        window->resize(800, 600);
        // A fixed screen makes the size limits the same on every machine; the growth test depends
        // on 1000 by 700.
        window->screenSize = [] { return QSize(1000, 700); };
    }
    // The runner set by a test captures that test's locals by reference, so it must not stay
    // installed once the test is over.
    void TearDown() override { SavePanel::setRunner(nullptr); }

    QString image(const QString& name, int w, int h)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        const QString path = dir.filePath(name);
        img.save(path);
        return path;
    }
    static QString hud()
    {
        // Messages may still be waiting in the main queue; draining it first lets them reach the
        // label before it is read.
        velune::test::drainMainQueue();
        return VLTextPopoverManager::instance().popText()->text();
    }
    static void clearHud()
    {
        // Without draining first, a message queued by an earlier step could arrive after the clear
        // and pass for the result of the next one.
        velune::test::drainMainQueue();
        VLTextPopoverManager::instance().popText()->clear();
    }
    // The fit is computed in single precision.
    static void expectSize(const QSizeF& actual, const QSizeF& expected, int line)
    {
        EXPECT_NEAR(actual.width(), expected.width(), 0.01) << "line " << line;
        EXPECT_NEAR(actual.height(), expected.height(), 0.01) << "line " << line;
    }

    // Members are destroyed in reverse order, so the window goes before the folder holding its
    // pictures is removed.
    QTemporaryDir dir;
    std::unique_ptr<VLPreviewImageWindowController> window;
};

TEST_F(PreviewWindowTest, StepsThroughTheListAndSaysWhenAnEndIsReached)
{
    // The three pictures differ in size, so the size of the current image tells which file was
    // really loaded, not just which index was set.
    const QStringList paths{image("a.png", 100, 80), image("b.png", 120, 90), image("c.png", 140, 100)};
    window->setPreviewImageUrls(paths, 1);
    EXPECT_EQ(window->imageIndex(), 1);
    EXPECT_EQ(window->currentImg().size(), QSize(120, 90));

    window->actionNextImage();
    EXPECT_EQ(window->imageIndex(), 2);
    clearHud();
    window->actionNextImage();
    EXPECT_EQ(window->imageIndex(), 2);
    EXPECT_EQ(hud(), PreviewTexts::kLast);

    // One key press goes to the window and one to its scroll view, and both must step: 2 to 1 to
    // 0.
    QTest::keyClick(window.get(), Qt::Key_Left);
    QTest::keyClick(window->scrollView(), Qt::Key_Left);
    EXPECT_EQ(window->imageIndex(), 0);
    EXPECT_EQ(window->currentImg().size(), QSize(100, 80));
    clearHud();
    window->actionFrontImage();
    EXPECT_EQ(window->imageIndex(), 0);
    EXPECT_EQ(hud(), PreviewTexts::kFirst);
    // Up is not a stepping key, so the index stays where it is.
    QTest::keyClick(window.get(), Qt::Key_Up);
    EXPECT_EQ(window->imageIndex(), 0);

    // One picture: both ends at once; an index past the list is kept inside it.
    window->setPreviewImageUrls({paths[0]}, 5);
    EXPECT_EQ(window->imageIndex(), 0);
    clearHud();
    window->actionFrontImage();
    EXPECT_EQ(hud(), PreviewTexts::kFirst);
    window->actionNextImage();
    EXPECT_EQ(hud(), PreviewTexts::kLast);
}

TEST_F(PreviewWindowTest, APictureNotYetDownloadedShowsThePlaceholderAndSaysSo)
{
    clearHud();
    // The file is never created, so the path stands for a picture that has not arrived. The window
    // must keep its size and show the default image.
    window->setPreviewImageUrls({dir.filePath("missing.png")}, 0);
    EXPECT_TRUE(window->showsPlaceholder());
    EXPECT_EQ(window->currentImg().size(), VLPreviewImageWindowController::defaultEmotion().size());
    EXPECT_EQ(hud(), PreviewTexts::kLoading);
    EXPECT_EQ(window->size(), QSize(800, 600));
}

TEST_F(PreviewWindowTest, WindowGrowsForALargePictureWithinTheScreenAndNeverShrinks)
{
    // The limits are 900 by 600 for the picture. At 3000 by 1000 the factor is 900 / 3000 = 0.3,
    // giving 900 by 300, and the window keeps its height of 600. At 600 by 2000 it is 600 / 2000 =
    // 0.3, giving 180 by 600, and the window takes 50 more in height.
    const struct {
        QSize picture;
        QSize window;
        QSizeF document;
    } cases[] = {
        {{300, 200}, {800, 600}, {300, 200}},   // fits: the window stays, the picture is not enlarged
        {{3000, 1000}, {900, 600}, {900, 300}},  // wider than the screen allows: 1000 - 100
        {{600, 2000}, {800, 650}, {180, 600}},   // taller: 700 - 100 + 50
    };
    for (const auto& c : cases) {
        // The window never shrinks by itself, so without this reset the third case would start
        // from the 900 width left by the second.
        window->resize(800, 600);
        window->setPreviewImageUrls({image("p.png", c.picture.width(), c.picture.height())}, 0);
        EXPECT_EQ(window->size(), c.window) << c.picture.width();
        expectSize(window->documentSize(), c.document, c.picture.width());
        // Magnification counts from the fitted size, so it is 1 even for a picture reduced to 0.3.
        EXPECT_DOUBLE_EQ(window->magnification(), 1);
    }
}

TEST_F(PreviewWindowTest, ZoomStepsByHalfAndIsRefusedOnlyOncePastALimit)
{
    window->setPreviewImageUrls({image("a.png", 300, 200), image("b.png", 300, 200)}, 0);
    // The limit is tested on the factor before the step, not on its result: 7.59375 may still grow
    // to 11.390625, and only the next step is refused.
    const double in[] = {1.5, 2.25, 3.375, 5.0625, 7.59375, 11.390625, 11.390625};
    for (double expected : in) {
        window->zoomInImage();
        EXPECT_DOUBLE_EQ(window->magnification(), expected);
    }
    EXPECT_DOUBLE_EQ(window->scrollView()->transform().m11(), 11.390625);

    // Another picture starts at 1 again.
    window->actionNextImage();
    EXPECT_DOUBLE_EQ(window->magnification(), 1);
    // The way down follows the same rule: the fourth step is taken and the fifth leaves the factor
    // at 1 / 5.0625.
    const double out[] = {1 / 1.5, 1 / 2.25, 1 / 3.375, 1 / 5.0625, 1 / 5.0625};
    for (double expected : out) {
        window->zoomOutImage();
        EXPECT_DOUBLE_EQ(window->magnification(), expected);
    }

    // Pinching stays inside the limits.
    window->magnifyBy(1000);
    EXPECT_DOUBLE_EQ(window->magnification(), VLPreviewImageWindowController::kMaxScale);
    window->magnifyBy(0.0001);
    EXPECT_DOUBLE_EQ(window->magnification(), VLPreviewImageWindowController::kMinScale);
}

TEST_F(PreviewWindowTest, QuarterTurnsSwapTheFrameAndAnotherPictureStartsUpright)
{
    window->setPreviewImageUrls({image("a.png", 300, 200), image("b.png", 300, 200)}, 0);
    window->rotateImage();
    EXPECT_EQ(window->documentSize(), QSizeF(200, 300));
    // The scene must turn with the picture, or the view would scroll over the old 300 by 200 area.
    EXPECT_EQ(window->scrollView()->sceneRect().size(), QSizeF(200, 300));
    window->rotateImage();
    EXPECT_EQ(window->documentSize(), QSizeF(300, 200));
    EXPECT_EQ(window->quarterTurns(), 2); // upside down
    window->actionNextImage();
    EXPECT_EQ(window->quarterTurns(), 0);
    EXPECT_EQ(window->documentSize(), QSizeF(300, 200));
}

TEST_F(PreviewWindowTest, SaveAsCopiesTheShownFileAndReplacesAConfirmedTarget)
{
    const QString shown = image("shown.png", 30, 20);
    window->setPreviewImageUrls({image("other.png", 10, 10), shown}, 1);
    QString suggested;
    QString answer = dir.filePath("copy.png");
    // A cancelled dialog is played by never calling done.
    bool cancel = false;
    // Captures by reference, so later changes to answer and cancel steer the next save without
    // installing a new runner.
    SavePanel::setRunner([&](QWidget* parent, const QString& name, SavePanel::Done done) {
        EXPECT_EQ(parent, window.get());
        suggested = name;
        if (!cancel)
            done(answer);
    });
    // A missing file reads as empty, which never equals the picture's bytes, so the waits below
    // end only after a complete copy.
    auto bytes = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    // Written off the GUI thread.
    struct Release {
        ~Release() { FileCopy::holdForTesting(false); }
    } release;
    // Held before the save starts, otherwise a fast copy could finish before the check that
    // nothing has been written yet.
    FileCopy::holdForTesting(true);
    window->saveAsImage();
    EXPECT_EQ(suggested, "shown.png");
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(answer)) << "the GUI thread copied the picture";
    FileCopy::holdForTesting(false);
    ASSERT_TRUE(velune::test::waitUntil([&] { return bytes(answer) == bytes(shown); }));

    // The panel asked before replacing: the existing file takes the picture's bytes.
    answer = dir.filePath("existing.png");
    {
        QFile f(answer);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    window->saveAsImage();
    ASSERT_TRUE(velune::test::waitUntil([&] { return bytes(answer) == bytes(shown); }));

    // Cancelling writes nothing; a target that cannot be written is reported.
    cancel = true;
    answer = dir.filePath("never.png");
    window->saveAsImage();
    EXPECT_FALSE(QFile::exists(answer));
    cancel = false;
    // The parent folder does not exist, so the copy cannot open its target.
    answer = dir.filePath("no/such/folder/x.png");
    clearHud();
    window->saveAsImage();
    // The failure is only known after the background copy ends; each poll drains the queue through
    // hud() and looks again.
    EXPECT_TRUE(velune::test::waitUntil([&] { return hud() == PreviewTexts::kSaveFailed; }));
}

} // namespace
} // namespace preview_window_test
