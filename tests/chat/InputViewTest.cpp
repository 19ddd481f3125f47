/*
 * Drives the input view through paste, copy and line break handling. Pastes are built as QMimeData
 * with files, image data, text, HTML or the application's own JSON, handed to the view, and judged
 * by the kind and order of the units that end up in the document. Copies are read back from the
 * QMimeData the view produces. The fixture also listens for the notification that announces files
 * which are not pictures, because such files reach the rest of the program that way and not
 * through the document.
 */
#include "ChatFixture.h"

#include "chat/input/GKChattingInputView.h"
#include "core/NotificationCenter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QTest>
#include <QUrl>

namespace input_view_test {

using namespace velune;
using namespace velune::test;

namespace {

class InputViewTest : public ChatTest {
protected:
    void SetUp() override
    {
        ChatTest::SetUp();
        // The QObject serves as the key under which the callback is registered, and TearDown
        // removes it by the same address.
        NotificationCenter::defaultCenter().addObserver(&observer, ChatTexts::kNotificationChangeFileSend,
                                                        [this](const Notification& note) {
                                                            announced << note.userInfo.value(ChatTexts::objectKey).toString();
                                                        });
    }
    void TearDown() override
    {
        // The callback captures this fixture, so it has to go before the fixture does.
        NotificationCenter::defaultCenter().removeObserver(&observer);
        ChatTest::TearDown();
    }
    // Writes raw bytes into the fixture's resource directory, for files that must not pass as
    // pictures.
    QString writeFile(const QString& name, const QByteArray& data)
    {
        const QString path = QDir(resources.path()).filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        return path;
    }
    // Kinds of the units: t text, e emotion, i picture, p path.
    QString shape() const
    {
        QString s;
        // Emotions are tested before the kind, so an emotion is never reported as a picture. Line
        // breaks carry no attachment and count as t.
        InputText::forEachUnit(*view.document(), [&](int, QChar, const InputAttachmentPtr& a) {
            if (!a)
                s += u't';
            else
                s += a->isEmotion() ? u'e' : a->kind == InputAttachment::Kind::Path ? u'p' : u'i';
        });
        return s;
    }

    GKChattingInputView view;
    QObject observer;
    QStringList announced;
};

TEST_F(InputViewTest, AChatPageCopyPastesItsPicturesAndTexts)
{
    const QString picture = writeImage(QStringLiteral("a.png"), 10, 10);
    QMimeData data;
    // The items are pasted in array order: one picture, then the two letters of "hi", hence "itt".
    const QJsonArray items{QJsonObject{{"file", QUrl::fromLocalFile(picture).toString()}}, QJsonObject{{"text", "hi"}}};
    data.setData(QString::fromLatin1(kVelunePasteboardType), QJsonDocument(items).toJson());
    view.insertFromMimeData(&data);
    EXPECT_EQ(shape(), QStringLiteral("itt"));
    EXPECT_EQ(InputText::getString(*view.document()), UtilTools::composeImageMarker(picture) + QStringLiteral("hi"));
}

TEST_F(InputViewTest, FilesFromElsewhereBecomePicturesOrAreAnnounced)
{
    const QString a = writeImage(QStringLiteral("a.png"), 10, 10);
    const QString b = writeImage(QStringLiteral("b.jpg"), 10, 10);
    QMimeData two;
    two.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    // The text holds just the names of the two files, as file managers offer it. The names are
    // dropped and the line break between them is the t that precedes both pictures.
    two.setText(QStringLiteral("a.png\nb.jpg"));
    view.insertFromMimeData(&two);
    EXPECT_EQ(shape(), QStringLiteral("tii")) << "no file names as text; the line break stays";
    view.clear();

    // A file that is no picture is announced and takes its item with it.
    const QString pdf = writeFile(QStringLiteral("doc.pdf"), "%PDF-1.4\n");
    QMimeData mixed;
    // The picture data beside the PDF must not slip in as a picture once the file has been
    // announced.
    mixed.setUrls({QUrl::fromLocalFile(pdf)});
    QImage image(8, 8, QImage::Format_RGB32);
    mixed.setImageData(image);
    view.insertFromMimeData(&mixed);
    EXPECT_EQ(announced, QStringList{pdf});
    EXPECT_TRUE(view.document()->isEmpty());
}

TEST_F(InputViewTest, ACopiedPictureThatAlsoOffersItsAddressPastesThePictureOnly)
{
    // Image data, address and text all describe one picture, so only one unit may result.
    QMimeData data;
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    data.setImageData(image);
    data.setUrls({QUrl(QStringLiteral("https://img.example/p.png"))});
    data.setText(QStringLiteral("https://img.example/p.png"));
    view.insertFromMimeData(&data);
    EXPECT_EQ(shape(), QStringLiteral("i"));
}

TEST_F(InputViewTest, PicturePlaceholdersInPastedTextTakeTheItemsFiles)
{
    const QString one = writeImage(QStringLiteral("one.png"), 6, 6);
    const QString two = writeImage(QStringLiteral("two.png"), 6, 6);
    const QString three = writeImage(QStringLiteral("three.png"), 6, 6);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(one), QUrl::fromLocalFile(two)});
    // Files fill the placeholders in order: a, one.png, b, two.png, c, hence "titit".
    data.setText(QStringLiteral("a[图片]b[图片]c"));
    view.insertFromMimeData(&data);
    EXPECT_EQ(shape(), QStringLiteral("titit"));
    EXPECT_EQ(InputText::getString(*view.document()),
              "a" + UtilTools::composeImageMarker(one) + "b" + UtilTools::composeImageMarker(two) + "c");

