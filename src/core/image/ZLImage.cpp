/*
 * Turns images into JPEG or PNG bytes and files, and redraws them at other sizes, joined in a row
 * or flipped. The JPEG paths convert a factor to encoder quality in one shared place. The resizing
 * methods paint onto a transparent canvas, differ in how they treat the aspect ratio, and return
 * the canvas unpainted when the source is null.
 */
#include "core/image/ZLImage.h"

#include <QPainter>
#include <QSaveFile>

#include <cmath>

namespace velune {

namespace {

// Returns an empty array when saving fails, dropping anything already written, so callers need
// only test for emptiness. A quality of -1 leaves the choice to Qt.
QByteArray encode(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality))
        return QByteArray();
    return bytes;
}

// Fractional sizes round up: 10.2 by 5 gives 11 by 5 pixels. The fill is needed because a new
// QImage holds uninitialised pixels.
QImage blank(const QSizeF& size)
{
    QImage out(QSize(int(std::ceil(size.width())), int(std::ceil(size.height()))), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    return out;
}

// A rectangle given from the bottom edge, in an image of the given height, as Qt's top-down one.
QRectF fromBottom(const QRectF& rect, double imageHeight)
{
    return QRectF(rect.x(), imageHeight - rect.y() - rect.height(), rect.width(), rect.height());
}

} // namespace

bool ZLImage::saveImage(const QImage& image, const QString& fileName)
{
    if (image.isNull())
        return false;
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const qsizetype slash = fileName.lastIndexOf(u'/');
    // The dot must lie past the first character of the last path part, so "a.b/file" and "a/.jpg"
    // count as having no extension and become PNG.
    const QString extension = dot > slash + 1 ? fileName.mid(dot + 1) : QString();
    const QByteArray bytes = extension == u"jpg" ? encode(image, "JPEG", jpegQuality(0.85f)) : encode(image, "PNG", -1);
    if (bytes.isEmpty())
        return false;
    // The target is replaced only by commit(), so an early return leaves an existing file as it
    // was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

QByteArray ZLImage::compressedImageDataWithImg(const QImage& image, double rate)
{
    if (image.isNull())
        return QByteArray();
    return encode(image, "JPEG", jpegQuality(float(rate)));
}

QByteArray ZLImage::compressImgData(const QByteArray& data, qint64 aimKB)
{
    if (data.isEmpty())
        return QByteArray();
    const QImage image = QImage::fromData(data);
    if (image.isNull())
        return QByteArray();
    // Aiming at 500 for 2,000,000 bytes gives 0.25, so quality 25. An input already below the aim
    // gives more than 1 and is encoded again at 100.
    const float factor = float(double(aimKB) * 1000.0 / double(data.size()));
    return encode(image, "JPEG", jpegQuality(factor));
}

int ZLImage::jpegQuality(float factor)
{
    // Written as a negation so that NaN gives 0 too.
    if (!(factor > 0))
        return 0;
    return int(std::lround(std::min(factor, 1.0f) * 100.0f));
}

QImage ZLImage::resizeImage(const QImage& image, const QSizeF& size)
{
    QImage out = blank(size);
    if (image.isNull())
        return out;
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), size), image);
    return out;
}

QImage ZLImage::resizeImage1(const QImage& image, const QSizeF& size)
{
    QImage out = blank(size);
    if (image.isNull())
        return out;
    const double sw = image.width();
    const double sh = image.height();
    // The larger ratio makes the image cover both sides. For 400 by 200 into 100 by 100, s is
    // max(0.25, 0.5) = 0.5, so the 200 by 200 source area starting at x = 100 is drawn.
    const double s = std::max(size.width() / sw, size.height() / sh);
    const QSizeF source(size.width() / s, size.height() / s);
    // Centred, so the same rectangle from the bottom or from the top.
    const QRectF sourceRect(QPointF((sw - source.width()) / 2, (sh - source.height()) / 2), source);
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), size), image, sourceRect);
    return out;
}

QImage ZLImage::resizeImage2(const QImage& image, const QSizeF& size)
{
    QImage out = blank(size);
    if (image.isNull())
        return out;
    const double sw = image.width();
    const double sh = image.height();
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (sw == size.width() && sh == size.height()) {
        painter.drawImage(QPointF(0, 0), image);
        return out;
    }
    const double wr = size.width() / sw;
    const double hr = size.height() / sh;
    // For 300 by 200 into 100 by 100, s is 0.5 and the scaled image 150 by 100; its origin becomes
    // x = -25, so 25 pixels fall off each side.
    const double s = std::max(wr, hr);
    const QSizeF scaled(std::ceil(sw * s), std::ceil(sh * s));
    QPointF origin(0, 0); // from the bottom left
    if (wr > hr)
        origin = QPointF(0, (size.height() - scaled.height()) / 2);
    else if (hr > wr)
        origin = QPointF((size.width() - scaled.width()) / 2, 0);
    painter.drawImage(fromBottom(QRectF(origin, scaled), size.height()), image);
    return out;
}

QImage ZLImage::jointedImageWithImages(const QList<QImage>& images)
{
    int width = 0;
    int height = 0;
    for (const QImage& image : images) {
        width += image.width();
        height = std::max(height, image.height());
    }
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    if (images.isEmpty())
        return out;
    QPainter painter(&out);
    int x = 0;
    for (const QImage& image : images) {
        // The offset aligns the bottoms: beside an image 80 high, one 50 high is drawn from y =
        // 30.
        painter.drawImage(QPointF(x, height - image.height()), getCGImageRefFromNSImage(image));
        x += image.width();
    }
    return out;
}

QImage ZLImage::getCGImageRefFromNSImage(const QImage& image)
{
    if (image.isNull())
        return QImage();
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage ZLImage::getNSImageWithCGImageRef(const QImage& bitmap)
{
    QImage out = blank(bitmap.size());
    if (bitmap.isNull())
        return out;
    QPainter painter(&out);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(bitmap.size())), bitmap);
    return out;
}

FilterImage ZLImage::getCIImageWithNSImage(const QImage& image)
{
    if (image.isNull())
        return {};
    // Flipping about y = 64 moves the extent [0, h] to [128 − h, 128].
    const double h = image.height();
    return {image.mirrored(false, true), QRectF(0, 128 - h, image.width(), h)};
}

} // namespace velune
