#include "model/ImageCacheBridge.h"

#include <QUrl>

namespace velune::imagecache {

QString thumbKey(const QString& url, int width, int height)
{
    if (url.isEmpty())
        return QString();
    if (QUrl(url).path().endsWith(QLatin1String(".gif"), Qt::CaseInsensitive))
        return url;
    QStringList params;
    if (width != 0)
        params << QStringLiteral("vlImgW=%1").arg(width);
    if (height != 0)
        params << QStringLiteral("vlImgH=%1").arg(height);
    return params.isEmpty() ? url : url + u'?' + params.join(u'&');
}

QString filePathWithKey(const QString&) { return QString(); }
QString filePathWithKey(const QString&, const QString&, int) { return QString(); }
QString getFilePathWithKey(const QString&) { return QString(); }

bool isEncryptedMediaURL(const QString&) { return false; }

QSizeF targetSize(const QSizeF& size, const QSizeF& max)
{
    const float w = static_cast<float>(size.width());
    const float h = static_cast<float>(size.height());
    const float mw = static_cast<float>(max.width());
    const float mh = static_cast<float>(max.height());
    const bool fitsW = mw == 0 || w <= mw;
    const bool fitsH = mh == 0 || h <= mh;
    if ((fitsW && fitsH) || w <= 0 || h <= 0)
        return size;
    float ratio = std::numeric_limits<float>::max();
    if (mw != 0)
        ratio = std::min(ratio, mw / w);
    if (mh != 0)
        ratio = std::min(ratio, mh / h);
    return QSizeF(w * ratio, h * ratio);
}

} // namespace velune::imagecache
