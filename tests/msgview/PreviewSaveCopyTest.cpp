/*
 * Drives a VLChatWebController the way the chat page does and checks its picture preview, picture
 * retry, save-as and copy. post() hands the controller a page action; the controller asks
 * PreviewHost for messages and downloads, and FileCopy for answers about the disk. PreviewHost
 * keeps the requests with their completions, so a test finishes a download by calling the stored
 * function. Disk answers come back later, hence the waiting with settleLooks() or waitUntil()
 * before results are read. Host, clock, picture cache and save panel are process-wide, so SetUp
 * and TearDown bring them into a known state around each test.
 */
#include "MsgViewFixture.h"

#include "chat/input/GKChattingInputView.h"
#include "chat/preview/SavePanel.h"
#include "chat/preview/VLPreviewImageWindowController.h"
#include "core/AppFolder.h"
#include "core/UtilTools.h"
#include "core/image/MTImageCache.h"
#include "core/util/FileCopy.h"
#include "core/util/UtilToolsFiles.h"
#include "model/ModelTexts.h"
#include "msgview/MsgViewTexts.h"
#include "support/FakeClock.h"
#include "support/TestUtil.h"
#include "ui/VLWindowControllersManager.h"
#include "upload/MTVideoCache.h"

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMimeData>
#include <QTemporaryDir>

using namespace velune;
using namespace velune::test;

namespace {

// Also answers look-ups by id and records what the picture features ask for.
struct PreviewHost : FakeHost {
    QList<MTMessageEntityPtr> stored;
    // Cache key asked for and its completion. The completion is kept uncalled, so a test decides
    // when, and whether, the download ends.
    QList<std::pair<QString, std::function<void()>>> reloads;
    QList<MTMessageEntityPtr> queued;
    QStringList quickLooks, tips;

    // Answers before returning, so the look-up by id adds no waiting of its own to a test.
    void readMessageForId(quint64 id, const QString& session, MessageFound done) override
    {
        done(storedMessage(id, session));
    }
    MTMessageEntityPtr storedMessage(quint64 id, const QString&) const
    {
        // The session is ignored: a message of another chat is found as well, which the retry test
        // needs for its message 12. An unknown id gives a null pointer.
        for (const auto& m : stored)
            if (m->messageServerID() == id)
                return m;
        return {};
    }
    void reloadImage(const QString& url, const MTMessageEntityPtr&, std::function<void()> done) override
    {
        reloads.append({url, std::move(done)});
    }
    void addMessageInfoToDownManager(const MTMessageEntityPtr& m) override { queued << m; }
    void handlePreviewUrl(const QString& path) override { quickLooks << path; }
    void showTip(QWidget*, const QString& text) override { tips << text; }
};

class PreviewSaveCopyTest : public MsgViewTest {
protected:
    void SetUp() override
    {
        MsgViewTest::SetUp();
        // From here the controller talks to this host and not to the one the base fixture set.
        MsgViewServices::setHost(&previews);
        // Delayed work, such as the picture retry, then moves only when a test advances the clock.
        Clock::setInstance(&clock);
        // Every case starts with an empty picture cache.
        QDir(MTImageCache::pathByType(0)).removeRecursively();
        // Removing the files is not enough: pictures kept in memory could still answer for them.
        MTImageCache::shareInstance().clearMemory();
        view = std::make_unique<VLChatWebController>(&sink);
        view->module = VLChatWebModule::initWithSession(session("2001", 40));
        view->reloadWebViewByHtmlPath("/pages/html/message.html", false);
        view->pageLoadFinished(true);
        // Loading the page may have run scripts; clearing them lets tests compare the whole list
        // with what their own actions cause.
        sink.scripts.clear();
    }
    void TearDown() override
    {
        // The runners set by the tests capture locals of the test body by reference, and those are
        // gone by now.
        SavePanel::setRunner(nullptr);
        VLWindowControllersManager::instance().removeWindowForKey(VLPreviewImageWindowController::kWindowKey);
        view.reset();
        // Objects given to deleteLater() are destroyed here, since no event loop runs between
        // tests to do it. This comes before the clock and the host are taken away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Clock::setInstance(nullptr);
        MsgViewTest::TearDown();
    }

