#include "ui/AvatarFaces.h"

#include "core/cloud/CloudTools.h"
#include "model/MTUserEntity.h"
#include "ui/AvatarViews.h"

#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <mutex>

namespace avatar_faces_test {

using namespace velune;

namespace {

// The product's way to the cache (only the read itself is replaced): each read notes its
// thread. The cache is filled before anything is drawn; the network is answered by hand.
struct ThreadNotingSources : RemoteImageSources, ImageDownloader {
    QHash<QString, QImage> cache;
    std::mutex mutex;
    QList<QThread*> readOn;
    QStringList readKeys;
    QList<std::pair<QString, Completion>> asked;
    QImage fromCache(const QString& key, bool, bool, const QString&, unsigned) override
    {
        std::lock_guard lock(mutex);
        readOn << QThread::currentThread();
        readKeys << key;
        return cache.value(key);
    }
    ImageDownloader* downloader() override { return this; }
    QImage named(const QString& name) override
    {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(QColor::fromRgb(qHash(name) & 0xffffff));
        image.setText(QStringLiteral("name"), name);
        return image;
    }
    void loadFileWithURL(const QString& url, bool, bool, bool, const QString&, unsigned, Completion done) override
    {
        asked.append({url, std::move(done)});
    }
    int reads()
    {
        std::lock_guard lock(mutex);
        return int(readOn.size());
    }
};

QString thumb(const QString& url)
{
    return UtilTools::imageUrlStrForThumb(url, QString(), RemoteImageView::kAvatarThumb, RemoteImageView::kAvatarThumb);
}

MTUserEntityPtr member(const QString& id)
{
    auto user = MTUserEntity::create();
    user->setID(id);
    user->setRealName(QStringLiteral("成员") + id);
    user->setAvatar(QStringLiteral("http://media/%1.png").arg(id));
    return user;
}

QImage picture(QRgb colour)
{
    QImage image(50, 50, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

struct AvatarFacesTest : ::testing::Test {
    ThreadNotingSources sources;
    QWidget view;
    QStringList arrivals;
    AvatarFaces* faces = nullptr;
    void SetUp() override
    {
        RemoteImageSources::setInstance(&sources);
        faces = new AvatarFaces(&view, [this](const QString& key) { arrivals << key; });
    }
    void TearDown() override
    {
        // No read may outlive the sources it was asked of.
        test::waitUntil([&] { return sources.reads() == faces->lookups(); });
        test::drainMainQueue();
        RemoteImageSources::setInstance(nullptr);
    }
};

} // namespace

TEST_F(AvatarFacesTest, ACachedAvatarIsReadOffTheMainThreadOnceAndArrivesLikeADownload)
{
    const auto ann = member(QStringLiteral("41"));
    const auto bob = member(QStringLiteral("42"));
    sources.cache.insert(thumb(ann->avatar()), picture(qRgb(200, 0, 0)));
    sources.cache.insert(thumb(bob->avatar()), picture(qRgb(0, 200, 0)));

    // The paint does not wait for the disk: it draws the placeholder, however often it asks
    // before the cache answers, and reads each address once.
    for (int paint = 0; paint < 3; ++paint) {
        EXPECT_EQ(faces->face(*ann).image.text(QStringLiteral("name")), QStringLiteral("commonIconHead44"));
        EXPECT_EQ(faces->face(*bob).image.text(QStringLiteral("name")), QStringLiteral("commonIconHead44"));
    }
    EXPECT_EQ(faces->face(*ann).key, thumb(ann->avatar()));
    EXPECT_EQ(faces->lookups(), 2);

    // Once the loop turns, both arrive in the order asked, by address, as a download would,
    // and the next paint shows them; nothing was read on the main thread or asked of the network.
    ASSERT_TRUE(test::waitUntil([&] { return arrivals.size() == 2; }));
    EXPECT_EQ(arrivals, (QStringList{thumb(ann->avatar()), thumb(bob->avatar())}));
    EXPECT_EQ(faces->face(*ann).image, picture(qRgb(200, 0, 0)));
    EXPECT_EQ(faces->face(*bob).image, picture(qRgb(0, 200, 0)));
    EXPECT_EQ(sources.reads(), 2);
    EXPECT_FALSE(sources.readOn.contains(QThread::currentThread()));
    EXPECT_TRUE(sources.asked.isEmpty());
    EXPECT_EQ(faces->lookups(), 2);
}

TEST_F(AvatarFacesTest, AnAvatarMissingFromTheCacheIsAskedOfTheNetworkOnceTheReadAnswers)
{
    const auto ann = member(QStringLiteral("43"));
    const QString key = thumb(ann->avatar());
    faces->face(*ann);
    EXPECT_TRUE(sources.asked.isEmpty()) << "the network waits for the cache's answer";

    ASSERT_TRUE(test::waitUntil([&] { return sources.asked.size() == 1; }));
    EXPECT_EQ(sources.asked.at(0).first, key);
    EXPECT_TRUE(arrivals.isEmpty());
    // Still on its way: neither a paint nor the client's notice reads or asks again.
    faces->face(*ann);
    EXPECT_FALSE(faces->recheckMissing());
    test::drainMainQueue();
    EXPECT_EQ(sources.reads(), 1);
    EXPECT_EQ(sources.asked.size(), 1);

    sources.asked.at(0).second(QString(), picture(qRgb(0, 0, 200)), QString());
    EXPECT_EQ(arrivals, QStringList{key});
    EXPECT_EQ(faces->face(*ann).image, picture(qRgb(0, 0, 200)));
    EXPECT_FALSE(sources.readOn.contains(QThread::currentThread()));
}

} // namespace avatar_faces_test
