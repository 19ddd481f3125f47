/*
 * Checks image compression, saving, resizing, joining, conversion and widget snapshots on small
 * synthetic images. Expected JPEG data comes from encoding the same image locally at a known
 * quality and comparing byte for byte, while geometry is checked by sampling pixels whose colour
 * tells which part of the source landed there. The tests share only the helpers, and files go to a
 * temporary folder.
 */
#include "core/image/ZLImage.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QFile>
#include <QWidget>

namespace zlimage_test {

using namespace velune;

namespace {

// Quality is on Qt's scale of 0 to 100, so a factor of 0.3 in a test corresponds to 30 here.
QByteArray jpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

// 200 × 100: red, blue, blue, green quarters from left to right.
QImage quarters()
{
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.fillRect(0, 0, 50, 100, Qt::red);
    p.fillRect(50, 0, 100, 100, Qt::blue);
    p.fillRect(150, 0, 50, 100, Qt::green);
    return image;
}

// A file that can't be opened reads as empty, so the caller's comparison fails rather than the
// helper.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The target counts units of 1000 bytes: 100 × 1000 / 200000 gives 0.5, hence quality 50, and 300
// gives 1.5, which is capped at 100. Empty or undecodable input gives a null result.
TEST(ZLImage, CompressionTowardsATargetIsOnePassWithTheRatio)
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::darkYellow);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Padding fixes the input size whatever the PNG encoder produced, which keeps the ratios below
    // exact.
    png.append(QByteArray(200000 - png.size(), '\0')); // trailing bytes after the image end are ignored
    ASSERT_EQ(png.size(), 200000);

    const QImage decoded = QImage::fromData(png);
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(ZLImage::compressImgData(png, 100), jpeg(decoded, 50));   // factor 0.5
    EXPECT_EQ(ZLImage::compressImgData(png, 300), jpeg(decoded, 100));  // 1.5: best quality
    EXPECT_TRUE(ZLImage::compressImgData(QByteArray(), 100).isNull());
    EXPECT_TRUE(ZLImage::compressImgData("garbage", 100).isNull());
    EXPECT_EQ(ZLImage::compressedImageDataWithImg(decoded, 0.3), jpeg(decoded, 30));
    EXPECT_TRUE(ZLImage::compressedImageDataWithImg(QImage(), 0.3).isNull());
}

