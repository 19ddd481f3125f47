/*
 * Drives the avatar views and buttons against fake image sources, a fake user directory and a fake
 * image loader, and checks which picture or initial they end up showing. A request shows a
 * placeholder, then reads the cache on a worker, and a miss goes to the downloader, whose
 * completions the tests call by hand. Because the reads are asynchronous, a test calls settle()
 * between asking and checking. The sources, users and loader are installed as process-wide
 * pointers to test objects, so they are reset before those objects can be used again.
 */
#include "ui/AvatarViews.h"

#include "core/GKSundriesCenter.h"
#include "core/NotificationCenter.h"
#include "core/cloud/CloudTools.h"
#include "core/image/MTImageCache.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"

#include "support/TestUtil.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace avatar_views_test {

using namespace velune;

namespace {
// The product's way to the cache, with only the read itself replaced: each read notes its
// thread. The network is answered by hand.
struct FakeSources : RemoteImageSources, ImageDownloader {
    QHash<QString, QImage> cache; // filled by the test while no read is out
    QStringList downloads;
    // The newest completion; each further download request overwrites it, so a test that needs an
    // earlier one copies it first or takes it from the list below.
    Completion pending;
    QList<Completion> completions;
    std::mutex mutex;
    QList<QThread*> readOn;
    QImage fromCache(const QString& key, bool, bool, const QString&, unsigned) override
    {
        // Reads arrive on the worker while the test thread counts them, so the thread list is
        // touched under the lock.
        std::lock_guard lock(mutex);
        readOn << QThread::currentThread();
        return cache.value(key);
    }
    int reads()
    {
        std::lock_guard lock(mutex);
        return int(readOn.size());
    }
    // Compares against the calling thread, so the answer means what the name says when called from
    // the test's own thread.
    bool readOnTheMainThread()
    {
        std::lock_guard lock(mutex);
        return readOn.contains(QThread::currentThread());
    }
    ImageDownloader* downloader() override { return this; }
    QImage named(const QString& name) override
    {
        // The colour is the low 24 bits of the name's hash, so one name gives the same picture
        // within a run.
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(QColor::fromRgb(qHash(name) & 0xffffff));
        return image;
    }
    void loadFileWithURL(const QString& url, bool, bool, bool, const QString&, unsigned type, Completion done) override
    {
        downloads << url + QStringLiteral("#") + QString::number(type);
        // The copy has to come before the move below, which leaves the completion unusable.
        completions << done;
        pending = std::move(done);
    }
};

// Gives the same user whatever id is asked for, and null until a test sets one.
struct FakeUsers : UserDirectory {
    MTUserEntityPtr user;
    MTUserEntityPtr getLocalAllUserByOriginID(const QString&) const override { return user; }
};

// Lets the cache reads asked so far answer: the worker runs them in order, then their answers
// reach the main queue.
void settle()
{
    // Set on the worker and polled here, hence atomic. The task refers to this local, so the wait
    // below must see it finish before the function returns.
    std::atomic<bool> reached{false};
    GKSundriesCenter::instance().pushTaskToParallelQueue([&] { reached = true; });
    // A failed assertion here leaves this helper but not the test that called it; the test goes on
    // with the failure recorded.
    ASSERT_TRUE(test::waitUntil([&] { return reached.load(); }));
    test::drainMainQueue();
}

struct AvatarTest : ::testing::Test {
    FakeSources sources;
    void SetUp() override
    {
        // The memory cache is shared by the whole process, so it is emptied before and after each
        // test to keep one test's pictures out of the next.
        MTImageCache::shareInstance().clearMemory();
        RemoteImageSources::setInstance(&sources);
    }
    void TearDown() override
    {
        // No read may outlive the sources it was asked of.
        settle();
        RemoteImageSources::setInstance(nullptr);
        // A test's user directory is a local of its body, so the pointer is dropped before another
        // test can reach it.
        ModelServices::setUsers(nullptr);
        MTImageCache::shareInstance().clearMemory();
    }
    // Builds the 50 by 50 thumbnail address, which is both the cache key and the address the
    // avatar views download from.
    static QString thumb(const QString& url) { return UtilTools::imageUrlStrForThumb(url, QString(), 50, 50); }
};
} // namespace

