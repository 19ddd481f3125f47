#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

// Image facts and sizes: types by leading bytes, pixel sizes, the too-big rule, fitting.
namespace velune::UtilTools {

inline constexpr qint64 kMaxInlineImageBytes = 10'000'000;
inline constexpr double kInlineImageBox = 120;

// "jpeg", "png", "gif", "tiff", "webp", "heic", "heif", or null.
QString contentTypeForImageData(const QByteArray& data);
QSize getImgSizeByImgData(const QByteArray& data);
QSize getImgSizeByImgPath(const QString& path);
// Downloads synchronously for "http…" texts; blocks the caller.
QSize getImgSizeByImgUrl(const QString& url);
QByteArray checkFileExistByUrl(const QString& url);
// Pasted and dropped images this big are sent as files instead.
bool isImageTooBigByData(const QByteArray& data);
// The same for a file, from its size and its header only (no decode, no whole read).
bool isImageTooBigAtPath(const QString& path);

// Points of an image: its pixels over its device pixel ratio.
QSizeF physicalDimensionsByOriginalImage(const QImage& image);
// Pixels per point; 1 without an image.
double multipleBetweenPhysicalDimensionsAndPixelsByImageRep(const QImage* image);
// Fitted into 120 by 120 points; zero for a null image.
QSizeF sizeByScalingProportionallyByImage(const QImage& image);
// Scales down to fit maxSize keeping the aspect ratio; a 0 in maxSize sets no limit there.
QSizeF targetSizeFromOriginalSize(const QSizeF& size, const QSizeF& maxSize);

// Where a popup of that size opens near the mouse. Computed with the origin at the screen's
// bottom left (popupOrigin); the wrapper answers the popup's top-left corner in Qt's
// top-down screen coordinates.
QPointF popupOrigin(const QPointF& mouseFromBottom, const QRectF& screen, qint64 width, qint64 height);
QPointF customMouseLoactionWithWidtn(qint64 width, qint64 height);

} // namespace velune::UtilTools
