/*
 * Keeps images in memory and in cache folders on disk, and derives reduced copies from cached
 * originals. The memory cache uses the caller's key as it is, while a file's name comes from a
 * hash of the key after deletePasswordForVLCustomUrl. Image lookups try memory first and then the
 * file, and can put what they load into memory. When the path of a reduced variant is asked for
 * and has no file yet, the variant is made from the original's file and stored under its own name.
 */
#include "core/image/MTImageCache.h"

#include "core/Logging.h"
#include "core/util/GKPathHelp.h"
#include "core/util/UtilToolsFiles.h"
#include "core/util/UtilToolsImage.h"
#include "core/cloud/CloudTools.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velune {

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Encodes at JPEG quality 50, which drops transparency. A null image or a failed encoding gives
// empty bytes, which the callers treat as nothing to store.
QByteArray jpegHalf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "JPEG", 50))
        return QByteArray();
    return bytes;
}

// Empty bytes count as failure, so an image that could not be encoded does not replace a file
// already there.
bool writeAtomically(const QString& path, const QByteArray& bytes)
{
    return !bytes.isEmpty() && UtilTools::replaceCacheFile(path, bytes);
}

// Fits the image into width × height keeping its shape (0: no limit that way); the same image
// when it fits already.
QImage scaledToFit(const QImage& image, qint64 width, qint64 height)
{
    const QSizeF target = UtilTools::targetSizeFromOriginalSize(QSizeF(image.size()), QSizeF(double(width), double(height)));
    const QSize pixels = target.toSize();
    // Rounding can bring the short side of a very thin image to 0, as 100 × 0.4 becomes 100 × 0;
    // the image then stays as it is.
    if (pixels == image.size() || pixels.isEmpty())
        return image;
    return image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

MTImageCache& MTImageCache::shareInstance()
{
    static MTImageCache cache;
    return cache;
}

// FNV-1a over the UTF-8 bytes. The result names files that outlive the process, so it must not
// vary between runs as a seeded qHash can; a change here would leave existing cache files
// unreachable.
quint64 MTImageCache::stableHash(const QString& text)
{
    quint64 hash = 14695981039346656037ull;
    for (const char byte : text.toUtf8()) {
        hash ^= quint8(byte);
        hash *= 1099511628211ull;
    }
    return hash;
}

// One unit per full 512000 bytes of encoded data, plus one, so that even tiny images count:
// 1200000 bytes cost 3. The size of the decoded pixels plays no part.
int MTImageCache::p_costForData(qsizetype length)
{
    return int(length / 512000) + 1;
}

QString MTImageCache::cacheFileNameForKey(const QString& key)
{
    const QString nameKey = UtilTools::deletePasswordForVLCustomUrl(key);
    if (nameKey.isEmpty())
        return QString();
    QString extension = UtilTools::pathExtension(UtilTools::deleteVLCustomUrl(nameKey));
    // A query may cling to the extension: "jpg?x=1" is cut to "jpg". The query still counts in the
    // hash, which is taken from the whole nameKey.
    const qsizetype query = extension.indexOf(u'?');
    if (query >= 0)
        extension.truncate(query);
    const QString hash = QString::number(stableHash(nameKey));
    return extension.isEmpty() ? hash + QStringLiteral("png") : hash + u'.' + extension;
}

// Types other than 0 and 1 have no folder; the null result makes getFilePathWithKey return a null
// path.
QString MTImageCache::pathByType(unsigned type)
{
    if (type == 0)
        return GKPathHelp::imageCachePath();
    if (type == 1)
        return GKPathHelp::avatarCachePath();
    return QString();
}

// The session id is ignored, so one key and type lead to the same file in every session.
QString MTImageCache::getFilePathWithKey(const QString& key, const QString&, unsigned type)
{
    const QString folder = pathByType(type);
    const QString name = cacheFileNameForKey(key);
    if (folder.isEmpty() || name.isEmpty())
        return QString();
    return QDir(folder).filePath(name);
}

// The file gets JPEG bytes whatever extension its name carries; loading still works because
// QImage::fromData detects the format from the content.
bool MTImageCache::cacheImage(const QImage& image, const QString& key, bool toMemory, const QString& sessionId,
                              unsigned type)
{
    return cacheImage(image, jpegHalf(image), key, toMemory, sessionId, type);
}

bool MTImageCache::cacheImage(const QImage& image, const QByteArray& imageData, const QString& key, bool toMemory,
                              const QString& sessionId, unsigned type)
{
    // Memory is filled before the file is written and whatever comes of the writing; the return
    // value tells only about the file.
    if (toMemory && !image.isNull() && !imageData.isEmpty())
        m_cache.insert(key, image, p_costForData(imageData.size()));
    return writeAtomically(getFilePathWithKey(key, sessionId, type), imageData);
}

// A file that cannot be read or decoded leaves the memory cache unchanged, including an image
// already held under the key.
void MTImageCache::cacheImageToMemoryByFilePath(const QString& filePath, const QString& key)
{
    const QByteArray bytes = readFile(filePath);
    const QImage image = QImage::fromData(bytes);
    if (!bytes.isEmpty() && !image.isNull())
        m_cache.insert(key, image, p_costForData(bytes.size()));
}

void MTImageCache::cacheImageToMemory(const QImage& image, const QByteArray& data, const QString& url)
{
    if (!image.isNull() && !data.isEmpty())
        m_cache.insert(url, image, p_costForData(data.size()));
}

QImage MTImageCache::imageFromCacheWithKey(const QString& key, bool checkIsGif, bool cache, const QString& sessionId,
                                           unsigned type)
{
    if (const auto image = m_cache.object(key))
        return *image;
    // The original is looked up before the reduced variant's own file, so that a GIF comes back
    // from its original file instead of from a re-encoded copy.
    if (checkIsGif) {
        const QImage gif = imageFromCacheWithOriginKey(UtilTools::deleteVLCustomUrl(key), cache, sessionId, type);
        if (!gif.isNull())
            return gif;
    }
    const QString path = getFilePathWithKey(key, sessionId, type);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QImage();
    // Stored under the full key, the one the memory lookup above uses, so the next call finds it
    // without touching the disk.
    if (cache)
        cacheImageToMemoryByFilePath(path, key);
    return QImage::fromData(readFile(path));
}

QImage MTImageCache::imageFromCacheWithOriginKey(const QString& originKey, bool cache, const QString& sessionId,
                                                 unsigned type)
{
    if (const auto image = m_cache.object(originKey))
        return *image;
    const QString path = getFilePathWithKey(originKey, sessionId, type);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QImage();
    const QByteArray bytes = readFile(path);
    // Judged by the file's bytes, not by its extension; a file of another format yields a null
    // image, and the caller goes on to its own key.
    if (UtilTools::contentTypeForImageData(bytes) != u"gif")
        return QImage();
    if (cache)
        cacheImageToMemoryByFilePath(path, originKey);
    return QImage::fromData(bytes);
}

// Neither decodes the file nor marks the memory entry as recently used, so asking does not affect
// which image is evicted next.
bool MTImageCache::imageFromCacheWithKeyIsExist(const QString& key)
{
    if (m_cache.contains(key))
        return true;
    const QString path = getFilePathWithKey(key);
    return !path.isEmpty() && QFileInfo::exists(path);
}

QString MTImageCache::filePathWithKey(const QString& key, const QString& sessionId, unsigned type)
{
    if (pathByType(type).isEmpty())
        return QString();
    const QString path = getFilePathWithKey(key, sessionId, type);
    if (path.isEmpty())
        return QString();
    if (QFileInfo::exists(path))
        return path;
    // Reached when the key has no file of its own. A reduced variant is then built from the
    // original if that is on disk, so this lookup can write a file.
    const QString full = filePathWithKey2(UtilTools::deleteVLCustomUrl(key), sessionId, type);
    if (UtilTools::isVLCompressImg(key) && !full.isNull())
        return VLdealImageByUrl(key, full, sessionId, type);
    return QString();
}

QString MTImageCache::filePathWithKey2(const QString& key, const QString& sessionId, unsigned type)
{
    const QString path = getFilePathWithKey(key, sessionId, type);
    return !path.isEmpty() && QFileInfo::exists(path) ? path : QString();
}

// The path is returned whether or not a thumbnail was written.
QString MTImageCache::VLdealImageByUrl(const QString& thumbKey, const QString& localFilePath, const QString& sessionId,
                                       unsigned type)
{
    if (localFilePath.isEmpty())
        return QString();
    const QByteArray bytes = readFile(localFilePath);
    const QImage image = QImage::fromData(bytes);
    if (!image.isNull()) {
        const QImage scaled = scaledToFit(image, UtilTools::VLCompressImgW(thumbKey), UtilTools::VLCompressImgH(thumbKey));
        // When the size does not change, the original bytes are stored as they are, which spares a
        // second lossy encoding; otherwise the scaled image goes through jpegHalf.
        if (scaled.size() == image.size())
            cacheImage(image, bytes, thumbKey, false, sessionId, type);
        else
            cacheImage(scaled, thumbKey, false, sessionId, type);
    }
    return getFilePathWithKey(thumbKey, sessionId, type);
}

// The files stay on disk, so images stored there can be loaded again.
void MTImageCache::clearMemory()
{
    m_cache.removeAll();
}

void MTImageCache::didReceiveMemoryWarning()
{
    Log::info(QString::fromUtf8("缓存图片收到内存警告"));
    clearMemory();
}

} // namespace velune
