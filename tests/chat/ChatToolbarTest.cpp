/*
 * Presses the buttons of a chat pane's toolbar and follows each to its effect: a picture in the
 * input, files and commands handed to hooks, a capture window, or an emotion from the popover.
 * Delays and locks follow a fake clock and pass when a case advances it, while files are looked at
 * by a real worker, which a case waits for or holds through FileCopy. The picker, the collected
 * emotions, the capture module and the image cache outlive a single case, so the fixture or the
 * case itself puts them back.
 */
#include "ChatPaneFixture.h"

#include "chat/emotion/EmotionPopoverViewMangager.h"
#include "chat/emotion/GKCustomEmotionsModule.h"
#include "core/DeploymentSettings.h"
#include "core/image/MTImageCache.h"
#include "core/util/FileCopy.h"
#include "screenshot/CaptureWindow.h"
#include "screenshot/MTScreenCaptureModule.h"
#include "support/FakeClock.h"
#include "ui/VLTextPopoverManager.h"
#include "web/UserData.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScopeGuard>
#include <QToolButton>

namespace chat_toolbar_test {

using namespace velune;
using namespace velune::test;

namespace {

class ChatToolbarTest : public ChatPaneTest {
protected:
    void SetUp() override
    {
        ChatPaneTest::SetUp();
        Clock::setInstance(&clock);
        ChatServices::hooks().chooseFiles = [this](QWidget*, bool multiple, const QStringList& suffixes, auto chosen) {
            // The panel's arguments are noted and the choice is answered within the call, so a
            // case has to fill the choice before it clicks.
            panels << qMakePair(multiple, suffixes);
            chosen(choice);
        };
        ChatServices::hooks().sendP2PCommand = [this](const QString& from, const QString& to, const QString& text) {
            commands << QStringList{from, to, text};
        };
        // The source returns the records as they are when it is asked, so a case fills them before
        // it opens the picker. It holds a pointer to this fixture, which is why teardown replaces
        // it with an empty one.
        GKCustomEmotionsModule::setRecordSource([this] { return records; });
        GKCustomEmotionsModule::removeEmotions();
    }
    void TearDown() override
    {
        // The picker was shown for the pane, so it is taken down while the pane still exists.
        EmotionPopoverViewMangager::attempDealloc();
        GKCustomEmotionsModule::removeEmotions();
        GKCustomEmotionsModule::setRecordSource({});
        ChatPaneTest::TearDown();
        // The real clock returns after the pane has gone, so nothing the pane still waits for
        // moves to another clock. The pointer must be withdrawn before the fixture and its clock
        // member are destroyed.
        Clock::setInstance(nullptr);
    }
    QStringList notices() { return page().systemNotices(); }
    QString writeFile(const QString& name, qint64 size)
    {
        const QString path = QDir(resources.path()).filePath(name);
        QFile file(path);
        // A function that returns a value cannot use the ASSERT macros, so a file that does not
        // open is reported and the test goes on.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.resize(size); // sparse: no real bytes written
        return path;
    }
    // Needs an open pane. The controller belongs to the manager, so a reference from here ends
    // with attemptDealloc and has to be fetched again after it.
    EmotionViewController& picker()
    {
        auto& manager = EmotionPopoverViewMangager::instance();
        manager.showPopover(pane->toolbarButton(QStringLiteral("emotionButton")), pane.get());
        drainMainQueue();
        return *manager.emotionViewController();
    }