TEST_F(AvatarTest, AddressesGoThroughCacheThenDownload)
{
    RemoteImageView view;
    // With no address there is nothing to look up: the placeholder shows without a turn of the
    // loop and no download follows.
    view.setImageWithURL(QString(), QStringLiteral("group44"), false, true);
    EXPECT_EQ(view.shownName(), QStringLiteral("group44"));
    EXPECT_TRUE(sources.downloads.isEmpty());

    QImage cached(3, 3, QImage::Format_RGB32);
    sources.cache.insert(QStringLiteral("http://x/a.png"), cached);
    view.setImageWithURL(QStringLiteral("http://x/a.png"), QStringLiteral("group44"), false, true);
    settle();
    // Once a picture has been found, the shown name is its address rather than the placeholder's
    // name.
    EXPECT_EQ(view.shownName(), QStringLiteral("http://x/a.png"));
    EXPECT_TRUE(sources.downloads.isEmpty());

    // The network is asked only once the cache has answered that it lacks the picture.
    view.setImageWithURL(QStringLiteral("http://x/b.png"), QStringLiteral("group44"), false, true);
    EXPECT_EQ(view.shownName(), QStringLiteral("group44"));
    EXPECT_TRUE(sources.downloads.isEmpty());
    settle();
    ASSERT_EQ(sources.downloads.size(), 1);
    // Copied because the request for c.png below replaces the pending completion with its own.
    auto firstDone = sources.pending;
    view.setImageWithURL(QStringLiteral("http://x/c.png"), QStringLiteral("group44"), false, true);
    settle();
    firstDone({}, cached, {}); // a late answer for the earlier address is not shown
    EXPECT_EQ(view.shownName(), QStringLiteral("group44"));
    // This completion belongs to the current address, but it carries a null image and an error, so
    // the placeholder stays.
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
    // With no address 张三 gives 三 and with man.jpg bob gives B: that picture counts as no photo
    // while there is a name to draw. Without a name man.jpg is loaded like any other photo, and
    // me.png is loaded even though bob has a name, leaving the label empty.
    for (const Case& c : {Case{QString(), QStringLiteral("张三"), QStringLiteral("zhangsan"), QStringLiteral("三"), false},
                          Case{QStringLiteral("http://x/man.jpg"), QStringLiteral("bob"), QString(), QStringLiteral("B"), false},
                          Case{QStringLiteral("http://x/man.jpg"), QString(), QString(), QString(), true},
                          Case{QStringLiteral("http://x/me.png"), QStringLiteral("bob"), QString(), QString(), true}}) {
        SCOPED_TRACE((c.url + c.name).toStdString());
        // The view and the sources serve all the rows, so the list is emptied to hold this row's
        // downloads alone.
        sources.downloads.clear();
        view.profileImageWithURLString(c.url, c.name, c.pinyin);
        settle();
        EXPECT_EQ(view.defaultNameLabel()->text(), c.label);
        // The view is never put on screen, so isVisible() would be false in any case;
        // isVisibleTo() tells whether the label would show along with its view.
        EXPECT_EQ(view.defaultNameLabel()->isVisibleTo(&view), !c.label.isEmpty());
        if (c.loadsThumb)
            EXPECT_EQ(sources.downloads, QStringList{thumb(c.url) + QStringLiteral("#1")});
        else
            EXPECT_TRUE(view.shownName().startsWith(QStringLiteral("CommonDefaultAvatorColor")));
    }
    // With neither photo nor name there is no initial to draw, so the plain head icon is shown
    // instead of a coloured background.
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
        // The label is centred, plus one pixel down at height 30. A label 16 high would sit at (30
        // - 16) / 2 + 1 = 8 there, and at (40 - 16) / 2 = 12 in the larger view.
        EXPECT_EQ(label->y(), (side - label->height()) / 2 + (side == 30 ? 1 : 0));
        EXPECT_EQ(label->x(), (side - label->width()) / 2);
    }
}

