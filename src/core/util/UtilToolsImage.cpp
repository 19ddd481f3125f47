/*
 * Tells an image's type from its leading bytes and its pixel size from its header, and builds the
 * too-big rule on those two answers. The fitting helpers go from pixels to points through the
 * device pixel ratio and then shrink the result into a box. The popup helpers are separate: one
 * does plain arithmetic in bottom-up coordinates, the other feeds it the cursor and the primary
 * screen and turns the answer back. Unreadable input gives a size of 0 by 0 or a null type, not an
 * error.
 */
#include "core/util/UtilToolsImage.h"

#include <QBuffer>
#include <QCursor>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScreen>
#include <QTimer>

namespace velune::UtilTools {

namespace {

// Qt applies this to silence on the connection, so a slow download that keeps delivering bytes may
// take longer in all.
constexpr int kDownloadTimeoutMs = 30'000;

} // namespace

QString contentTypeForImageData(const QByteArray& data)
{
    if (data.isEmpty())
        return QString();
    // The cast matters where char is signed: 0xFF would be -1 there and match no case.
    switch (quint8(data.at(0))) {
    case 0xFF:
        return QStringLiteral("jpeg");
    case 0x89:
        return QStringLiteral("png");
    case 0x47:
        return QStringLiteral("gif");
    case 0x49:
    case 0x4D:
        return QStringLiteral("tiff");
    case 0x52:
        // 0x52 is just the letter R, so the RIFF tag at 0 and the WEBP tag at 8 must both be
        // there, which takes 12 bytes.
        if (data.size() >= 12 && data.startsWith("RIFF") && data.mid(8, 4) == "WEBP")
            return QStringLiteral("webp");
        return QString();
    case 0x00: {
        if (data.size() <= 11)
            return QString();
        // Bytes 4 to 11 hold the box type and the major brand, so 12 bytes are enough to decide.
        // isImageTooBigAtPath relies on this when it peeks at 12.
        const QByteArray brand = data.mid(4, 8);
        if (brand == "ftypheic" || brand == "ftypheix" || brand == "ftyphevc" || brand == "ftyphevx")
            return QStringLiteral("heic");
        if (brand == "ftypmif1" || brand == "ftypmsf1")
            return QStringLiteral("heif");
        return QString();
    }
    default:
        return QString();
    }
}

QSize getImgSizeByImgData(const QByteArray& data)
{
    if (data.isEmpty())
        return QSize(0, 0);
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The header is asked first because it spares decoding the pixels; the full decode below is
    // for data whose header gives no size.
    const QSize header = reader.size();
    if (header.isValid())
        return header;
    const QImage decoded = QImage::fromData(data);
    return decoded.isNull() ? QSize(0, 0) : decoded.size();
}

QSize getImgSizeByImgPath(const QString& path)
{
    if (path.isEmpty())
        return QSize(0, 0);
    QImageReader reader(path);
    const QSize size = reader.size();
    return size.isValid() ? size : QSize(0, 0);
}

QByteArray checkFileExistByUrl(const QString& url)
{
    if (!url.startsWith(QStringLiteral("http")))
        return QByteArray();
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(kDownloadTimeoutMs);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished would not emit the signal again, and the loop would never
    // quit. While the loop runs, other events of this thread are handled too.
    if (!reply->isFinished())
        loop.exec();
    QByteArray body;
    if (reply->error() == QNetworkReply::NoError)
        body = reply->readAll();
    reply->deleteLater();
    return body;
}

QSize getImgSizeByImgUrl(const QString& url)
{
    const QByteArray data = checkFileExistByUrl(url);
    return data.isEmpty() ? QSize(0, 0) : getImgSizeByImgData(data);
}

// Over 10,000,000 bytes is too big whatever the pixels. Below that, both sides under 2000 pass.
// From 2000 on a GIF is too big, while other types are so only past 5000: a 3000 by 1000 PNG
// passes, a GIF of that size does not.
bool isImageTooBigByData(const QByteArray& data)
{
    if (data.isNull())
        return false;
    if (data.size() > kMaxInlineImageBytes)
        return true;
    const QSize size = getImgSizeByImgData(data);
    if (size.width() < 2000 && size.height() < 2000)
        return false;
    return contentTypeForImageData(data) == u"gif" || size.width() > 5000 || size.height() > 5000;
}

bool isImageTooBigAtPath(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() > kMaxInlineImageBytes)
        return true;
    // peek leaves the read position at the start, where the reader needs it to find the header.
    const QByteArray head = file.peek(12);
    QImageReader reader(&file);
    const QSize header = reader.size();
    const QSize size = header.isValid() ? header : QSize(0, 0);
    if (size.width() < 2000 && size.height() < 2000)
        return false;
    return contentTypeForImageData(head) == u"gif" || size.width() > 5000 || size.height() > 5000;
}

