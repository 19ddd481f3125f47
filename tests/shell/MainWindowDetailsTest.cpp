// The main window's smaller duties: the detail pages of the contacts split, the windows kept
// beside it, voice playback, incoming window shakes and the new-message sound.

#include "shell/main/GKMainWindowController.h"

#include "ShellFixture.h"
#include "core/legacy/LegacySupport.h"
#include "login/GKUserPreferences.h"
#include "ui/VLTextPopoverManager.h"
#include "ui/VLWindowControllersManager.h"

#include <QLabel>
#include <QPointer>
#include <QSaveFile>
#include <QtEndian>

namespace main_window_details_test {

using namespace velune;
using namespace velune::test;
namespace st = velune::shelltexts;

namespace {

// Stands in for the sound device and writes each start and stop to a list. It drops the finished
// callback, so a clip counts as playing until something stops it, and tests need not race against
// its end.
class RecordingOutput : public AudioOutput {
public:
    // The list belongs to the fixture and is not owned here, so it has to outlive every output.
    explicit RecordingOutput(QStringList* log) : m_log(log) {}
    bool start(const PcmClip& clip, std::function<void()>) override
    {
        *m_log << QStringLiteral("start %1").arg(clip.pcm.size());
        return true;
    }
    void stop() override { *m_log << QStringLiteral("stop"); }

private:
    QStringList* m_log;
};

class MainWindowDetailsTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The third argument is the remark, which the shake line prefers to the real name. The
        // next user has none.
        addUser(QStringLiteral("20002"), QStringLiteral("李静"), QStringLiteral("静姐"));
        addUser(QStringLiteral("20003"), QStringLiteral("张伟"));
        // A person known only from the temporary users, whose real name is the literal word
        // "null". The shake test expects that word to be left out of the line.
        auto temp = MTUserEntity::create();
        temp->setID(QStringLiteral("20009"));
        temp->setRealName(QStringLiteral("null"));
        users.temporary.insert(QStringLiteral("20009"), temp);
        for (const char* id : {"30002", "30003"}) {
            auto group = MTGroupEntity::create();
            group->setID(QString::fromLatin1(id));
            group->setName(QStringLiteral("群") + QString::fromLatin1(id));
            groups.groups.insert(group->ID(), group);
        }
        // Set before the window exists, so whenever its player asks for an output it gets a
        // recording one.
        VoicePlayer::setOutputFactory([this] { return std::make_unique<RecordingOutput>(&audio); });
        window = std::make_unique<GKMainWindowController>();
        window->resize(1000, 680);
    }
    void TearDown() override
    {
        // The window goes first, while the factory and the list its outputs write to are still
        // there. The static hooks are cleared afterwards because they refer to this fixture or to
        // a test's locals.
        window.reset();
        VoicePlayer::setOutputFactory({});
        GKCommonApi::setSoundPlayer({});
        ShellTest::TearDown();
    }

    // Writes a small playable file into the app directory and returns its path. Its sound is 4
    // bytes long, which is why the tests expect "start 4".
    QString voiceFile(const QString& name)
    {
        // The length is given explicitly because the literal contains zero bytes; without it the
        // array would end at the first one.
        QByteArray wav("RIFF\x2c\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0data\x04\0\0\0\x01\x02\x03\x04", 48);
        const QString path = appDir.filePath(name);
        QSaveFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(wav);
        // QSaveFile puts the file at its path only on commit, so a player could not open it before
        // this.
        EXPECT_TRUE(out.commit());
        return path;
    }
    // Returns the text of the popover shown over this window, or an empty string if there is none.
    // The popover is shared by the process, so its parent is compared as well as its visibility.
    // The queue is drained first, since the popover may appear in a later turn.
    QString hudText()
    {
        drainMainQueue();
        QFrame* box = VLTextPopoverManager::instance().popView();
        return box->isVisibleTo(window.get()) && box->parentWidget() == window.get()
                   ? VLTextPopoverManager::instance().popText()->text()
                   : QString();
    }
    // Delivers a shake as a notification, with the command's fields as its user info.
    void shake(const QVariantMap& command)
    {
        NotificationCenter::defaultCenter().post(st::kReceiveP2PShake, nullptr, command);
    }

    QStringList audio;
    std::unique_ptr<GKMainWindowController> window;
};

} // namespace