    static QString url(int n) { return QStringLiteral("https://img.example.com/pic%1.jpg").arg(n); }
    // One picture has two cache entries: the thumbnail under a key made from its URL and the size
    // 300 x 300, the full picture under the URL itself.
    static QString thumbKey(const QString& u) { return UtilTools::imageUrlStrForThumb(u, QString(), 300, 300); }
    static QString thumbOf(const QString& u) { return MTImageCache::shareInstance().getFilePathWithKey(thumbKey(u)); }
    static QString fullOf(const QString& u) { return MTImageCache::shareInstance().getFilePathWithKey(u); }
    static void write(const QString& path, const QByteArray& bytes = "picture")
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // A failed assertion leaves only this helper, not the calling test, which goes on without
        // the file.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A picture message of the chat; stored for the look-ups and shown.
    MTMessageEntityPtr picture(quint64 serverId, qint64 time, const QStringList& urls, bool cached = true)
    {
        QString content;
        for (const QString& u : urls) {
            // A message's text carries each picture as its URL between an opening and a closing
            // mark, so two URLs make one message with two pictures.
            content += texts::kImageOpen + u + texts::kImageClose;
            // With cached false neither the thumbnail nor the full picture exists, which is how
            // tests get a picture that has to be downloaded.
            if (cached) {
                write(thumbOf(u));
                write(fullOf(u));
            }
        }
        auto m = text(serverId, content);
        m->setMsgContentType(1);
        m->setMessageTime(time);
        // Needed in both places: the host finds messages by id in its store, and the controller
        // holds the shown ones itself.
        previews.stored << m;
        view->showMessages << m;
        return m;
    }
    void post(const QString& action, const QVariant& data)
    {
        // Same entry point as a call from the page's script: the body names the action and data is
        // its argument, either a map or JSON text.
        view->userContentControllerDidReceiveScriptMessage("veluneMacJS", QVariantMap{{"body", action}, {"data", data}});
    }
    // Lets the looks at the disk asked so far answer.
    static void settleLooks()
    {
        bool done = false;
        // An empty job on the queue used for looks. The queue answers in order, so once this
        // answer is in, those asked before it are in too.
        FileCopy::runAsync(FileCopy::Queue::Looks, {}, [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        drainMainQueue();
    }

    PreviewHost previews;
    FakeClock clock;
    std::unique_ptr<VLChatWebController> view;
};

TEST_F(PreviewSaveCopyTest, PreviewOpensThePicturesOfTheChatByTimeAtTheClickedOne)
{
    // Shown out of time order; the second message holds two pictures.
    picture(30, 1700000300, {url(5)});
    picture(10, 1700000100, {url(1)});
    picture(20, 1700000200, {url(2), url(3)});
    // The page names the thumbnail it shows; message 20 also holds url(2), so the source has to
    // pick the right one of the two.
    post("previewImagesForURL", QVariantMap{{"src", thumbOf(url(3))}, {"messageServerId", 20}});
    settleLooks();
    ASSERT_TRUE(view->previewWVC);
    // Sorted by message time, and within a message by place in its text: times ..100, ..200, ..300
    // give pictures 1, 2 and 3, then 5. The clicked url(3) is therefore at index 2, and the
    // preview gets full-size paths although a thumbnail was clicked.
    EXPECT_EQ(view->previewWVC->imageUrls(), QStringList({fullOf(url(1)), fullOf(url(2)), fullOf(url(3)), fullOf(url(5))}));
    EXPECT_EQ(view->previewWVC->imageIndex(), 2);
    EXPECT_EQ(VLWindowControllersManager::instance().windowForKey(VLPreviewImageWindowController::kWindowKey).data(),
              view->previewWVC.data());

    // The page's JSON text form and a "file://" source with escapes name the same picture.
    const QString escaped = QString::fromUtf8(QUrl::fromLocalFile(thumbOf(url(1))).toEncoded());
    // This form also differs in its id: the key is msgServerId and the value a text, where the
    // first click sent messageServerId and a number. url(1) belongs to the oldest message, hence
    // index 0.
    post("previewImagesForURL", QStringLiteral(R"({"src":"%1","msgServerId":"10"})").arg(escaped));
    settleLooks();
    ASSERT_TRUE(view->previewWVC);
    EXPECT_EQ(view->previewWVC->imageIndex(), 0);
}

// Which pictures are on disk, and whether they are the client's own, is looked at off the GUI
// thread: the preview opens once the answers are back.
TEST_F(PreviewSaveCopyTest, PreviewLooksAtTheDiskOffTheGuiThread)
{
    picture(10, 1700000100, {url(1)});
    const QString own = applicationSupportDirectory() + "/files/report.pdf";
    write(own);
    struct Release {
        // Lets the queue go again even when a failed assertion leaves the test early; a queue
        // still held would stall the tests that follow.
        ~Release() { FileCopy::holdForTesting(false); }
    } release;
    FileCopy::holdForTesting(true);
    post("previewImagesForURL", QVariantMap{{"src", thumbOf(url(1))}, {"messageServerId", 10}});
    // The true marks the source as a file and not a picture, so it ends in the quick preview and
    // needs no message id.
    view->x_previewImagesForURL(QVariantMap{{"src", "file://" + own}}, true);
    // The held queue cannot have answered yet, so a window or quick look present after this drain
    // could only come from a look made on the GUI thread.
    drainMainQueue();
    EXPECT_FALSE(view->previewWVC) << "the GUI thread looked at the disk";
    EXPECT_TRUE(previews.quickLooks.isEmpty()) << "the GUI thread looked at the disk";
    FileCopy::holdForTesting(false);
    ASSERT_TRUE(waitUntil([&] { return view->previewWVC && !previews.quickLooks.isEmpty(); }));
    EXPECT_EQ(view->previewWVC->imageUrls(), QStringList{fullOf(url(1))});
    EXPECT_EQ(previews.quickLooks, QStringList{own});
}

TEST_F(PreviewSaveCopyTest, ThumbnailsMapBackToTheirFullSizePictureAndURL)
{
    // The empty URL comes first on purpose: it must neither match a path nor end the search before
    // the later URLs are compared.
    const QStringList urls{"", url(1), url(2)};
    EXPECT_EQ(VLChatWebController::getOriginImagePath(urls, thumbOf(url(2))), fullOf(url(2)));
    // A path that belongs to none of the URLs is handed back unchanged.
    EXPECT_EQ(VLChatWebController::getOriginImagePath(urls, "/elsewhere/x.jpg"), "/elsewhere/x.jpg");
    // Unlike the path look-up, this one gives an empty text when nothing matches. Thumbnail path,
    // full path and bare file name each lead back to the URL.
    const struct {
        QString path;
        QString url;
    } cases[] = {
        {thumbOf(url(1)), url(1)},
        {fullOf(url(2)), url(2)},
        {"/any/folder/pic2.jpg", url(2)}, // same file name
        {"/any/folder/other.jpg", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VLChatWebController::getOriginImageUrl(urls, c.path), c.url) << c.path.toStdString();
}

TEST_F(PreviewSaveCopyTest, PreviewFromAnotherChatClosesTheFirstOne)
{
    picture(10, 1700000100, {url(1)});
    post("previewImagesForURL", QVariantMap{{"src", thumbOf(url(1))}, {"messageServerId", 10}});
    settleLooks();
    ASSERT_TRUE(view->previewWVC);

    RecordingSink sink2;
    VLChatWebController other(&sink2);
    other.module = VLChatWebModule::initWithSession(session("2001", 40));
    // The second controller shows the same messages, so both could open the same picture; what
    // differs is which of them owns the window.
    other.showMessages = view->showMessages;
    other.x_previewImagesForURL(QVariantMap{{"src", thumbOf(url(1))}, {"messageServerId", 10}});
    settleLooks();
    // Both previews use the same window key, so the second takes the place of the first, and the
    // first controller's pointer has to become null by itself.
    EXPECT_FALSE(view->previewWVC);
    ASSERT_TRUE(other.previewWVC);
    EXPECT_TRUE(other.previewWVC->isVisible());
    EXPECT_EQ(VLWindowControllersManager::instance().windowForKey(VLPreviewImageWindowController::kWindowKey).data(),
              other.previewWVC.data());
    // Closed here because other and sink2 end with this body, before TearDown would remove the
    // window.
    VLWindowControllersManager::instance().removeWindowForKey(VLPreviewImageWindowController::kWindowKey);
}

TEST_F(PreviewSaveCopyTest, PreviewRefusesEmotionsAndForeignFilesAndDownloadsMissingPictures)
{
    const auto m = picture(10, 1700000100, {url(1)}, false);
    // Three sources that may not be opened: an emotion inside the application bundle, and a file
    // outside the client's folder with and without a message id.
    post("previewImagesForURL", QVariantMap{{"src", "/opt/Velune.app/Contents/Resources/bq/1.png"}, {"messageServerId", 10}});
    post("previewImagesForURL", QVariantMap{{"src", "/etc/hosts"}, {"messageServerId", 10}});
    post("previewImagesForURL", QVariantMap{{"src", "/etc/hosts"}});
    settleLooks();
    EXPECT_FALSE(view->previewWVC);
    // Message 10 does have a picture missing on disk, yet a refused source must not set off its
    // download.
    EXPECT_TRUE(previews.reloads.isEmpty());

    // The page's placeholder, and a thumbnail not on disk, download the thumbnail again; the
    // page reloads the picture once it is there.
    post("previewImagesForURL", QVariantMap{{"src", msgview::texts::kDefaultImage}, {"messageServerId", 10}});
    post("previewImagesForURL", QVariantMap{{"src", thumbOf(url(1))}, {"messageServerId", 10}});
    settleLooks();
    ASSERT_EQ(previews.reloads.size(), 2);
    // The request names the thumbnail's cache key, not the plain URL.
    EXPECT_EQ(previews.reloads[0].first, thumbKey(url(1)));
    EXPECT_FALSE(view->previewWVC);
    // Plays the end of the download; only then is the page told, by message id, to load the
    // picture again.
    previews.reloads[0].second();
    EXPECT_EQ(sink.scripts, QStringList{"updateEncryptImage('10')"});

    // A message without pictures opens nothing for an image; files go to the quick preview
    // only when they are the client's own.
    auto plain = text(11, "words");
    previews.stored << plain;
    post("previewImagesForURL", QVariantMap{{"src", thumbOf(url(1))}, {"messageServerId", 11}});
    const QString own = applicationSupportDirectory() + "/files/report.pdf";
    write(own);
    // Three file sources for message 11: one that exists in the client's folder is previewed, a
    // foreign one is dropped, and one in the client's folder that is gone puts its message in the
    // download queue.
    view->x_previewImagesForURL(QVariantMap{{"src", "file://" + own}, {"msgServerId", 11}}, true);
    view->x_previewImagesForURL(QVariantMap{{"src", "/etc/hosts"}, {"msgServerId", 11}}, true);
    view->x_previewImagesForURL(QVariantMap{{"src", own + ".gone"}, {"msgServerId", 11}}, true);
    settleLooks();
    EXPECT_EQ(previews.quickLooks, QStringList{own});
    EXPECT_EQ(previews.queued, QList<MTMessageEntityPtr>{plain});
    // Still the two from before: message 11 has no picture that could be fetched.
    EXPECT_EQ(previews.reloads.size(), 2);
}

TEST_F(PreviewSaveCopyTest, FailedPictureRetriesAfterADelayWithTheMatchingPageFunction)
{
    const auto m = picture(10, 1700000100, {url(1)});
    // A report is a stage and a message id with a comma between. First leads to the page's Again1
    // function, Again1 to Again2, and Again2 is the end, so a picture gets at most two retries. A
    // missing id, an unknown stage or an id that is not stored (99) starts nothing.
    const struct {
        QString report;
        QString script; // empty: no retry
    } cases[] = {
        {"H5替换失败First,10", "updateEncryptImageAgain1('10')"},
        {"H5替换失败Again1,10", "updateEncryptImageAgain2('10')"},
        {"H5替换失败Again2,10", ""},
        {"H5替换失败First", ""},
        {"other,10", ""},
        {"H5替换失败First,99", ""},
    };
    for (const auto& c : cases) {
        previews.reloads.clear();
        sink.scripts.clear();
        post("webViewTestErrorInfo", c.report);
        // One millisecond short of the delay nothing may have been asked; the next advance lands
        // exactly on it.
        clock.advance(VLChatWebController::kImageRetryMs - 1);
        EXPECT_TRUE(previews.reloads.isEmpty()) << c.report.toStdString();
        clock.advance(1);
        if (c.script.isEmpty()) {
            EXPECT_TRUE(previews.reloads.isEmpty()) << c.report.toStdString();
            continue;
        }
        ASSERT_EQ(previews.reloads.size(), 1) << c.report.toStdString();
        // The page function runs after the download has ended, not when the retry starts.
        previews.reloads[0].second();
        EXPECT_EQ(sink.scripts, QStringList{c.script});
    }

    // A message of another chat is retried only on the favourites page.
    auto elsewhere = text(12, texts::kImageOpen + url(2) + texts::kImageClose, "3001", "3001");
    previews.stored << elsewhere;
    previews.reloads.clear();
    post("webViewTestErrorInfo", "H5替换失败First,12");
    clock.advance(VLChatWebController::kImageRetryMs);
    EXPECT_TRUE(previews.reloads.isEmpty());
    // Type 3 is the favourites page, where messages of other chats are expected, so the same
    // report now leads to a retry.
    view->webType = 3;
    post("webViewTestErrorInfo", "H5替换失败First,12");
    clock.advance(VLChatWebController::kImageRetryMs);
    EXPECT_EQ(previews.reloads.size(), 1);
}

TEST_F(PreviewSaveCopyTest, SaveAsCopiesOnlyTheClientsFilesUnderTheSuggestedName)
{
    QTemporaryDir target;
    QStringList suggested;
    SavePanel::setRunner([&](QWidget*, const QString& name, SavePanel::Done done) {
        suggested << name;
        // Answers at once with a path named after the number of panels so far: the first save goes
        // to "1", the second to "2".
        done(target.filePath(QString::number(suggested.size())));
    });
    picture(10, 1700000100, {url(1)});
    picture(20, 1700000200, {url(2)}, false);
    // Other bytes than the thumbnail's "picture", so the saved copy shows which of the two files
    // was taken.
    write(fullOf(url(1)), "full picture");

    post("saveAnotherWithFileSrc", QVariantMap{{"fileSrc", "file://" + thumbOf(url(1))}, {"messageServerId", "10"},
                                               {"sourceType", "image"}, {"isFile", false}});
    ASSERT_TRUE(waitUntil([&] { return suggested.size() == 1; }));
    const QFileInfo full(fullOf(url(1)));
    // A picture's cache name is not offered to the user as it is: the suggestion is the MD5 of its
    // base name, 32 hex digits, followed by the suffix if there is one.
    QString hashed = QString::fromLatin1(
        QCryptographicHash::hash(full.completeBaseName().toUtf8(), QCryptographicHash::Md5).toHex());
    if (!full.suffix().isEmpty())
        hashed += "." + full.suffix();
    EXPECT_EQ(suggested[0], hashed);
    EXPECT_EQ(suggested[0].left(32).size(), 32);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(target.filePath("1")); }));
    QFile copy(target.filePath("1"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The page sent the thumbnail's path, but the full picture is what gets saved.
    EXPECT_EQ(copy.readAll(), "full picture");

    // A file keeps its own name.
    const QString own = applicationSupportDirectory() + "/files/report 1.pdf";
    write(own);
    post("saveAnotherWithFileSrc",
         QStringLiteral(R"({"fileSrc":"%1","sourceType":"file","isFile":true})").arg(own));
    ASSERT_TRUE(waitUntil([&] { return suggested.size() == 2; }));
    EXPECT_EQ(suggested[1], "report 1.pdf");

    // Outside the client folder nothing is read; a picture or file not on disk is fetched.
    post("saveAnotherWithFileSrc", QVariantMap{{"fileSrc", "/etc/hosts"}, {"sourceType", "file"}, {"isFile", true}});
    post("saveAnotherWithFileSrc", QVariantMap{{"fileSrc", "file://" + thumbOf(url(2))}, {"messageServerId", 20},
                                               {"sourceType", "image"}});
    post("saveAnotherWithFileSrc",
         QVariantMap{{"fileSrc", "https://files.example.com/a.zip"}, {"messageServerId", 10}, {"sourceType", "file"}});
    ASSERT_TRUE(waitUntil([&] { return !previews.reloads.isEmpty(); })); // the looks answer in order
    // No further panel: the foreign file is dropped, and the two missing ones have nothing to save
    // yet.
    EXPECT_EQ(suggested.size(), 2);
    ASSERT_EQ(previews.reloads.size(), 1);
    // The two kinds are fetched in different ways: a picture by its thumbnail key, a file by
    // queueing its message, here number 10.
    EXPECT_EQ(previews.reloads[0].first, thumbKey(url(2)));
    ASSERT_EQ(previews.queued.size(), 1);
    EXPECT_EQ(previews.queued[0]->messageServerID(), 10u);

    // A target that cannot be written is reported.
    SavePanel::setRunner([&](QWidget*, const QString&, SavePanel::Done done) { done(target.filePath("no/dir/x")); });
    post("saveAnotherWithFileSrc", QVariantMap{{"fileSrc", own}, {"sourceType", "file"}, {"isFile", true}});
    ASSERT_TRUE(waitUntil([&] { return !previews.tips.isEmpty(); }));
    EXPECT_EQ(previews.tips, QStringList{msgview::texts::kSaveFailed});
}

// The chosen target is written off the GUI thread: a large file does not hold the window, and
// a page closed meanwhile hears nothing of a failure.
TEST_F(PreviewSaveCopyTest, SaveAsCopiesOffTheGuiThread)
{
    QTemporaryDir target;
    QString answer = target.filePath("copy.pdf");
    // answer is captured by reference, so giving it a new value below also changes where the
    // second save goes.
    SavePanel::setRunner([&](QWidget*, const QString&, SavePanel::Done done) { done(answer); });
    const QString own = applicationSupportDirectory() + "/files/big.pdf";
    write(own, "big file");
    struct Release {
        ~Release() { FileCopy::holdForTesting(false); }
    } release;

    FileCopy::holdForTesting(true);
    post("saveAnotherWithFileSrc", QVariantMap{{"fileSrc", own}, {"sourceType", "file"}, {"isFile", true}});
    // While the queue is held, a target that exists after this drain could only have been written
    // on the GUI thread.
    drainMainQueue();
    EXPECT_FALSE(QFile::exists(answer)) << "the GUI thread copied the file";
    FileCopy::holdForTesting(false);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(answer); }));
    QFile copy(answer);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "big file");

    // Second half: a target in a folder that does not exist, so the copy would fail and, with the
    // view alive, show a tip.
    answer = target.filePath("no/dir/x");
    FileCopy::holdForTesting(true);
    post("saveAnotherWithFileSrc", QVariantMap{{"fileSrc", own}, {"sourceType", "file"}, {"isFile", true}});
    drainMainQueue();
    // The view goes while its request is still held, so the late answer must not reach it.
    view.reset();
    FileCopy::holdForTesting(false);
    bool copied = false;
    // An empty job on the copy queue as a marker: when it answers, a copy queued before it has had
    // its turn, and a tip would have been recorded.
    FileCopy::runAsync(FileCopy::Queue::Copies, {}, [&] { copied = true; });
    ASSERT_TRUE(waitUntil([&] { return copied; }));
    EXPECT_TRUE(previews.tips.isEmpty());
}

