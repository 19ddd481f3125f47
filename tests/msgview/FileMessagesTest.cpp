// The chat page's side of file and video messages: which transfer notifications a view
// takes, what it pushes to the page, and where the page's file and video actions go.

#include "MsgViewFixture.h"

#include "core/AppFolder.h"
#include "core/NotificationCenter.h"
#include "core/util/FileCopy.h"
#include "im/requests/message/MessageRequests.h"
#include "msgview/ChatFileServices.h"
#include "support/TestUtil.h"
#include "ui/Alerts.h"
#include "upload/MTVideoCache.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace velune;
using namespace velune::test;

namespace {

// Stands in for the file services: a call leaves one short line in `calls`, so a test compares
// what was asked, with which arguments and in which order, as plain text.
struct RecordingFiles : ChatFileServices {
    QStringList calls;
    void downloadFile(const MTMessageEntityPtr& m, bool, bool receipt) override
    {
        // The receipt flag prints as 1 or 0, so "download 70 1" is message 70 with the receipt
        // flag set. A null message is written as 0, and the unnamed flag is not recorded.
        calls << QStringLiteral("download %1 %2").arg(m ? m->messageServerID() : 0).arg(receipt);
    }
    void cancelDownload(const QString& id, const MTMessageEntityPtr&) override { calls << "cancelDownload " + id; }
    void cancelUpload(const QString& id) override { calls << "cancelUpload " + id; }
    void downloadVideo(const MTMessageEntityPtr& m) override { calls << QStringLiteral("video %1").arg(m->messageServerID()); }
    // Keeps only the file name, so expectations do not depend on where the application folder lies
    // on the machine.
    void revealFile(const QString& path) override { calls << "reveal " + QFileInfo(path).fileName(); }
    void previewFile(const QString& path) override { calls << "preview " + QFileInfo(path).fileName(); }
    void showDownFileWindow(const MTMessageEntityPtr&, QObject*) override { calls << "window"; }
    void playVideo(const MTMessageEntityPtr&, int w, int h) override { calls << QStringLiteral("play %1x%2").arg(w).arg(h); }
    // Looks through FileCopy, as the file actions do, so holdForTesting holds back video answers
    // too and their order against file answers can be checked. The path is copied into the
    // callback: changing `cachedVideo` later does not alter a look already asked for.
    void findVideoFile(const MTMessageEntityPtr&, std::function<void(QString)> done) const override
    {
        FileCopy::isFileAsync(cachedVideo, [done, path = cachedVideo](bool onDisk) { done(onDisk ? path : QString()); });
    }
    QString cachedVideo;
};

// Gives each test a chat view on session 2001 whose page counts as loaded, with its scripts going
// to `sink` and its file actions to `files`.
class FileMessagesTest : public MsgViewTest {
protected:
    void SetUp() override
    {
        MsgViewTest::SetUp();
        ChatFileServices::set(&files);
        // Any alert is answered at once with its first button, so no action stops to wait for a
        // person.
        Alerts::instance().setAnswerer([](const AlertRequest&) { return Alerts::kFirstButton; });
        view = std::make_unique<VLChatWebController>(&sink);
        view->module = VLChatWebModule::initWithSession(session("2001", 40));
        view->reloadWebViewByHtmlPath("/pages/html/message.html", false);
        // No real page is behind the sink, so the test itself reports the load as finished.
        view->pageLoadFinished(true);
        // Drops what the load pushed; the tests count scripts from zero.
        sink.scripts.clear();
    }
    void TearDown() override
    {
        // The view goes before the services and the answerer it may call, and the pointer to
        // `files` is taken back before the fixture that owns it is destroyed.
        view.reset();
        ChatFileServices::set(nullptr);
        Alerts::instance().setAnswerer(nullptr);
        MsgViewTest::TearDown();
    }
    // A file on disk in the client's folder with its record saying it was downloaded.
    QString keepDownloaded(const QDir& dir, const QString& name)
    {
        // The record's ID is the name plus "-id", the same value file() puts in file_unique; that
        // match ties a message to its record. The file is closed when `f` goes out of scope, and
        // the returned path lets a test delete it while the record still says downloaded.
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        auto record = std::make_shared<VLFileEntity>();
        record->setFileID(name + "-id");
        record->setFilename(name);
        record->setSavepath(path);
        record->setFileState(filestate::downed);
        store.files.insert(name + "-id", record);
        return path;
    }
    static MTMessageEntityPtr file(quint64 serverId, const QString& name, const QString& session = "2001")
    {
        // The sender is 2001 whatever the session, so passing another session changes only the
        // chat the message belongs to.
        auto m = text(serverId, QString(), "2001", session);
        const QString json = QString::fromUtf8(QJsonDocument(QJsonObject{{"exttyp", "10"}, {"file_name", name},
                                                                          {"file_size", "1000"}, {"file_unique", name + "-id"},
                                                                          {"file_url", "http://127.0.0.2/x"}})
                                                   .toJson(QJsonDocument::Compact));
        m->setMsgContentType(MsgContentFile);
        // The same JSON is set as both the content and the parsed-from content, so the message
        // reads the same whichever one the code under test uses.
        m->setMessageContent(json);
        m->setJsonMsgContent(json);
        return m;
    }
    // Picks out, in the order pushed, the calls of one page method. The opening bracket is part of
    // the match, so a longer method name that merely begins the same way is left out.
    QStringList pushed(const QString& method) const
    {
        QStringList out;
        for (const QString& s : sink.scripts)
            if (s.startsWith(method + u'('))
                out << s;
        return out;
    }
    // Cuts the argument out of a call and returns its "msg" object. In `updateFile({"msg":{}})`
    // the bracket is at 10 and the script is 22 long, so mid(11, 10) leaves `{"msg":{}}`. The
    // script must end with its closing bracket; a missing "msg" gives an empty object.
    static QJsonObject pushedMessage(const QString& script)
    {
        const int open = script.indexOf('(');
        return QJsonDocument::fromJson(script.mid(open + 1, script.size() - open - 2).toUtf8()).object().value("msg").toObject();
    }
    void post(const QString& name, const QVariantMap& info) { NotificationCenter::defaultCenter().post(name, nullptr, info); }