TEST_F(MainWindowDetailsTest, OnlyAKnownPersonsShakeShakesAndWritesItsLineAfterThePaneExists)
{
    struct Case {
        const char* name;
        QString from;
        QString content;
        int shakes;
        QString line;
    };
    // The sender decides as much as the command does: roster and temporary users may shake, while
    // an unknown id, the user's own id and an empty id may not. In the second row the line begins
    // with a space because the name in front of it came out empty.
    const QList<Case> cases = {
        {"a person with a remark", "20002", "shakewindow", 1, "静姐 给你发送了一个窗口抖动"},
        {"a person outside the roster", "20009", "shakewindow", 1, " 给你发送了一个窗口抖动"},
        {"another command", "20003", "remoteControl", 0, {}},
        {"a stranger", "88888", "shakewindow", 0, {}},
        {"the user's own other device", "7", "shakewindow", 0, {}},
        {"no sender", "", "shakewindow", 0, {}},
    };
    for (const Case& c : cases) {
        // The window's counter runs on through all the rows, so each row compares the difference.
        const int before = window->shakeCount();
        panes.notices.clear();
        shake({{"fromid", c.from}, {"content", c.content}});
        EXPECT_EQ(window->shakeCount() - before, c.shakes) << c.name;
        // The line waits until the central switch has made the pane.
        EXPECT_TRUE(panes.notices.isEmpty()) << c.name;
        // The fixture's clock is moved by hand, so the delay passes at once and the test does not
        // sleep.
        clock.advance(GKMainWindowController::kShakeLineDelayMs);
        if (c.shakes == 0) {
            EXPECT_TRUE(panes.notices.isEmpty()) << c.name;
            // A refused shake must not leave an empty session behind in the list either.
            EXPECT_FALSE(sessionsFake.all.contains(c.from)) << c.name;
            continue;
        }
        ASSERT_EQ(panes.notices.size(), 1) << c.name;
        EXPECT_EQ(panes.notices.first(), qMakePair(c.from, c.line)) << c.name;
        EXPECT_EQ(sessionsFake.currentChatingSessionID(), c.from) << c.name;
        // A session made for the shake carries the local time.
        ASSERT_TRUE(sessionsFake.all.contains(c.from)) << c.name;
        EXPECT_EQ(sessionsFake.all.value(c.from)->sessionType(), 1) << c.name;
        // Sessions keep whole seconds while the clock counts milliseconds, hence the division.
        EXPECT_EQ(qint64(sessionsFake.all.value(c.from)->timeInterval()), clock.nowMs() / 1000 - 0) << c.name;
    }
}

TEST_F(MainWindowDetailsTest, VoiceStopsForAnotherChatTheLogoutAndItsOwnPathOnly)
{
    const QString first = voiceFile(QStringLiteral("a.wav"));
    const QString second = voiceFile(QStringLiteral("b.wav"));
    window->playAudioByPath(first);
    EXPECT_EQ(audio, QStringList{"start 4"});
    // Asks to stop a file that is not the one playing; the request must be ignored.
    window->stopPlayAudioByPath(second);
    EXPECT_EQ(window->voicePlayer().playingPath(), first);

    // Opening another chat stops it; opening the chat that is open already does not.
    sessionsFake.add(QStringLiteral("20002"), 100);
    sessionsFake.add(QStringLiteral("20003"), 90);
    // No chat has been opened yet, so this counts as a change of chat and stops the first file.
    window->openSessionChatWithSessionID(QStringLiteral("20002"));
    EXPECT_FALSE(window->voicePlayer().isPlaying());
    window->playAudioByPath(second);
    // The same id as the open chat: no change, so the second file plays on.
    window->openSessionChatWithSessionID(QStringLiteral("20002"));
    EXPECT_TRUE(window->voicePlayer().isPlaying());
    window->openSessionChatWithSessionID(QStringLiteral("20003"));
    EXPECT_FALSE(window->voicePlayer().isPlaying());

    window->playAudioByPath(first);
    window->logoutRemoveDataAndReloadView();
    EXPECT_FALSE(window->voicePlayer().isPlaying());
    // Three starts, each followed by one stop. The request for the wrong path and the reopened
    // chat left no entry, so neither touched the output.
    EXPECT_EQ(audio, (QStringList{"start 4", "stop", "start 4", "stop", "start 4", "stop"}));
}