TEST_F(AvatarTest, ColourTypesOutsideTheSixKeepTheImage)
{
    RemoteImageView view;
    view.setBackgroundColorWithType(3);
    // The accepted types run from 0 to 5, so these are the nearest values on either side; the
    // image set for type 3 has to survive both.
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
    // The session is made with type 1 and has no name set here; the initial comes from the user
    // the directory returns, 张三, giving 三.
    auto person = MTSessionEntity::initWithOriginID(QStringLiteral("20001"), 1);
    view.setSession(*person);
    EXPECT_EQ(view.defaultNameLabel()->text(), QStringLiteral("三"));

    // Sessions with these two ids show no initial beside their picture.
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
    settle();
    EXPECT_EQ(view.shownName(), QStringLiteral("ServiceIcon"));

    // Type 2 makes this a group session, which falls back to the group placeholder.
    auto group = MTSessionEntity::initWithOriginID(QStringLiteral("77"), 2);
    view.setSession(*group);
    settle();
    EXPECT_EQ(view.shownName(), QStringLiteral("group44"));
    EXPECT_TRUE(sources.downloads.isEmpty()) << sources.downloads.join(u' ').toStdString();

    MTGroupEntity noAvatar;
    view.setGroup(noAvatar);
    EXPECT_EQ(view.shownName(), QStringLiteral("group44"));

    MTUserEntity helper;
    // This type brings its own icon, which wins over the address set on the next line.
    helper.setCType(1);
    helper.setAvatar(QStringLiteral("http://x/h.png"));
    view.setUser(helper);
    EXPECT_EQ(view.shownName(), QStringLiteral("Chat_FileHelper_icon"));
}

namespace {
// Returns a null image for an address that is not at hand; the test then reports the outcome
// itself through reportLoaded or reportFailed.
struct FakeLoader : PexoImageLoader {
    QHash<QUrl, QImage> atHand;
    QImage imageForURL(const QUrl& url) override { return atHand.value(url); }
};
// Notes the calls in order, with the view's index for a load and the error text for a failure, so
// one list shows what was told and when.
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
        // The inner block ends the view's life before the loader and delegate go, and lets the
        // report after it arrive with no view left.
        PexoImageView view;
        view.imageIndex = 7;
        view.setDelegate(&delegate);
        view.loadImageWithURL(QUrl(), QStringLiteral("commonIconHead44"));
        EXPECT_EQ(view.shownName(), QStringLiteral("commonIconHead44"));

        const QUrl a(QStringLiteral("http://x/a.png")), b(QStringLiteral("http://x/b.png"));
        view.loadImageWithURL(a, QStringLiteral("commonIconHead44"));
        EXPECT_EQ(view.shownName(), QStringLiteral("commonIconHead44"));
        // Changing the address leaves the placeholder up, and from here on reports for the earlier
        // address no longer count.
        view.setImageURL(b);
        QImage image(2, 2, QImage::Format_RGB32);
        loader.reportLoaded(a, image); // the earlier address: ignored
        EXPECT_EQ(view.shownName(), QStringLiteral("commonIconHead44"));
        // A failure does not end the view's interest in its address: the load reported next is
        // still shown, so the delegate hears of both in that order.
        loader.reportFailed(b, QStringLiteral("timeout"));
        loader.reportLoaded(b, image);
        EXPECT_EQ(view.shownName(), b.toString());
        EXPECT_EQ(delegate.calls, (QStringList{QStringLiteral("failed timeout"), QStringLiteral("loaded 7")}));

