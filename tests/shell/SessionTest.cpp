/*
 * Checks a client session from launch through kicks, forced logout and quitting to termination,
 * and the claim that keeps a second client off the same folder. Many tests build an application
 * delegate, drive it through process-wide objects for user state, running activities, clean-up and
 * windows, let queued work finish with settle(), and then compare what was recorded. Cancels and
 * clean-up steps can write into one journal, so a single list shows their order. Those shared
 * objects outlive a test, so a step put into the shared clean-up is replaced again before the
 * locals it refers to are gone.
 */
#include "LoginShellFixture.h"

#include "core/Logging.h"
#include "shell/GKAppDelegate.h"
#include "shell/GKApplication.h"

#include <QCoreApplication>
#include <QTranslator>
#include "shell/ShellTexts.h"
#include "shell/SingleInstance.h"
#include "shell/VLLoginWindowC.h"
#include "shell/main/ShellDesktop.h"
#include "ui/VLWindowControllersManager.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

namespace session_test {

using namespace velune;
using Kind = VLRunningActivities::Kind;

namespace {

class SessionTest : public test::LoginShellTest {
protected:
    // A fake running activity that records its cancel into the shared journal.
    void run(Kind kind, const QString& name)
    {
        running[kind] = true;
        // The first callback answers whether the activity still runs, the second cancels it. Both
        // hold this fixture by pointer, so they must not be called once the test object is gone.
        VLRunningActivities::instance().registerActivity(kind, {[this, kind] { return running[kind]; },
                                                                [this, kind, name] {
                                                                    // Appended on each call without looking at the flag,
                                                                    // so an activity cancelled twice appears twice in
                                                                    // the journal.
                                                                    journal.append(name);
                                                                    // The activity counts as stopped from here on, so a
                                                                    // later quit or logout finds nothing left to cancel
                                                                    // for this kind.
                                                                    running[kind] = false;
                                                                }});
    }

    // There is one flag per kind: running the same kind again in a test sets the same flag back to
    // true.
    std::map<Kind, bool> running;
    QStringList journal;
};

// A file that can't be opened gives an empty array, so a missing log fails the contains() check
// instead of stopping the test.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_F(SessionTest, LaunchLogsAndShowsTheLoginWindowWithTheRememberedAccount)
{
    // The account has to be stored before the launch, because the form is expected to be filled in
    // by the time the launch has settled.
    VLUserConfig::sharedInstance().saveUserLoginInfo("lisi", {{"password", "pw"}, {"isRememberPassword", true}});
    GKAppDelegate delegate;
    delegate.setLoginService(std::make_shared<test::FakeLoginService>());
    delegate.applicationDidFinishLaunching();
    settle();

    // Log lines may still be waiting to be written; without the flush the file could be read too
    // early.
    Log::flush();
    const QByteArray log = readFile(Log::filePath());
    // The level in front and the line break behind pin the whole message, so a longer message that
    // merely contains this text would not match.
    EXPECT_TRUE(log.contains(" - INFO - applicationDidFinishLaunching\n")) << log.constData();
    ASSERT_TRUE(delegate.loginWC());
    QWidget* login = delegate.loginWC()->window();
    EXPECT_EQ(delegate.showWindow(), login);
    EXPECT_TRUE(login->isVisible());
    EXPECT_EQ(delegate.loginWC()->nameTF->text(), "lisi");
    EXPECT_EQ(delegate.loginWC()->passwordTF->text(), "pw");
    EXPECT_EQ(VLWindowControllersManager::instance().windowForKey("VLLoginWindowC").data(), login);

    // Showing it again keeps the same controller and form.
    delegate.showLoginWindowController();
    // A second window would leave the registry and the delegate pointing at different forms, hence
    // the comparison with the first pointer.
    EXPECT_EQ(delegate.loginWC()->window(), login);
}

TEST_F(SessionTest, KickRunsTheForcedLogoutAndTheLoginWindowShowsTheReason)
{
    struct Case {
        quint64 state;
        QString reason;
    };
    for (const Case& c : {Case{GKClientState::UserKickedReason1, ShellTexts::kKickedElsewhere},
                          Case{GKClientState::UserKickedReason2, ShellTexts::kLoggedOutRemotely}}) {
        SCOPED_TRACE(c.state);
        // The list gathers over the whole test, so without this the second round would count the
        // first round's alert as well.
        alerts.clear();
        GKAppDelegate delegate;
        delegate.setLoginService(std::make_shared<test::FakeLoginService>());
        delegate.applicationDidFinishLaunching();
        delegate.showMainWindowController();
        run(Kind::FileUploads, "uploads");
        // The counter belongs to the shared clean-up and goes on counting across rounds and tests,
        // so the check below is on the difference of one.
        const int cleanups = VLLogoutCleanup::instance().runs();

        GKClientState::shareInstance().setUserState(c.state);
        settle();

        EXPECT_EQ(VLLogoutCleanup::instance().runs(), cleanups + 1);
        // Taking the entry out also empties the journal for the next round.
        EXPECT_EQ(journal.takeFirst(), "uploads");
        EXPECT_EQ(delegate.showWindow(), delegate.loginWC()->window());
        EXPECT_TRUE(delegate.loginWC()->window()->isVisible());
        EXPECT_FALSE(delegate.mainWindow()->window()->isVisible());
        // An assertion rather than an expectation, because the lines below index the first alert.
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0].title, ShellTexts::kAlertTitle);
        EXPECT_EQ(alerts[0].text, c.reason);
        EXPECT_EQ(alerts[0].buttons, QStringList{ShellTexts::kOk});
        // The sheet has to hang on the login window: the main window is hidden by now and would
        // hide the reason with it.
        EXPECT_EQ(alerts[0].sheetWindow, delegate.loginWC()->window());
    }
}