    view.clear();
    // setUrls replaces only the addresses; the text set above still applies. The third file finds
    // no placeholder and goes to the end.
    data.setUrls({QUrl::fromLocalFile(one), QUrl::fromLocalFile(two), QUrl::fromLocalFile(three)});
    view.insertFromMimeData(&data);
    EXPECT_EQ(shape(), QStringLiteral("tititi"));

    view.clear();
    data.setUrls({QUrl::fromLocalFile(one), QUrl::fromLocalFile(two)});
    // With no placeholder at all, the text comes first and both files follow it.
    data.setText(QStringLiteral("abc"));
    view.insertFromMimeData(&data);
    EXPECT_EQ(shape(), QStringLiteral("tttii"));
}

TEST_F(InputViewTest, EmotionFilesPasteBackAsEmotions)
{
    const QString file = emotions->resourcePath(QStringLiteral("bq2@2x.png"));
    QMimeData data;
    // The pasted address lacks the "@2x" of the resource file, and still has to be recognised as
    // the emotion [ok].
    data.setUrls({QUrl::fromLocalFile(QString(file).remove(QStringLiteral("@2x")))});
    view.insertFromMimeData(&data);
    EXPECT_EQ(shape(), QStringLiteral("e"));
    EXPECT_EQ(InputText::getString(*view.document()), QStringLiteral("[ok]"));
}

TEST_F(InputViewTest, CopyingWritesTextAloneOrTheObjectsInOrder)
{
    view.insertPlainText(QStringLiteral("only text"));
    view.selectAll();
    // The caller owns the returned data, so it is held in a unique_ptr.
    std::unique_ptr<QMimeData> text(GKChattingInputView::beginVeluneCopyByInputView(&view));
    ASSERT_TRUE(text);
    EXPECT_EQ(QJsonDocument::fromJson(text->data(QString::fromLatin1(kInputObjectsType))).array().size(), 1);
    EXPECT_EQ(text->text(), QStringLiteral("only text"));

    view.clear();
    view.insertPlainText(QStringLiteral("x"));
    view.insertAttachment(emotion(QStringLiteral("[微笑]")));
    view.insertPlainText(QStringLiteral("y"));
    view.selectAll();
    std::unique_ptr<QMimeData> mixed(GKChattingInputView::beginVeluneCopyByInputView(&view));
    const QJsonArray objects = QJsonDocument::fromJson(mixed->data(QString::fromLatin1(kInputObjectsType))).array();
    // Text before and after the emotion stays in separate objects, so a paste can restore the
    // order x, emotion, y.
    ASSERT_EQ(objects.size(), 3);
    EXPECT_EQ(objects[0].toObject().value("text").toString(), QStringLiteral("x"));
    EXPECT_TRUE(objects[1].toObject().value("file").toString().endsWith(QStringLiteral("bq1.png")));
    EXPECT_EQ(objects[2].toObject().value("text").toString(), QStringLiteral("y"));

    // Moving the cursor without keeping its anchor drops the selection, and with nothing selected
    // no data is made.
    view.moveCursor(QTextCursor::End);
    EXPECT_EQ(GKChattingInputView::beginVeluneCopyByInputView(&view), nullptr) << "no selection";
}

TEST_F(InputViewTest, ShiftReturnBreaksTheLineAndALineFeedAfterReturnIsDropped)
{
    QTest::keyClicks(&view, QStringLiteral("ab"));
    QTest::keyClick(&view, Qt::Key_Return, Qt::ShiftModifier);
    // The break is a line separator within the same block, not a new paragraph.
    EXPECT_EQ(view.document()->toRawText(), QStringLiteral("ab") + QChar(QChar::LineSeparator));
    ASSERT_TRUE(view.nextIsReturn());
    view.clear();
    view.insertText(QStringLiteral("line\n"));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("line"));
    // A line feed arriving alone is dropped as well, so the text stays as it was.
    view.insertText(QStringLiteral("\n"));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("line"));
}

TEST_F(InputViewTest, TheMenuPasteTakesScreenshotsFilesAndRichText)
{
    QMimeData shot;
    QImage image(500, 250, QImage::Format_RGB32);
    shot.setImageData(image);
    view.pasteAsPlainTextWithTraits(shot);
    ASSERT_EQ(shape(), QStringLiteral("i"));
    // The factor is 120 / 500 = 0.24, so 500 by 250 is shown as 120 by 60.
    EXPECT_EQ(InputAttachments::attachmentAt(*view.document(), 0)->size, QSizeF(120, 60));

    view.clear();
    const QString pdf = writeFile(QStringLiteral("r.pdf"), "%PDF");
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(pdf)});
    view.pasteAsPlainTextWithTraits(files);
    // The menu paste keeps a file that is no picture as a path attachment, where
    // insertFromMimeData announces it instead.
    EXPECT_EQ(shape(), QStringLiteral("p"));
    EXPECT_EQ(InputText::getString(*view.document()), UtilTools::composeImageMarker(pdf));

    view.clear();
    QMimeData html;
    html.setHtml(QStringLiteral("<b style=\"font-size:30pt\">B</b>i"));
    view.pasteAsPlainTextWithTraits(html);
    // Both runs survive in order, the bold one and the plain one.
    EXPECT_EQ(view.toPlainText(), QStringLiteral("Bi"));
}

} // namespace
} // namespace input_view_test