        // A picture already at hand is shown within setImageURL itself, with no report from the
        // loader, yet the delegate is still told, which makes the third call.
        loader.atHand.insert(a, image);
        view.setImageURL(a);
        EXPECT_EQ(view.shownName(), a.toString());
        EXPECT_EQ(delegate.calls.size(), 3);
    }
    loader.reportLoaded(QUrl(QStringLiteral("http://x/a.png")), QImage()); // no view left to tell
    EXPECT_EQ(delegate.calls.size(), 3);
    // The loader is a local of this test and the fixture does not reset it, so it is done here.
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
    // A button has no separate label, so the initial becomes its text and the coloured background
    // its image.
    button.profileImageWithUser(named, QStringLiteral("commonIconHead44"));
    EXPECT_EQ(button.text(), QStringLiteral("B"));
    EXPECT_TRUE(button.shownName().startsWith(QStringLiteral("CommonDefaultAvatorColor")));
    button.profileImageWithUser(photo, QStringLiteral("commonIconHead44"));
    settle();
    // The earlier user's initial has to be cleared, or it would be drawn over the photo.
    EXPECT_TRUE(button.text().isEmpty());
    EXPECT_EQ(sources.downloads, QStringList{thumb(photo.avatar()) + QStringLiteral("#1")});
    button.profileImageWithUser(MTUserEntity(), QStringLiteral("commonIconHead44"));
    EXPECT_EQ(button.shownName(), QStringLiteral("commonIconHead44"));

    RemoteImageView view;
    // The caller owns the label and the view shows or hides it. A widget not yet shown reports
    // itself hidden, so the first check proves that the call showed it.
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
    // Has no parent and is not shown yet, so showing the window below leaves it hidden.
    RemoteImageView hidden;
    window.show();
    shown->setImageWithURL(a, QStringLiteral("group44"), false, true);
    waiting->setImageWithURL(b, QStringLiteral("group44"), false, true);
    hidden.setImageWithURL(c, QStringLiteral("group44"), false, true);
    settle();
    // The worker runs the reads in the order asked, so completions 0, 1 and 2 belong to a, b and
    // c.
    ASSERT_EQ(sources.completions.size(), 3);
    // The downloads for a and c end without a picture, while the one for b is left open so that
    // its view still counts as waiting.
    sources.completions[0]({}, QImage(), QStringLiteral("timeout"));
    sources.completions[2]({}, QImage(), QStringLiteral("timeout"));
    settle();
    ASSERT_EQ(shown->shownName(), QStringLiteral("group44"));

    QImage picture(3, 3, QImage::Format_RGB32);
    // Put straight into the cache without calling a completion, as when the file came by another
    // way.
    sources.cache.insert(a, picture);
    sources.cache.insert(c, picture);
    const int reads = sources.reads();
    for (int i = 0; i < 3; ++i)
        NotificationCenter::defaultCenter().post(kImageLandedNotice);
    // Draining first lets a look that was put off to the main queue reach the worker; settle()
    // then waits for its answer.
    velune::test::drainMainQueue();
    settle();
    EXPECT_EQ(shown->shownName(), a);
    EXPECT_EQ(waiting->shownName(), QStringLiteral("group44"));
    EXPECT_EQ(hidden.shownName(), QStringLiteral("group44"));
    // Three notices may add one read in all: none for the waiting view, none for the hidden one,
    // and a single one for the view on show.
    EXPECT_EQ(sources.reads(), reads + 1) << "only the view on show looked, once";

    hidden.show();
    velune::test::drainMainQueue();
    settle();
    EXPECT_EQ(hidden.shownName(), c);
    // A fresh count, taken after the hidden view has made its own read, so that a further notice
    // must leave it unchanged.
    const int after = sources.reads();
    NotificationCenter::defaultCenter().post(kImageLandedNotice);
    velune::test::drainMainQueue();
    settle();
    EXPECT_EQ(sources.reads(), after) << "a view with its picture looks no more";
    EXPECT_FALSE(sources.readOnTheMainThread());
}