TEST_F(MainWindowDetailsTest, AVoiceFileThatCannotBePlayedSaysSo)
{
    window->show();
    window->playAudioByPath(appDir.filePath(QStringLiteral("missing.wav")));
    EXPECT_EQ(hudText(), st::kPlayFailed);
    // The failure is noticed before an output is started, so the log stays empty.
    EXPECT_TRUE(audio.isEmpty());
}

TEST_F(MainWindowDetailsTest, ANewMessagePlaysTheSoundUnlessThePreferenceIsOff)
{
    QStringList played;
    GKCommonApi::setSoundPlayer([&](const QString& name) { played << name; });
    // Fixes the answer about the window's focus, so that the preference is all that differs
    // between the two messages.
    window->hooks().appIsActiveAndMainWindowIsKey = [] { return false; };
    // The hook reads the preference at each call, so switching it takes effect on the next message
    // without a new window.
    window->hooks().playNewMessageSound = [] { return GKUserPreferences::defaultInstance().playNewMesageSound(); };
    auto message = std::make_shared<MTMessageEntity>();
    message->setSessionID(QStringLiteral("20002"));
    message->setSenderID(QStringLiteral("20002"));
    message->setSessionType(1);
    message->setMsgType(1);
    message->setMessageContent(QStringLiteral("在吗"));
    // Posts the same message object each time, as a notification that carries it under kObjectKey.
    const auto receive = [&] {
        NotificationCenter::defaultCenter().post(st::kReceiveMessage, nullptr, {{st::kObjectKey, QVariant::fromValue(message)}});
    };
    GKUserPreferences::defaultInstance().setPlayNewMesageSound(true);
    receive();
    EXPECT_EQ(played, QStringList{"message.wav"});
    GKUserPreferences::defaultInstance().setPlayNewMesageSound(false);
    receive();
    // Still the one entry from the first message: the second was silent.
    EXPECT_EQ(played, QStringList{"message.wav"});
    // The preferences object is shared, so the sound is switched on again for whatever runs next.
    GKUserPreferences::defaultInstance().setPlayNewMesageSound(true);
}

TEST_F(MainWindowDetailsTest, GroupPagesReplaceEachOtherAndAUserPageGoesAbove)
{
    // A QPointer turns null when its widget is deleted, so the release of an old page can be
    // checked without touching freed memory.
    QList<QPointer<QWidget>> made;
    QList<GroupDetailsDelegate*> delegates;
    // Makes a plain label in place of a real group page and notes the delegate it was offered. The
    // window takes the page over and disposes of it when another replaces it.
    window->hooks().makeGroupDetails = [&](const MTGroupEntityPtr& group, GroupDetailsDelegate* delegate) {
        auto* page = new QLabel(group->ID());
        made << page;
        delegates << delegate;
        return page;
    };
    auto* userPage = new QWidget;
    window->setUserContentViewController(userPage);
    window->show();

    window->showGroupInfosSelectUserEntity(groups.groups.value(QStringLiteral("30002")));
    // The page is put in place in a later turn of the main queue, so each change is followed by a
    // drain.
    drainMainQueue();
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(window->groupDetailsViewController(), made.at(0));
    EXPECT_TRUE(made.at(0)->isVisible());
    EXPECT_TRUE(window->contactSplit()->isVisible());
    // The window itself acts as the page's delegate, so what the page reports comes back to it.
    EXPECT_EQ(delegates.at(0), window.get());

    // A second group: a new page, the old one released.
    window->showGroupInfosSelectUserEntity(groups.groups.value(QStringLiteral("30003")));
    drainMainQueue();
    // Delivers pending deletions by their type, so that a page released with deleteLater is really
    // gone before the pointer is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(made.size(), 2);
    EXPECT_TRUE(made.at(0).isNull());
    EXPECT_TRUE(made.at(1)->isVisible());

    // The user page goes above the group page, which stays; a group page hides it again.
    window->changeMainWindowByChattingWindowType(GKMainWindowController::UserDetails);
    drainMainQueue();
    EXPECT_TRUE(userPage->isVisible());
    EXPECT_TRUE(made.at(1)->isVisible());
    // Qt keeps sibling widgets in stacking order, the last one on top, so a larger index means
    // further up.
    const QWidgetList stack = window->contactSplitRight()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    EXPECT_GT(stack.indexOf(userPage), stack.indexOf(made.at(1)));
    window->changeMainWindowByChattingWindowType(GKMainWindowController::GroupDetails);
    drainMainQueue();
    EXPECT_FALSE(userPage->isVisible());
    EXPECT_TRUE(made.at(1)->isVisible());

    // Without a page maker nothing is shown.
    window->hooks().makeGroupDetails = {};
    window->showGroupInfosSelectUserEntity(groups.groups.value(QStringLiteral("30002")));
    // The page of the second group is no longer reported either, so a failed request does not
    // leave an old group on show.
    EXPECT_EQ(window->groupDetailsViewController(), nullptr);
}

