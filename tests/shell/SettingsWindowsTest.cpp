/*
 * Drives the clean-cache window, the preferences window, the shortcut recorder and the main
 * window's menu commands as a signed-in user would. For the cache, a test writes files of known
 * size into a temporary folder, has the window measure or clean them in the background, waits
 * until it is no longer busy, and compares labels, files and notifications. Questions get a canned
 * answer, or open as real boxes where the answerer is removed. The menu tests sign the user out by
 * clearing the user data and check that a command called directly refuses as well. Preferences and
 * the shared window outlive a test and are reset.
 */
#include "ShellFixture.h"

#include "core/GKClientState.h"
#include "core/util/UtilToolsFiles.h"
#include "db/MTDatabaseUtil.h"
#include "login/GKUserPreferences.h"
#include "shell/VLRunningActivities.h"
#include "shell/main/GKMainWindowController.h"
#include "shell/settings/AppVCsWindowController.h"
#include "shell/settings/GKInterfaceController.h"
#include "shell/settings/SettingsTexts.h"
#include "shell/settings/ShortcutRecorder.h"
#include "shell/settings/VLCleanCacheWindowC.h"
#include "shell/settings/VLSettingWindowC.h"
#include "support/MainThreadWaitGuard.h"
#include "support/StoreHold.h"
#include "ui/Alerts.h"
#include "ui/VLWindowControllersManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>

namespace velune {
namespace {

namespace T = SettingsTexts;
using Kind = VLRunningActivities::Kind;

// Signs in user 20001, whose ID names the per-user cache folders, and records the alerts and the
// reload notifications that a cleaning causes.
class SettingsWindowsTest : public test::ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        GKClientState::shareInstance().setUserID(QStringLiteral("20001"));
        // The answer is read when a question comes up, so a test can change it between two clicks.
        Alerts::instance().setAnswerer([this](const AlertRequest& request) {
            alerts.append(request);
            return answer;
        });
        NotificationCenter::defaultCenter().addObserver(&observer, T::kReloadRemoteSessions,
                                                        [this](const Notification&) { ++reloads; });
    }
    void TearDown() override
    {
        // The observer's callback and the answerer both hold this fixture, so they go before
        // anything else is taken down.
        NotificationCenter::defaultCenter().removeObserver(&observer);
        Alerts::instance().setAnswerer({});
        VLRunningActivities::instance().clear();
        AppVCsWindowController::attempDealloc();
        // Just the tests that called openStore() have a store to close and a former account
        // provider to put back.
        if (storeOpened) {
            // Closed while the test's account provider is still in place; the former one returns
            // afterwards.
            MTDatabaseUtil::instance().closeCurrentUserDB();
            MTDatabaseUtil::instance().setAccountProvider(std::move(previousStoreAccount));
        }
        GKClientState::shareInstance().setUserID(QString());
        ShellTest::TearDown();
    }

