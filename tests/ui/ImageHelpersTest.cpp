/*
 * Gives images of known size to the scaling and JPEG helpers and checks what comes back. Sizes
 * show the scaling rule, while an equal cacheKey() shows that the very same image data was
 * returned and not a scaled copy.
 */
#include "ui/ImageHelpers.h"

#include <gtest/gtest.h>

using namespace velune;

static QImage filled(int w, int h, QColor colour = Qt::red)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

TEST(ImageHelpersTest, LongerSideTakesTheLength)
{
    struct Case {
        QSize in, out;
    };
    // The longer side becomes 100 in either orientation, and small images grow too: 50 by 30
    // doubles to 100 by 60.
    for (const Case c : {Case{{400, 200}, {100, 50}}, Case{{200, 400}, {50, 100}}, Case{{50, 30}, {100, 60}}}) {
        SCOPED_TRACE(c.in.width());
        EXPECT_EQ(ImageHelpers::scaleImageToWidth(filled(c.in.width(), c.in.height()), 100).size(), c.out);
    }
}

TEST(ImageHelpersTest, FittingScalesDownOrReturnsTheSameImage)
{
    const QImage wide = filled(400, 200);
    EXPECT_EQ(ImageHelpers::imageByScalingProportionallyToWidth(wide, 100, 100).size(), QSize(100, 50));
    // A zero means no limit on that side, so here the width alone decides: 400 to 100 is a
    // quarter, and 200 becomes 50. With both zero the image is left alone.
    EXPECT_EQ(ImageHelpers::imageByScalingProportionallyToWidth(wide, 100, 0).size(), QSize(100, 50));
    EXPECT_EQ(ImageHelpers::imageByScalingProportionallyToWidth(wide, 0, 0).cacheKey(), wide.cacheKey());
    const QImage small = filled(40, 20);
    EXPECT_EQ(ImageHelpers::imageByScalingProportionallyToWidth(small, 100, 100).cacheKey(), small.cacheKey());
    EXPECT_TRUE(ImageHelpers::imageByScalingProportionallyToWidth(QImage(), 100, 100).isNull());
}

TEST(ImageHelpersTest, JpegDataIsOpaqueAndFollowsTheFactor)
{
    QImage image = filled(64, 64, Qt::transparent);
    // Every second column gets a blue of rising alpha, from 0 up to 248 at x 62, so there is
    // detail for the quality factor to act on and transparency to lose.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; x += 2)
            image.setPixelColor(x, y, QColor(0, 0, 255, (x * 4) % 256));
    const QByteArray best = ImageHelpers::imageDataCompressionFactor(image, 1);
    const QByteArray worst = ImageHelpers::imageDataCompressionFactor(image, 0);
    ASSERT_TRUE(best.startsWith("\xFF\xD8"));
    EXPECT_GT(best.size(), worst.size());
    const QImage decoded = QImage::fromData(best, "JPEG");
    EXPECT_FALSE(decoded.hasAlphaChannel());
    EXPECT_EQ(decoded.size(), QSize(64, 64));
    EXPECT_TRUE(ImageHelpers::imageDataCompressionFactor(QImage(), 0.5).isEmpty());
}