TEST_F(MainWindowDetailsTest, SendingFromAGroupPageOpensItsChatOnlyForAGroupTheUserIsIn)
{
    window->show();
    // This group is never added to the fixture's groups, which is what makes the user a
    // non-member.
    auto gone = MTGroupEntity::create();
    gone->setID(QStringLiteral("39999"));
    window->groupInfoPageSelectUserEntity(gone);
    EXPECT_EQ(hudText(), st::kNotInGroup);
    // A group's session id is its own id behind "group_", so 39999 would have become
    // "group_39999".
    EXPECT_FALSE(sessionsFake.all.contains(QStringLiteral("group_39999")));

    // Starts from the second tab, so that index 0 at the end is the result of opening the chat.
    window->changeChatAndContactsUIByIndex(1);
    window->groupInfoPageSelectUserEntity(groups.groups.value(QStringLiteral("30002")));
    ASSERT_TRUE(sessionsFake.all.contains(QStringLiteral("group_30002")));
    // Group sessions have type 2; the ones made for a person's shake above have type 1.
    EXPECT_EQ(sessionsFake.all.value(QStringLiteral("group_30002"))->sessionType(), 2);
    EXPECT_EQ(sessionsFake.currentChatingSessionID(), QStringLiteral("group_30002"));
    EXPECT_EQ(window->selectedIndexInLeftBar(), 0);
    EXPECT_EQ(window->leftBarViewController()->currentSelectedIndex(), 0);
}

// The hidden history window is made in a turn of its own, after the one that asked for it (the
// login's, which also builds the main window, or a close), and at once when it is wanted first.
TEST(SatelliteWindowsTest, ClosingEmptiesTheSlotAndTheHistorySlotIsFilledAgainInTheNextTurn)
{
    {
        SatelliteWindows early;
        int made = 0;
        early.setHistoryPreloader([&] {
            ++made;
            return new QWidget;
        });
        EXPECT_EQ(made, 0) << "made in the turn that set the preloader";
        // The preload is still queued at this point. Asking for the window makes it on the spot,
        // and the queued turn must then find the slot filled and do nothing.
        QWidget* wanted = early.currentChatHistoryWindow();
        ASSERT_NE(wanted, nullptr);
        EXPECT_EQ(made, 1);
        velune::test::drainMainQueue();
        EXPECT_EQ(made, 1) << "a queued preload made a second window";
        delete wanted;
    }
    SatelliteWindows satellites;
    int preloads = 0;
    QList<QWidget*> histories;
    satellites.setHistoryPreloader([&] {
        ++preloads;
        auto* w = new QWidget;
        // Closing such a window also deletes it in a later turn. After the drain that follows the
        // close, the first entry of the list is dangling and only the last may be used.
        w->setAttribute(Qt::WA_DeleteOnClose);
        histories << w;
        return w;
    });
    EXPECT_EQ(preloads, 0);
    velune::test::drainMainQueue();
    // One hidden history window from then on.
    ASSERT_EQ(preloads, 1);
    EXPECT_FALSE(histories.first()->isVisible());
    EXPECT_EQ(satellites.currentChatHistoryWindow(), histories.first());

    auto card = std::make_unique<QWidget>();
    auto verify = std::make_unique<QWidget>();
    satellites.set(SatelliteWindows::kPersonInfo, card.get());
    satellites.set(SatelliteWindows::kFriendVerify, verify.get());
    // The card is now in both the slots and the registry, and one close has to clear both. It does
    // not delete itself, so the slot is emptied by the close and not by the widget's end.
    VLWindowControllersManager::instance().addWindow(card.get(), SatelliteWindows::kPersonInfo);
    card->show();
    card->close();
    EXPECT_EQ(satellites.window(SatelliteWindows::kPersonInfo), nullptr);
    EXPECT_FALSE(VLWindowControllersManager::instance().isContainWindowForKey(SatelliteWindows::kPersonInfo));
    // The other slot is untouched: a close clears only the window that was closed.
    EXPECT_EQ(satellites.window(SatelliteWindows::kFriendVerify), verify.get());

    histories.first()->show();
    histories.first()->close();
    // The replacement is not made inside the close itself; it waits for the drain below.
    EXPECT_EQ(preloads, 1);
    velune::test::drainMainQueue();
    EXPECT_EQ(preloads, 2);
    EXPECT_EQ(satellites.currentChatHistoryWindow(), histories.last());
    EXPECT_FALSE(histories.last()->isVisible());
    delete histories.last();
}