    QString folder(const QString& relative) const { return QDir(appDir.path()).filePath(relative); }
    void writeFile(const QString& relative, qint64 bytes)
    {
        const QString path = folder(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // A failed assertion in a helper leaves the helper alone, not the test, which then goes on
        // without the file.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
    }

    // Until the measure or the run under way is done.
    static void settle(const VLCleanCacheWindowC& window)
    {
        // Measuring and cleaning share the busy state, so this one wait serves both. On a timeout
        // it records a failure and the calling test continues.
        ASSERT_TRUE(test::waitUntil([&] { return !window.isBusy(); }));
    }
    // The signed-in user's store, for the address book's tables.
    void openStore()
    {
        // Setting a provider returns the one before it, which is kept for TearDown. It has to be
        // set before the store is opened, since it tells whose store that is.
        previousStoreAccount = MTDatabaseUtil::instance().setAccountProvider([] {
            MTDatabaseAccount account;
            account.cUserId = QStringLiteral("501");
            // The same ID that SetUp signs in with, so the store and the cache folders belong to
            // one user.
            account.imId = QStringLiteral("20001");
            return account;
        });
        MTDatabaseUtil::instance().openCurrentUserDB();
        storeOpened = true;
    }

    QList<AlertRequest> alerts;
    bool storeOpened = false;
    MTDatabaseUtil::AccountProvider previousStoreAccount;
    int answer = Alerts::kFirstButton;
    // Serves as the identity under which callbacks are registered; a test may add further ones to
    // it and leave their removal to TearDown.
    QObject observer;
    // Counts the notifications that ask for the remote sessions to be loaded again.
    int reloads = 0;
};

TEST_F(SettingsWindowsTest, CleanCacheSizesCountTheOldImageCacheInItsItemButNotInTheTotal)
{
    writeFile(QStringLiteral("ImageCache/old.png"), 5'000'000);
    VLCleanCacheWindowC window;
    window.updateData();
    settle(window);
    EXPECT_EQ(window.oldImageCacheSize(), 5'000'000u);
    // The old cache has been measured, as the line above shows, yet the item reads as empty while
    // the user's own image folder does not exist.
    EXPECT_EQ(window.imageCacheBtn()->text(), T::kImageCacheEmpty) << "no folder of this user's yet";
    QDir().mkpath(folder(QStringLiteral("NewImageCache/20001")));
    writeFile(QStringLiteral("FileCache/20001/a.pdf"), 1500);
    writeFile(QStringLiteral("VideoCache/20001/v/clip.mp4"), 2000);
    window.updateData();
    settle(window);
    // The user's image folder exists now but holds nothing, so the 5.0 MB can come from the old
    // cache alone.
    EXPECT_EQ(window.imageCacheBtn()->text(), T::kImageCacheFormat.arg(QStringLiteral("5.0 MB")));
    EXPECT_EQ(window.fileCacheBtn()->text(), T::kFileCacheFormat.arg(QStringLiteral("1.5 KB")));
    // 1500 bytes of files and 2000 of video make 3500, shown as 3.5 KB. Had the old image cache
    // been counted, the total would read in megabytes.
    EXPECT_EQ(window.totalCacheTF()->text(), T::kTotalFormat.arg(QStringLiteral("3.5 KB")));
}

TEST_F(SettingsWindowsTest, CleanCacheSizesReadAlikeInTheItemsAndTheTotalAndNothingReadsZeroMegabytes)
{
    struct Case {
        qint64 bytes;
        const char* text;
    };
    // Units step by 1000 and not 1024: 999 stays in bytes and 1500 becomes 1.5 KB. Small figures
    // keep one decimal, while 150'000 reads 150 KB without one. An empty cache has a fixed text of
    // its own.
    const Case cases[] = {
        {0, "0MB"},
        {999, "999 B"},
        {1500, "1.5 KB"},
        {150'000, "150 KB"},
        {2'500'000, "2.5 MB"},
        {150'000'000, "150 MB"},
        {2'500'000'000, "2.5 GB"},
    };
    // The image item has a folder of its own, empty, so only the file cache counts.
    QDir().mkpath(folder(QStringLiteral("NewImageCache/20001")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const QString path = folder(QStringLiteral("FileCache/20001/a.bin"));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // The same file serves each case, so the content of the case before is dropped before the
        // new size is set.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(file.resize(c.bytes)); // sparse: the size is what is measured
        file.close();
        // A new window for each case, so no size measured earlier can show through.
        VLCleanCacheWindowC window;
        window.updateData();
        settle(window);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(window.fileCacheBtn()->text(), T::kFileCacheFormat.arg(text));
        EXPECT_EQ(window.totalCacheTF()->text(), T::kTotalFormat.arg(text));
        EXPECT_EQ(window.imageCacheBtn()->text(), T::kImageCacheEmpty) << "an empty folder reads as none";
    }
}

TEST_F(SettingsWindowsTest, CleanButtonFollowsTheBoxesAndRestsTwoSecondsAfterARun)
{
    VLCleanCacheWindowC window;
    window.updateData();
    settle(window);
    // Nothing is ticked yet, so there is nothing to clean.
    EXPECT_FALSE(window.cleanBtn()->isEnabled());
    window.addressBookBtn()->setChecked(true);
    window.imageCacheBtn()->setChecked(true);
    EXPECT_TRUE(window.cleanBtn()->isEnabled());
    window.addressBookBtn()->setChecked(false);
    // One ticked box is enough: the image box is still on after the address book box went off.
    EXPECT_TRUE(window.cleanBtn()->isEnabled());
    window.imageCacheBtn()->setChecked(false);
    EXPECT_FALSE(window.cleanBtn()->isEnabled());

    window.imageCacheBtn()->setChecked(true);
    window.clickCleanRightNow();
    settle(window);
    EXPECT_FALSE(window.cleanBtn()->isEnabled());
    // The test's clock is moved by hand. At 1999 the button still rests, and the next single step
    // reaches 2000 and wakes it.
    clock.advance(1999);
    EXPECT_FALSE(window.cleanBtn()->isEnabled());
    clock.advance(1);
    // The button comes back without a new tick, so the image box still counts after the run.
    EXPECT_TRUE(window.cleanBtn()->isEnabled());
}

TEST_F(SettingsWindowsTest, CleaningImagesAndTheAddressBookEmptiesTheFoldersAndNamesBoth)
{
    // The address book lives in tables, so cleaning it needs an open store; the image folders
    // alone would not.
    openStore();
    writeFile(QStringLiteral("NewImageCache/20001/a.png"), 3000);
    writeFile(QStringLiteral("ImageCache/old.png"), 100);
    writeFile(QStringLiteral("VideoCache/20001/v.mp4"), 100);
    // A neighbour in the same parent folder, to show that the cleaning goes no higher than the
    // user's own folder.
    writeFile(QStringLiteral("NewImageCache/20002/other.png"), 100);
    VLCleanCacheWindowC window;
    window.updateData();
    settle(window);
    window.imageCacheBtn()->setChecked(true);
    window.addressBookBtn()->setChecked(true);
    window.clickCleanRightNow();
    settle(window);
    // Ticking the image box covers the videos as well, which is why two ticks give three names.
    EXPECT_EQ(window.lastResultText(), T::kCleanedFormat.arg(QStringLiteral("图片、视频、通讯录")));
    EXPECT_FALSE(QFileInfo::exists(folder(QStringLiteral("NewImageCache/20001/a.png"))));
    // The old cache is not divided by user, so it goes as a whole, folder included.
    EXPECT_FALSE(QFileInfo::exists(folder(QStringLiteral("ImageCache"))));
    EXPECT_FALSE(QFileInfo::exists(folder(QStringLiteral("VideoCache/20001"))));
    EXPECT_TRUE(QFileInfo::exists(folder(QStringLiteral("NewImageCache/20002/other.png")))) << "another user's cache stays";
    EXPECT_EQ(window.imageCacheSize(), 0u);
    // The total has been brought up to date by the run itself; updateData() is not called again.
    EXPECT_EQ(window.totalCacheTF()->text(), T::kTotalFormat.arg(QStringLiteral("0MB")));
    // Two items were cleaned, but the reload is asked for once per run.
    EXPECT_EQ(reloads, 1);
}

TEST_F(SettingsWindowsTest, FilesInTransferAreAskedAboutFirst)
{
    openStore();
    bool uploading = true;
    int cancelled = 0;
    // The first callback keeps the transfer alive until it is cancelled; the second counts the
    // cancels and ends it, so a later look finds no transfer.
    VLRunningActivities::instance().registerActivity(Kind::FileUploads,
                                                     {[&] { return uploading; }, [&] { ++cancelled, uploading = false; }, {}});
    writeFile(QStringLiteral("FileCache/20001/a.pdf"), 1500);
    VLCleanCacheWindowC window;
    window.updateData();
    settle(window);

    // "取消": the files and the transfer stay, nothing is claimed and no sync is reset.
    answer = Alerts::kFirstButton + 1;
    window.fileCacheBtn()->setChecked(true);
    window.clickCleanRightNow();
    settle(window);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].text, T::kCleanFilesQuestion);
    EXPECT_EQ(alerts[0].buttons, (QStringList{T::kCleanButton, T::kCancel}));
    // Refusing also takes the tick off the files box, so the second attempt below has to set it
    // again.
    EXPECT_FALSE(window.fileCacheBtn()->isChecked());
    EXPECT_TRUE(QFileInfo::exists(folder(QStringLiteral("FileCache/20001/a.pdf"))));
    EXPECT_EQ(cancelled, 0);
    EXPECT_TRUE(window.lastResultText().isEmpty());
    // A run that cleaned nothing must not trigger a reload.
    EXPECT_EQ(reloads, 0);

    // "清理": the transfer is cancelled and the files go.
    answer = Alerts::kFirstButton;
    // Moves past any rest of the clean button left by the first click, so that the second click
    // can count.
    clock.advance(2000);
    window.fileCacheBtn()->setChecked(true);
    window.clickCleanRightNow();
    settle(window);
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(QFileInfo::exists(folder(QStringLiteral("FileCache/20001"))));
    EXPECT_EQ(window.lastResultText(), T::kCleanedFormat.arg(T::kCleanedFiles));
    // The first reload of the test: the refused attempt sent none.
    EXPECT_EQ(reloads, 1);
}

// A forced logout ends the question on its way to the login window: nobody answered it, so
// the files, the transfer and the address book stay as they are.
TEST_F(SettingsWindowsTest, TheFilesQuestionEndedByAForcedLogoutCleansNothing)
{
    // Without an answerer the question opens as a real message box and waits, as it would for a
    // user.
    Alerts::instance().setAnswerer({});
    bool uploading = true;
    int cancelled = 0;
    VLRunningActivities::instance().registerActivity(Kind::FileUploads,
                                                     {[&] { return uploading; }, [&] { ++cancelled, uploading = false; }, {}});
    writeFile(QStringLiteral("FileCache/20001/a.pdf"), 1500);
    VLCleanCacheWindowC window;
    window.updateData();
    settle(window);
    window.show();
    // The window must be in the registry, since that is how removeAllWindows() below reaches it.
    VLWindowControllersManager::instance().addWindow(&window, QStringLiteral("VLCleanCacheWindowC"));

    window.fileCacheBtn()->setChecked(true);
    // Needs no question of its own, yet must not be cleaned ahead of the answer: one open question
    // holds back the whole run.
    window.addressBookBtn()->setChecked(true);
    window.clickCleanRightNow();
    // Returns while the question is still open, so a waiting question does not count as busy.
    settle(window);
    ASSERT_TRUE(window.findChild<QMessageBox*>());
    VLWindowControllersManager::instance().removeAllWindows();
    // Gives anything queued by the closing box the chance to run, so that a late cleaning would
    // show in the checks below.
    test::drainMainQueue();
    EXPECT_TRUE(QFileInfo::exists(folder(QStringLiteral("FileCache/20001/a.pdf"))));
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(reloads, 0);
    EXPECT_TRUE(window.lastResultText().isEmpty());
}

TEST_F(SettingsWindowsTest, WithoutAnImIdOfDigitsNothingIsMeasuredOrCleaned)
{
    writeFile(QStringLiteral("NewImageCache/keep.png"), 100);
    writeFile(QStringLiteral("ImageCache/old.png"), 100);
    // Each ID would lead a path astray if it were joined unchecked. An empty one ends at the
    // parent of the users' folders, ".." climbs above it, and "20001/../20002" lands in another
    // user's folder. The last is harmless as a path but is not made of digits.
    for (const QString& id : {QString(), QStringLiteral(".."), QStringLiteral("20001/../20002"), QStringLiteral("group_5")}) {
        SCOPED_TRACE(id.toStdString());
        GKClientState::shareInstance().setUserID(id);
        VLCleanCacheWindowC window;
        window.updateData();
        settle(window);
        EXPECT_TRUE(window.imageCachePath().isNull());
        // The old cache carries no user ID in its path, but is refused all the same when there is
        // no valid user.
        EXPECT_TRUE(window.oldImageCachePath().isNull());
        EXPECT_FALSE(window.imageCacheBtn()->isEnabled());
        // setChecked() works on a disabled box too, and the click is called directly, so the
        // refusal has to come from the cleaning itself and not from greyed-out controls.
        window.imageCacheBtn()->setChecked(true);
        window.clickCleanRightNow();
        settle(window);
        EXPECT_TRUE(QFileInfo::exists(folder(QStringLiteral("NewImageCache/keep.png"))));
        EXPECT_TRUE(QFileInfo::exists(folder(QStringLiteral("ImageCache/old.png"))));
    }
}

// The folders go on a worker and the tables on the store's queue: with the store busy the
// window only shows its progress. A table the store refuses to empty is named as failed.
TEST_F(SettingsWindowsTest, CleaningWaitsForNothingShowsItsProgressAndNamesAFailedWipe)
{
    openStore();
    writeFile(QStringLiteral("NewImageCache/20001/a.png"), 3000);
    ASSERT_TRUE(MTDatabaseUtil::instance().inDatabase([](DbConnection& db) {
        // The trigger below fires once per deleted row, so the table needs a row for the wipe to
        // fail.
        ASSERT_TRUE(db.executeUpdate("INSERT INTO Friends (ID, fid) VALUES ('30001', '30001')"));
        ASSERT_TRUE(
            db.executeUpdate("CREATE TRIGGER refuse BEFORE DELETE ON Friends BEGIN SELECT RAISE(ABORT, 'no'); END"));
    }));
    VLCleanCacheWindowC window;
    window.updateData();
    settle(window);
    EXPECT_EQ(window.imageCacheSize(), 3000u);

    // Stays in force to the end of the test, so it covers the click, the progress and the finish.
    const test::MainThreadWaitFails guard;
    // Keeps the store occupied from before the click, so the wipe of the tables can be queued but
    // not carried out.
    auto busy = test::holdStore();
    window.imageCacheBtn()->setChecked(true);
    window.addressBookBtn()->setChecked(true);
    window.clickCleanRightNow();
    // Checked right after the click with no event loop in between, so the busy state must be set
    // by the click itself.
    EXPECT_TRUE(window.isBusy());
    // isHidden() tells whether the bar was hidden on purpose. isVisible() would be false in any
    // case, as the window has not been shown.
    EXPECT_FALSE(window.progressBar()->isHidden());
    EXPECT_FALSE(window.cleanBtn()->isEnabled()) << "no second run while one is under way";
    // The folders went on the worker meanwhile; the tables wait for the store.
    ASSERT_TRUE(test::waitUntil([&] { return window.progressBar()->value() == 3; }));
    // Three of the four steps are finished without the store; the fourth can't move until the
    // store is released.
    EXPECT_EQ(window.progressBar()->maximum(), 4);
    EXPECT_FALSE(QFileInfo::exists(folder(QStringLiteral("NewImageCache/20001/a.png"))));
    EXPECT_TRUE(window.isBusy());
    // Only taken when the variable names a folder. Otherwise the window is never shown in this
    // test.
    if (const QString out = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR"); !out.isEmpty()) {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.grab().save(out + QStringLiteral("/clean-cache-window-cleaning.png"));
    }
    busy->release();
    settle(window);
    // Set if the store was held longer than the holder was willing to wait, which would mean that
    // the release above came too late.
    EXPECT_FALSE(*busy->outwaited) << "the window waited for the store";

    // One text carries both outcomes, first what was cleaned and then what failed, so a failed
    // wipe does not hide the images that did go.
    EXPECT_EQ(window.lastResultText(), T::kCleanedFormat.arg(T::kCleanedImages) + QStringLiteral("，") +
                                           T::kCleanFailedFormat.arg(T::kCleanedAddressBook));
    EXPECT_TRUE(window.progressBar()->isHidden());
    EXPECT_EQ(window.imageCacheSize(), 0u);
    EXPECT_EQ(reloads, 1) << "the images were cleaned";
}

TEST_F(SettingsWindowsTest, ThePreferencesWindowIsSharedUntilLogoutAndShowsTheChosenPane)
{
    AppVCsWindowController* first = AppVCsWindowController::showPreferences();
    // The order matters here: it is the order of the toolbar, and the first pane is the one a new
    // window opens with.
    EXPECT_EQ(first->toolbarIdentifiers(), (QStringList{T::kGeneralPane, T::kShortcutPane, T::kNotifyPane}));
    EXPECT_EQ(first->windowTitle(), T::kGeneralPane);
    EXPECT_EQ(first->toolbar()->toolButtonStyle(), Qt::ToolButtonIconOnly);
    first->toolbarItem(T::kNotifyPane)->trigger();
    EXPECT_EQ(first->windowTitle(), T::kNotifyPane);
    EXPECT_TRUE(first->toolbarItem(T::kNotifyPane)->isChecked());
    EXPECT_FALSE(first->toolbarItem(T::kGeneralPane)->isChecked());
    // The same window with the pane last chosen.
    EXPECT_EQ(AppVCsWindowController::showPreferences(), first);
    EXPECT_EQ(first->shownIdentifier(), T::kNotifyPane);
    EXPECT_EQ(VLWindowControllersManager::instance().windowForKey("AppVCsWindowController").data(), first);

    // The shared window is gone after this, so the first pointer must not be used again.
    AppVCsWindowController::attempDealloc();
    EXPECT_FALSE(AppVCsWindowController::hasShared());
    EXPECT_FALSE(VLWindowControllersManager::instance().isContainWindowForKey("AppVCsWindowController"));
    AppVCsWindowController* next = AppVCsWindowController::showPreferences();
    // The remembered pane went with the old window. The pane is compared and not the pointer,
    // because a new window may happen to get the old address.
    EXPECT_EQ(next->shownIdentifier(), T::kGeneralPane);
}

TEST_F(SettingsWindowsTest, TheSendKeyAndTheBoxesWriteThePreferences)
{
    auto& preferences = GKUserPreferences::defaultInstance();
    // Known starting values, so that the changes below can be told from whatever was stored
    // before.
    preferences.setMsgSendKey(0);
    preferences.setShowBubbleHint(true);
    AppVCsWindowController* window = AppVCsWindowController::showPreferences();
    window->msgSendKey()->setCurrentIndex(1);
    // QComboBox sends activated() for a choice made by the user and not for setCurrentIndex(), so
    // the signal is sent by hand.
    emit window->msgSendKey()->activated(1);
    EXPECT_EQ(preferences.msgSendKey(), 1u);
    window->showBubbleHint()->click();
    EXPECT_FALSE(preferences.showBubbleHint());
    // The general pane's sound box edits the same preference.
    const bool sound = preferences.playNewMesageSound();
    window->settingWC()->openSoundBtn()->click();
    EXPECT_EQ(preferences.playNewMesageSound(), !sound);
    // The preferences are shared by the whole process, so later tests would otherwise see the
    // values chosen here.
    preferences.setMsgSendKey(0);
    preferences.setShowBubbleHint(true);
    preferences.setPlayNewMesageSound(true);
}

TEST_F(SettingsWindowsTest, TheRecorderTakesCombinationsWithACommandKeyAndEscapeStops)
{
    // Ctrl or Meta with a key is accepted, and so is a function key alone. A letter alone or with
    // Shift is refused, as it would swallow ordinary typing, and so is Ctrl pressed on its own,
    // which is still an unfinished combination.
    struct Case {
        QKeyCombination keys;
        bool accepted;
    };
    for (const Case& c : {Case{Qt::CTRL | Qt::ALT | Qt::Key_V, true}, Case{Qt::META | Qt::Key_1, true},
                          Case{QKeyCombination(Qt::Key_F5), true}, Case{QKeyCombination(Qt::Key_V), false},
                          Case{Qt::SHIFT | Qt::Key_V, false}, Case{Qt::CTRL | Qt::Key_Control, false}}) {
        SCOPED_TRACE(QKeySequence(c.keys).toString().toStdString());
        EXPECT_EQ(ShortcutRecorder::isAcceptable(c.keys), c.accepted);
    }
    ShortcutRecorder recorder;
    // Names the preference the recorder writes to, so it comes before the recording starts.
    recorder.setDefaultsKey(GKUserPreferences::kShowMainWindowShortcut);
    recorder.startRecording();
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_V, Qt::NoModifier);
    // sendEvent() delivers the key at once, so the state can be checked on the next line without
    // an event loop.
    QCoreApplication::sendEvent(recorder.field(), &plain);
    EXPECT_TRUE(recorder.isRecording()) << "a plain key is not taken";
    QKeyEvent combo(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
    QCoreApplication::sendEvent(recorder.field(), &combo);
    EXPECT_FALSE(recorder.isRecording());
    // The accepted combination is stored as soon as it is pressed; no further confirmation
    // follows.
    EXPECT_EQ(GKUserPreferences::storedShortcut(GKUserPreferences::kShowMainWindowShortcut),
              QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V));
    recorder.startRecording();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(recorder.field(), &escape);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(recorder.keySequence().isEmpty()) << "escape keeps what was stored";
    recorder.clearButton()->click();
    // Clearing reaches the stored preference too, not just the field.
    EXPECT_TRUE(GKUserPreferences::storedShortcut(GKUserPreferences::kShowMainWindowShortcut).isEmpty());
}

TEST_F(SettingsWindowsTest, TheFileManagerItemOpensNothingAndSaysSoWhereItIsShown)
{
    GKMainWindowController window;
    auto* menu = window.findChild<GKInterfaceController*>();
    ASSERT_TRUE(menu);
    QAction* item = nullptr;
    QMenu* holder = nullptr;
    for (QAction* top : menu->menuBar()->actions())
        if (QMenu* sub = top->menu())
            for (QAction* a : sub->actions())
                if (a->text() == QStringLiteral("文件管理器")) {
                    // The menu is kept along with the item, because it is the menu that decides
                    // whether tool tips show.
                    item = a;
                    holder = sub;
                }
    ASSERT_TRUE(item);
    // QMenu does not show the tool tips of its actions unless told to, so an explanation on the
    // item alone would stay unseen.
    EXPECT_TRUE(holder->toolTipsVisible());
    // Without a tool tip of its own a QAction returns its text instead, so a difference proves
    // that one was set.
    EXPECT_NE(item->toolTip(), item->text());
    EXPECT_FALSE(item->toolTip().isEmpty());
    // Counted before the click, so that a window opened by it would show as a higher number
    // afterwards.
    const int windows = int(QApplication::topLevelWidgets().size());
    item->trigger();
    test::drainMainQueue();
    EXPECT_EQ(int(QApplication::topLevelWidgets().size()), windows);
}

TEST_F(SettingsWindowsTest, SessionCommandsNeedASignedInUserTheMessagesTabAndAnOpenSession)
{
    GKMainWindowController window;
    auto* menu = window.findChild<GKInterfaceController*>();
    ASSERT_TRUE(menu);
    sessionsFake.add(QStringLiteral("20002"), 100);
    QList<QVariantMap> posted;
    // Keeps a copy of what each notification carries, so the two clicks can be compared in order
    // later on.
    NotificationCenter::defaultCenter().addObserver(&observer, T::kTopOrShieldSession,
                                                    [&](const Notification& note) { posted << note.userInfo; });
    // True only when every entry is enabled, so a false result means that at least one is off. The
    // states are refreshed through menuWillOpen() first, because they are worked out when the menu
    // is about to open.
    const auto sessionItemsEnabled = [&] {
        menu->menuWillOpen(menu->sessionMenu());
        bool all = true;
        for (QAction* item : menu->sessionMenu()->actions())
            all = all && item->isEnabled();
        return all;
    };
    window.leftBarViewController()->changeLeftBarItemUIByTag(0);
    EXPECT_FALSE(sessionItemsEnabled()) << "no open session";
    sessionsFake.setCurrentChatingSessionID(QStringLiteral("20002"));
    EXPECT_TRUE(sessionItemsEnabled());
    window.leftBarViewController()->changeLeftBarItemUIByTag(1);
    EXPECT_FALSE(sessionItemsEnabled()) << "contacts tab";
    // Called past the disabled menu entry: the command has to check the conditions for itself and
    // post nothing.
    menu->clickTopSession();
    EXPECT_TRUE(posted.isEmpty());

    // The menu only asks; the sessions list pins and unpins.
    window.leftBarViewController()->changeLeftBarItemUIByTag(0);
    menu->clickTopSession();
    // The pinning happens in response to the posted request, so the queue has to run before the
    // result can be seen.
    test::drainMainQueue();
    EXPECT_EQ(sessionsFake.pinned, QStringList{"20002"});
    // The same command undoes itself: the session is pinned now, so this click posts "cancelTop"
    // where the first posted "top".
    menu->clickTopSession();
    test::drainMainQueue();
    EXPECT_TRUE(sessionsFake.pinned.isEmpty());
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[0].value("type").toString(), "top");
    EXPECT_EQ(posted[1].value("type").toString(), "cancelTop");