    RecordingFiles files;
    std::unique_ptr<VLChatWebController> view;
};

TEST_F(FileMessagesTest, TransferProgressReachesOnlyTheViewsOwnMessagesAndFavourites)
{
    const auto mine = file(50, "a.txt");
    // Upload progress comes as a fraction and the page gets an amount: 0.4 of the file_size of
    // 1000 is the "400" expected below.
    post("kNotificationUploadFileProgressChanged", {{"message", QVariant::fromValue(mine)}, {"completedUnitCount", 0.4f}, {"isUpload", true}});
    ASSERT_EQ(pushed("updateFile").size(), 1);
    EXPECT_EQ(pushedMessage(pushed("updateFile").first()).value("file_progress").toString(), "400");

    // Download progress is already an amount, given as a string, and reaches the page as it is:
    // "512" stays "512", with no scaling by the size.
    post("GKNotificationFileDownloadProgress", {{"message", QVariant::fromValue(mine)}, {"completedUnitCount", "512"}});
    ASSERT_EQ(pushed("updateFile").size(), 2);
    EXPECT_EQ(pushedMessage(pushed("updateFile").last()).value("file_progress").toString(), "512");

    post("GKNotificationFileDownloadCompletion", {{"message", QVariant::fromValue(file(51, "b.txt", "2002"))}, {"completedUnitCount", "0"}});
    auto recalled = file(52, "c.txt");
    // Only the content type changes; the session and the file's JSON still fit this view, so the
    // type alone must keep the message out.
    recalled->setMsgContentType(MsgContentRecalled);
    post("GKNotificationFileDownloadCompletion", {{"message", QVariant::fromValue(recalled)}, {"completedUnitCount", "0"}});
    EXPECT_EQ(pushed("updateFile").size(), 2) << "another chat's file and a recalled one change nothing";

    // The session is neither 2001 nor a chat the view shows, yet the push is expected because the
    // message is a favourite.
    post("GKNotificationFileDownloadCompletion", {{"message", QVariant::fromValue(file(53, "d.txt", "collect_9"))}, {"completedUnitCount", "1000"}});
    EXPECT_EQ(pushed("updateFile").size(), 3) << "a favourite is every view's";
}

// The two ends are exact: 100 is downloaded and 0 is not downloaded, while a value between them,
// here 37, is under way.
TEST_F(FileMessagesTest, VideoPercentGivesTheVideoState)
{
    const struct {
        const char* percent;
        const char* state;
    } cases[] = {{"100", "downed"}, {"37", "downing"}, {"0", "notdown"}};
    for (const auto& c : cases) {
        auto video = text(60, QString());
        video->setMsgContentType(MsgContentVideo);
        // The content carries no video_state of its own, so the state read back can only come from
        // the posted percent.
        video->setJsonMsgContent(R"({"videourl":"http://127.0.0.2/v.mp4","exttyp":"16"})");
        video->setMessageContent(video->jsonMsgContent());
        post("GKNotificationVideoDownStateChanged", {{"message", QVariant::fromValue(video)}, {"percent", c.percent}});
        ASSERT_FALSE(pushed("updateVideo").isEmpty());
        // Scripts pile up over the cases, so the newest push is the one read.
        EXPECT_EQ(pushedMessage(pushed("updateVideo").last()).value("video_state").toString(), c.state) << c.percent;
    }
}

// A video is drawn as not downloaded until its session's records have been read off the GUI
// thread; then the page draws again, in one call, those that turn out downloaded.
TEST_F(FileMessagesTest, VideosAreDrawnAgainOnceTheirSessionsRecordsAreRead)
{
    // Builds a video and puts it among the view's shown messages, which is where the redraw looks
    // for candidates. A state is written into the content only when one is given; without it the
    // row has to ask the cache.
    const auto videoOf = [&](quint64 id, const QString& sid, const QString& state = QString()) {
        auto video = text(id, QString(), "2001", sid);
        video->setMsgContentType(MsgContentVideo);
        QJsonObject content{{"videourl", "http://127.0.0.2/v.mp4"}, {"exttyp", "16"}};
        if (!state.isEmpty())
            content.insert("video_state", state);
        video->setJsonMsgContent(QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)));
        video->setMessageContent(video->jsonMsgContent());
        view->showMessages << video;
        return video;
    };
    videoOf(60, "2001");
    videoOf(61, "2001");
    videoOf(62, "2001", "downing"); // the page has its state already
    videoOf(63, "2001");           // not downloaded
    videoOf(64, "2002");           // another session
    // The keys are the session, a bar, then the session followed by the server ID: video 60 of
    // session 2001 is "2001|200160". Video 63 gets no entry, so it stays not downloaded and must
    // not be drawn again.
    chat.videos.insert("2001|200160", "/v/60.mp4");
    chat.videos.insert("2001|200161", "/v/61.mp4");
    chat.videos.insert("2001|200162", "/v/62.mp4");
    chat.videos.insert("2002|200264", "/v/64.mp4");