// The steps ahead of the history window take a pass each, before the pass that makes it; a
// window wanted in between is made at once and the steps left over are dropped.
TEST(SatelliteWindowsTest, TheStepsAheadOfTheHistoryWindowTakeAPassEachBeforeIt)
{
    QStringList ran;
    auto window = [&] {
        ran << "window";
        auto* w = new QWidget;
        w->setAttribute(Qt::WA_DeleteOnClose);
        return w;
    };
    // Two steps that only write their names, so the list shows both their order and the pass in
    // which each ran.
    const QList<SatelliteWindows::Step> ahead{[&] { ran << "engine"; }, [&] { ran << "view"; }};
    {
        SatelliteWindows satellites;
        satellites.setHistoryPreloader(window, ahead);
        EXPECT_TRUE(ran.isEmpty());
        // A single pass is sent here because drainMainQueue, used further down, runs on through
        // the remaining steps and the window.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(ran, QStringList{"engine"});
        // While steps are pending the slot stays empty; looking it up with window() does not make
        // the window, unlike currentChatHistoryWindow().
        EXPECT_EQ(satellites.window(SatelliteWindows::kChatHistory), nullptr);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(ran, (QStringList{"engine", "view"}));
        EXPECT_EQ(satellites.window(SatelliteWindows::kChatHistory), nullptr);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(ran, (QStringList{"engine", "view", "window"}));
        // The window deletes itself after its close, so it is held by a pointer that notices.
        QPointer<QWidget> first = satellites.window(SatelliteWindows::kChatHistory);
        ASSERT_NE(first, nullptr);

        // After a close the steps run again, ahead of the new window.
        ran.clear();
        first->show();
        first->close();
        drainMainQueue();
        EXPECT_EQ(ran, (QStringList{"engine", "view", "window"}));
        delete satellites.window(SatelliteWindows::kChatHistory);
    }
    ran.clear();
    SatelliteWindows satellites;
    satellites.setHistoryPreloader(window, ahead);
    QCoreApplication::sendPostedEvents();
    // One pass has run "engine", and the request comes before "view" had its turn. The window is
    // made at once, which gives "engine", "window", and the drain below must add nothing.
    QWidget* wanted = satellites.currentChatHistoryWindow();
    EXPECT_EQ(ran, (QStringList{"engine", "window"}));
    drainMainQueue();
    EXPECT_EQ(ran, (QStringList{"engine", "window"})) << "a step or a window after the window was made";
    EXPECT_EQ(satellites.window(SatelliteWindows::kChatHistory), wanted);
    delete wanted;
}

TEST(SatelliteWindowsTest, OnlyVisibleFileAndNoticeWindowsAreClosed)
{
    SatelliteWindows satellites;
    auto files = std::make_unique<QWidget>();
    auto notice = std::make_unique<QWidget>();
    // Both slots are filled, but only the notice is shown at first, so the first call has one
    // window to close and one to leave alone.
    satellites.set(SatelliteWindows::kGroupFile, files.get());
    satellites.set(SatelliteWindows::kGroupNotice, notice.get());
    notice->show();
    satellites.closeFileOrNoticeWindow();
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(satellites.window(SatelliteWindows::kGroupNotice), nullptr);
    // The hidden file window keeps its slot.
    EXPECT_EQ(satellites.window(SatelliteWindows::kGroupFile), files.get());
    // Once visible, the same file window is closed and its slot emptied, so it was its visibility
    // that had spared it before.
    files->show();
    satellites.closeFileOrNoticeWindow();
    EXPECT_FALSE(files->isVisible());
    EXPECT_EQ(satellites.window(SatelliteWindows::kGroupFile), nullptr);
}
} // namespace main_window_details_test
