/*
 * Checks how the input document becomes message text and file paths, and how pictures are sized,
 * replaced and links found. ContentBuilder assembles a document, getString turns it into text with
 * image markers, and filePaths lists the files behind it. getString also has a side effect: a
 * picture held only as data is written to the image cache, so filePaths gives different answers
 * before and after it. Several tests pin the server clock because it supplies the names of the
 * written files.
 */
#include "ChatFixture.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace input_text_test {

using namespace velune;
using namespace velune::test;

namespace {

using InputTextTest = ChatTest;

// Expected markers come from the same helper as the product's, so these tests check which path is
// marked and not how a marker is spelt.
QString marker(const QString& path) { return UtilTools::composeImageMarker(path); }

TEST_F(InputTextTest, TextEmotionsAndLineBreaksMakeTheMessageText)
{
    ContentBuilder b;
    b.text(QStringLiteral("ab")).attach(emotion(QStringLiteral("[微笑]"))).text(QStringLiteral("c"));
    b.cursor.insertText(QString(QChar::LineSeparator));
    b.text(QStringLiteral("d"));
    b.cursor.insertBlock();
    b.text(QStringLiteral("e"));
    // A line separator inside a block and the start of a new block both come out as "\n".
    EXPECT_EQ(InputText::getString(b.doc), QStringLiteral("ab[微笑]c\nd\ne"));
    // Emotions are attachments too, but they are not counted as pictures.
    EXPECT_TRUE(InputText::filePathsCheckImgCount(b.doc, true).isEmpty());
    // Eight units: a, b, the emotion, c, the separator, d, the block break and e.
    EXPECT_EQ(InputAttachments::length(b.doc), 8);
}

TEST_F(InputTextTest, APictureHeldAsDataIsWrittenOnceIntoTheImageCache)
{
    // The fixed clock makes the file name predictable: its milliseconds follow "screenCapture_".
    UtilTools::setServerTimeMillisecondSource([] { return 1700000000123.0; });
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ContentBuilder b;
    b.text(QStringLiteral("x")).attach(InputAttachments::imageInMemory(picture));
    // Counted before it is written, since it holds data.
    EXPECT_EQ(InputText::filePathsCheckImgCount(b.doc, true),
              QStringList{QDir(GKPathHelp::imageCachePath()).filePath(QStringLiteral("image.png"))});
    const QString expected = QDir(GKPathHelp::imageCachePath()).filePath(QStringLiteral("screenCapture_1700000000123.png"));
    // Without the check, a picture that has no file yet is left out.
    EXPECT_TRUE(InputText::filePaths(b.doc).isEmpty());

    EXPECT_EQ(InputText::getString(b.doc), QStringLiteral("x") + marker(expected));
    EXPECT_TRUE(QFileInfo::exists(expected));
    // The clock moves on so that a second write would show up as a new name and a second file. The
    // attachment has to remember the path from the first call.
    UtilTools::setServerTimeMillisecondSource([] { return 1700000099999.0; });
    EXPECT_EQ(InputText::getString(b.doc), QStringLiteral("x") + marker(expected)) << "written once";
    EXPECT_EQ(QDir(GKPathHelp::imageCachePath()).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(InputText::filePaths(b.doc), QStringList{expected});
}

// Two pictures of one message written in the same millisecond (two screenshots) keep a file
// each: neither replaces the other.
TEST_F(InputTextTest, PicturesWrittenInOneMillisecondGetAFileEach)
{
    UtilTools::setServerTimeMillisecondSource([] { return 1700000000123.0; });
    // Run with and without an extension, as a name made unique must come out right in both forms.
    for (const QString& name : {QStringLiteral("image.png"), QStringLiteral("image")}) {
        SCOPED_TRACE(name.toStdString());
        ContentBuilder b;
        QList<QByteArray> contents{"first picture", "second picture"};
        for (const QByteArray& bytes : contents) {
            auto a = std::make_shared<InputAttachment>();
            a->preferredFileName = name;
            a->contents = bytes;
            b.attach(a);
        }
        // This call writes the files, so it has to come before filePaths, which would otherwise
        // find none.
        const QString text = InputText::getString(b.doc);
        const QStringList paths = InputText::filePaths(b.doc);
        ASSERT_EQ(paths.size(), 2) << text.toStdString();
        // Paths follow document order, so file i must hold the bytes of attachment i; an
        // overwritten file would show the other's bytes.
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(text.contains(marker(paths[i]))) << text.toStdString();
            QFile file(paths[i]);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << paths[i].toStdString();
            EXPECT_EQ(file.readAll(), contents[i]);
        }
    }
}

TEST_F(InputTextTest, PastedAttachmentNamesStayInsideTheImageCache)
{
    // Only the last part of a suggested name counts. One that already starts with "screenCapture_"
    // keeps it, while "x.png" is named by the clock, here 5.
    UtilTools::setServerTimeMillisecondSource([] { return 5.0; });
    auto a = std::make_shared<InputAttachment>();
    a->preferredFileName = QStringLiteral("../../evil/screenCapture_x.png");
    a->contents = "data";
    auto b2 = std::make_shared<InputAttachment>();
    b2->preferredFileName = QStringLiteral("../../../etc/x.png");
    b2->contents = "data";
    ContentBuilder b;
    b.attach(a).attach(b2);
    const QString cache = GKPathHelp::imageCachePath();
    const QString text = InputText::getString(b.doc);
    EXPECT_TRUE(text.contains(marker(QDir(cache).filePath(QStringLiteral("screenCapture_x.png"))))) << text.toStdString();
    EXPECT_TRUE(text.contains(marker(QDir(cache).filePath(QStringLiteral("screenCapture_5.png"))))) << text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(cache).filePath(QStringLiteral("screenCapture_5.png"))));
}

