/*
 * Checks the delegates and cell objects that draw table rows, place titles and trailing images,
 * and turn presses into clicks. The cells hold images, actions and press state and work out
 * rectangles from the bounds they are given, so most rules are tested with plain numbers and no
 * view. Delegates take a cell and apply the same rules inside a real table, which the last cases
 * drive with mouse events and an editor. Painting is judged by one pixel of a canvas with a known
 * background.
 */
#include "ui/TableCells.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QTest>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <gtest/gtest.h>

using namespace velune;

static QImage sized(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    return image;
}

// Paints one empty selected cell straight onto an image, with no window shown. The canvas starts
// in a colour that no style uses, so a pixel that keeps it proves that nothing was painted there.
static QColor paintedSelection(RowViewStyle style, QAbstractItemView::SelectionMode mode)
{
    QStandardItemModel model(1, 1);
    QTableView view;
    view.setModel(&model);
    view.setSelectionMode(mode);
    GKRowDelegate delegate(style);
    QImage canvas(40, 20, QImage::Format_ARGB32);
    canvas.fill(QColor(1, 2, 3));
    QPainter painter(&canvas);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 40, 20);
    option.state = QStyle::State_Selected | QStyle::State_Enabled;
    // The delegate can learn the selection mode only through the widget in the option, so the view
    // is passed along although it is not shown.
    option.widget = &view;
    delegate.paint(&painter, option, model.index(0, 0));
    // The painter must let go of the image before its pixels are read.
    painter.end();
    return canvas.pixelColor(2, 2);
}

TEST(RowViewTest, SelectedRowsTakeTheirStyleColourUnlessTheViewSelectsNothing)
{
    const QColor background(1, 2, 3);
    struct Case {
        RowViewStyle style;
        QColor colour;
    };
    // Clean expects the background even when selected, so for that style the two checks below have
    // the same answer.
    for (const Case c : {Case{RowViewStyle::Base, QColor(226, 226, 226)}, Case{RowViewStyle::F7Base, QColor(247, 247, 247)},
                         Case{RowViewStyle::WhiteBase, QColor(Qt::white)}, Case{RowViewStyle::OrangeBase, QColor(255, 240, 217)},
                         Case{RowViewStyle::Clean, background}, Case{RowViewStyle::DM, QColor(Qt::red)}}) {
        SCOPED_TRACE(int(c.style));
        EXPECT_EQ(paintedSelection(c.style, QAbstractItemView::SingleSelection), c.colour);
        EXPECT_EQ(paintedSelection(c.style, QAbstractItemView::NoSelection), background);
    }
}

TEST(ImageAndTextCellTest, TitleRectSizeAndGroupRule)
{
    ImageAndTextCell cell;
    const QRectF bounds(0, 0, 200, 30);
    // The image's width and a gap of 3 come off the width, and x moves 5 further. Without an image
    // that gives x 3 + 5 = 8 and width 200 - 3 = 197; with one 16 wide, x 24 and width 181. Two
    // pixels are left free above and below.
    EXPECT_EQ(cell.titleRectForBounds(bounds), QRectF(8, 2, 197, 26));
    EXPECT_FALSE(cell.isGroupCell(QString()));
    // A row counts as a group heading when it has text but no image, so setting the image below
    // turns this one back into a plain row.
    EXPECT_TRUE(cell.isGroupCell(QStringLiteral("同事")));
    // A text 15 high in 30 would start at 7.5; the frame comes out in whole pixels, from 7 and 16
    // high.
    EXPECT_EQ(ImageAndTextCell::groupTextFrame(QRectF(0, 0, 100, 30), 15), QRectF(0, 7, 100, 16));
    cell.image = sized(16, 16);
    EXPECT_FALSE(cell.isGroupCell(QStringLiteral("同事")));
    EXPECT_EQ(cell.titleRectForBounds(bounds), QRectF(24, 2, 181, 26));
    // The image and the gap are added to the text's own width, 50 + 16 + 3, while the height
    // stays.
    EXPECT_EQ(cell.cellSize(QSizeF(50, 20)), QSizeF(69, 20));

    GKClickCell click;
    EXPECT_EQ(click.titleRectForBounds(bounds).x(), 5);
    EXPECT_EQ(click.clickType, 1);
}

