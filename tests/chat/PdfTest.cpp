/*
 * Checks how a rich text document is split into PDF pages and written to disk. Documents are built
 * with ContentBuilder and passed to PDFViewContext, which gives the character ranges, the page
 * sizes or the file itself. Written files are opened again with QPdfDocument, so that the planned
 * pages can be compared with the real ones. Ranges are asked for again after an edit, because an
 * inserted character shifts the positions behind it.
 */
#include "ChatFixture.h"

#include "chat/pdf/PDFViewContext.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPdfDocument>

namespace pdf_test {

using namespace velune;
using namespace velune::test;

namespace {

using PdfTest = ChatTest;

// A file that fails to load gives an empty list, which equals no expected list of pages, so the
// caller's comparison fails.
QList<QSizeF> writtenPages(const QString& path)
{
    QPdfDocument pdf;
    if (pdf.load(path) != QPdfDocument::Error::None)
        return {};
    QList<QSizeF> sizes;
    for (int i = 0; i < pdf.pageCount(); ++i)
        sizes << pdf.pagePointSize(i);
    return sizes;
}

TEST_F(PdfTest, AShortTextIsOnePageOf600By760)
{
    ContentBuilder b;
    b.text(QStringLiteral("第一行\n第二行 with words"));
    const QString path = QDir(resources.path()).filePath(QStringLiteral("short.pdf"));
    ASSERT_TRUE(PDFViewContext::setPdfContentWithString(b.doc, path));
    EXPECT_EQ(writtenPages(path), QList<QSizeF>{QSizeF(600, 760)});
}

TEST_F(PdfTest, ABigPictureIsShownAtHalfItsFittedSizeAndGrowsThePage)
{
    ContentBuilder b;
    b.text(QStringLiteral("看图")).attach(InputAttachments::imageWithPath(writeImage(QStringLiteral("big.png"), 2280, 3040)));
    // The height of 3040 comes down to 760, a quarter, and 2280 by the same factor to 570, which
    // is inside the 600 page width.
    const auto sizes = PDFViewContext::pageSizes(b.doc);
    ASSERT_EQ(sizes.size(), 1);
    // 760 for the picture itself, and the page text (picture and line) measured at least 760 more.
    EXPECT_GE(sizes[0].height(), 760 + 760);
}

TEST_F(PdfTest, LongTextsArePaginatedAndAPictureLandsOnItsOwnPage)
{
    ContentBuilder b;
    for (int i = 0; i < 120; ++i)
        b.text(QStringLiteral("第%1行 some text to fill the page\n").arg(i));
    const auto ranges = PDFViewContext::pageRanges(b.doc);
    ASSERT_GE(ranges.size(), 2);
    EXPECT_EQ(ranges[0].start, 0);
    // With a first start of 0 and a last end at the document's length, this leaves no gap and no
    // overlap between pages.
    for (int i = 1; i < ranges.size(); ++i)
        EXPECT_EQ(ranges[i].start, ranges[i - 1].start + ranges[i - 1].length);
    EXPECT_EQ(ranges.last().start + ranges.last().length, InputAttachments::length(b.doc));

    // A picture whose character opens the second page is drawn there only.
    const auto before = PDFViewContext::pageSizes(b.doc);
    QTextCursor at(&b.doc);
    // This position was taken before the insertion; the picture's character goes in exactly there
    // and pushes the old text back.
    at.setPosition(ranges[1].start);
    InputAttachments::insert(at, InputAttachments::imageWithPath(writeImage(QStringLiteral("p.png"), 400, 400)));
    const auto withPicture = PDFViewContext::pageRanges(b.doc);
    const auto sizes = PDFViewContext::pageSizes(b.doc);
    ASSERT_EQ(sizes.size(), withPicture.size());
    ASSERT_GE(before.size(), 2);
    EXPECT_EQ(sizes[0], before[0]);
    // The 400 by 400 picture is shown at half size, which is where the 200 comes from.
    EXPECT_GE(sizes[1].height(), before[1].height() + 200);

    const QString path = QDir(resources.path()).filePath(QStringLiteral("long.pdf"));
    ASSERT_TRUE(PDFViewContext::setPdfContentWithString(b.doc, path));
    // The sizes computed without writing must be the ones the file really has, page by page.
    EXPECT_EQ(writtenPages(path), sizes);
}

TEST_F(PdfTest, ALineTallerThanAPageStillEndsThePagination)
{
    ContentBuilder b;
    b.text(QStringLiteral("a"));
    QTextCharFormat huge;
    QFont font;
    // A line of 900 pixels cannot fit a page 760 high, so pagination must still move past it; a
    // loop waiting for it to fit would never return.
    font.setPixelSize(900);
    huge.setFont(font);
    b.cursor.insertText(QStringLiteral("B"), huge);
    b.text(QStringLiteral("\nc"));
    const auto ranges = PDFViewContext::pageRanges(b.doc);
    ASSERT_FALSE(ranges.isEmpty());
    EXPECT_EQ(ranges.last().start + ranges.last().length, InputAttachments::length(b.doc));
}

TEST_F(PdfTest, EmptyTextsAndUnwritablePathsWriteNothing)
{
    QTextDocument empty;
    EXPECT_TRUE(PDFViewContext::pageRanges(empty).isEmpty());
    EXPECT_FALSE(PDFViewContext::setPdfContentWithString(empty, QDir(resources.path()).filePath(QStringLiteral("e.pdf"))));
    ContentBuilder b;
    b.text(QStringLiteral("x"));
    EXPECT_FALSE(PDFViewContext::setPdfContentWithString(b.doc, QStringLiteral("/nonexistent-folder/x.pdf")));
}

TEST_F(PdfTest, TheSerifFaceFallsBackToTheSystemFont)
{
    const bool haveCharter = QFontDatabase::families().contains(QStringLiteral("Charter"));
    // Both branches are real checks, so the test holds on machines with and without the face.
    // QFontInfo gives the family actually resolved, which can differ from the one asked for.
    if (haveCharter)
        EXPECT_EQ(PDFViewContext::fontFamily(), QStringLiteral("Charter"));
    else
        EXPECT_EQ(PDFViewContext::fontFamily(), QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family());
}

} // namespace
} // namespace pdf_test