QSizeF physicalDimensionsByOriginalImage(const QImage& image)
{
    if (image.isNull())
        return QSizeF(0, 0);
    return QSizeF(image.size()) / multipleBetweenPhysicalDimensionsAndPixelsByImageRep(&image);
}

double multipleBetweenPhysicalDimensionsAndPixelsByImageRep(const QImage* image)
{
    if (!image || image->isNull() || image->devicePixelRatio() <= 0)
        return 1.0;
    return image->devicePixelRatio();
}

QSizeF sizeByScalingProportionallyByImage(const QImage& image)
{
    if (image.isNull())
        return QSizeF(0, 0);
    return targetSizeFromOriginalSize(physicalDimensionsByOriginalImage(image), QSizeF(kInlineImageBox, kInlineImageBox));
}

QSizeF targetSizeFromOriginalSize(const QSizeF& size, const QSizeF& maxSize)
{
    const float width = float(size.width());
    const float height = float(size.height());
    // A limit of 0 becomes the image's own side, so that axis gives a factor of 1: 400 by 200 into
    // (0, 100) gives min(1, 0.5) and so 200 by 100.
    const float maxWidth = maxSize.width() == 0 ? width : float(maxSize.width());
    const float maxHeight = maxSize.height() == 0 ? height : float(maxSize.height());
    if (height <= maxHeight && width <= maxWidth)
        return size;
    if (width == maxWidth && height == maxHeight)
        return size;
    // The smaller factor keeps both sides inside: 400 by 200 into 120 by 120 gives min(0.3, 0.6),
    // so 120 by 60.
    const float factor = std::min(maxWidth / width, maxHeight / height);
    return QSizeF(double(width * factor), double(height * factor));
}

QPointF popupOrigin(const QPointF& mouse, const QRectF& screen, qint64 width, qint64 height)
{
    double x = mouse.x() + 100;
    // On a screen 1920 wide, a popup of 300 with the mouse at 1600 needs 1950, so it flips to the
    // left: 1600 - 400 = 1200.
    if (screen.width() < double(width) + mouse.x() + 50)
        x = mouse.x() - double(width + 100);
    double y = mouse.y() + 50;
    if (mouse.y() < double(height) + 50)
        y = double(height) + 50;
    return QPointF(x, y);
}

QPointF customMouseLoactionWithWidtn(qint64 width, qint64 height)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRectF frame = screen ? QRectF(screen->geometry()) : QRectF();
    const QPointF mouse = QCursor::pos();
    // Turn the top-down cursor into bottom-up coordinates and the origin back into a top-left corner.
    const QPointF fromBottom(mouse.x(), frame.height() - mouse.y());
    // The origin is the popup's bottom edge counted from below, so its height comes off as well:
    // with a screen 1080 high, an origin of 450 and a height of 400, the top is at 1080 - 450 -
    // 400 = 230.
    const QPointF origin = popupOrigin(fromBottom, frame, width, height);
    return QPointF(origin.x(), frame.height() - origin.y() - double(height));
}

} // namespace velune::UtilTools