// The suffix match is case-sensitive, and every other name tried, even one without a suffix, gets
// PNG data. JPEG files are written at quality 85. A missing parent folder makes the save fail and
// is not created.
TEST(ZLImage, SavingPicksJpegOnlyForLowerCaseJpg)
{
    QTemporaryDir dir;
    const QImage image = quarters();
    ASSERT_TRUE(ZLImage::saveImage(image, dir.filePath(QStringLiteral("a.jpg"))));
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("a.jpg"))), jpeg(image, 85));
    for (const char* name : {"b.JPG", "c.jpeg", "d.png", "e"}) {
        ASSERT_TRUE(ZLImage::saveImage(image, dir.filePath(QString::fromLatin1(name)))) << name;
        EXPECT_TRUE(readAll(dir.filePath(QString::fromLatin1(name))).startsWith("\x89PNG")) << name;
    }
    EXPECT_FALSE(ZLImage::saveImage(image, dir.filePath(QStringLiteral("missing/f.png"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing/f.png"))));
}

// For a 100 × 100 target the 200 × 100 source already has the right height, so the two cropping
// variants keep x 50 to 149, which is all blue. Stretching halves the width instead, leaving red
// in x 0 to 24 and green in 75 to 99.
TEST(ZLImage, ResizingKeepsTheMiddleOrStretches)
{
    const QImage source = quarters();
    for (const QImage& square : {ZLImage::resizeImage1(source, QSizeF(100, 100)), ZLImage::resizeImage2(source, QSizeF(100, 100))}) {
        ASSERT_EQ(square.size(), QSize(100, 100));
        for (const QPoint p : {QPoint(1, 1), QPoint(98, 98), QPoint(50, 50), QPoint(1, 98)})
            EXPECT_EQ(square.pixelColor(p), QColor(Qt::blue)) << p.x() << "," << p.y();
    }
    const QImage stretched = ZLImage::resizeImage(source, QSizeF(100, 100));
    EXPECT_EQ(stretched.size(), QSize(100, 100));
    EXPECT_EQ(stretched.pixelColor(2, 50), QColor(Qt::red));
    EXPECT_EQ(stretched.pixelColor(97, 50), QColor(Qt::green));

    // A taller target fills by height and centres horizontally.
    const QImage tall = ZLImage::resizeImage2(source, QSizeF(100, 200));
    // Doubling the height gives 400 × 200, of which x 150 to 249 is kept; that is source x 75 to
    // 124, inside the blue.
    EXPECT_EQ(tall.pixelColor(50, 100), QColor(Qt::blue));
    EXPECT_EQ(ZLImage::resizeImage2(source, QSizeF(200, 100)), source.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// Widths add up (10 + 30) and the height is the larger of the two, so the 5-high image starts at y
// 15 and the area above it stays transparent.
TEST(ZLImage, JoiningAlignsBottoms)
{
    QImage a(10, 20, QImage::Format_ARGB32_Premultiplied);
    a.fill(Qt::red);
    QImage b(30, 5, QImage::Format_ARGB32_Premultiplied);
    b.fill(Qt::blue);
    const QImage joined = ZLImage::jointedImageWithImages({a, b});
    ASSERT_EQ(joined.size(), QSize(40, 20));
    EXPECT_EQ(joined.pixelColor(5, 0), QColor(Qt::red));
    EXPECT_EQ(joined.pixelColor(10, 19), QColor(Qt::blue));
    EXPECT_EQ(joined.pixelColor(39, 15), QColor(Qt::blue));
    EXPECT_EQ(joined.pixelColor(15, 5).alpha(), 0); // above the lower image
    EXPECT_EQ(ZLImage::jointedImageWithImages({}).size(), QSize(0, 0));
}

// The top row is red and the bottom row blue, so a vertical flip swaps them. The extent is kept
// apart from the pixels: it has the image's size but its own y offset.
TEST(ZLImage, ConversionsAndFlip)
{
    QImage image(4, 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::blue);
    for (int x = 0; x < 4; ++x)
        image.setPixelColor(x, 0, Qt::red);
    const FilterImage flipped = ZLImage::getCIImageWithNSImage(image);
    EXPECT_EQ(flipped.image.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(flipped.image.pixelColor(0, 1), QColor(Qt::red));
    EXPECT_EQ(flipped.extent, QRectF(0, 126, 4, 2));
    EXPECT_TRUE(ZLImage::getCGImageRefFromNSImage(QImage()).isNull());
    EXPECT_EQ(ZLImage::getNSImageWithCGImageRef(ZLImage::getCGImageRefFromNSImage(image)), image);
}

// One snapshot function gives a transparent image of the widget's size until the widget is shown;
// the other renders it even while hidden. The palette colour is what tells painted from unpainted.
TEST(ZLImage, ViewSnapshots)
{
    QWidget view;
    view.resize(50, 40);
    view.setAutoFillBackground(true);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, Qt::magenta);
    view.setPalette(palette);

    const QImage hidden = ZLImage::imageFromView(view);
    EXPECT_EQ(hidden.size(), QSize(50, 40));
    EXPECT_EQ(hidden.pixelColor(10, 10).alpha(), 0); // nothing visible yet

    EXPECT_EQ(ZLImage::imageWithNSView(view).pixelColor(10, 10), QColor(Qt::magenta));
    view.show();
    EXPECT_EQ(ZLImage::imageFromView(view).pixelColor(10, 10), QColor(Qt::magenta));
}
} // namespace zlimage_test
