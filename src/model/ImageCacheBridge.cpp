/*
 * Builds thumbnail keys and recognises encrypted media URLs by passing both questions on to
 * UtilTools, keeping no state of its own.
 */
#include "model/ImageCacheBridge.h"

#include "core/cloud/CloudTools.h"

#include <QUrl>

namespace velune::imagecache {

QString thumbKey(const QString& url, int width, int height)
{
    return UtilTools::imageUrlStrForThumb(url, QString(), width, height);
}

QString filePathWithKey(const QString&) { return QString(); }
QString filePathWithKey(const QString&, const QString&, int) { return QString(); }
QString getFilePathWithKey(const QString&) { return QString(); }

bool isEncryptedMediaURL(const QString& url) { return UtilTools::isQiNiuEncryptURL(QUrl(url)); }

} // namespace velune::imagecache