// After a forced logout nothing of the account stays on screen, whether the registry knows the
// window or not: the login window alone.
TEST_F(SessionTest, AForcedLogoutLeavesOnlyTheLoginWindowOnScreen)
{
    GKAppDelegate delegate;
    delegate.setLoginService(std::make_shared<test::FakeLoginService>());
    delegate.applicationDidFinishLaunching();
    delegate.showMainWindowController();
    // The windows that follow stand for different ways to be open: known to the registry, unknown
    // to it, deleting itself on close, and a window-modal dialog over the main window.
    QWidget registered;
    registered.show();
    VLWindowControllersManager::instance().addWindow(&registered, "VLChatHistoryWindowC");
    QWidget stray;
    stray.show();
    // The guarded pointer turns null when closing deletes the widget, so the test can ask about it
    // afterwards without touching freed memory.
    QPointer<QWidget> closesItself = new QWidget;
    closesItself->setAttribute(Qt::WA_DeleteOnClose);
    closesItself->show();
    QDialog question(delegate.mainWindow()->window());
    question.setWindowModality(Qt::WindowModal);
    question.show();

    GKClientState::shareInstance().setUserState(GKClientState::UserKickedReason2);
    settle();
    QList<QWidget*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            shown << w;
    // Comparing the whole list, not just its size, also proves that the one visible window is the
    // login window.
    EXPECT_EQ(shown, QList<QWidget*>{delegate.loginWC()->window()});
    EXPECT_FALSE(closesItself);
    // The widget lives on the stack, so its key must not stay in the shared registry after the
    // test.
    VLWindowControllersManager::instance().removeWindowForKey("VLChatHistoryWindowC");
}