    post(MTVideoCache::kVideoCacheRead, {{"sessionId", "2001"}});
    const QStringList calls = pushed("updateVideo");
    // One call for both videos, not one for each.
    ASSERT_EQ(calls.size(), 1);
    const QString& call = calls.first();
    // Here the argument is an array with no "msg" around it, so pushedMessage() does not fit.
    // "updateVideo(" is 12 characters long, and taking 13 off the length also drops the closing
    // bracket.
    const QJsonArray drawn = QJsonDocument::fromJson(call.mid(12, call.size() - 13).toUtf8()).array();
    QStringList ids;
    for (const QJsonValue& v : drawn) {
        ids << QString::number(v.toObject().value("ServerID").toVariant().toULongLong());
        EXPECT_EQ(v.toObject().value("video_state").toString(), "downed");
    }
    // 62 is left out for the state it already has, 63 for lack of a cached file, and 64 for its
    // session, although 62 and 64 do have entries in the cache.
    EXPECT_EQ(ids, (QStringList{"60", "61"}));

    sink.scripts.clear();
    post(MTVideoCache::kVideoCacheRead, {{"sessionId", "2009"}});
    EXPECT_TRUE(pushed("updateVideo").isEmpty()) << "nothing of that session shown";
}

// A file row draws its state at once from the last look at its file, never waiting for the
// disk; when a look finds the file gone, or back, the rows saved there are drawn again in one call.
TEST_F(FileMessagesTest, AFileRowIsDrawnFromTheLastLookAndAgainWhenALookDiffers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    keepDownloaded(QDir(dir.path()), "kept.pdf");
    const QString gone = keepDownloaded(QDir(dir.path()), "gone.pdf");
    // The file goes but its record still says downloaded, so record and disk disagree from the
    // start.
    ASSERT_TRUE(QFile::remove(gone));
    const auto kept = file(70, "kept.pdf");
    const auto missing = file(71, "gone.pdf");
    view->showMessages << kept << missing;
    // Making the JSON is what drawing a row amounts to: it gives the state known now and also has
    // the file looked at, which may lead to a redraw later.
    const auto stateOf = [](const MTMessageEntityPtr& m) {
        return QJsonDocument::fromJson(m->toJson().toUtf8()).object().value("file_state").toString();
    };
    // Flattens the redrawn rows of all calls into "ID state" lines. "updateFile(" is 11
    // characters, hence the 11 and 12. Since this hides how many calls there were, that number is
    // checked apart.
    const auto redrawn = [&] {
        QStringList out;
        for (const QString& call : pushed("updateFile"))
            for (const QJsonValue& v : QJsonDocument::fromJson(call.mid(11, call.size() - 12).toUtf8()).array())
                out << v.toObject().value("ServerID").toVariant().toString() + ' ' +
                           v.toObject().value("file_state").toString();
        return out;
    };
    // A failed ASSERT leaves the test at once; the destructor still lifts the hold, which would
    // otherwise stay on for the tests that follow.
    struct Release {
        ~Release() { FileCopy::holdForTesting(false); }
    } release;
    // With looks held there is no last look yet, so both rows can only follow their records.
    // "downed" for the deleted file shows that drawing did not wait for the disk.
    FileCopy::holdForTesting(true);
    EXPECT_EQ(stateOf(kept), "downed");
    EXPECT_EQ(stateOf(missing), "downed") << "the GUI thread looked at the disk";
    // Runs whatever is already queued, so an empty list means nothing was pushed, not that it had
    // yet to arrive.
    drainMainQueue();
    EXPECT_TRUE(redrawn().isEmpty());

    FileCopy::holdForTesting(false);
    ASSERT_TRUE(waitUntil([&] { return !redrawn().isEmpty(); }));
    // Row 70 is absent because its look agreed with what was drawn; only a difference causes a
    // push.
    EXPECT_EQ(redrawn(), QStringList{"71 notDown"});
    EXPECT_EQ(stateOf(missing), "notDown");

    // The file is back: the next draw still shows the last look, the look after it redraws.
    sink.scripts.clear();
    QFile back(gone);
    // Opening for writing creates an empty file, which is enough: the look asks whether the file
    // is there, not what it holds.
    ASSERT_TRUE(back.open(QIODevice::WriteOnly));
    back.close();
    EXPECT_EQ(stateOf(missing), "notDown");
    ASSERT_TRUE(waitUntil([&] { return !redrawn().isEmpty(); }));
    EXPECT_EQ(redrawn(), QStringList{"71 downed"});
    EXPECT_EQ(pushed("updateFile").size(), 1);
}