TEST(GKClickCellTest, ClickAreaSitsAtTheTrailingEdge)
{
    GKClickCell cell;
    cell.clickImage = sized(20, 12);
    struct Case {
        QRectF bounds;
        qint32 cellType;
        QRectF area;
    };
    // The area ends at the right edge: 10 + 200 - 20 is 190. If the cell is narrower than the
    // image, it starts at the left edge, 10, instead. Cell types 1 and 2 then move it 10 to the
    // left, to 180 or 0. It sits one pixel below the top, whatever the height.
    for (const Case& c : {Case{{10, 5, 200, 30}, 0, {190, 6, 20, 12}}, Case{{10, 5, 200, 30}, 2, {180, 6, 20, 12}},
                         Case{{10, 5, 8, 30}, 0, {10, 6, 20, 12}}, Case{{10, 5, 8, 30}, 1, {0, 6, 20, 12}}}) {
        cell.cellType = c.cellType;
        EXPECT_EQ(cell.clickAreaRectForBounds(c.bounds), c.area);
        EXPECT_EQ(cell.closeAreaRectForBounds(c.bounds), c.area);
    }
}

TEST(GKClickCellTest, HighlightSwapsTheImageOnlyForCellTypeZeroAndCopiesKeepIt)
{
    GKClickCell cell;
    cell.clickImage = sized(10, 10);
    // The images differ by one pixel in width, which is enough to tell below which of them was
    // chosen.
    cell.alterClickImage = sized(11, 11);
    EXPECT_EQ(cell.trailingImage(true).width(), 11);
    EXPECT_EQ(cell.trailingImage(false).width(), 10);
    GKClickCell copy = cell;
    EXPECT_EQ(copy.alterClickImage.cacheKey(), cell.alterClickImage.cacheKey());
    cell.cellType = 1;
    EXPECT_EQ(cell.trailingImage(true).width(), 10);
}

TEST(GKClickCellTest, APressActsOnceOnReleaseInTheAreaItBeganIn)
{
    GKClickCell cell;
    cell.clickImage = sized(20, 20);
    int clicks = 0, others = 0;
    cell.clickAction = [&] { ++clicks; };
    cell.clickOtherAreaAction = [&] { ++others; };
    const QRectF frame(0, 0, 200, 30);
    // For this frame the image covers x 180 to 200 and y 1 to 21, so the first point is inside it
    // and the second is not.
    const QPointF inArea(190, 10), elsewhere(50, 10);

    cell.mouseReleased(inArea, frame); // a release that starts tracking acts on nothing
    EXPECT_EQ(clicks, 0);

    cell.mousePressed(inArea, frame);
    cell.mouseReleased(inArea, frame);
    // The first release used up the press, so a repeated one finds nothing to act on.
    cell.mouseReleased(inArea, frame);
    EXPECT_EQ(clicks, 1);

    cell.mousePressed(elsewhere, frame);
    cell.mouseReleased(elsewhere, frame);
    EXPECT_EQ(others, 1);

    cell.mousePressed(inArea, frame);
    cell.mouseReleased(elsewhere, frame); // dragged out: withdrawn
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(others, 1);

    EXPECT_TRUE(cell.hitTestTracksClick(inArea, frame));
    EXPECT_FALSE(cell.hitTestTracksClick(elsewhere, frame));
    // A cell that can be selected does not track the click even inside the image.
    cell.canSelect = true;
    EXPECT_FALSE(cell.hitTestTracksClick(inArea, frame));
}

TEST(CenterContentCellTest, InsetFollowsTheFontAndMayGrowTheFrame)
{
    QFont font;
    font.setPixelSize(14);
    // Rounded up as the expected results need it, so that the case holds for whatever font the
    // machine supplies.
    const double f = std::ceil(QFontMetricsF(font).height());
    const QRectF tall(0, 0, 100, f + 40);
    // The text gets its font height plus 10, centred in the frame: (f + 40 - (f + 10)) / 2 is 15.
    // In a frame only f high the same sum gives -5, so the result reaches 5 beyond it above and
    // below.
    EXPECT_EQ(NSTextFieldCenterContentCell::adjustedFrameToVerticallyCenterText(tall, &font), QRectF(0, 15, 100, f + 10));
    const QRectF tight(0, 0, 100, f);
    const QRectF grown = NSTextFieldCenterContentCell::adjustedFrameToVerticallyCenterText(tight, &font);
    EXPECT_EQ(grown, QRectF(0, -5, 100, f + 10));
    // Without a font the text height counts as 0, which leaves 10, centred in 30 at y 10.
    EXPECT_EQ(NSTextFieldCenterContentCell::adjustedFrameToVerticallyCenterText(QRectF(0, 0, 10, 30), nullptr), QRectF(0, 10, 10, 10));
}

