#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace velune {

// An image of the filter pipeline: its pixels and where they lie in its own coordinates.
struct FilterImage {
    QImage image;
    QRectF extent;
};

// Image helpers: snapshots, saving, JPEG compression, resizing and joining. Sizes are in
// pixels of the image. The geometry is worked out with the origin at the bottom left, as the
// rules are written, and drawn into Qt's top-left images.
class ZLImage : public QImage {
public:
    ZLImage() = default;
    explicit ZLImage(const QImage& image) : QImage(image) {}

    // The visible part of a view (anything with grab() and visibleRegion(), e.g. a QWidget),
    // at the size of its frame.
    template <typename View>
    static QImage imageFromView(View& view)
    {
        QImage shot(view.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::transparent);
        const QRect visible = view.visibleRegion().boundingRect();
        if (!visible.isEmpty()) {
            const QImage part = view.grab(visible).toImage();
            QPainter painter(&shot);
            painter.drawImage(visible.topLeft(), part);
        }
        return shot;
    }

    // The view's whole content, passed through PNG as the snapshot pipeline does.
    template <typename View>
    static ZLImage imageWithNSView(View& view)
    {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        view.grab().toImage().save(&buffer, "PNG");
        return ZLImage(QImage::fromData(png, "PNG"));
    }

    // JPEG with 0.85 when the extension is exactly "jpg", else PNG; written atomically.
    static bool saveImage(const QImage& image, const QString& fileName);
    static QByteArray compressedImageDataWithImg(const QImage& image, double rate);
    // One JPEG pass with the factor aimKB × 1000 / input bytes; null for undecodable input.
    static QByteArray compressImgData(const QByteArray& data, qint64 aimKB);
    // Encoder quality 0 to 100 for a compression factor; above 1.0 is best quality.
    static int jpegQuality(float factor);

    static QImage resizeImage(const QImage& image, const QSizeF& size);  // stretched
    static QImage resizeImage1(const QImage& image, const QSizeF& size); // filled, centre cropped
    static QImage resizeImage2(const QImage& image, const QSizeF& size); // scaled up to whole points, centred
    // Side by side, left to right, bottoms aligned; transparent above the lower ones.
    static QImage jointedImageWithImages(const QList<QImage>& images);

    // A raw bitmap of the image, null when there is nothing to take.
    static QImage getCGImageRefFromNSImage(const QImage& image);
    static QImage getNSImageWithCGImageRef(const QImage& bitmap);
    // Mirrored vertically by (x, y) → (x, 128 − y); the 128 is fixed, not the image height.
    static FilterImage getCIImageWithNSImage(const QImage& image);
};

} // namespace velune
