/*
 * Exercises the image cache through its memory and file layers, together with the evicting
 * container and the rules for file names and thumbnails. A key is hashed into a file name, the
 * type picks the folder, and a lookup tries memory before decoding the file. Thumbnails are keyed
 * by size parameters in the address and made from the stored full-size file when their path is
 * asked for. The cache is a single shared instance, so its memory is emptied around each test.
 */
#include "UtilFixture.h"

#include "core/image/EvictingCache.h"
#include "core/image/MTImageCache.h"

#include <QBuffer>
#include <QFileInfo>

namespace image_cache_test {

using namespace velune;
using velune::test::UtilFixture;

namespace {

// The smallest GIF: one transparent pixel.
const QByteArray kGif = QByteArray::fromHex("47494638396101000100800000000000ffffff21f90401000000002c000000000100010000020144003b");

// RGB32 carries no alpha channel, so the same picture can be saved as JPEG or as PNG.
QByteArray encode(const QSize& size, const char* format, Qt::GlobalColor colour = Qt::darkGreen)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class ImageCache : public UtilFixture {
protected:
    // The shared instance outlives the fixture, so images left by an earlier test would answer
    // lookups meant for the disk. The base fixture is set up first and torn down last.
    void SetUp() override
    {
        UtilFixture::SetUp();
        cache().clearMemory();
    }
    void TearDown() override
    {
        cache().clearMemory();
        UtilFixture::TearDown();
    }
    static MTImageCache& cache() { return MTImageCache::shareInstance(); }
    // Stores bytes as a cached file of the key, as a download would.
    static void store(const QString& key, const QByteArray& bytes, unsigned type = 0)
    {
        // The false keeps the picture out of memory, so later lookups have to read the file. A
        // failed assertion in this helper leaves only the helper, not the test that called it.
        ASSERT_TRUE(cache().cacheImage(QImage::fromData(bytes), bytes, key, false, QString(), type));
    }
};

TEST_F(ImageCache, FileNamesFromAStableHash)
{
    // The hash names files that outlive the process, so its values are fixed here. Qt's own qHash
    // can be seeded anew for each process and would lose track of files already on disk.
    EXPECT_EQ(MTImageCache::stableHash(QString()), 14695981039346656037ull);
    EXPECT_EQ(MTImageCache::stableHash(QStringLiteral("a")), 12638187200555641996ull);
    const QString hash = QString::number(MTImageCache::stableHash(QStringLiteral("http://h/a")));

    // The extension comes from the address without its query, and an address that has none gets
    // png with no dot in front. vlPass is dropped before naming, so one picture keeps one file
    // whatever its pass, while vlImgW stays part of the name so each width has its own file.
    const struct {
        const char* key;
        const char* sameNameAs; // nullptr: check the extension only
        const char* ending;
    } cases[] = {
        {"http://h/a", nullptr, "png"},
        {"http://h/a.jpg", nullptr, ".jpg"},
        {"http://h/a.gif?x=1", nullptr, ".gif"},
        {"http://h/a.png?vlPass=p&vlImgW=120", "http://h/a.png?vlImgW=120", ".png"},
    };
    for (const auto& c : cases) {
        const QString name = MTImageCache::cacheFileNameForKey(QString::fromLatin1(c.key));
        EXPECT_TRUE(name.endsWith(QString::fromLatin1(c.ending))) << c.key << " -> " << name.toStdString();
        if (c.sameNameAs) {
            EXPECT_EQ(name, MTImageCache::cacheFileNameForKey(QString::fromLatin1(c.sameNameAs))) << c.key;
        }
    }
    EXPECT_EQ(MTImageCache::cacheFileNameForKey(QStringLiteral("http://h/a")), hash + QStringLiteral("png"));
    EXPECT_NE(MTImageCache::cacheFileNameForKey(QStringLiteral("http://h/a.png?vlImgW=120")),
              MTImageCache::cacheFileNameForKey(QStringLiteral("http://h/a.png?vlImgW=60")));
    EXPECT_TRUE(MTImageCache::cacheFileNameForKey(QString()).isNull());
    EXPECT_EQ(cache().getFilePathWithKey(QStringLiteral("http://h/a"), QString(), 1),
              appPath("AvatarCache/1001/") + hash + QStringLiteral("png"));
}

TEST_F(ImageCache, MemoryThenFile)
{
    const QString key = QStringLiteral("http://h/m.jpg");
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(cache().cacheImage(image, key, true));
    EXPECT_TRUE(cache().isInMemory(key));
    EXPECT_TRUE(QImage::fromData(readAll(cache().getFilePathWithKey(key))).size() == QSize(8, 6)); // JPEG on disk
    // Exact pixel equality fits the copy held in memory; the file is a JPEG, which is lossy.
    EXPECT_EQ(cache().imageFromCacheWithKey(key), image);

    cache().clearMemory();
    EXPECT_FALSE(cache().isInMemory(key));
    // The third argument decides whether an image decoded from file is also put into memory: false
    // leaves memory as it was, true below fills it.
    const QImage decoded = cache().imageFromCacheWithKey(key, false, false);
    EXPECT_EQ(decoded.size(), QSize(8, 6));
    EXPECT_FALSE(cache().isInMemory(key));
    cache().imageFromCacheWithKey(key, false, true);
    EXPECT_TRUE(cache().isInMemory(key));
    EXPECT_TRUE(cache().imageFromCacheWithKeyIsExist(key));
    EXPECT_FALSE(cache().imageFromCacheWithKeyIsExist(QStringLiteral("http://h/none.jpg")));
    cache().didReceiveMemoryWarning();
    EXPECT_EQ(cache().memoryCount(), 0);
}

TEST_F(ImageCache, TypesWithoutAFolder)
{
    const QString key = QStringLiteral("http://h/t.jpg");
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // These types have no folder, so writes are refused and lookups and paths come back null;
    // nothing falls through to the folder of another type.
    for (unsigned type : {2u, 3u}) {
        EXPECT_FALSE(cache().cacheImage(image, key, false, QString(), type)) << type;
        EXPECT_TRUE(cache().imageFromCacheWithKey(key, true, true, QString(), type).isNull()) << type;
        EXPECT_TRUE(cache().filePathWithKey(key, QString(), type).isNull()) << type;
        EXPECT_TRUE(cache().getFilePathWithKey(key, QString(), type).isNull()) << type;
        EXPECT_TRUE(MTImageCache::pathByType(type).isNull()) << type;
    }
}

TEST_F(ImageCache, CostsAndEviction)
{
    // The cost is 1 plus one for each full 512000 bytes: 511999 costs 1, 512000 costs 2 and
    // 1024000 costs 3. Even empty data costs 1, so no entry is free.
    const struct {
        qsizetype bytes;
        int cost;
    } costs[] = {{0, 1}, {511999, 1}, {512000, 2}, {1024000, 3}};
    for (const auto& c : costs)
        EXPECT_EQ(MTImageCache::p_costForData(c.bytes), c.cost) << c.bytes;

    EvictingCache<QString, int> byCount(3, 100);
    for (int i = 0; i < 3; ++i)
        byCount.insert(QString::number(i), i, 1);
    // Reading counts as use. Entry 0 moves to the fresh end, which leaves 1 as the oldest when the
    // fourth entry goes over the limit of three.
    ASSERT_TRUE(byCount.object(QStringLiteral("0")).has_value()); // 0 is now the freshest
    byCount.insert(QStringLiteral("3"), 3, 1);
    EXPECT_TRUE(byCount.contains(QStringLiteral("0")));
    EXPECT_FALSE(byCount.contains(QStringLiteral("1")));
    EXPECT_EQ(byCount.count(), 3);

    EvictingCache<QString, int> byCost(100, 5);
    byCost.insert(QStringLiteral("a"), 1, 3);
    byCost.insert(QStringLiteral("b"), 2, 2);
    // Costs run 3 + 2 = 5, then 1 + 2 = 3 once a is replaced, which also makes a fresher than b.
    // Adding c brings 6, over the limit of 5, so b goes and 4 remain.
    byCost.insert(QStringLiteral("a"), 3, 1); // replacing frees the old cost
    EXPECT_EQ(byCost.totalCost(), 3);
    byCost.insert(QStringLiteral("c"), 4, 3);
    EXPECT_FALSE(byCost.contains(QStringLiteral("b")));
    EXPECT_EQ(byCost.totalCost(), 4);
    EXPECT_EQ(byCost.object(QStringLiteral("a")), 3);

    // Twenty entries beyond the limit push out the twenty oldest, key 0 among them. The tiny data
    // keeps each cost at 1.
    for (int i = 0; i < MTImageCache::kCountLimit + 20; ++i)
        cache().cacheImageToMemory(QImage(1, 1, QImage::Format_RGB32), QByteArray(10, 'x'), QString::number(i));
    EXPECT_EQ(cache().memoryCount(), MTImageCache::kCountLimit);
    EXPECT_FALSE(cache().isInMemory(QStringLiteral("0")));
}

TEST_F(ImageCache, ThumbnailsMadeOnceOnDemand)
{
    store(QStringLiteral("http://h/c.jpg"), encode(QSize(400, 200), "JPEG"));
    const QString thumb = QStringLiteral("http://h/c.jpg?vlImgW=120&vlImgH=120");
    EXPECT_FALSE(QFileInfo::exists(cache().getFilePathWithKey(thumb)));
    // getFilePathWithKey only names the file, whereas filePathWithKey makes the missing thumbnail
    // from the stored full-size picture. 400x200 within 120x120 scales by 0.3 to 120x60.
    const QString path = cache().filePathWithKey(thumb);
    ASSERT_EQ(path, cache().getFilePathWithKey(thumb));
    const QByteArray made = readAll(path);
    EXPECT_TRUE(made.startsWith("\xFF\xD8"));
    EXPECT_EQ(QImage::fromData(made).size(), QSize(120, 60));
    EXPECT_EQ(cache().filePathWithKey(thumb), path);
    // Asking again returns the same path and leaves its content unchanged.
    EXPECT_EQ(readAll(path), made);

    // An image that fits already is stored byte for byte.
    const QByteArray small = encode(QSize(100, 50), "PNG");
    store(QStringLiteral("http://h/s.png"), small, 1);
    // The type has to be passed here as well, since both the full-size picture and its thumbnail
    // live in the folder of type 1.
    const QString smallThumb = cache().filePathWithKey(QStringLiteral("http://h/s.png?vlImgW=120"), QString(), 1);
    EXPECT_TRUE(smallThumb.startsWith(appPath("AvatarCache/1001/")));
    EXPECT_EQ(readAll(smallThumb), small);

    EXPECT_TRUE(cache().filePathWithKey(QStringLiteral("http://h/missing.jpg?vlImgW=120")).isNull());
    EXPECT_TRUE(cache().filePathWithKey(QStringLiteral("http://h/missing.jpg")).isNull());

    // A full-size file that is no image gives a path that names nothing.
    touch(appPath("junk.jpg"), 10);
    const QString junkThumb = cache().VLdealImageByUrl(QStringLiteral("http://h/j.jpg?vlImgW=50"), appPath("junk.jpg"));
    // A path comes back even though nothing could be written, so a caller has to check that the
    // file exists before using it. Only an empty source path gives null.
    EXPECT_FALSE(junkThumb.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(junkThumb));
    EXPECT_TRUE(cache().VLdealImageByUrl(QStringLiteral("http://h/j.jpg?vlImgW=50"), QString()).isNull());
}

TEST_F(ImageCache, GifFullSizeServedForItsThumbnail)
{
    // The stored sizes tell the files apart: 1x1 is the full GIF and 5x5 its thumbnail. With the
    // flag set, the GIF's full-size file is served for the thumbnail key; the JPEG pair below
    // keeps its own thumbnail, 7x7.
    store(QStringLiteral("http://h/g.gif"), kGif);
    store(QStringLiteral("http://h/g.gif?vlImgW=120"), encode(QSize(5, 5), "JPEG"));
    EXPECT_EQ(cache().imageFromCacheWithKey(QStringLiteral("http://h/g.gif?vlImgW=120"), true).size(), QSize(1, 1));
    EXPECT_EQ(cache().imageFromCacheWithKey(QStringLiteral("http://h/g.gif?vlImgW=120"), false).size(), QSize(5, 5));

    store(QStringLiteral("http://h/p.jpg"), encode(QSize(300, 300), "JPEG"));
    store(QStringLiteral("http://h/p.jpg?vlImgW=120"), encode(QSize(7, 7), "JPEG"));
    EXPECT_EQ(cache().imageFromCacheWithKey(QStringLiteral("http://h/p.jpg?vlImgW=120"), true).size(), QSize(7, 7));
    // The JPEG is on disk at full size, yet this lookup answers null for it.
    EXPECT_TRUE(cache().imageFromCacheWithOriginKey(QStringLiteral("http://h/p.jpg"), false).isNull());
}
} // namespace image_cache_test
