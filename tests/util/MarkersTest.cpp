/*
 * Exercises the step from message text to rich text: emotion codes become inline images, image
 * markers become images or placeholder words, and search hits are coloured. The fixture writes
 * small emotion images, installs a catalog that points to them and empties the image cache,
 * because catalog and cache are shared by the whole process. Results are read back as runs and as
 * a plain string in which an attachment is one U+FFFC unit. The last tests write runs into a
 * QTextDocument and edit a RichText by position.
 */
#include "UtilFixture.h"

#include "core/image/MTImageCache.h"
#include "core/text/UtilToolsMarkers.h"
#include "core/util/UtilTexts.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

namespace markers_test {

using namespace velune;
using velune::test::UtilFixture;
namespace U = velune::UtilTools;

namespace {

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

void writeImage(const QString& path, const QSize& size)
{
    // QImage::save does not make folders, so a missing parent has to be made first.
    QDir().mkpath(QFileInfo(path).path());
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    // A failed ASSERT in a helper leaves the helper, not the test; the test goes on with the
    // failure recorded.
    ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
}

// An emotion list of two entries whose images lie in a folder of the test.
class FakeCatalog : public U::EmotionCatalog {
public:
    explicit FakeCatalog(QString folder) : m_folder(std::move(folder)) {}
    QString getFileFrom(const QString& code) const override
    {
        if (code == u8("[微笑]"))
            return QStringLiteral("smile@2x.png");
        if (code == u8("[ok]"))
            return QStringLiteral("ok.png");
        if (code == u8("[坏图]"))
            return QStringLiteral("broken.png"); // listed, but no image
        // A null name says that the code is no emotion, and its brackets then stay in the text as
        // typed.
        return QString();
    }
    QString getTextWithEmotion(const QString& fileName) const override
    {
        return fileName == u"smile@2x.png" ? u8("[微笑]") : fileName == u"ok.png" ? u8("[ok]") : QString();
    }
    QString resourcePath(const QString& fileName) const override { return m_folder + u'/' + fileName; }

private:
    QString m_folder;
};

// Gives one letter for each run, not for each character: "a[ok]b" after conversion reads "TET".
QString kinds(const RichText& text)
{
    QString out;
    for (const TextRun& run : text.runs())
        out += run.kind == TextRun::Kind::Text ? u'T' : run.kind == TextRun::Kind::Emotion ? u'E' : u'I';
    return out;
}

} // namespace

class Markers : public UtilFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the catalog is installed and
        // removed while the base environment is in place.
        UtilFixture::SetUp();
        ASSERT_TRUE(m_emotions.isValid());
        writeImage(m_emotions.filePath(QStringLiteral("smile@2x.png")), QSize(40, 40));
        writeImage(m_emotions.filePath(QStringLiteral("ok.png")), QSize(40, 40));
        U::setEmotionCatalog(std::make_shared<FakeCatalog>(m_emotions.path()));
        // Otherwise an image cached by an earlier test could turn an expected placeholder into an
        // image.
        MTImageCache::shareInstance().clearMemory();
    }
    void TearDown() override
    {
        // The catalog points into m_emotions, a folder that is deleted along with the fixture.
        U::setEmotionCatalog(nullptr);
        UtilFixture::TearDown();
    }
    QTemporaryDir m_emotions;
};