    FakeClock clock{1'700'000'000'000};
    QList<QPair<bool, QStringList>> panels;
    QStringList choice;
    QList<QStringList> commands;
    QList<GKEmotionCollecModel> records;
};

TEST_F(ChatToolbarTest, EveryButtonHasAnIconAndTooltipAndOnlyBuiltFeaturesShow)
{
    openSingle();
    // The wording is fixed for these six buttons; the others in the loop just need some tooltip
    // and an icon that draws at 20 by 20.
    const QMap<QString, QString> tips{{"imageButton", "图片"},       {"fileButton", "文件"},
                                      {"screenButton", "截图"},      {"emotionButton", "表情"},
                                      {"shakewindowButton", "窗口抖动"}, {"historyButton", "聊天记录"}};
    for (const QString name : {"imageButton", "fileButton", "screenButton", "emotionButton", "almanceButton",
                               "bangButton", "conferenceRoomButton", "shakewindowButton", "historyButton",
                               "remoteControlButton"}) {
        QPushButton* button = pane->toolbarButton(name);
        ASSERT_TRUE(button) << name.toStdString();
        EXPECT_FALSE(button->icon().pixmap(20, 20).isNull()) << name.toStdString();
        EXPECT_FALSE(button->toolTip().isEmpty()) << name.toStdString();
        if (tips.contains(name)) {
            EXPECT_EQ(button->toolTip(), tips.value(name));
        }
    }
    for (const char* shown : {"imageButton", "emotionButton", "shakewindowButton"})
        EXPECT_TRUE(visible(shown)) << shown;
    // The session allows them, but nothing stands behind them (the almanac and the urgent
    // message would send the peer nothing).
    for (const char* hidden : {"fileButton", "screenButton", "historyButton", "remoteControlButton", "almanceButton",
                               "bangButton"})
        EXPECT_FALSE(visible(hidden)) << hidden;
    // The session wants this button and it was still hidden above. The session's rule and the
    // presence of the feature are two separate conditions, and this button fails the second.
    EXPECT_TRUE(pane->toolbarButtonWanted(QStringLiteral("remoteControlButton")));
}

// A frozen screen of one colour without windows to pick.
class PlainGrabber : public ScreenGrabber {
public:
    // The frozen screen is handed over before the call returns, so the test has no picture to wait
    // for beyond what the module itself puts on the main queue.
    void grab(QScreen* screen, std::function<void(std::optional<FrozenScreen>)> done) override
    {
        QImage image(screen->geometry().size(), QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        done(FrozenScreen{image, {}});
    }
};

TEST_F(ChatToolbarTest, TheScreenshotMenuCapturesWithoutTheShownWindowAndBringsItBack)
{
    auto& capture = MTScreenCaptureModule::shareInstance();
    capture.setGrabber(std::make_unique<PlainGrabber>());
    QWidget shown;
    shown.show();
    capture.setShowWindowSource([&shown] { return &shown; });
    // The module is shared by the whole process and its source points to a local widget. The guard
    // is declared after that widget and so runs before it is destroyed, also when an assertion
    // leaves the test early.
    const auto reset = qScopeGuard([&capture] {
        if (capture.myWindow())
            capture.myWindow()->hide();
        capture.setGrabber(nullptr);
        capture.setShowWindowSource({});
    });
    openSingle();
    EXPECT_TRUE(visible("screenButton"));
    EXPECT_TRUE(visible("screenExtendButton"));

    pane->toolbarButton(QStringLiteral("screenExtendButton"))->click();
    QMenu* menu = nullptr;
    // The menu is found among the top-level windows by its object name; asking for visibility as
    // well passes over one that has been closed but not yet deleted.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("screenCaptureMenu") && w->isVisible())
            menu = qobject_cast<QMenu*>(w);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("隐藏当前窗口截图"));
    menu->actions().first()->trigger();
    // The window is hidden within the click itself, and the capture window is looked for only
    // after the queue has run. In the other order the window would be in its own picture.
    EXPECT_FALSE(shown.isVisible()) << "the window goes before the picture";
    drainMainQueue();
    CaptureWindow* window = capture.myWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->captureState(), CaptureWindow::Choosing);
    window->onCancel();
    EXPECT_TRUE(shown.isVisible()) << "cancelling brings it back";
}

TEST_F(ChatToolbarTest, ASecondShakeWithinThirtySecondsIsRefusedUntilTheLockIsReleased)
{
    openSingle();
    pane->toolbarButton(QStringLiteral("shakewindowButton"))->click();
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands[0][1], QStringLiteral("1001"));
    // The command is compared as exact text, so the order of the keys and the absence of blanks
    // are part of the check.
    EXPECT_EQ(commands[0][2], QStringLiteral(R"({"cmd_id":65537,"content":"shakewindow","service_id":1})"));
    EXPECT_EQ(notices(), QStringList{ChatTexts::shakeSent});
    EXPECT_TRUE(pane->isNoAllowShake());

