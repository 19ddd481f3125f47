/*
 * Encodes images as JPEG and redraws them at new sizes. Both scalers measure the image through
 * UtilTools, work out a target in points and pass it to drawnInto, which turns it into pixels with
 * the image's own device pixel ratio.
 */
#include "ui/ImageHelpers.h"

#include "core/util/UtilToolsImage.h"

#include <QBuffer>
#include <QPainter>

namespace velune::ImageHelpers {

QByteArray imageDataCompressionFactor(const QImage& image, double factor)
{
    if (image.isNull())
        return {};
    QImage flat(image.size(), QImage::Format_RGB32);
    // The copy takes over the pixel ratio so that drawing at the origin covers it exactly: 200
    // pixels at ratio 2 are drawn 100 points wide.
    flat.setDevicePixelRatio(image.devicePixelRatio());
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(QPointF(0, 0), image);
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // The quality is cut to a whole number and then clamped, so 0.5 gives 50 and 1.7 gives 100.
    flat.save(&buffer, "JPEG", qBound(0, int(float(factor) * 100), 100));
    return data;
}

static QImage drawnInto(const QImage& image, const QSizeF& points)
{
    const double ratio = image.devicePixelRatio();
    QImage out(QSize(qRound(points.width() * ratio), qRound(points.height() * ratio)), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), points), image);
    return out;
}

QImage scaleImageToWidth(const QImage& image, double length)
{
    if (image.isNull() || length <= 0)
        return {};
    const QSizeF size = UtilTools::physicalDimensionsByOriginalImage(image);
    const double w = size.width(), h = size.height();
    // With length 100, a size of 400 by 200 becomes 100 by 50, and 200 by 400 becomes 50 by 100.
    const QSizeF target = w >= h ? QSizeF(length, h * length / w) : QSizeF(w * length / h, length);
    return drawnInto(image, target);
}

QImage imageByScalingProportionallyToWidth(const QImage& image, double maxWidth, double maxHeight)
{
    if (image.isNull())
        return {};
    const QSizeF size = UtilTools::physicalDimensionsByOriginalImage(image);
    const QSizeF target = UtilTools::targetSizeFromOriginalSize(size, QSizeF(maxWidth, maxHeight));
    if (size.height() <= target.height() && size.width() <= target.width())
        return image;
    return drawnInto(image, target);
}

} // namespace velune::ImageHelpers