TEST(ButtonCellsTest, CentredTitleIsMirroredAndDisabledTitlesRecoloured)
{
    EXPECT_EQ(centerTitleRect(QRectF(4, 2, 50, 16), QRectF(0, 0, 60, 30)), QRectF(4, 10, 50, 16));
    QPushButton button(QStringLiteral("发送"));
    const QColor enabled = button.palette().color(QPalette::Active, QPalette::ButtonText);
    applyButtonTitleStyle(&button, ButtonTitleStyle::OrangeColor);
    // Only the disabled title is recoloured, with an alpha of 153, 60 percent of 255; the enabled
    // colour must stay as it was.
    EXPECT_EQ(button.palette().color(QPalette::Disabled, QPalette::ButtonText), QColor(255, 152, 0, 153));
    EXPECT_EQ(button.palette().color(QPalette::Active, QPalette::ButtonText), enabled);
    // Applied over the orange style, so it must replace that colour: a disabled title then looks
    // like an enabled one.
    applyButtonTitleStyle(&button, ButtonTitleStyle::NoColor);
    EXPECT_EQ(button.palette().color(QPalette::Disabled, QPalette::ButtonText), enabled);
}

TEST(GKClickCellTest, ATableClickActsOnceEvenWhenThePointerMoves)
{
    QStandardItemModel model(2, 1);
    model.setData(model.index(0, 0), QStringLiteral("文件.pdf"));
    QTableView view;
    view.setModel(&model);
    view.resize(300, 200);
    view.setColumnWidth(0, 200);
    GKClickCell cell;
    cell.image = sized(16, 16);
    cell.clickImage = sized(20, 16);
    int clicks = 0;
    cell.clickAction = [&] { ++clicks; };
    GKClickCellDelegate delegate(cell);
    view.setItemDelegateForColumn(0, &delegate);
    view.show();
    QApplication::processEvents();

    const QRect row0 = view.visualRect(model.index(0, 0));
    // The column is 200 wide and the image 20, so the image begins at 180 and this point is inside
    // it. The moves below go to 194 at most and so never leave it.
    const QPoint area = row0.topLeft() + QPoint(190, 5);
    // An item view takes its mouse events on the viewport, so they are sent there and in its
    // coordinates.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, area);
    QTest::mouseMove(view.viewport(), area + QPoint(2, 0));
    QTest::mouseMove(view.viewport(), area + QPoint(4, 0));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, area + QPoint(4, 0));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(delegate.lastIndex(), model.index(0, 0));

    const QRect row1 = view.visualRect(model.index(1, 0));
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, area);
    // The release is over the image again, but in another row than the press, so it must not count
    // as a click.
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, row1.topLeft() + QPoint(190, 5));
    EXPECT_EQ(clicks, 1);
}

// A title being edited sits beside the image, where the title is drawn; a centred cell's
// editor takes the centred frame of its font.
TEST(CellEditingTest, EditorsSitInTheTitleRectangle)
{
    QStandardItemModel model(1, 1);
    model.setItem(0, 0, new QStandardItem(QStringLiteral("群聊名称")));
    QTableView view;
    view.setModel(&model);
    ImageAndTextCell cell;
    cell.image = sized(20, 16);
    ImageAndTextCellDelegate delegate(cell);
    view.setItemDelegate(&delegate);
    view.resize(300, 200);
    view.show();
    view.setColumnWidth(0, 200);
    view.setRowHeight(0, 30);
    view.edit(model.index(0, 0));
    QApplication::processEvents();
    // The editor is opened as a child of the viewport and is looked up there without a name or a
    // known class.
    auto* editor = view.viewport()->findChild<QWidget*>();
    ASSERT_TRUE(editor);
    const QRect cellRect = view.visualRect(model.index(0, 0));
    EXPECT_EQ(editor->geometry(), cell.titleRectForBounds(cellRect).toAlignedRect());
    // Image width, gap and title inset, spelled out so that the position is checked without the
    // cell's own calculation too.
    EXPECT_EQ(editor->x(), cellRect.x() + 20 + 3 + 5);

    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 200, 20);
    option.font = QFont();
    CenterContentCellDelegate centred;
    QWidget plain;
    // Called directly with an invalid index, so the geometry can come only from the option's
    // rectangle and font.
    centred.updateEditorGeometry(&plain, option, {});
    EXPECT_EQ(plain.geometry(),
              NSTextFieldCenterContentCell::adjustedFrameToVerticallyCenterText(option.rect, &option.font).toAlignedRect());
    EXPECT_LT(plain.y(), 0); // a frame as high as its font grows beyond the cell
}