TEST_F(InputTextTest, DuplicatesCountWithTheCheckAndMissingFilesKeepTheirMarker)
{
    const QString picture = writeImage(QStringLiteral("p.png"), 10, 10);
    const QString missing = QDir(resources.path()).filePath(QStringLiteral("gone.png"));
    ContentBuilder b;
    b.attach(InputAttachments::imageWithPath(picture))
        .attach(InputAttachments::imageWithPath(picture))
        .attach(InputAttachments::imageWithPath(missing))
        .attach(InputAttachments::pathAttachment(picture));
    // With the check, repeats count: two images and the path attachment give three entries, and
    // the missing file gives none.
    EXPECT_EQ(InputText::filePathsCheckImgCount(b.doc, true), (QStringList{picture, picture, picture}));
    // Without the check, the same path is listed once.
    EXPECT_EQ(InputText::filePaths(b.doc), QStringList{picture});
    // The text keeps a marker for all four attachments, even the one whose file is gone, so
    // nothing drops out of the message silently.
    EXPECT_EQ(InputText::getString(b.doc), marker(picture) + marker(picture) + marker(missing) + marker(picture));
}

TEST_F(InputTextTest, PicturesAreShownWithTheirLongerSideAtMost120)
{
    const auto tall = InputAttachments::imageWithPath(writeImage(QStringLiteral("tall.png"), 100, 300));
    // The factor is 120 / 300 = 0.4, which turns 100 by 300 into 40 by 120.
    EXPECT_EQ(tall->size, QSizeF(40, 120));
    EXPECT_EQ(tall->icon.size(), QSize(40, 120));
    const auto small = InputAttachments::imageWithPath(writeImage(QStringLiteral("small.png"), 100, 100));
    // Both sides are already below 120, and a small picture is not enlarged.
    EXPECT_EQ(small->size, QSizeF(100, 100));
}

TEST_F(InputTextTest, ReplacingTheNthPictureLeavesTheRest)
{
    const QString a = writeImage(QStringLiteral("a.png"), 5, 5);
    const QString b = writeImage(QStringLiteral("b.png"), 5, 5);
    const QString c = writeImage(QStringLiteral("c.png"), 5, 5);
    ContentBuilder content;
    content.attach(emotion(QStringLiteral("[ok]"))).attach(InputAttachments::imageWithPath(a)).text(QStringLiteral("t"))
        .attach(InputAttachments::imageWithPath(b));
    // The index counts pictures from 0 and passes over emotions: a.png is 0 and b.png is 1,
    // although the emotion stands first.
    const auto replaced = InputText::replactTheAttactementAtIndex(content.doc, 1, c);
    EXPECT_EQ(InputText::getString(*replaced), QStringLiteral("[ok]") + marker(a) + QStringLiteral("t") + marker(c));
    // An index past the last picture still returns a document, with the content as it was.
    const auto unchanged = InputText::replactTheAttactementAtIndex(content.doc, 5, c);
    EXPECT_EQ(InputText::getString(*unchanged), InputText::getString(content.doc));
}

TEST_F(InputTextTest, WebAddressesBecomeLinks)
{
    const auto links = InputText::detectLinks(QStringLiteral("看 https://a.example/x?y=1, 和 www.b.example。"));
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[0].url, QStringLiteral("https://a.example/x?y=1"));
    EXPECT_EQ(links[1].url, QStringLiteral("http://www.b.example"));
}

} // namespace
} // namespace input_text_test