TEST_F(SessionTest, OtherUserStatesForceNothing)
{
    GKAppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    // Read after the launch, so that just the state changes below can move the count.
    const int cleanups = VLLogoutCleanup::instance().runs();
    for (quint64 state : {0, 3, 4, 5})
        GKClientState::shareInstance().setUserState(state);
    settle();
    EXPECT_EQ(VLLogoutCleanup::instance().runs(), cleanups);
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(SessionTest, ForcedLogoutRunsItsStepsInOrder)
{
    GKAppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    // The kinds are registered in another order than the one expected below, group files first and
    // downloads third, so the journal can't match by simply following the registration.
    for (auto [kind, name] : {std::pair{Kind::GroupFiles, "group files"}, std::pair{Kind::Meeting, "meeting"},
                              std::pair{Kind::FileDownloads, "downloads"}, std::pair{Kind::VideoDownloads, "videos"},
                              std::pair{Kind::FileUploads, "uploads"}, std::pair{Kind::Assistance, "assistance"}})
        run(kind, name);
    auto registered = std::make_unique<QWidget>();
    registered->show();
    VLWindowControllersManager::instance().addWindow(registered.get(), "VLChatHistoryWindowC");
    // Stands in for the main window step and notes whether the registered window is still visible
    // at that moment. The plain "clean-up" expected below therefore means that windows are closed
    // before the clean-up runs.
    VLLogoutCleanup::instance().setStep(VLLogoutCleanup::Step::MainWindow, [&] {
        journal.append(registered->isVisible() ? "clean-up, window open" : "clean-up");
    });

    UtilTools::forceLogoutByAlert(QString());
    settle();
    EXPECT_EQ(journal, (QStringList{"downloads", "uploads", "videos", "group files", "meeting", "assistance", "clean-up"}));
    EXPECT_TRUE(alerts.isEmpty()); // no reason, no sheet
    EXPECT_EQ(delegate.showWindow(), delegate.loginWC()->window());
    // The lambda refers to this test's locals, so the shared clean-up has to let go of it before
    // they are destroyed.
    VLLogoutCleanup::instance().setStep(VLLogoutCleanup::Step::MainWindow, {});
    VLWindowControllersManager::instance().removeWindowForKey("VLChatHistoryWindowC");
}

// Signed out, the user controls nobody's screen: a session where the user only views ends
// too, before the link goes, so that the peer hears of it.
TEST_F(SessionTest, ForcedLogoutEndsTheRemoteSessionOfAViewerToo)
{
    GKAppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    run(Kind::Assistance, "assistance");
    VLLogoutCleanup::instance().setStep(VLLogoutCleanup::Step::MainWindow, [&] { journal.append("clean-up"); });
    // There is no settle() after this call: the cancel and the clean-up must both have happened by
    // the time it returns.
    UtilTools::forceLogoutByAlert(QString());
    EXPECT_EQ(journal, (QStringList{"assistance", "clean-up"}));
    VLLogoutCleanup::instance().setStep(VLLogoutCleanup::Step::MainWindow, {});
}

// The answer follows a fixed rank and not the order of registration: downloads come before
// uploads, uploads before group files, and a meeting before group files. With uploads and
// downloads both running, the question is the one about downloads. Video downloads alone raise no
// question.
TEST_F(SessionTest, QuitAsksAboutTheFirstRunningActivity)
{
    struct Case {
        std::vector<Kind> kinds;
        QString question;
    };
    const std::vector<Case> cases{
        {{Kind::FileUploads, Kind::FileDownloads}, ShellTexts::kQuitDownloading},
        {{Kind::FileUploads, Kind::GroupFiles}, ShellTexts::kQuitUploading},
        {{Kind::GroupFiles, Kind::Meeting}, ShellTexts::kQuitMeeting},
        {{Kind::GroupFiles}, ShellTexts::kQuitGroupFiles},
        {{Kind::VideoDownloads}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question.toStdString());
        // Without this the kinds of the case before would still report themselves as running and
        // could win the question.
        VLRunningActivities::instance().clear();
        for (Kind kind : c.kinds)
            run(kind, "x");
        EXPECT_EQ(UtilTools::quitQuestion(), c.question);
    }
}

TEST_F(SessionTest, QuitConfirmedCancelsEveryRunningActivityThenEnds)
{
    // No delegate is built in this test, so the log is pointed at the test's folder here, before
    // its path is read below.
    Log::setup(dir.path());
    run(Kind::FileDownloads, "downloads");
    run(Kind::FileUploads, "uploads");
    run(Kind::Meeting, "meeting");
    run(Kind::VideoDownloads, "videos");

    answer = Alerts::kFirstButton + 1; // "取消"
    UtilTools::terminateAPP();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, ShellTexts::kAlertTitle);
    EXPECT_EQ(alerts[0].text, ShellTexts::kQuitDownloading);
    EXPECT_EQ(alerts[0].buttons, (QStringList{ShellTexts::kOk, ShellTexts::kCancel}));
    // Refusing must leave the activities alone, so the cancels may start only after the
    // confirmation.
    EXPECT_TRUE(journal.isEmpty());
    EXPECT_EQ(terminations, 0);

    answer = Alerts::kFirstButton; // "确定"
    UtilTools::terminateAPP();
    // Video downloads raise no question of their own but are cancelled too. They come after the
    // meeting here, whereas a forced logout cancels them before it.
    EXPECT_EQ(journal, (QStringList{"downloads", "uploads", "meeting", "videos"}));
    EXPECT_EQ(terminations, 1);
    Log::flush();
    EXPECT_TRUE(readFile(Log::filePath()).contains(" - INFO - login-out-q\n"));
}