TEST_F(Markers, EmotionCodesBecomeAttachmentsFromTheEnd)
{
    // Two codes have an image that loads. The other brackets are missing from the catalog or, like
    // the last one, listed without an image file, and must come through unchanged.
    const QString content = u8("  [微笑][ok] [哈哈] [五个字符啊] [a1] [中a] [abcde] [坏图]\n");
    const RichText text = U::changeEmotionTextToImageAttriStrByContent(content, nullptr, 20);
    EXPECT_EQ(kinds(text), QStringLiteral("EET"));
    // Each emotion is one U+FFFC unit. The leading spaces and the final newline are trimmed, but
    // the space after the second emotion stays.
    EXPECT_EQ(text.string(), QString(2, QChar(0xFFFC)) + u8(" [哈哈] [五个字符啊] [a1] [中a] [abcde] [坏图]"));
    const TextRun smile = text.runs().at(0);
    EXPECT_EQ(smile.emotionFileName, QStringLiteral("smile@2x.png"));
    // The path drops "@2x" although the file on disk has it, while emotionFileName above keeps the
    // name as the catalog gave it.
    EXPECT_EQ(smile.emotionPath, m_emotions.filePath(QStringLiteral("smile.png")));
    EXPECT_EQ(smile.emotionText, u8("[微笑]"));
    // The image is 40 by 40; the size asked for in the call decides, not that of the file.
    EXPECT_EQ(smile.size, QSizeF(20, 20));
    EXPECT_EQ(text.runs().at(1).emotionText, u8("[ok]"));

    // Converting a given text works on that text; the content only guards against null.
    RichText given(u8("a[ok]b"));
    const RichText converted = U::changeEmotionTextToImageAttriStrByContent(QStringLiteral("ignored"), &given, 15);
    EXPECT_EQ(kinds(given), QStringLiteral("TET"));
    EXPECT_EQ(converted, given);
    EXPECT_EQ(given.runs().at(1).size, QSizeF(15, 15));

    // With null content the call returns an empty text and leaves the given one alone, so its code
    // is still a single text run.
    RichText untouched(u8("[ok]"));
    EXPECT_TRUE(U::changeEmotionTextToImageAttriStrByContent(QString(), &untouched, 15).isEmpty());
    EXPECT_EQ(kinds(untouched), QStringLiteral("T"));
}

TEST_F(Markers, ImageMarkersBecomeImagesOrPlaceholders)
{
    // The file name has a real space, while the marker below spells it "&nbsp;".
    writeImage(appPath("FileCache/my pic.png"), QSize(300, 150));
    touch(appPath("FileCache/notes.txt"), 3);
    QTemporaryDir outside;
    writeImage(outside.filePath(QStringLiteral("secret.png")), QSize(10, 10));

    const QString local = U::composeImageMarker(appPath("FileCache/my&nbsp;pic.png"));
    // The body goes into the marker as given. "&nbsp;" becomes a space when the marker is read,
    // which is how "my pic.png" is found.
    EXPECT_EQ(local, QStringLiteral("&$#@~^@[{:") + appPath("FileCache/my&nbsp;pic.png") + QStringLiteral(":}]&$~@#@"));

    const RichText image = U::changeImageUrlToImageAttriStrByContent(QStringLiteral(" \n") + local + QStringLiteral(" x\n"), false);
    EXPECT_EQ(kinds(image), QStringLiteral("IT"));
    EXPECT_EQ(image.runs().at(0).imagePath, appPath("FileCache/my pic.png"));
    // 300 by 150 is scaled by 0.4 to a width of 120, and the ratio of 2 to 1 is kept.
    EXPECT_EQ(image.runs().at(0).size, QSizeF(120, 60));
    EXPECT_EQ(image.runs().at(1).text, QStringLiteral(" x"));

    // secret.png is a real image, so it is its place outside the application folder, not a failed
    // load, that gives the placeholder, also when the path goes through "..". A file inside that
    // folder which is no image gets the file placeholder instead.
    const struct {
        QString content;
        QString expected;
    } placeholders[] = {
        {U::composeImageMarker(QStringLiteral("http://h/not-cached.png")), UtilTexts::imagePlaceholder()},
        {U::composeImageMarker(appPath("FileCache/notes.txt")), UtilTexts::filePlaceholder()},
        {U::composeImageMarker(outside.filePath(QStringLiteral("secret.png"))), UtilTexts::imagePlaceholder()},
        {U::composeImageMarker(appPath("../") + QFileInfo(outside.path()).fileName() + QStringLiteral("/secret.png")),
         UtilTexts::imagePlaceholder()},
        {U::composeImageMarker(QStringLiteral("/etc/passwd")), UtilTexts::imagePlaceholder()},
    };
    for (const auto& c : placeholders) {
        const RichText text = U::changeImageUrlToImageAttriStrByContent(c.content, false);
        EXPECT_EQ(text.string(), c.expected) << c.content.toStdString();
        EXPECT_TRUE(text.attachments().isEmpty()) << c.content.toStdString();
    }

    // A cached remote image shows; two markers side by side are two matches.
    QImage remote(50, 40, QImage::Format_RGB32);
    remote.fill(Qt::cyan);
    // Stored under the same URL that the marker carries, which is how the conversion finds it
    // without a download.
    ASSERT_TRUE(MTImageCache::shareInstance().cacheImage(remote, QStringLiteral("http://h/r.jpg"), false));
    const QString two = U::composeImageMarker(QStringLiteral("http://h/r.jpg")) + U::composeImageMarker(QStringLiteral("http://h/x.jpg"));
    const RichText both = U::changeImageUrlToImageAttriStrByContent(two, false);
    EXPECT_EQ(kinds(both), QStringLiteral("IT"));
    // Already small enough, so the size stays at 50 by 40; images are not enlarged to the width of
    // 120 seen above.
    EXPECT_EQ(both.runs().at(0).size, QSizeF(50, 40));
    EXPECT_EQ(both.runs().at(1).text, UtilTexts::imagePlaceholder());

    // With the last argument true even the cached image becomes a placeholder, and the result is
    // text alone.
    const RichText reply = U::changeImageUrlToImageAttriStrByContent(QStringLiteral("a ") + two + QStringLiteral(" b"), true);
    EXPECT_EQ(reply.string(), QStringLiteral("a ") + UtilTexts::imagePlaceholder() + UtilTexts::imagePlaceholder() + QStringLiteral(" b"));
    EXPECT_TRUE(reply.attachments().isEmpty());
    EXPECT_TRUE(U::changeImageUrlToImageAttriStrByContent(QString(), false).isEmpty());
    EXPECT_EQ(U::changeImageUrlToImageAttriStrByContent(QStringLiteral(" plain \n"), false).string(), QStringLiteral("plain"));
}

