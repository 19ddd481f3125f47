/*
 * Exercises small widgets and helpers one at a time: scroll origin, frame setters, window effects,
 * placeholder, hover and background painting, text bounds and the application style. Geometry
 * rules are called directly with numbers, while painting is checked by grabbing a widget and
 * reading single pixels. The last two cases change the style of the whole application, and that
 * stays in force for whatever runs after them in the same process.
 */
#include "ui/SmallViews.h"
#include "ui/ToolTips.h"

#include <QApplication>
#include <QLineEdit>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOption>
#include <QAbstractTextDocumentLayout>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

using namespace velune;

TEST(ClipViewTest, SmallDocumentsStayCentredLargeOnesClampToTheirEdges)
{
    struct Case {
        QRectF proposed;
        QSizeF document, visible;
        QPointF origin;
    };
    // An axis whose document is smaller than the proposed bounds is centred, by half of document
    // minus visible: (200 - 300) / 2 is -50. Otherwise the origin is held between 0 and document
    // minus visible, so 500 comes back to 400 - 100 = 300 and -20 to 0.
    for (const Case& c : {
             Case{{30, 40, 300, 200}, {200, 100}, {300, 200}, {-50, -50}},
             Case{{-20, 0, 100, 100}, {400, 400}, {100, 100}, {0, 0}},
             Case{{500, 350, 100, 100}, {400, 400}, {100, 100}, {300, 300}},
             Case{{0, 0, 100, 100}, {95, 95}, {100, 100}, {-3, -3}}, // -2.5 rounds away from zero
             Case{{0, 0, 100, 100}, {105, 400}, {100, 100}, {0, 0}},
         }) {
        const QRectF r = VLClipView::constrainBoundsRect(c.proposed, c.document, c.visible);
        EXPECT_EQ(r.topLeft(), c.origin) << c.proposed.x();
        EXPECT_EQ(r.size(), c.proposed.size());
    }
    // 2.5 becomes 3: a document 5 wider than the visible area, proposed wider than it.
    EXPECT_EQ(VLClipView::constrainBoundsRect({0, 0, 110, 10}, {105, 10}, {100, 10}).x(), 3);
}

TEST(ViewFrameTest, SettersKeepTheOtherValues)
{
    QWidget parent;
    QWidget v(&parent);
    v.setGeometry(5, 6, 100, 40);
    // Setting the right edge moves the view and keeps its width: 300 - 100 gives x 200. setUp()
    // does the same with the lower edge: 100 - 40 gives y 60.
    ViewFrame::setRight(&v, 300);
    EXPECT_EQ(v.geometry(), QRect(200, 6, 100, 40));
    ViewFrame::setUp(&v, 100);
    EXPECT_EQ(v.geometry(), QRect(200, 60, 100, 40));
    ViewFrame::setWidth(&v, 10);
    ViewFrame::setHeight(&v, 20);
    // Edges here are position plus size, 200 + 10, one more than QRect::right() would give. The
    // size setters leave the top left corner where it was.
    EXPECT_EQ(ViewFrame::right(&v), 210);
    EXPECT_EQ(ViewFrame::up(&v), 80);
}

TEST(WindowEffectsTest, ShakeSwingsFortyTimesByOnePercentAndReturns)
{
    const auto path = WindowEffects::shakePath({100, 50}, 500);
    // The start, forty swings and the return make 42 points. One percent of the width of 500 is 5,
    // so the swings go between x 95 and 105, the left one first.
    ASSERT_EQ(path.size(), 42u);
    EXPECT_EQ(path.front(), QPointF(100, 50));
    EXPECT_EQ(path.back(), QPointF(100, 50));
    EXPECT_NEAR(path[1].x(), 95, 1e-6);
    EXPECT_NEAR(path[2].x(), 105, 1e-6);
}