    UserData::instance().cUserId.clear();
    EXPECT_FALSE(sessionItemsEnabled()) << "signed out";
    // The session is still open and the messages tab still chosen, so the missing user alone has
    // to stop the deletion.
    menu->removeSession();
    EXPECT_TRUE(sessionsFake.deletedOnServer.isEmpty());
    // The fake should not carry the open session beyond this test.
    sessionsFake.setCurrentChatingSessionID(QString());
}

// Ctrl+, after sign-in, before anybody opened the application menu.
TEST_F(SettingsWindowsTest, ThePreferencesShortcutWorksBeforeItsMenuWasOpened)
{
    GKMainWindowController window;
    auto* item = window.findChild<QAction*>(T::kPreferences);
    ASSERT_TRUE(item);
    // Enabled from the start, without menuWillOpen() having run, since a disabled action would
    // ignore its shortcut.
    EXPECT_TRUE(item->isEnabled());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(AppVCsWindowController::hasShared());
    EXPECT_TRUE(AppVCsWindowController::sharedPrefsWindowController()->isVisible());

    // Signed out the same keys open nothing.
    AppVCsWindowController::attempDealloc();
    UserData::instance().cUserId.clear();
    // No menu is opened after the sign-out, so the shortcut must notice it without a refresh of
    // the entries.
    QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_FALSE(AppVCsWindowController::hasShared());
}