// A kick while the quit question is open: the forced logout ends the question unanswered, so
// the client goes to the login window instead of quitting.
TEST_F(SessionTest, AForcedLogoutDuringTheQuitQuestionShowsTheLoginWindowAndDoesNotQuit)
{
    GKAppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    // With no answerer a real message box opens and stays open, which leaves time for the logout
    // to arrive while the question waits.
    Alerts::instance().setAnswerer({});
    run(Kind::FileDownloads, "downloads");
    UtilTools::terminateAPP();
    QWidget* login = delegate.loginWC()->window();
    // The box is a child of the login window, the window shown at this point.
    ASSERT_TRUE(login->findChild<QMessageBox*>());

    UtilTools::forceLogoutByAlert(QString());
    settle();
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(delegate.showWindow(), login);
    EXPECT_TRUE(login->isVisible());
    EXPECT_EQ(journal, QStringList{"downloads"}); // the logout's own cancel, once
}

// With no activity registered there is no question, and the termination is counted before the call
// returns.
TEST_F(SessionTest, QuitWithNothingRunningEndsWithoutAsking)
{
    UtilTools::terminateAPP();
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(terminations, 1);
}

// The tray icon's menu: "打开" and "退出", the latter the guarded quit, which asks while
// something runs.
TEST_F(SessionTest, TheTrayMenuQuitsThroughTheGuardedQuit)
{
    QMenu* menu = StatusItem::instance().menu();
    ASSERT_TRUE(menu);
    const QList<QAction*> items = menu->actions();
    // Checked first because both entries are indexed below.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), ShellTexts::kTrayOpen);
    EXPECT_EQ(items[1]->text(), ShellTexts::kTrayQuit);

    run(Kind::FileDownloads, "downloads");
    answer = Alerts::kFirstButton + 1; // "取消"
    items[1]->trigger();
    settle();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].text, ShellTexts::kQuitDownloading);
    EXPECT_EQ(terminations, 0);

    answer = Alerts::kFirstButton; // "确定"
    // The refused quit left the download running, so the same entry meets the guard again and this
    // time cancels it.
    items[1]->trigger();
    settle();
    EXPECT_EQ(journal, QStringList{"downloads"});
    EXPECT_EQ(terminations, 1);
}

