#include "ui/AvatarViews.h"

#include "core/NotificationCenter.h"
#include "core/cloud/CloudTools.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"

#include "support/TestUtil.h"

#include <gtest/gtest.h>

namespace avatar_views_test {

using namespace velune;

namespace {
struct FakeSources : RemoteImageSources, ImageDownloader {
    QHash<QString, QImage> cache;
    QStringList downloads;
    Completion pending;
    QList<Completion> completions;
    int reads = 0;
    QImage fromCache(const QString& key, bool, bool, const QString&, unsigned) override
    {
        ++reads;
        return cache.value(key);
    }
    ImageDownloader* downloader() override { return this; }
    QImage named(const QString& name) override
    {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(QColor::fromRgb(qHash(name) & 0xffffff));
        return image;
    }
    void loadFileWithURL(const QString& url, bool, bool, bool, const QString&, unsigned type, Completion done) override
    {
        downloads << url + QStringLiteral("#") + QString::number(type);
        completions << done;
        pending = std::move(done);
    }
};

struct FakeUsers : UserDirectory {
    MTUserEntityPtr user;
    MTUserEntityPtr getLocalAllUserByOriginID(const QString&) const override { return user; }
};

struct AvatarTest : ::testing::Test {
    FakeSources sources;
    void SetUp() override { RemoteImageSources::setInstance(&sources); }
    void TearDown() override
    {
        RemoteImageSources::setInstance(nullptr);
        ModelServices::setUsers(nullptr);
    }
    static QString thumb(const QString& url) { return UtilTools::imageUrlStrForThumb(url, QString(), 50, 50); }
};
} // namespace

TEST_F(AvatarTest, AddressesGoThroughCacheThenDownload)
{
    RemoteImageView view;
    view.setImageWithURL(QString(), QStringLiteral("group44"), false, true);
    EXPECT_EQ(view.shownName(), QStringLiteral("group44"));
    EXPECT_TRUE(sources.downloads.isEmpty());

    QImage cached(3, 3, QImage::Format_RGB32);
    sources.cache.insert(QStringLiteral("http://x/a.png"), cached);
    view.setImageWithURL(QStringLiteral("http://x/a.png"), QStringLiteral("group44"), false, true);
    EXPECT_EQ(view.shownName(), QStringLiteral("http://x/a.png"));
    EXPECT_TRUE(sources.downloads.isEmpty());

    view.setImageWithURL(QStringLiteral("http://x/b.png"), QStringLiteral("group44"), false, true);
    EXPECT_EQ(view.shownName(), QStringLiteral("group44"));
    ASSERT_EQ(sources.downloads.size(), 1);
    auto firstDone = sources.pending;
    view.setImageWithURL(QStringLiteral("http://x/c.png"), QStringLiteral("group44"), false, true);
    firstDone({}, cached, {}); // a late answer for the earlier address is not shown
    EXPECT_EQ(view.shownName(), QStringLiteral("group44"));
    sources.pending({}, QImage(), QStringLiteral("404"));
    EXPECT_EQ(view.shownName(), QStringLiteral("group44"));
}

TEST_F(AvatarTest, DefaultAvatarShowsInitialsOnlyWithoutAPhoto)
{
    VLDefaultAvatorImageView view;
    struct Case {
        QString url, name, pinyin;
        QString label;
        bool loadsThumb;
    };
    for (const Case& c : {Case{QString(), QStringLiteral("张三"), QStringLiteral("zhangsan"), QStringLiteral("三"), false},
                          Case{QStringLiteral("http://x/man.jpg"), QStringLiteral("bob"), QString(), QStringLiteral("B"), false},
                          Case{QStringLiteral("http://x/man.jpg"), QString(), QString(), QString(), true},
                          Case{QStringLiteral("http://x/me.png"), QStringLiteral("bob"), QString(), QString(), true}}) {
        SCOPED_TRACE((c.url + c.name).toStdString());
        sources.downloads.clear();
        view.profileImageWithURLString(c.url, c.name, c.pinyin);
        EXPECT_EQ(view.defaultNameLabel()->text(), c.label);
        EXPECT_EQ(view.defaultNameLabel()->isVisibleTo(&view), !c.label.isEmpty());
        if (c.loadsThumb)
            EXPECT_EQ(sources.downloads, QStringList{thumb(c.url) + QStringLiteral("#1")});
        else
            EXPECT_TRUE(view.shownName().startsWith(QStringLiteral("CommonDefaultAvatorColor")));
    }
    view.profileImageWithURLString(QString(), QString(), QString());
    EXPECT_EQ(view.shownName(), QStringLiteral("commonIconHead44"));
    EXPECT_FALSE(view.defaultNameLabel()->isVisibleTo(&view));
}

TEST_F(AvatarTest, InitialIsNudgedOnlyInThirtyHighViews)
{
    for (int side : {30, 40}) {
        VLDefaultAvatorImageView view;
        view.resize(side, side);
        view.profileImageWithURLString(QString(), QStringLiteral("bob"), QString());
        const QLabel* label = view.defaultNameLabel();
        EXPECT_EQ(label->y(), (side - label->height()) / 2 + (side == 30 ? 1 : 0));
        EXPECT_EQ(label->x(), (side - label->width()) / 2);
    }
}

TEST_F(AvatarTest, ColourTypesOutsideTheSixKeepTheImage)
{
    RemoteImageView view;
    view.setBackgroundColorWithType(3);
    for (int bad : {6, -1}) {
        view.setBackgroundColorWithType(bad);
        EXPECT_EQ(view.shownName(), QStringLiteral("CommonDefaultAvatorColor3"));
    }
}

TEST_F(AvatarTest, SessionsPickInitialsServiceImagesOrGroupPlaceholders)
{
    FakeUsers users;
    users.user = std::make_shared<MTUserEntity>();
    users.user->setRealName(QStringLiteral("张三"));
    users.user->setSimpPy(QStringLiteral("zs"));
    ModelServices::setUsers(&users);

    VLDefaultAvatorImageView view;
    auto person = MTSessionEntity::initWithOriginID(QStringLiteral("20001"), 1);
    view.setSession(*person);
    EXPECT_EQ(view.defaultNameLabel()->text(), QStringLiteral("三"));

    for (const char* reserved : {"13373155", "11209281"}) {
        auto session = MTSessionEntity::initWithOriginID(QString::fromLatin1(reserved), 1);
        session->setAvatar(QStringLiteral("http://x/p.png"));
        view.setSession(*session);
        EXPECT_TRUE(view.defaultNameLabel()->text().isEmpty()) << reserved;
    }

    // Service accounts and groups without a picture of their own carry an application image's
    // name: it is shown, and nothing asks the network for it.
    sources.downloads.clear();
    auto service = MTSessionEntity::initWithOriginID(QStringLiteral("12"), 1);
    service->setAvatar(QStringLiteral("ServiceIcon"));
    view.setSession(*service);
    EXPECT_EQ(view.shownName(), QStringLiteral("ServiceIcon"));

    auto group = MTSessionEntity::initWithOriginID(QStringLiteral("77"), 2);
    view.setSession(*group);
    EXPECT_EQ(view.shownName(), QStringLiteral("group44"));
    EXPECT_TRUE(sources.downloads.isEmpty()) << sources.downloads.join(u' ').toStdString();

    MTGroupEntity noAvatar;
    view.setGroup(noAvatar);
    EXPECT_EQ(view.shownName(), QStringLiteral("group44"));

    MTUserEntity helper;
    helper.setCType(1);
    helper.setAvatar(QStringLiteral("http://x/h.png"));
    view.setUser(helper);
    EXPECT_EQ(view.shownName(), QStringLiteral("Chat_FileHelper_icon"));
}

namespace {
struct FakeLoader : PexoImageLoader {
    QHash<QUrl, QImage> atHand;
    QImage imageForURL(const QUrl& url) override { return atHand.value(url); }
};
struct Recorder : PexoImageViewDelegate {
    QStringList calls;
    void imageViewLoadedImage(PexoImageView* v) override { calls << QStringLiteral("loaded %1").arg(v->imageIndex); }
    void imageViewFailedToLoadImage(PexoImageView*, const QString& e) override { calls << QStringLiteral("failed ") + e; }
};
} // namespace

TEST_F(AvatarTest, PexoViewShowsOnlyLoadsOfItsOwnAddress)
{
    FakeLoader loader;
    PexoImageLoader::setInstance(&loader);
    Recorder delegate;
    {
        PexoImageView view;
        view.imageIndex = 7;
        view.setDelegate(&delegate);
        view.loadImageWithURL(QUrl(), QStringLiteral("commonIconHead44"));
        EXPECT_EQ(view.shownName(), QStringLiteral("commonIconHead44"));

        const QUrl a(QStringLiteral("http://x/a.png")), b(QStringLiteral("http://x/b.png"));
        view.loadImageWithURL(a, QStringLiteral("commonIconHead44"));
        EXPECT_EQ(view.shownName(), QStringLiteral("commonIconHead44"));
        view.setImageURL(b);
        QImage image(2, 2, QImage::Format_RGB32);
        loader.reportLoaded(a, image); // the earlier address: ignored
        EXPECT_EQ(view.shownName(), QStringLiteral("commonIconHead44"));
        loader.reportFailed(b, QStringLiteral("timeout"));
        loader.reportLoaded(b, image);
        EXPECT_EQ(view.shownName(), b.toString());
        EXPECT_EQ(delegate.calls, (QStringList{QStringLiteral("failed timeout"), QStringLiteral("loaded 7")}));

        loader.atHand.insert(a, image);
        view.setImageURL(a);
        EXPECT_EQ(view.shownName(), a.toString());
        EXPECT_EQ(delegate.calls.size(), 3);
    }
    loader.reportLoaded(QUrl(QStringLiteral("http://x/a.png")), QImage()); // no view left to tell
    EXPECT_EQ(delegate.calls.size(), 3);
    PexoImageLoader::setInstance(nullptr);
}

TEST_F(AvatarTest, UserAvatarsOnViewsAndButtons)
{
    MTUserEntity named;
    named.setRealName(QStringLiteral("bob"));
    named.setAvatar(QStringLiteral("http://x/man.jpg"));
    MTUserEntity photo;
    photo.setAvatar(QStringLiteral("http://x/me.png"));

    RemoteImageButton button;
    button.profileImageWithUser(named, QStringLiteral("commonIconHead44"));
    EXPECT_EQ(button.text(), QStringLiteral("B"));
    EXPECT_TRUE(button.shownName().startsWith(QStringLiteral("CommonDefaultAvatorColor")));
    button.profileImageWithUser(photo, QStringLiteral("commonIconHead44"));
    EXPECT_TRUE(button.text().isEmpty());
    EXPECT_EQ(sources.downloads, QStringList{thumb(photo.avatar()) + QStringLiteral("#1")});
    button.profileImageWithUser(MTUserEntity(), QStringLiteral("commonIconHead44"));
    EXPECT_EQ(button.shownName(), QStringLiteral("commonIconHead44"));

    RemoteImageView view;
    QLabel initial;
    view.profileImageWithUser(named, QStringLiteral("commonIconHead44"), &initial);
    EXPECT_FALSE(initial.isHidden());
    view.profileImageWithUser(photo, QStringLiteral("commonIconHead44"), &initial);
    EXPECT_TRUE(initial.isHidden());
}

// A view whose own download ended without its picture (it failed; the file came another way)
// looks in the cache again when a download lands anywhere: at once on show, once for a burst,
// when shown if hidden. A view still waiting on its own download does not look.
TEST_F(AvatarTest, APictureMissingAfterItsDownloadIsTakenWhenAnotherLands)
{
    const QString a = QStringLiteral("http://x/a.png"), b = QStringLiteral("http://x/b.png"), c = QStringLiteral("http://x/c.png");
    QWidget window;
    window.resize(200, 100);
    auto* shown = new RemoteImageView(&window);
    auto* waiting = new RemoteImageView(&window);
    RemoteImageView hidden;
    window.show();
    shown->setImageWithURL(a, QStringLiteral("group44"), false, true);
    waiting->setImageWithURL(b, QStringLiteral("group44"), false, true);
    hidden.setImageWithURL(c, QStringLiteral("group44"), false, true);
    ASSERT_EQ(sources.completions.size(), 3);
    sources.completions[0]({}, QImage(), QStringLiteral("timeout"));
    sources.completions[2]({}, QImage(), QStringLiteral("timeout"));
    ASSERT_EQ(shown->shownName(), QStringLiteral("group44"));

    QImage picture(3, 3, QImage::Format_RGB32);
    sources.cache.insert(a, picture);
    sources.cache.insert(c, picture);
    const int reads = sources.reads;
    for (int i = 0; i < 3; ++i)
        NotificationCenter::defaultCenter().post(kImageLandedNotice);
    velune::test::drainMainQueue();
    EXPECT_EQ(shown->shownName(), a);
    EXPECT_EQ(waiting->shownName(), QStringLiteral("group44"));
    EXPECT_EQ(hidden.shownName(), QStringLiteral("group44"));
    EXPECT_EQ(sources.reads, reads + 1) << "only the view on show looked, once";

    hidden.show();
    velune::test::drainMainQueue();
    EXPECT_EQ(hidden.shownName(), c);
    const int after = sources.reads;
    NotificationCenter::defaultCenter().post(kImageLandedNotice);
    velune::test::drainMainQueue();
    EXPECT_EQ(sources.reads, after) << "a view with its picture looks no more";
}
} // namespace avatar_views_test
