#pragma once

#include <QByteArray>
#include <QImage>

// JPEG data and scaling of images, shared by the image cache, the downloader and the senders.
namespace velune::ImageHelpers {

// JPEG at a compression factor from 0 to 1 (1 keeps the most detail); transparency comes out
// opaque on white.
QByteArray imageDataCompressionFactor(const QImage& image, double factor);
// A new image whose longer side is `length` points; smaller images are enlarged.
QImage scaleImageToWidth(const QImage& image, double length);
// The same image when it fits already, else a smaller copy; a null image for an invalid one.
QImage imageByScalingProportionallyToWidth(const QImage& image, double maxWidth, double maxHeight);

} // namespace velune::ImageHelpers