// The login window has no menu bar; Ctrl+Q there is the same guarded quit.
TEST_F(SessionTest, CtrlQOnTheLoginWindowQuits)
{
    GKAppDelegate delegate;
    delegate.setLoginService(std::make_shared<test::FakeLoginService>());
    delegate.applicationDidFinishLaunching();
    QWidget* login = delegate.loginWC()->window();
    login->activateWindow();
    // Qt matches window shortcuts against the active window, so the key press would go unnoticed
    // without waiting for the activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(login));

    QTest::keyClick(login, Qt::Key_Q, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(terminations, 1);
}

// A termination signal has nobody to answer a question: it cancels what runs and ends.
TEST_F(SessionTest, QuitWithoutAskingCancelsEverythingRunning)
{
    run(Kind::FileUploads, "uploads");
    run(Kind::Meeting, "meeting");
    run(Kind::VideoDownloads, "videos");
    UtilTools::terminateWithoutAsking();
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(journal, (QStringList{"uploads", "meeting", "videos"}));
    EXPECT_EQ(terminations, 1);
}

TEST_F(SessionTest, TerminationLogsAndCleansUp)
{
    GKAppDelegate delegate;
    const int cleanups = VLLogoutCleanup::instance().runs();
    // Called directly, without a launch before it: the log line and the clean-up don't depend on
    // any window having been shown.
    delegate.applicationWillTerminate();
    EXPECT_EQ(VLLogoutCleanup::instance().runs(), cleanups + 1);
    Log::flush();
    EXPECT_TRUE(readFile(Log::filePath()).contains(" - INFO - applicationWillTerminate\n"));
}

// The end comes after the event loop, which would leave windows closed by the clean-up alive past
// the application and its web engine.
TEST_F(SessionTest, WhatTheTerminationLeavesForDeletionIsDeletedBeforeTheApplicationEnds)
{
    GKAppDelegate delegate;
    QPointer<QWidget> window = new QWidget;
    // deleteLater() merely posts the deletion. No event loop runs between here and the check, so
    // the termination itself has to deliver it.
    VLLogoutCleanup::instance().setStep(VLLogoutCleanup::Step::MainWindow, [&] { window->deleteLater(); });
    delegate.applicationWillTerminate();
    EXPECT_TRUE(window.isNull());
    // Puts the regular steps back, as the one set above refers to a local pointer.
    VLLogoutCleanup::instance().installDefaults();
}

TEST_F(SessionTest, LogoutCleanupRunsItsStepsInOrder)
{
    // A clean-up of the test's own, so its run count starts at zero and no shared step gets in.
    VLLogoutCleanup cleanup;
    QStringList order;
    cleanup.setStep(VLLogoutCleanup::Step::CustomEmotions, [&] { order << "emotions"; });
    cleanup.setStep(VLLogoutCleanup::Step::Sessions, [&] { order << "sessions"; });
    cleanup.setStep(VLLogoutCleanup::Step::MainWindow, [&] { order << "main window"; });
    cleanup.setStep(VLLogoutCleanup::Step::Groups, [&] { order << "groups"; });
    // With no core set, the steps run directly.
    cleanup.logoutCleanAllDataAndRemoveMainView();
    // The core (the login sequence's logout) runs the steps inside it.
    cleanup.setCore([&] {
        order << "core";
        cleanup.runSteps();
    });
    cleanup.logoutCleanAllDataAndRemoveMainView();
    EXPECT_EQ(order, (QStringList{"sessions", "groups", "main window", "emotions", "core", "sessions", "groups",
                                  "main window", "emotions"}));
    // Two logouts make two runs; the runSteps() call inside the core adds none, although the steps
    // ran twice.
    EXPECT_EQ(cleanup.runs(), 2);
}

TEST_F(SessionTest, ReopenBringsTheMeetingThenTheShownWindowForward)
{
    GKAppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    // The meeting registered its window already; each later start of the client reopens it.
    QPointer<QWidget> meeting = new QWidget;
    VLWindowControllersManager::instance().addWindow(meeting, "VLConferenceMainWinCon");
    // The source hands over the window together with its registry key, so reopening can find the
    // entry that exists already.
    delegate.setMeetingWindowSource([&meeting] { return std::pair<QWidget*, QString>(meeting, "VLConferenceMainWinCon"); });
    // Hidden first, so that its being visible below is the work of the reopening.
    delegate.loginWC()->window()->hide();
    // The second round meets a window that is already registered and visible. It must neither be
    // deleted nor lose its key.
    for (int start = 0; start < 2; ++start) {
        EXPECT_TRUE(delegate.applicationShouldHandleReopen());
        settle();
        ASSERT_TRUE(meeting);
        EXPECT_TRUE(meeting->isVisible());
        EXPECT_TRUE(delegate.loginWC()->window()->isVisible());
        EXPECT_EQ(VLWindowControllersManager::instance().windowForKey("VLConferenceMainWinCon").data(), meeting.data());
    }
    delete meeting.data();
    // Deleting the window is enough to clear its entry; nobody removes the key by hand.
    EXPECT_FALSE(VLWindowControllersManager::instance().isContainWindowForKey("VLConferenceMainWinCon"));
}

TEST_F(SessionTest, SecondStartTellsTheFirstToComeForward)
{
    SingleInstance first(dir.path());
    ASSERT_EQ(first.claim(), SingleInstance::Claim::First);
    int reopened = 0;
    QObject::connect(&first, &SingleInstance::reopenRequested, [&reopened] { ++reopened; });
    SingleInstance second(dir.path());
    EXPECT_EQ(second.claim(), SingleInstance::Claim::ToldRunning);
    // The request travels from one instance to the other through the event loop, so it is waited
    // for rather than expected at once.
    EXPECT_TRUE(test::waitUntil([&] { return reopened == 1; }));

    // Another folder is another client.
    QTemporaryDir other;
    SingleInstance third(other.path());
    EXPECT_EQ(third.claim(), SingleInstance::Claim::First);
}

// The folder's lock is held by a live client that does not answer (its socket is gone or not
// there yet): the second start must not run beside it on the same data.
TEST_F(SessionTest, SecondStartNeverRunsBesideAFirstThatCannotBeReached)
{
    // Holding the lock file directly plays a client that owns the folder but offers nothing to
    // connect to. The name has to be the one SingleInstance locks.
    QLockFile held(QDir(dir.path()).filePath(QStringLiteral("instance.lock")));
    ASSERT_TRUE(held.tryLock(0));
    SingleInstance second(dir.path());
    second.setContactTimeout(300);
    EXPECT_EQ(second.claim(), SingleInstance::Claim::Unreachable);
    EXPECT_FALSE(second.unreachableText().isEmpty());

    // Once that client has ended, the next start is the first.
    held.unlock();
    // The second instance still exists here, so its failed claim must not have kept hold of the
    // folder.
    SingleInstance third(dir.path());
    EXPECT_EQ(third.claim(), SingleInstance::Claim::First);
}

// The modifiers must be Ctrl and nothing else: Ctrl+C gives "copy", while Ctrl+Shift+C, Ctrl+Alt+C
// and Meta+C give a null string, as does a key without an editing action such as Ctrl+B.
TEST(GKApplication, OnlyExactCtrlEditingKeysAreRouted)
{
    EXPECT_EQ(GKApplication::editingActionFor(Qt::Key_C, Qt::ControlModifier), "copy");
    EXPECT_EQ(GKApplication::editingActionFor(Qt::Key_X, Qt::ControlModifier), "cut");
    EXPECT_EQ(GKApplication::editingActionFor(Qt::Key_V, Qt::ControlModifier), "paste");
    EXPECT_EQ(GKApplication::editingActionFor(Qt::Key_A, Qt::ControlModifier), "selectAll");
    EXPECT_TRUE(GKApplication::editingActionFor(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier).isNull());
    EXPECT_TRUE(GKApplication::editingActionFor(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier).isNull());
    EXPECT_TRUE(GKApplication::editingActionFor(Qt::Key_C, Qt::MetaModifier).isNull());
    EXPECT_TRUE(GKApplication::editingActionFor(Qt::Key_B, Qt::ControlModifier).isNull());

    QLineEdit field;
    field.setText("hello");
    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, "a");
    EXPECT_TRUE(GKApplication::sendEditingAction(&field, selectAll));
    EXPECT_EQ(field.selectedText(), "hello");
    // A bare QObject has no such action to invoke, and the false result tells the caller that the
    // key was not used.
    QObject plain;
    EXPECT_FALSE(GKApplication::sendEditingAction(&plain, selectAll));
}

TEST(GKApplication, QtsOwnTextsComeInChinese)
{
    const QStringList loaded = GKApplication::installQtTranslations(*QCoreApplication::instance());
    EXPECT_TRUE(loaded.contains(QStringLiteral("qtbase_zh_CN"))) << "qt6-translations-l10n is needed";
    // translate() returns the source text when no translator knows it, so a differing result shows
    // the Chinese file in use. Both texts are fetched before the translators are deleted below,
    // since deleting one also takes it out of the application.
    const QString lookIn = QCoreApplication::translate("QFileDialog", "Look in:");
    const QString open = QCoreApplication::translate("QFileDialog", "&Open");
    // The rest of the binary's tests see Qt's own texts again.
    for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>())
        delete t;
    EXPECT_NE(lookIn, QStringLiteral("Look in:"));
    EXPECT_NE(open, QStringLiteral("&Open"));
}
} // namespace session_test