    // The lock lasts 30,000 milliseconds: at 29,999 a second shake is refused with a notice and no
    // command, and one millisecond later it is allowed again.
    clock.advance(29'999);
    pane->sendWindowshake();
    EXPECT_EQ(commands.size(), 1);
    EXPECT_EQ(notices().last(), ChatTexts::shakeTooOften);

    clock.advance(1);
    EXPECT_FALSE(pane->isNoAllowShake());
    pane->sendWindowshake();
    EXPECT_EQ(commands.size(), 2);
}

TEST_F(ChatToolbarTest, TheImageButtonPutsAPictureIntoTheInputAndSendsATooBigOneAsAFileLater)
{
    openSingle();
    // A TIFF picked with the button goes into the input like any other picture, unlike a dropped
    // one, which is sent as a file.
    choice = {writeImage(QStringLiteral("small.tiff"), 30, 20)};
    pane->toolbarButton(QStringLiteral("imageButton"))->click();
    ASSERT_EQ(panels.size(), 1);
    EXPECT_FALSE(panels[0].first);
    EXPECT_TRUE(panels[0].second.contains(QStringLiteral("heif")));
    // The picture's size is looked at off the GUI thread; it goes into the input with the answer.
    ASSERT_TRUE(waitUntil([&] { return InputAttachments::attachmentAt(*input().document(), 0) != nullptr; }));
    EXPECT_EQ(InputAttachments::attachmentAt(*input().document(), 0)->realURL, choice[0]);
    EXPECT_TRUE(sentFiles.isEmpty());

    input().clear();
    choice = {writeImage(QStringLiteral("wide.png"), 5001, 2)}; // one side beyond 5000
    pane->imageClick();
    bool looked = false;
    // An empty job is put into the same queue behind the picture's look. When its answer has come,
    // the look at the picture is over too, and the empty input is a result and not just an early
    // glance.
    FileCopy::runAsync(FileCopy::Queue::Looks, {}, [&] { looked = true; });
    ASSERT_TRUE(waitUntil([&] { return looked; }));
    EXPECT_EQ(InputAttachments::length(*input().document()), 0);
    // The oversized picture leaves as a file after 500 milliseconds: at 499 there is nothing, and
    // one more starts the sending.
    clock.advance(499);
    EXPECT_TRUE(sentFiles.isEmpty());
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return sentFiles.size() == 1; })); // once the file has been looked at
    EXPECT_EQ(sentFiles[0], qMakePair(choice[0], QStringLiteral("1001")));
}

