/*
 * Checks a search field that splits its text into tokens and leaves its outline to a separate cell
 * object. The field owns its cell, either one it makes itself or one handed to it, and the cell
 * can also draw alone into any painter. Tokens are worked out from the current text and the
 * current set of separators, so changing either changes the result.
 */
#include "ui/FMSearchTokenField.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using namespace velune;

TEST(SearchTokenFieldTest, AFieldMadeFromAFrameGetsTheRoundedSingleLineCell)
{
    FMSearchTokenField field(QRect(10, 20, 200, 22));
    EXPECT_EQ(field.geometry(), QRect(10, 20, 200, 22));
    ASSERT_TRUE(field.cell());
    EXPECT_TRUE(field.cell()->isBordered());
    EXPECT_TRUE(field.cell()->isEditable());
    EXPECT_EQ(field.cell()->bezelStyle(), FMSearchTokenFieldCell::kRoundedBezel);
    EXPECT_TRUE(field.cell()->isScrollable());
    EXPECT_TRUE(field.cell()->usesSingleLineMode());
    EXPECT_FALSE(field.isFlipped());

    // A field described elsewhere keeps the cell it was given.
    struct OtherCell : FMSearchTokenFieldCell {};
    auto other = std::make_unique<OtherCell>();
    // Ownership moves into the field on the next line, so the address is kept to show that the
    // same object is still in use and was not replaced by a default cell.
    auto* given = other.get();
    FMSearchTokenField described(std::move(other));
    EXPECT_EQ(described.cell(), given);
}

TEST(SearchTokenFieldTest, TheOwnersCharactersEndTokens)
{
    FMSearchTokenField field;
    field.setText(QStringLiteral("张三, 李四;王五"));
    EXPECT_EQ(field.tokens(), (QStringList{QStringLiteral("张三"), QStringLiteral("李四;王五")})) << "a comma until told";
    field.setTokenizingChars(QStringLiteral(";,"));
    // The same text now splits at both characters, and the space after the comma is not part of
    // the name.
    EXPECT_EQ(field.tokens(), (QStringList{QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("王五")}));
    EXPECT_EQ(field.tokenizingCharacterSet(), (QSet<QChar>{u';', u','}));
    field.setTokenizingChars(QString());
    EXPECT_EQ(field.tokenizingCharacterSet().size(), 2) << "an empty text changes nothing";
    field.setText(QStringLiteral(";;a;"));
    // Separators at the start, at the end or side by side give no empty tokens.
    EXPECT_EQ(field.tokens(), QStringList{QStringLiteral("a")});
}

TEST(SearchTokenFieldTest, ClickingIntoTheFieldDoesNotStartEditing)
{
    QWidget window;
    QLineEdit other(&window);
    other.setGeometry(0, 0, 100, 22);
    FMSearchTokenField field(QRect(0, 40, 200, 22), &window);
    field.setText(QStringLiteral("abc,def"));
    // Setting a text leaves the cursor at its end, so it is put to 0, where any click that moved
    // it would show.
    field.setCursorPosition(0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Focus is put elsewhere first; otherwise the field might hold it from the window's opening
    // and the check would say nothing about the clicks.
    other.setFocus();
    QTest::mouseClick(&field, Qt::LeftButton, Qt::NoModifier, QPoint(150, 11));
    QTest::mouseDClick(&field, Qt::LeftButton, Qt::NoModifier, QPoint(30, 11));
    EXPECT_FALSE(field.hasFocus());
    EXPECT_EQ(field.cursorPosition(), 0);
    EXPECT_FALSE(field.hasSelectedText());
}

TEST(SearchTokenFieldTest, TheCellDrawsAThinDarkOutlineAndItsShortLine)
{
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        FMSearchTokenFieldCell().drawWithFrame(painter, QRectF(0, 0, 40, 20));
        // The painter is left as it was.
        EXPECT_EQ(painter.pen().color(), QColor(Qt::black));
    }
    const QColor grey(85, 85, 85);
    EXPECT_EQ(image.pixelColor(20, 0), grey) << "top edge";
    EXPECT_EQ(image.pixelColor(20, 19), grey) << "bottom edge";
    EXPECT_EQ(image.pixelColor(39, 10), grey) << "right edge";
    EXPECT_EQ(image.pixelColor(1, 5), grey) << "the short line";
    EXPECT_EQ(image.pixelColor(1, 15), QColor(Qt::white)) << "it ends at 10";
    EXPECT_EQ(image.pixelColor(20, 10), QColor(Qt::white)) << "not filled";
}