// Every avatar view reads the cache on the worker: the placeholder shows at once, and the
// picture when the read answers, as a download's would. A view given another address
// meanwhile keeps that one; one that went away is left alone.
TEST_F(AvatarTest, ViewsReadTheCacheOffTheMainThreadAndShowThePlaceholderMeanwhile)
{
    const QString photo = QStringLiteral("http://x/me.png");
    const QImage picture = [] {
        QImage image(50, 50, QImage::Format_RGB32);
        image.fill(Qt::darkRed);
        return image;
    }();
    // Stored under the thumbnail address, because the avatar views ask for that and not for the
    // user's full address.
    sources.cache.insert(thumb(photo), picture);
    sources.cache.insert(QStringLiteral("http://x/plain.png"), picture);
    MTUserEntity user;
    user.setRealName(QStringLiteral("bob"));
    user.setAvatar(photo);
    auto session = MTSessionEntity::initWithOriginID(QStringLiteral("5"), 2);
    session->setAvatar(photo);

    // What a view shows at one moment; the image stays null for the button, which is compared by
    // name alone.
    struct Shown {
        QString name;
        QImage image;
    };
    RemoteImageView plain;
    AvatorImageView avatar, group;
    VLDefaultAvatorImageView initials;
    RemoteImageButton button;
    // Each row keeps its request and its query as functions, so a view is asked when its turn
    // comes and can be looked at both before and after the read answers. The views are captured by
    // reference and must outlive the table.
    const struct {
        const char* what;
        std::function<void()> ask;
        std::function<Shown()> shown;
        QString placeholder, key;
    } cases[] = {
        {"address", [&] { plain.setImageWithURL(QStringLiteral("http://x/plain.png"), QStringLiteral("group44"), false, false); },
         [&] { return Shown{plain.shownName(), plain.shownImage()}; }, QStringLiteral("group44"), QStringLiteral("http://x/plain.png")},
        {"user", [&] { avatar.setUser(user); }, [&] { return Shown{avatar.shownName(), avatar.shownImage()}; },
         QStringLiteral("commonIconHead44"), thumb(photo)},
        {"group session", [&] { group.setSession(*session); }, [&] { return Shown{group.shownName(), group.shownImage()}; },
         QStringLiteral("group44"), thumb(photo)},
        {"photo over initials", [&] { initials.profileImageWithURLString(photo, QStringLiteral("bob"), QString()); },
         [&] { return Shown{initials.shownName(), initials.shownImage()}; }, QStringLiteral("commonIconHead44"), thumb(photo)},
        {"button", [&] { button.profileImageWithUser(user, QStringLiteral("commonIconHead44")); },
         [&] { return Shown{button.shownName(), QImage()}; }, QStringLiteral("commonIconHead44"), thumb(photo)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.ask();
        // Checked before the event loop turns, so a read's answer cannot have been delivered yet.
        EXPECT_EQ(c.shown().name, c.placeholder) << "nothing waited for the disk";
        settle();
        EXPECT_EQ(c.shown().name, c.key);
        if (!c.shown().image.isNull()) {
            EXPECT_EQ(c.shown().image, picture);
        }
    }
    EXPECT_FALSE(sources.readOnTheMainThread());
    EXPECT_TRUE(sources.downloads.isEmpty());

    // Another address before the read answers: the earlier picture never shows.
    plain.setImageWithURL(thumb(photo), QStringLiteral("group44"), false, false);
    // This address is not in the cache, so the placeholder should stay; had the first read's
    // answer been taken, the name would be the thumbnail's address.
    plain.setImageWithURL(QStringLiteral("http://x/other.png"), QStringLiteral("group44"), false, false);
    settle();
    EXPECT_EQ(plain.shownName(), QStringLiteral("group44"));
    {
        // Destroyed while its read may still be out; the settle() below then delivers the answer
        // with no view to receive it.
        RemoteImageView gone;
        gone.setImageWithURL(thumb(photo), QStringLiteral("group44"), false, false);
    }
    settle();
}

// The client's downloader answers a finished download with the file's path only: the picture
// is then read from the cache off the main thread as well.
TEST_F(AvatarTest, APictureDownloadedAsAPathIsReadOffTheMainThread)
{
    const QString a = QStringLiteral("http://x/fresh.png");
    RemoteImageView view;
    view.setImageWithURL(a, QStringLiteral("group44"), false, true);
    settle();
    ASSERT_EQ(sources.completions.size(), 1);
    QImage picture(3, 3, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    sources.cache.insert(a, picture);
    // A path with a null image and no error is a success whose picture still has to be fetched,
    // unlike the failures above, which carry an error.
    sources.completions[0](QStringLiteral("/cache/fresh.png"), QImage(), QString());
    // The completion has returned, but the second read has not answered yet, so the placeholder is
    // still up.
    EXPECT_EQ(view.shownName(), QStringLiteral("group44"));
    settle();
    EXPECT_EQ(view.shownName(), a);
    EXPECT_EQ(view.shownImage(), picture);
    // One read missed before the download and one found the picture after it.
    EXPECT_EQ(sources.reads(), 2);
    EXPECT_FALSE(sources.readOnTheMainThread());
}
} // namespace avatar_views_test