TEST_F(FileMessagesTest, ThePagesFileAndVideoActionsReachTheFileServices)
{
    // Files the client keeps lie in its own folder; only those are previewed.
    const QDir dir(QDir(applicationSupportDirectory()).filePath("FileCache"));
    // The folder must exist before keepDownloaded() can create files in it.
    QDir().mkpath(dir.path());
    const auto shown = file(70, "setup.dmg");
    const auto pdf = file(71, "report.PDF");
    view->showMessages = {shown, pdf};
    auto recordFor = [&](const QString& name) { return keepDownloaded(dir, name); };
    // Sends one page action and returns the last service call it led to, or an empty string if
    // none came in time. Clearing first keeps an earlier call from passing as the answer. The ID
    // goes in as a double, which is what a JavaScript number is.
    auto operate = [&](const QString& state, quint64 id, const QString& fileId, bool window = false) {
        files.calls.clear();
        view->x_operateFile(QVariantMap{{"state", state}, {"messageServerId", double(id)}, {"file_unique", fileId},
                                        {"needShowDownFileWindow", window}});
        // A preview reads its message from the store first, an open looks at the disk.
        waitUntil([&] { return !files.calls.isEmpty(); });
        return files.calls.isEmpty() ? QString() : files.calls.takeLast();
    };
    EXPECT_EQ(operate("down", 70, "setup.dmg-id"), "download 70 1");
    EXPECT_EQ(operate("cancelDown", 70, "setup.dmg-id"), "cancelDownload setup.dmg-id");
    // ID 0 matches no shown message, so cancelling an upload has to work from file_unique alone.
    EXPECT_EQ(operate("cancelUpload", 0, "setup.dmg-id"), "cancelUpload setup.dmg-id");
    EXPECT_EQ(operate("openFile", 70, "setup.dmg-id"), "download 70 1") << "no record yet: the file is fetched";
    const QString dmg = recordFor("setup.dmg");
    // With a record and a file on disk the same action no longer downloads: this type is shown in
    // its folder, while the PDF below is previewed, its upper-case extension notwithstanding.
    EXPECT_EQ(operate("openFile", 70, "setup.dmg-id"), "reveal setup.dmg");
    recordFor("report.PDF");
    EXPECT_EQ(operate("openFile", 71, "report.PDF-id"), "preview report.PDF");
    QFile::remove(dmg);
    // The record remains but the file is gone. With the window flag set the download window opens;
    // without it, as in the next check, the file is downloaded directly.
    EXPECT_EQ(operate("openFile", 70, "setup.dmg-id", true), "window");
    EXPECT_EQ(operate("openFileFolder", 70, "setup.dmg-id"), "download 70 1") << "a file gone from disk is fetched again";

    auto video = text(80, QString());
    video->setMsgContentType(MsgContentVideo);
    video->setJsonMsgContent(R"({"videourl":"http://127.0.0.2/v.mp4"})");
    view->showMessages << video;
    const auto play = [&] {
        files.calls.clear();
        view->x_operateVideo(QVariantMap{{"state", "play"}, {"messageServerId", 80.0}, {"imgW", 640}, {"imgH", 360}});
        waitUntil([&] { return !files.calls.isEmpty(); });
        return files.calls.isEmpty() ? QString() : files.calls.takeLast();
    };
    EXPECT_EQ(play(), "video 80") << "not cached: fetched, with a tip";
    files.cachedVideo = dir.filePath("setup.dmg");
    recordFor("setup.dmg");
    EXPECT_EQ(play(), "play 640x360");
}

// Whether a file is still on disk is looked at off the GUI thread (a look can wait on a slow
// disk): the action goes on once the answer is back, in the order the actions were asked.
TEST_F(FileMessagesTest, OpeningAFileOrVideoLooksAtTheDiskOffTheGuiThreadInOrder)
{
    const QDir dir(QDir(applicationSupportDirectory()).filePath("FileCache"));
    QDir().mkpath(dir.path());
    auto video = text(92, QString());
    video->setMsgContentType(MsgContentVideo);
    video->setJsonMsgContent(R"({"videourl":"http://127.0.0.2/v.mp4"})");
    view->showMessages = {file(90, "a.zip"), file(91, "b.zip"), video};
    // All three get a record and a file; b.zip then loses its file but keeps its record, so its
    // look is the one that answers no.
    for (const QString name : {"a.zip", "b.zip", "v.mp4"})
        keepDownloaded(dir, name);
    QFile::remove(dir.filePath("b.zip")); // gone from disk: fetched again
    files.cachedVideo = dir.filePath("v.mp4");
    struct Release {
        ~Release() { FileCopy::holdForTesting(false); }
    } release;

    // The hold comes before the actions, so all three looks are still open when `calls` is
    // checked; a call at that point could not have waited for an answer.
    FileCopy::holdForTesting(true);
    view->x_operateFile(QVariantMap{{"state", "openFileFolder"}, {"messageServerId", 90.0}, {"file_unique", "a.zip-id"}});
    view->x_operateFile(QVariantMap{{"state", "openFile"}, {"messageServerId", 91.0}, {"file_unique", "b.zip-id"}});
    view->x_operateVideo(QVariantMap{{"state", "play"}, {"messageServerId", 92.0}, {"imgW", 64}, {"imgH", 36}});
    drainMainQueue();
    EXPECT_TRUE(files.calls.isEmpty()) << "the GUI thread looked at the disk: " << files.calls.join(", ").toStdString();
    FileCopy::holdForTesting(false);
    ASSERT_TRUE(waitUntil([&] { return files.calls.size() == 3; }));
    // The middle action turns into a download because its file is gone, yet it keeps its place
    // between the reveal and the video.
    EXPECT_EQ(files.calls, (QStringList{"reveal a.zip", "download 91 1", "play 64x36"}));

    // A page closed meanwhile hears nothing.
    files.calls.clear();
    FileCopy::holdForTesting(true);
    view->x_operateFile(QVariantMap{{"state", "openFileFolder"}, {"messageServerId", 90.0}, {"file_unique", "a.zip-id"}});
    // The view is destroyed while its look is still waiting, so the answer arrives with no view to
    // act on it.
    view.reset();
    FileCopy::holdForTesting(false);
    bool looked = false;
    // A second look serves as a marker. Answers come in the order asked, so once this one is back
    // the closed view's look has been answered too, and an empty `calls` means it was dropped, not
    // late.
    FileCopy::isFileAsync(dir.filePath("a.zip"), [&](bool) { looked = true; });
    ASSERT_TRUE(waitUntil([&] { return looked; }));
    EXPECT_TRUE(files.calls.isEmpty());
}

} // namespace

namespace {

// Pictures and video frames that finish after a history, record or favourites page was drawn
// reach that page; the chat page learns of them from the download itself.
TEST_F(FileMessagesTest, LateDecryptedPicturesReachTheOtherPages)
{
    auto picture = text(70, QString());
    picture->setMsgContentType(MsgContentImage);
    auto reply = text(71, QString());
    reply->setMsgContentType(MsgContentReply);
    auto video = text(72, QString());
    video->setMsgContentType(MsgContentVideo);
    auto favouriteVideo = std::make_shared<VLCollectMessage>();
    favouriteVideo->setMessageServerID(73);
    favouriteVideo->setSessionID("collect_9");
    favouriteVideo->setMsgContentType(MsgContentVideo);
    // A favourite is named to the page by its collect ID, so "fav-73" is expected below, not the
    // server ID 73.
    favouriteVideo->setCollectId("fav-73");
    // This picture is from another session and the next message is recalled; both are posted with
    // the rest and must leave no script.
    auto elsewhere = text(74, QString(), "2002", "2002");
    elsewhere->setMsgContentType(MsgContentImage);
    auto recalled = text(75, QString());
    recalled->setMsgContentType(MsgContentRecalled);
    const auto image = [](const MTMessageEntityPtr& m) { return std::make_pair(QStringLiteral("GKNotificationEncryImageDowned"), m); };
    const auto frame = [](const MTMessageEntityPtr& m) { return std::make_pair(QStringLiteral("GKNotificationEncryVideoImageDowned"), m); };
    const std::pair<QString, MTMessageEntityPtr> posted[] = {image(picture), image(reply), frame(video), frame(favouriteVideo),
                                                            image(elsewhere), image(recalled)};
    // The notification alone does not decide the method: the same image notice gives a picture and
    // a reply different calls, and the frame notice does so for a chat video and a favourite.
    const QStringList expected = {"updateEncryptImage('70')", "updateEncryptReplyImage('71')", "updateEncryptVideo('72')",
                                  "updateEncryptCollectVideo('fav-73')"};
    const auto postAll = [&] {
        // Also drops the scripts of the page load just before, so only answers to these posts are
        // collected.
        sink.scripts.clear();
        for (const auto& [name, message] : posted)
            post(name, {{"message", QVariant::fromValue(message)}});
        drainMainQueue();
        QStringList seen;
        for (const QString& s : sink.scripts)
            if (s.startsWith("updateEncrypt"))
                seen << s;
        return seen;
    };

    for (const char* page : {"/pages/html/history.html", "/pages/html/collect.html"}) {
        view->reloadWebViewByHtmlPath(page, false);
        view->pageLoadFinished(true);
        // Both pages must give the same four calls in posting order, so the favourite is updated
        // on the history page as well.
        EXPECT_EQ(postAll(), expected) << page;
    }
    // Back on the chat page the notifications are no longer followed.
    view->reloadWebViewByHtmlPath("/pages/html/message.html", false);
    view->pageLoadFinished(true);
    EXPECT_TRUE(postAll().isEmpty());
}

} // namespace