TEST_F(ChatToolbarTest, ChosenFilesAreCheckedFirstThenTheAcceptedOnesGoInOrder)
{
    openSingle();
    // The blank and the hyphen in this name are allowed, while the colon in the name used further
    // down is refused.
    const QString first = writeFile(QStringLiteral("a b-c.txt"), 10);
    const QString folder = QDir(resources.path()).filePath(QStringLiteral("folder"));
    QDir().mkpath(folder);
    // A file of exactly 300,000,000 bytes is still accepted; the one further down has a single
    // byte more and is refused.
    const QString third = writeFile(QStringLiteral("exact.bin"), 300'000'000);
    choice = {first, folder, third};
    pane->toolbarButton(QStringLiteral("fileButton"))->click();
    ASSERT_EQ(panels.size(), 1);
    EXPECT_TRUE(panels[0].first);
    EXPECT_TRUE(panels[0].second.isEmpty());
    EXPECT_TRUE(sentFiles.isEmpty()) << "the panel's choice goes out half a second later";
    // The files are looked at off the GUI thread: nothing is told or sent before the answer.
    struct Release {
        // The hold applies to the whole process, so it is lifted on every way out, also when an
        // assertion ends the test while the worker is still held.
        ~Release() { FileCopy::holdForTesting(false); }
    } release;
    FileCopy::holdForTesting(true);
    clock.advance(500);
    drainMainQueue();
    EXPECT_TRUE(sentFiles.isEmpty()) << "the GUI thread looked at the files";
    EXPECT_TRUE(notices().isEmpty());
    FileCopy::holdForTesting(false);
    ASSERT_TRUE(waitUntil([&] { return sentFiles.size() == 2; }));
    EXPECT_EQ(sentFiles[0].first, first);
    EXPECT_EQ(sentFiles[1].first, third);
    // The folder stood between the two files. It earns one notice and is left out, and it does not
    // stop the file behind it.
    EXPECT_EQ(notices(), QStringList{ChatTexts::noFolders});

    sentFiles.clear();
    pane->sendFileWithPaths({writeFile(QStringLiteral("one.bin"), 300'000'001), writeFile(QStringLiteral("a:b.txt"), 1)});
    ASSERT_TRUE(waitUntil([&] { return notices().size() == 3; }));
    EXPECT_TRUE(sentFiles.isEmpty());
    // The first notice is still the one about the folder, so it is skipped. The two new ones
    // follow the order of the paths, first the size and then the name.
    EXPECT_EQ(notices().mid(1), (QStringList{QStringLiteral("暂不支持超过300M的文件"), ChatTexts::noSpecialFileNames}));
}

TEST_F(ChatToolbarTest, DroppedPicturesGoAsImageMessagesExceptTiffAndTooBigOnes)
{
    openSingle();
    // The extension is in capitals here and in the TIFF below, so the kinds have to be told apart
    // without regard to case.
    const QString png = writeImage(QStringLiteral("p.PNG"), 40, 40);
    const QString tiff = writeFile(QStringLiteral("t.TIFF"), 40); // goes by its extension
    const QString wide = writeImage(QStringLiteral("w.jpg"), 5001, 2);
    // The dropped files are looked at off the GUI thread, in the order dropped; one gone by
    // then is not sent.
    struct Release {
        ~Release() { FileCopy::holdForTesting(false); }
    } release;
    FileCopy::holdForTesting(true);
    pane->dragFileWithfilePath(png);
    // The missing file stands second, so the ones dropped after it show that it does not hold up
    // the rest.
    pane->dragFileWithfilePath(QDir(resources.path()).filePath(QStringLiteral("gone.png")));
    pane->dragFileWithfilePath(tiff);
    pane->dragFileWithfilePath(wide);
    drainMainQueue();
    EXPECT_TRUE(hub.images.isEmpty()) << "the GUI thread looked at the dropped picture";
    EXPECT_TRUE(sentFiles.isEmpty());
    FileCopy::holdForTesting(false);
    ASSERT_TRUE(waitUntil([&] { return hub.images.size() == 1 && sentFiles.size() == 1; }));
    // The queue runs once more after the wait, so a result too many would have arrived before the
    // counts are checked.
    drainMainQueue();
    ASSERT_EQ(hub.images.size(), 1);
    EXPECT_EQ(hub.images[0].what, png);
    EXPECT_EQ(pane->taskingMsgs().size(), 1);
    EXPECT_EQ(page().showMessages().size(), 1);
    ASSERT_EQ(sentFiles.size(), 1);
    EXPECT_EQ(sentFiles[0].first, tiff);
    // The TIFF has gone out without a delay, while the picture with a side of 5001 follows 500
    // milliseconds later, as it does after the image button.
    clock.advance(500);
    ASSERT_TRUE(waitUntil([&] { return sentFiles.size() == 2; }));
    EXPECT_EQ(sentFiles[1].first, wide);
}

