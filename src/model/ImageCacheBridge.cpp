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

} // namespace velune::imagecache