TEST(WindowEffectsTest, CloseButtonMakesTheWindowBorderless)
{
    QWidget window;
    window.resize(300, 200);
    // Called before show(), since changing the flags of a window already shown hides it.
    QWidget* button = WindowEffects::addCloseButtonAtTopLeft(&window);
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(button->pos(), QPoint(10, 10));
    window.show();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
}

TEST(SmallViewsTest, SplitViewHasNoDividerColourUntilSet)
{
    GKSplitView split;
    // Unset is a state of its own here, apart from any colour, so it is tested before a colour is
    // compared.
    EXPECT_FALSE(split.dividerColor());
    split.customDividerColor(QColor(1, 2, 3));
    EXPECT_EQ(split.dividerColor(), QColor(1, 2, 3));
}

TEST(SmallViewsTest, PlaceholderShowsOnlyWhileEmptyAndUnfocused)
{
    QWidget window;
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    auto* body = new VLTextViewWithPlaceHolder(&window);
    window.show();
    // A widget gets the focus only in the active window, so without this the setFocus() calls
    // below might have no effect.
    QApplication::setActiveWindow(&window);
    other->setFocus();
    EXPECT_TRUE(body->showsPlaceholder());
    body->setFocus();
    EXPECT_FALSE(body->showsPlaceholder());
    other->setFocus();
    EXPECT_TRUE(body->showsPlaceholder());
    // The focus is still on the other widget here, so it is the text alone that takes the
    // placeholder away.
    body->setPlainText(QStringLiteral("通知"));
    EXPECT_FALSE(body->showsPlaceholder());
}

TEST(SmallViewsTest, WhiteBackgroundPaintsWhiteUntilToldAndHoverViewsRestore)
{
    WhiteBackgroundView white;
    white.resize(10, 10);
    // The grab paints the widget without showing it on screen.
    EXPECT_EQ(white.grab().toImage().pixelColor(5, 5), QColor(Qt::white));
    white.setBackgroundColor(QColor(10, 20, 30));
    EXPECT_EQ(white.grab().toImage().pixelColor(5, 5), QColor(10, 20, 30));

    QWidget plain, coloured;
    QPalette p = coloured.palette();
    p.setColor(QPalette::Window, QColor(9, 9, 9));
    coloured.setPalette(p);
    coloured.setAutoFillBackground(true);
    // The hover view colours its parent, not itself, so it is tried on a parent that paints no
    // background and on one that has its own colour.
    for (QWidget* parent : {&plain, &coloured}) {
        const bool filled = parent->autoFillBackground();
        const QColor before = parent->palette().color(QPalette::Window);
        auto* hover = new HoverView(parent);
        // The events are sent by hand, so the result does not depend on where the real pointer is.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(hover, &enter);
        EXPECT_EQ(parent->palette().color(QPalette::Window), HoverView::hoverBackground());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(hover, &leave);
        EXPECT_EQ(parent->autoFillBackground(), filled);
        // A parent that does not fill its background never shows this colour, so for the plain one
        // it is enough that the fill flag is back.
        if (filled) {
            EXPECT_EQ(parent->palette().color(QPalette::Window), before);
        }
    }
}

TEST(SmallViewsTest, TextContentRectUnitesTheVisibleLines)
{
    QTextEdit view;
    view.resize(300, 200);
    view.setPlainText(QStringLiteral("第一段\nsecond paragraph"));
    view.show();
    // The text must be laid out at the view's real width before its lines can be measured.
    QApplication::processEvents();
    const QRectF rect = textContentRect(&view);
    ASSERT_FALSE(rect.isEmpty());
    const double margin = view.document()->documentMargin();
    EXPECT_NEAR(rect.top(), margin, 1);
    const QFontMetricsF metrics(view.font());
    const QRectF last = view.document()->documentLayout()->blockBoundingRect(view.document()->lastBlock());
    EXPECT_NEAR(rect.bottom(), last.bottom(), 1); // both paragraphs' lines, not only the first
    EXPECT_GT(rect.height(), 1.5 * metrics.height());
    // The width is that of the widest line, here the second paragraph, and not that of the view.
    EXPECT_NEAR(rect.width(), metrics.horizontalAdvance(QStringLiteral("second paragraph")), 2);

    QTextEdit empty;
    empty.resize(100, 100);
    empty.setPlainText(QString());
    EXPECT_TRUE(textContentRect(&empty).isEmpty());
}