TEST_F(ChatToolbarTest, APickedBuiltInEmotionGoesIntoTheInputAsItsTokenAndClosesThePicker)
{
    openSingle();
    type(QStringLiteral("ab"));
    auto& p = picker();
    ASSERT_TRUE(EmotionPopoverViewMangager::instance().isShown());
    EmotionCollectionController* local = p.pageVCs().at(0);
    ASSERT_EQ(local->dataType(), EmotionPages::kLocal);
    local->btnClick(2); // bq2@2x.png
    EXPECT_EQ(InputText::getString(*input().document()), QStringLiteral("ab[ok]"));
    // The letters take the positions 0 and 1, so the emotion stands at 2 as one attachment,
    // although the text form spells it as a token of several characters.
    const auto attachment = InputAttachments::attachmentAt(*input().document(), 2);
    ASSERT_TRUE(attachment && attachment->isEmotion());
    EXPECT_EQ(attachment->emotionFileName, QStringLiteral("bq2@2x.png"));
    // The file name keeps its @2x mark, but the path must come without it; whoever uses either of
    // them has to keep the two apart.
    EXPECT_FALSE(attachment->emotionPath.contains(QStringLiteral("@2x")));
    EXPECT_FALSE(EmotionPopoverViewMangager::instance().isShown());
    EXPECT_TRUE(hub.sent.isEmpty());

    // An image the application does not have inserts nothing.
    picker().pageVCs().at(0)->btnClick(100);
    // The built-in page has 146 rows, so 100 is a valid row. It is the missing image that keeps
    // the text as it was, not a click outside the list.
    EXPECT_EQ(InputText::getString(*input().document()), QStringLiteral("ab[ok]"));
}

TEST_F(ChatToolbarTest, ACollectedEmotionIsSentAtOnceOnlyWhenItsImageIsCached)
{
    // The record 10 is listed before 9, so nine.png sits in row 1, which is the row clicked below.
    // Sorting the ids downwards as text would put 9 first.
    records = {{QStringLiteral("9"), QStringLiteral("/emo/nine.png"), 0},
               {QStringLiteral("10"), QStringLiteral("https://other.example/ten.GIF"), 0}};
    openSingle();
    auto& p = picker();
    EmotionCollectionController* love = p.collectedPage();
    ASSERT_TRUE(love);
    ASSERT_EQ(love->datas().size(), 2);
    EXPECT_EQ(love->datas()[0].value("id").toString(), QStringLiteral("10"));

    love->btnClick(1);
    ASSERT_TRUE(waitUntil([] { return VLTextPopoverManager::instance().popText()->text() == ChatTexts::imageNotFound; }));
    EXPECT_TRUE(hub.emotions.isEmpty());

    // The image has to be stored under the full address, because the click looks it up by that and
    // not by the bare path in the record.
    const QString address = EmotionPages::fullAddress(QStringLiteral("/emo/nine.png"));
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(MTImageCache::shareInstance().cacheImage(image, address, false));
    // The click looks for the file on the looks' worker, not on the GUI thread.
    {
        FileCopy::holdForTesting(true);
        // The inner block ends the hold at its closing brace; without that the wait below would
        // never see the emotion arrive.
        const auto release = qScopeGuard([] { FileCopy::holdForTesting(false); });
        love->btnClick(1);
        drainMainQueue();
        EXPECT_TRUE(hub.emotions.isEmpty());
    }
    ASSERT_TRUE(waitUntil([&] { return !hub.emotions.isEmpty(); }));
    ASSERT_EQ(hub.emotions.size(), 1);
    EXPECT_EQ(hub.emotions[0].what, address);
    EXPECT_TRUE(QFileInfo::exists(hub.emotions[0].path));
    EXPECT_EQ(pane->taskingMsgs().size(), 1);
    EXPECT_FALSE(EmotionPopoverViewMangager::instance().isShown());

    // The fake hub has kept the message and its completion, so the test plays the server here: the
    // state is set first, and the timeout then moves the message from the tasking list to the
    // failed one.
    hub.emotions[0].message->setSendState(2);
    hub.emotions[0].completion(hub.emotions[0].message, ImError::requestTimeout(1));
    EXPECT_TRUE(pane->taskingMsgs().isEmpty());
    EXPECT_EQ(pane->sendFailMsgs().size(), 1) << "kept for a resend";
}

