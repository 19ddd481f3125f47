#include "chat/ClientChatResources.h"
#include "chat/emotion/EmotionManager.h"
#include "core/AppFolder.h"
#include "core/text/UtilToolsMarkers.h"
#include "model/ModelServices.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>

namespace emotion_catalogue_test {

using namespace velune;

namespace {

TEST(EmotionCatalogue, LaterEntriesReplaceEarlierOnesInBothDirections)
{
    const auto list = EmotionListXmlParser::fromData(R"(<?xml version="1.0"?>
<Emoticons>
  <Emoticon Text="[微笑]" File="a@2x.png" Extra="x">ignored text</Emoticon>
  <Emoticon Text="[微笑]" File="b@2x.png"/>
  <Other Text="[哭]" File="c@2x.png"/>
</Emoticons>)");
    EXPECT_EQ(list.getFileFrom("[微笑]"), "b@2x.png");
    EXPECT_EQ(list.getTextFrom("a@2x.png"), "[微笑]");
    EXPECT_EQ(list.getTextFrom("b@2x.png"), "[微笑]");
    EXPECT_TRUE(list.getFileFrom("[哭]").isNull()) << "only Emoticon elements count";
    EXPECT_TRUE(list.getFileFrom("微笑").isNull());
}

TEST(EmotionCatalogue, ABrokenOrMissingListKeepsWhatWasReadBeforeTheFault)
{
    const auto broken = EmotionListXmlParser::fromData(
        R"(<Emoticons><Emoticon Text="[好]" File="g@2x.png"/><Emoticon Text="[坏" File=)");
    EXPECT_EQ(broken.getFileFrom("[好]"), "g@2x.png");
    EXPECT_EQ(broken.count(), 1);
    const EmotionListXmlParser missing(QStringLiteral("/nonexistent/emotionList.xml"));
    EXPECT_EQ(missing.count(), 0);
}

// The shipped list: every token has the token form, every image is a resource that loads,
// and the chat page finds it in the unpacked emotion folder of the application folder.
TEST(EmotionCatalogue, TheShippedListNamesLoadableImagesAndPagePaths)
{
    const EmotionManager& catalogue = EmotionManager::instance();
    ASSERT_EQ(catalogue.count(), 146);
    const QRegularExpression token(QStringLiteral("^(\\[[\\x{4e00}-\\x{9fa5}]{1,4}]|\\[[a-zA-Z]{1,4}])$"));
    QSet<QString> texts;
    for (int i = 0; i < 146; ++i) {
        const QString file = QStringLiteral("bq%1@2x.png").arg(i);
        const QString text = catalogue.getTextFrom(file);
        ASSERT_TRUE(token.match(text).hasMatch()) << file.toStdString() << " " << text.toStdString();
        EXPECT_EQ(catalogue.getFileFrom(text), file);
        EXPECT_FALSE(QImage(EmotionManager::imageResource(file)).isNull()) << file.toStdString();
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), 146);

    QTemporaryDir app;
    setApplicationSupportDirectory(app.path());
    EXPECT_EQ(catalogue.getSandboxPathByText("[微笑]"),
              app.path() + "/.LocalEmotionVersion_1.0/emotions/" + catalogue.getFileFrom("[微笑]"));
    EXPECT_TRUE(catalogue.getSandboxPathByText("[没有这个]").isNull());
    resetApplicationSupportDirectory();
}

// The images the picker and the messages show, read where the product reads them: each
// emotion has a picture of its own, in colour, not a letter on a disc.
TEST(EmotionCatalogue, TheShippedImagesArePicturesEachOfItsOwn)
{
    const EmotionManager& catalogue = EmotionManager::instance();
    QSet<QByteArray> seen;
    // What each picture covers: a letter on a disc covers the disc, whatever the letter.
    QHash<QByteArray, int> outlines;
    for (int i = 0; i < catalogue.count(); ++i) {
        const QString file = QStringLiteral("bq%1@2x.png").arg(i);
        const QImage image = QImage(EmotionManager::imageResource(file)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(48, 48)) << file.toStdString();
        seen.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
        QByteArray outline;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                outline.append(qAlpha(image.pixel(x, y)) > 128 ? '1' : '0');
        ++outlines[outline];
    }
    EXPECT_EQ(seen.size(), catalogue.count()) << "two emotions share one picture";
    // Round faces share their outline; hands, hearts, food and weather do not.
    int commonest = 0;
    for (const int n : std::as_const(outlines))
        commonest = std::max(commonest, n);
    EXPECT_LE(commonest, catalogue.count() / 5) << outlines.size() << " outlines";
}

TEST(EmotionCatalogue, InstallingMakesItKnownToTextConversionsAndThePage)
{
    installEmotionCatalogue();
    ClientChatResources::install();
    const auto catalog = UtilTools::emotionCatalog();
    ASSERT_TRUE(catalog);
    const QString file = catalog->getFileFrom("[微笑]");
    EXPECT_EQ(catalog->getTextWithEmotion(file), "[微笑]");
    EXPECT_FALSE(QImage(catalog->resourcePath(file)).isNull());
    EXPECT_TRUE(catalog->resourcePath("none@2x.png").isNull());
    EXPECT_TRUE(ModelServices::chat().getSandboxPathByText("[微笑]").endsWith("/emotions/" + file));
    UtilTools::setEmotionCatalog(nullptr);
    ModelServices::setChat(nullptr);
}

} // namespace
} // namespace emotion_catalogue_test