TEST(SmallViewsTest, GradientCardRunsFromRightToLeft)
{
    VLGradientViewPersonal card;
    card.resize(100, 40);
    const QImage image = card.grab().toImage();
    // Both samples lie one pixel inside an end of the card, so each is close to that end's colour.
    EXPECT_EQ(image.pixelColor(98, 20).red(), 241); // starts at the right
    EXPECT_EQ(image.pixelColor(1, 20).blue(), 246);
}

// Only the part of its own frame's rectangle that overlaps its bounds shows red.
TEST(BackgroudViewTest, PaintsTheOverlapOfItsFrameRed)
{
    QWidget parent;
    parent.resize(300, 200);
    BackgroudView view(&parent);
    view.setGeometry(40, 30, 100, 80);
    // The frame is in the parent's coordinates but is laid over the view's own 0, 0, 100, 80:
    // starting at 40, 30 it leaves 100 - 40 = 60 by 80 - 30 = 50. At 0, 0 the two rectangles
    // coincide and the whole view is red.
    EXPECT_EQ(view.redRect(), QRect(40, 30, 60, 50));
    const QImage image = view.grab().toImage();
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(50, 40), QColor(Qt::red));
    view.move(0, 0);
    EXPECT_EQ(view.redRect(), view.rect());
}

// Tool tips come 50 ms after the pointer rests, with the look of the style in use, once.
TEST(ToolTipDelay, IsFiftyMillisecondsInTheSameStyle)
{
    const QString before = QApplication::style()->name();
    velune::installToolTipDelay();
    // The second call must not wrap the style again, which the last check shows: right beneath the
    // proxy lies the original style, not another proxy.
    velune::installToolTipDelay();
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 50);
    auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->baseStyle()->name(), before);
    EXPECT_FALSE(qobject_cast<QProxyStyle*>(proxy->baseStyle()));
}

// The style's own icons (a search field's clear button, a file row's folder) are looked up in
// the icon theme once: each look-up walks the theme's folders on disk, and the main window
// builds several search fields in the turn that shows it. Each direction keeps its own icon.
TEST(ApplicationStyle, LooksUpEachStandardIconOnce)
{
    // Repeated here so that the case also works when run alone.
    velune::installToolTipDelay();
    QStyle* style = QApplication::style();
    QLineEdit left, right;
    right.setLayoutDirection(Qt::RightToLeft);
    for (const QStyle::StandardPixmap sp : {QStyle::SP_LineEditClearButton, QStyle::SP_DirIcon, QStyle::SP_FileIcon}) {
        const QIcon first = style->standardIcon(sp, nullptr, &left);
        EXPECT_FALSE(first.isNull()) << sp;
        // An equal cacheKey() means the same icon came back. With no option given, the answer must
        // also be the one for left to right, as the next check with an explicit option shows.
        EXPECT_EQ(style->standardIcon(sp, nullptr, &left).cacheKey(), first.cacheKey()) << sp;
        QStyleOption option;
        option.initFrom(&left);
        EXPECT_EQ(style->standardIcon(sp, &option, &left).cacheKey(), first.cacheKey()) << sp;
        option.initFrom(&right);
        const QIcon mirrored = style->standardIcon(sp, &option, &right);
        // If the direction were not part of what the icon is kept under, the right-to-left field
        // would get the icon stored for the other one.
        EXPECT_NE(mirrored.cacheKey(), first.cacheKey()) << sp;
        EXPECT_EQ(style->standardIcon(sp, &option, &right).cacheKey(), mirrored.cacheKey()) << sp;
    }
}
