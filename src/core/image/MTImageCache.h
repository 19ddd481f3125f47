#pragma once

#include "core/image/EvictingCache.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace velune {

// Chat images in memory (300 entries, 300 cost units) and as files of the signed-in user's
// image (type 0) or avatar (type 1) cache, named by a stable hash of the URL without its
// password. Thumbnails named by their size keys are made from the full-size file on demand.
// The session id arguments are accepted and have no effect. Any thread.
class MTImageCache {
public:
    static constexpr int kCountLimit = 300;
    static constexpr int kTotalCostLimit = 300;

    static MTImageCache& shareInstance();

    // Stores the image as JPEG 0.5, or the given bytes unchanged; true when the file was written.
    bool cacheImage(const QImage& image, const QString& key, bool toMemory, const QString& sessionId = {}, unsigned type = 0);
    bool cacheImage(const QImage& image, const QByteArray& imageData, const QString& key, bool toMemory,
                    const QString& sessionId = {}, unsigned type = 0);
    void cacheImageToMemoryByFilePath(const QString& filePath, const QString& key);
    void cacheImageToMemory(const QImage& image, const QByteArray& data, const QString& url);

    // Memory, then (with checkIsGif) a GIF full-size file, then the key's own file.
    QImage imageFromCacheWithKey(const QString& key, bool checkIsGif = false, bool cache = false,
                                 const QString& sessionId = {}, unsigned type = 0);
    // Only a GIF full-size file counts (or whatever memory holds under the key).
    QImage imageFromCacheWithOriginKey(const QString& originKey, bool cache, const QString& sessionId = {},
                                       unsigned type = 0);
    bool imageFromCacheWithKeyIsExist(const QString& key);

    // The key's file, made from the full-size file when the key asks for a thumbnail.
    QString filePathWithKey(const QString& key, const QString& sessionId = {}, unsigned type = 0);
    // The key's file when it exists.
    QString filePathWithKey2(const QString& key, const QString& sessionId = {}, unsigned type = 0);
    // Where the key's file is or would be; null without a folder or a name.
    QString getFilePathWithKey(const QString& key, const QString& sessionId = {}, unsigned type = 0);
    // Makes the thumbnail file for thumbKey from a full-size file and returns its path.
    QString VLdealImageByUrl(const QString& thumbKey, const QString& localFilePath, const QString& sessionId = {},
                             unsigned type = 0);

    static QString pathByType(unsigned type);
    static QString cacheFileNameForKey(const QString& key);
    // FNV-1a over the UTF-8 bytes: the same in every run, unlike the seeded hashes.
    static quint64 stableHash(const QString& text);
    static int p_costForData(qsizetype length);

    void clearMemory();
    void didReceiveMemoryWarning();

    bool isInMemory(const QString& key) const { return m_cache.contains(key); }
    // What memory holds under the key, without a look at the disk.
    QImage imageFromMemory(const QString& key) { return m_cache.object(key).value_or(QImage()); }
    int memoryCount() const { return m_cache.count(); }
    int memoryCost() const { return m_cache.totalCost(); }

private:
    MTImageCache() : m_cache(kCountLimit, kTotalCostLimit) {}
    EvictingCache<QString, QImage> m_cache;
};

} // namespace velune