TEST_F(SettingsWindowsTest, NewGroupFromTheMenuOpensThePickerOverTheMainWindowOnlyWhenSignedIn)
{
    QList<QWidget*> openedOver;
    {
        // Built while no opener is set. The window is closed again before the opener arrives, so
        // the second one starts with it in place.
        GKMainWindowController window;
        auto* menu = window.findChild<GKInterfaceController*>();
        ASSERT_TRUE(menu);
        EXPECT_FALSE(menu->newGroupItem()->isVisible()) << "nothing to open yet";
    }
    // The opener is shared by all menus and refers to a local list, so it is taken away again at
    // the end.
    GKInterfaceController::setNewGroupOpener([&](QWidget* over) { openedOver << over; });
    GKMainWindowController window;
    auto* menu = window.findChild<GKInterfaceController*>();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->newGroupItem()->isVisible());
    // Not a session command: any tab, no open session.
    window.leftBarViewController()->changeLeftBarItemUIByTag(1);
    menu->newGK();
    ASSERT_EQ(openedOver.size(), 1);
    // The picker is given the main window as the one to open over.
    EXPECT_EQ(openedOver[0], &window);

    UserData::instance().cUserId.clear();
    // The item sits directly in its menu, so its parent is the menu whose opening refreshes it.
    menu->menuWillOpen(qobject_cast<QMenu*>(menu->newGroupItem()->parent()));
    EXPECT_FALSE(menu->newGroupItem()->isEnabled());
    // Called directly although the entry is disabled; the count must stay at one.
    menu->newGK();
    EXPECT_EQ(openedOver.size(), 1) << "signed out";
    GKInterfaceController::setNewGroupOpener({});
}

} // namespace
} // namespace velune