TEST_F(Markers, PlaceholderTextAndSingleImage)
{
    // The line break in the body checks that a marker is still recognised when it runs over two
    // lines.
    const QString marker = U::composeImageMarker(QStringLiteral("http://h/a\nb.png"));
    // Unlike the conversion to rich text, this one does not trim: the leading space stays.
    EXPECT_EQ(U::p_replaceImageUrlToText(QStringLiteral(" x") + marker + marker), QStringLiteral(" x") + UtilTexts::imagePlaceholder() + UtilTexts::imagePlaceholder());
    // White space around the marker does not count as content, but a second marker or a letter
    // does.
    EXPECT_TRUE(U::isOnlyOneImageByContent(QStringLiteral("\n ") + marker + QStringLiteral(" ")));
    EXPECT_FALSE(U::isOnlyOneImageByContent(marker + marker));
    EXPECT_FALSE(U::isOnlyOneImageByContent(marker + QStringLiteral("x")));
    EXPECT_FALSE(U::isOnlyOneImageByContent(QString()));
    EXPECT_FALSE(U::isOnlyOneImageByContent(QStringLiteral("&$#@~^@[{::}]&$~@#@"))); // an empty body is no marker

    // Each marker found is replaced where it was found: a copy of its text inside the next one
    // must not change the next one, or marker syntax is left in the text (found by fuzzing).
    const QString open = QString::fromLatin1(U::kImageMarkerOpening);
    const QString close = QString::fromLatin1(U::kImageMarkerClosing);
    const QString inner = open + "a" + close;
    const QString image = UtilTexts::imagePlaceholder();
    // Traced: the first match is inner. The second starts at the next opening and ends at the
    // first closing after it, with an opening and "a" as its body. That leaves one closing, which
    // stays as text.
    EXPECT_EQ(U::p_replaceImageUrlToText(inner + open + inner + close), image + image + close);
    EXPECT_EQ(U::changeImageUrlToImageAttriStrByContent(inner + open + inner + close, true).string(), image + image + close);
}