// Opening the collected page draws the placeholders at once; each cached picture is read off
// the GUI thread and replaces its placeholder when it answers.
TEST_F(ChatToolbarTest, CollectedCellsReadTheirPicturesOffTheGuiThread)
{
    records = {{QStringLiteral("9"), QStringLiteral("/emo/nine.png"), 0}};
    // A cell asks for a thumbnail's address and not for the bare path, so the picture is stored
    // under what imageLoadFor returns; under another address the cell would keep its placeholder.
    const auto load = EmotionPages::imageLoadFor(EmotionPages::kLove, QStringLiteral("/emo/nine.png"));
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(MTImageCache::shareInstance().cacheImage(image, load.address, false));
    // With the memory emptied the picture can come only from its stored file, so the cell really
    // has to read it.
    MTImageCache::shareInstance().clearMemory();
    openSingle();
    EmotionCollectionController* love = picker().collectedPage();
    ASSERT_TRUE(love);
    // The icon is fetched anew on each call, because the cell gets another one when the picture
    // arrives. The pixel is the middle of the 64 by 64 drawing.
    const auto centre = [&] {
        const QIcon icon = love->emotionCollection()->item(0)->icon();
        return icon.pixmap(QSize(64, 64)).toImage().pixelColor(32, 32);
    };
    // The queue does not run between this and the next check, so an answer from the worker cannot
    // have been handled yet and the grey placeholder must still show.
    love->reloadData();
    EXPECT_EQ(centre(), QColor(235, 235, 235)) << "the picture was read on the GUI thread";
    // Stored as a JPEG: red within its loss.
    ASSERT_TRUE(waitUntil([&] { return centre().red() > 200 && centre().green() < 60 && centre().blue() < 60; }))
        << centre().name().toStdString();
    // The cache is shared by the process, so the picture is dropped from memory again for the
    // cases that follow.
    MTImageCache::shareInstance().clearMemory();
}

TEST_F(ChatToolbarTest, PlatformFacesArePagedSecondOnlyForThePlatformCompany)
{
    openSingle();
    auto& two = picker();
    EXPECT_EQ(two.arrangedObjects(), (QStringList{"local", "love"}));
    EXPECT_TRUE(two.tabHighlight(2)->isHidden());
    EXPECT_EQ(two.tabButton(1)->toolTip(), ChatTexts::collectedEmotions);
    // The rows run from 0 to 145 and the file names carry the same numbers, so row and picture can
    // be checked against each other at both ends.
    ASSERT_EQ(two.pageVCs()[0]->datas().size(), 146);
    EXPECT_EQ(two.pageVCs()[0]->datas()[0].value("imgName").toString(), QStringLiteral("bq0@2x.png"));
    EXPECT_EQ(two.pageVCs()[0]->datas()[145].value("imgName").toString(), QStringLiteral("bq145@2x.png"));
    two.collectionClick();
    EXPECT_EQ(two.selectedIndex(), 1);

    const QString company = QStringLiteral("0123456789abcdef0123456789abcdef");
    QJsonObject values;
    values.insert("emotions", QJsonObject{{"platformCompanyId", company}});
    DeploymentSettings::instance().setValues(values);
    // The platform's company is the second in the list, so a test that looked at the first entry
    // alone would not find it.
    UserData::instance().companyList = {QVariantMap{{"companyId", QStringLiteral("other")}},
                                        QVariantMap{{"companyId", company}}};
    EmotionPopoverViewMangager::attempDealloc(); // the company test holds for one login
    auto& three = picker();
    EXPECT_EQ(three.arrangedObjects(), (QStringList{"local", "pvEmotion", "love"}));
    EXPECT_FALSE(three.tabHighlight(2)->isHidden());
    // The rows run from 0 to 15 but the files from 1 to 16, so the last row belongs to 16.gif.
    ASSERT_EQ(three.pageVCs()[1]->datas().size(), 16);
    EXPECT_TRUE(three.pageVCs()[1]->datas()[15].value("urlKey").toString().endsWith("/parrinClient/face/16.gif"));
    EXPECT_EQ(three.collectedPage(), three.pageVCs()[2]);
    // The company list and the settings are shared by the process, so they are put back and later
    // cases find two pages again.
    UserData::instance().companyList.clear();
    DeploymentSettings::instance().load();
}