// Whether the file to save is there, and which downloaded file a video has, are looked at off
// the GUI thread: the save panel opens once the answers are back.
TEST_F(PreviewSaveCopyTest, SaveAsLooksAtTheDiskOffTheGuiThread)
{
    QStringList suggested;
    // Records the suggestion but never calls done, so no target is chosen and nothing is written;
    // this test is about when the panel opens.
    SavePanel::setRunner([&](QWidget*, const QString& name, SavePanel::Done) { suggested << name; });
    const QString own = applicationSupportDirectory() + "/files/notes.txt";
    write(own);
    auto clip = text(30, R"({"videourl":"https://media.example.com/clip.mp4"})");
    clip->setSessionID("2001");
    clip->setMsgContentType(MsgContentVideo);
    previews.stored << clip;
    const QString downloaded = UtilTools::getCurrentUserSessionPathWithSessionId("2001", "VideoCache") + "/imFile/1.mp4";
    write(downloaded, "mp4");
    // The cache key is the session id 2001 followed by the message id 30. Through it the
    // controller finds the downloaded file, although the page sends only the web address.
    MTVideoCache::shareInstance().cacheVideoPath(downloaded, "200130", "2001");
    struct Release {
        ~Release() { FileCopy::holdForTesting(false); }
    } release;

    FileCopy::holdForTesting(true);
    post("saveAnotherWithFileSrc", QVariantMap{{"fileSrc", own}, {"sourceType", "file"}, {"isFile", true}});
    post("saveAnotherWithFileSrc", QVariantMap{{"fileSrc", "https://media.example.com/clip.mp4"}, {"messageServerId", "30"},
                                               {"sourceType", "video"}, {"isFile", true}});
    drainMainQueue();
    EXPECT_TRUE(suggested.isEmpty()) << "the GUI thread looked at the disk";
    FileCopy::holdForTesting(false);
    ASSERT_TRUE(waitUntil([&] { return suggested.size() == 2; }));
    // The video's suggested name comes from its URL, clip.mp4, and not from the file on disk,
    // which is called 1.mp4.
    EXPECT_EQ(suggested, (QStringList{"notes.txt", "clip.mp4"}));
    EXPECT_TRUE(previews.queued.isEmpty());

    // A video whose file has gone is fetched again.
    QFile::remove(downloaded);
    post("saveAnotherWithFileSrc", QVariantMap{{"fileSrc", "https://media.example.com/clip.mp4"}, {"messageServerId", "30"},
                                               {"sourceType", "video"}, {"isFile", true}});
    ASSERT_TRUE(waitUntil([&] { return !previews.queued.isEmpty(); }));
    EXPECT_EQ(previews.queued[0], clip);
    EXPECT_EQ(suggested.size(), 2);
    // The cache is shared by the process, so the entry for the removed file would otherwise
    // outlive this test.
    MTVideoCache::shareInstance().clearVideoPathWithSessId("2001");
}

TEST_F(PreviewSaveCopyTest, CopyWritesTheSelectionInOrderAndPicturesNotOnDiskAsText)
{
    picture(10, 1700000100, {url(1)});
    picture(20, 1700000200, {url(2)}, false);
    // written() tests only for the client's own format, so data left by an earlier copy would make
    // it true too soon.
    QApplication::clipboard()->clear();
    // A selection of five: text, a picture on disk, a picture not on disk, a foreign path sent as
    // an image, and a video. The results keep this order.
    const QJsonArray items{
        QJsonObject{{"type", "text"}, {"path", "看这个 "}},
        QJsonObject{{"type", "image"}, {"path", "file://" + thumbOf(url(1))}, {"messageServerId", "10"}},
        QJsonObject{{"type", "image"}, {"path", thumbOf(url(2))}, {"messageServerId", 20}},
        QJsonObject{{"type", "image"}, {"path", "/etc/hosts"}},
        QJsonObject{{"type", "video"}, {"path", "x"}},
    };
    struct Release {
        ~Release() { FileCopy::holdForTesting(false); }
    } release;
    // Whether each picture is on disk is looked at off the GUI thread.
    FileCopy::holdForTesting(true);
    post("beginCopy", QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact)));
    drainMainQueue();
    const auto written = [] {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        return data && data->hasFormat(kVelunePasteboardType);
    };
    EXPECT_FALSE(written()) << "the GUI thread looked at the disk";
    FileCopy::holdForTesting(false);
    ASSERT_TRUE(waitUntil(written));
    const QMimeData* data = QApplication::clipboard()->mimeData();
    const QJsonArray pasted = QJsonDocument::fromJson(data->data(kVelunePasteboardType)).array();
    // Four entries come out of five items. The picture on disk becomes a file link to its full
    // size, the missing picture and the foreign path both become the text [图片], and the video is
    // left out.
    EXPECT_EQ(pasted, QJsonArray({QJsonObject{{"text", "看这个 "}},
                                   QJsonObject{{"file", QUrl::fromLocalFile(fullOf(url(1))).toString()}},
                                   QJsonObject{{"text", "[图片]"}}, QJsonObject{{"text", "[图片]"}}}));
    // Other programs get the links as ordinary URLs, and only for the picture that has a file.
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(fullOf(url(1)))});

    // Nothing to copy leaves the pasteboard as it was.
    post("beginCopy", QVariantList{});
    drainMainQueue();
    EXPECT_TRUE(written());
}

} // namespace