TEST_F(Markers, HighlightIsLiteralAndCaseInsensitive)
{
    const QString text = QStringLiteral("axb a.b A.B");
    const QColor orange = QColor::fromRgbF(0.996f, 0.525f, 0.016f, 1.0f);
    // The dot stands for itself, so "axb" is no hit, and both "a.b" and "A.B" are hits with their
    // own case kept.
    const RichText hits = U::matchHighlightByContent(text, QStringLiteral("A.b"), std::nullopt);
    EXPECT_EQ(hits.string(), text);
    QString coloured;
    // The bar after each coloured run keeps two hits from reading as one.
    for (const TextRun& run : hits.runs())
        if (run.foreground == orange)
            coloured += run.text + u'|';
    EXPECT_EQ(coloured, QStringLiteral("a.b|A.B|"));

    const RichText file = U::matchHighlightByContent(QStringLiteral("report"), QStringLiteral("port"), 21);
    // The type adds its label in front of the text. The label is grey with its own font size and
    // is not part of the search, so the hit is still the end of "report".
    EXPECT_EQ(file.string(), UtilTexts::filePlaceholder() + QStringLiteral("report"));
    const TextRun label = file.runs().at(0);
    EXPECT_EQ(label.text, UtilTexts::filePlaceholder());
    EXPECT_EQ(label.foreground, QColor::fromRgbF(178 / 255.0f, 178 / 255.0f, 178 / 255.0f, 1.0f));
    ASSERT_TRUE(label.font.has_value());
    EXPECT_EQ(label.font->pointSizeF(), 13);
    EXPECT_EQ(file.runs().last().text, QStringLiteral("port"));
    EXPECT_EQ(file.runs().last().foreground, orange);

    const struct {
        int type;
        const char* label;
    } labels[] = {{17, "[位置]"}, {18, "[OA单据]"}, {10, "[公告]"}, {1, ""}};
    for (const auto& c : labels)
        EXPECT_EQ(U::matchHighlightByContent(QStringLiteral("t"), QStringLiteral("t"), c.type).string(), u8(c.label) + u't') << c.type;
}

TEST_F(Markers, RunsRenderIntoADocument)
{
    RichText text(QStringLiteral("a[ok]b"));
    // The content only has to be non-null here, since the text to convert is passed in.
    U::changeEmotionTextToImageAttriStrByContent(QStringLiteral("x"), &text, 20);
    text.setForeground(0, 1, Qt::red);
    QTextDocument document;
    text.writeTo(document);
    EXPECT_EQ(document.toPlainText(), QStringLiteral("a") + QChar(0xFFFC) + QStringLiteral("b"));
    int images = 0;
    // The text has no line break, so the first block holds the whole of it and its fragments are
    // all there is to visit.
    for (auto it = document.begin().begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        if (format.isImageFormat()) {
            ++images;
            EXPECT_EQ(format.toImageFormat().width(), 20);
            // The format holds just a name. The picture itself must be stored in the document
            // under that name, or there would be nothing to draw.
            EXPECT_FALSE(document.resource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name())).isNull());
        } else if (it.fragment().text() == u"a") {
            EXPECT_EQ(format.foreground().color(), QColor(Qt::red));
        }
    }
    EXPECT_EQ(images, 1);
}

TEST(RichText, EditsByUnitRanges)
{
    RichText text(QStringLiteral("hello world"));
    // Units 6 to 10 are "world". The colour has to stay with that word when the shorter "bye"
    // moves it two units to the left.
    text.setForeground(6, 5, Qt::blue);
    text.replace(0, 5, RichText(QStringLiteral("bye")));
    EXPECT_EQ(text.string(), QStringLiteral("bye world"));
    ASSERT_EQ(text.runs().size(), 2);
    EXPECT_EQ(text.runs().at(1).text, QStringLiteral("world"));
    TextRun image;
    image.kind = TextRun::Kind::Image;
    text.insert(3, RichText::attachment(image));
    // Nine units of text and one for the attachment, whatever the size of its image.
    EXPECT_EQ(text.length(), 10);
    // Taking the attachment out leaves "bye" and " " side by side with the same format, and they
    // must join into one run again.
    text.replace(3, 1, RichText());
    EXPECT_EQ(text.string(), QStringLiteral("bye world"));
    EXPECT_EQ(text.runs().size(), 2); // merged again
    // A range past the end is cut to the end, so the text is appended after the ninth unit and
    // nothing is removed.
    text.replace(100, 5, RichText(QStringLiteral("!")));
    EXPECT_EQ(text.string(), QStringLiteral("bye world!"));
}
} // namespace markers_test