// A bare path gets the media base in front and becomes a thumbnail of 88 by 88, and it alone is
// marked for the GIF check. A full address ending in gif is loaded unchanged, in capitals as well,
// and so is a platform face.
TEST_F(ChatToolbarTest, CollectedCellsLoadThumbnailsOfPathsAndGifsAsTheyAre)
{
    const QString base = EmotionPages::mediaBaseUrl();
    const auto path = EmotionPages::imageLoadFor(EmotionPages::kLove, QStringLiteral("/e/a.png"));
    EXPECT_EQ(path.address, UtilTools::imageUrlStrForThumb(base + QStringLiteral("/e/a.png"), QString(), 88, 88));
    EXPECT_TRUE(path.checkIsGif);
    const auto gif = EmotionPages::imageLoadFor(EmotionPages::kLove, QStringLiteral("https://x.example/a.GIF"));
    EXPECT_EQ(gif.address, QStringLiteral("https://x.example/a.GIF"));
    EXPECT_FALSE(gif.checkIsGif);
    const auto face = EmotionPages::imageLoadFor(EmotionPages::kPlatform, QStringLiteral("https://x.example/1.gif"));
    EXPECT_EQ(face.address, QStringLiteral("https://x.example/1.gif"));
    EXPECT_FALSE(face.checkIsGif);
}

TEST_F(ChatToolbarTest, TheCollectedPageRedrawsFromTheSetAndOnlyItKeepsMenuEntries)
{
    openSingle();
    auto& p = picker();
    EXPECT_TRUE(p.collectedPage()->datas().isEmpty());
    auto& module = GKCustomEmotionsModule::shareInstance();
    // The emotions are added to the shared set while the picker is open. The page is not told
    // directly; it has to redraw by itself once the queue has run, with 100 before 9.
    module.addEmotionWithModel(GKEmotionCollecModel{QStringLiteral("9"), QStringLiteral("/a.png"), 0});
    module.addEmotionWithModel(GKEmotionCollecModel{QStringLiteral("100"), QStringLiteral("/b.png"), 0});
    drainMainQueue();
    ASSERT_EQ(p.collectedPage()->datas().size(), 2);
    EXPECT_EQ(p.collectedPage()->datas()[0].value("id").toString(), QStringLiteral("100"));

    // Counts the entries that show and not those the menu holds, because a page may keep its
    // entries and hide them.
    auto visibleEntries = [](QMenu* menu) {
        int n = 0;
        for (QAction* a : menu->actions())
            n += a->isVisible() ? 1 : 0;
        return n;
    };
    EXPECT_EQ(visibleEntries(p.pageVCs()[0]->menuForRow(0)), 0);
    EXPECT_EQ(visibleEntries(p.collectedPage()->menuForRow(0)), 2);
    // The copy is called directly, since the built-in page shows no menu entry for it; the call
    // must then answer with a tip.
    p.pageVCs()[0]->clickCopyEmotion(0);
    drainMainQueue();
    EXPECT_EQ(VLTextPopoverManager::instance().popText()->text(), ChatTexts::copyNotSupported);
}

} // namespace
} // namespace chat_toolbar_test
