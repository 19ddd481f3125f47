/*
 * Runs whole logouts against a signed-in client and checks what is asked, what gets cancelled,
 * which clean-up steps run and what stays on screen. The fixture builds the app delegate on top of
 * the login tests' base, answers alerts from a variable and collects the sign-out requests that
 * reach the development back end. A case signs in before it logs out, and may wrap the registered
 * steps so that they keep a journal. The steps, the activities, the alert answerer and the main
 * window outlive a case, so TearDown undoes what was left in them.
 */
#include "login/LoginSequenceFixture.h"

#include "core/LogoutSteps.h"
#include "sessions/SessionModules.h"
#include "shell/GKAppDelegate.h"
#include "shell/ShellLoginService.h"
#include "shell/VLLoginWindowC.h"
#include "shell/VLLogoutCleanup.h"
#include "shell/VLRunningActivities.h"
#include "shell/main/GKMainWindowController.h"
#include "shell/main/GKMainWindowHost.h"
#include "shell/main/ShellSessions.h"
#include "shell/settings/AppVCsWindowController.h"
#include "shell/settings/SettingsInstall.h"
#include "shell/settings/SettingsTexts.h"
#include "shell/settings/VLLogoutProcedure.h"
#include "shell/settings/VLSettingWindowC.h"
#include "ui/Alerts.h"
#include "ui/VLWindowControllersManager.h"

#include <QApplication>
#include <QDialog>

namespace logout_test {

using namespace velune;

namespace {

namespace T = SettingsTexts;
using Kind = VLRunningActivities::Kind;

// The whole client's logout against the development back end: sign in through the login
// window, log out from the settings pane.
class LogoutTest : public test::LoginSequenceTest {
protected:
    void SetUp() override
    {
        LoginSequenceTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be asked for here before anything is built on it.
        if (HasFatalFailure())
            return;
        // The lambda reads the answer when an alert comes up, not when it is installed. A test can
        // therefore change it between two clicks, and each request is kept for later checks.
        Alerts::instance().setAnswerer([this](const AlertRequest& request) {
            alerts.append(request);
            return answer;
        });
        VLLogoutCleanup::instance().installDefaults();
        delegate = std::make_unique<GKAppDelegate>();
        delegate->setLoginService(std::make_shared<ShellLoginService>());
        installMainWindow(*delegate);
        installSessionModules();
        installSettings(*delegate);
        delegate->applicationDidFinishLaunching();
        // Each sign-out request that arrives is added to signOuts and answered as a success. The
        // size of that list tells a real sign-out from a step that merely ran.
        record(devserver::WebHost::UserCenter, QStringLiteral("usercenter/app/user/allow/out.do"), signOuts,
               [](const devserver::WebCall&) { return QJsonObject{{"result", "true"}}; });
    }

    void TearDown() override
    {
        // The wrappers hold this fixture's pointer while the registry lives on, so a wrapper left
        // in place would write to a destroyed journal. Steps that were not wrapped have no saved
        // original and are left alone.
        for (int s = 0; s < kLogoutStepCount; ++s)
            if (wrapped[s])
                LogoutSteps::shared().setStep(LogoutStep(s), originals[s]);
        // The callbacks registered by a test refer to that test's local variables, which are gone
        // by now.
        VLRunningActivities::instance().clear();
        delegate.reset();
        // The client keeps its one main window for the process; a case's ends with the case, or
        // its observers would answer the next case's notifications too.
        if (GKMainWindowController::hasInstance())
            delete &GKMainWindowController::instance();
        // The answerer captured this fixture, so it must not outlive it.
        Alerts::instance().setAnswerer({});
        ShellSessions::setInstance(nullptr);
        LoginSequenceTest::TearDown();
    }

    // Fills in the login window, clicks, and polls for up to 30 seconds until the delegate shows
    // the main window. Returns false on a timeout, so callers assert on it.
    bool signIn()
    {
        auto& w = *delegate->loginWC();
        w.nameTF->setText(account);
        w.passwordTF->setText(password);
        w.clickLogin();
        return test::waitUntil([this] {
            // The order matters: the main window is dereferenced only once it is known to exist.
            return delegate->hasMainWindow() && delegate->showWindow() == delegate->mainWindow()->window();
        }, 30000);
    }

    // Every registered step writes its name before it runs.
    void recordSteps()
    {
        // Call this at most once per case. A second call would save the wrappers as the originals,
        // and TearDown would then put wrappers back.
        auto& steps = LogoutSteps::shared();
        for (int s = 0; s < kLogoutStepCount; ++s) {
            const auto step = LogoutStep(s);
            if (!steps.hasStep(step))
                continue;
            originals[s] = steps.step(step);
            wrapped[s] = true;
            // The wrapper carries its own copy of the original step, so the clean-up still does
            // its real work while the journal fills.
            steps.setStep(step, [this, step, original = originals[s]] {
                journal << LogoutSteps::name(step);
                original();
            });
        }
    }

    void settle()
    {
        // Each poll drains the main queue before it counts the live calls, so work queued by a
        // finished call gets its turn, and may start another call, before the count is read.
        EXPECT_TRUE(test::waitUntil([] {
            test::drainMainQueue();
            return GKHttpModule::liveCalls() == 0;
        }));
    }

    std::unique_ptr<GKAppDelegate> delegate;
    QList<AlertRequest> alerts;
    // The default confirms whatever is asked; a case that wants to refuse sets kFirstButton + 1.
    int answer = Alerts::kFirstButton;
    QList<QMap<QString, QString>> signOuts;
    QStringList journal;
    std::function<void()> originals[kLogoutStepCount];
    bool wrapped[kLogoutStepCount] = {};
};

TEST_F(LogoutTest, TheSettingsPaneLogsOutThroughEveryStepInOrderAndASecondCleanUpSignsNothingOut)
{
    ASSERT_TRUE(signIn());
    GKMainWindowController& main = GKMainWindowController::instance();
    // Gives the left bar a count of 5 to show, so that the hidden badge checked at the end is the
    // logout's doing.
    main.leftBarViewController()->setMessageCount(5, 0);
    recordSteps();
    AppVCsWindowController* preferences = AppVCsWindowController::showPreferences();
    ASSERT_TRUE(preferences->settingWC());
    EXPECT_EQ(preferences->settingWC()->userNameTF()->text(), QStringLiteral("王晓明"));

    // "取消" leaves the user signed in.
    answer = Alerts::kFirstButton + 1;
    preferences->settingWC()->logoutBtn()->click();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, T::kLogoutTitle);
    EXPECT_EQ(alerts[0].text, T::kLogoutText);
    EXPECT_EQ(alerts[0].sheetWindow, preferences);
    // An empty journal shows that the refusal came before the first step, not part of the way
    // through.
    EXPECT_TRUE(journal.isEmpty());
    EXPECT_EQ(userState(), quint64(GKClientState::UserOnline));

    answer = Alerts::kFirstButton;
    // The same button asks again, and this time the first button is the answer. The clean-up needs
    // calls to the back end, hence the wait before the journal is read.
    preferences->settingWC()->logoutBtn()->click();
    settle();
    // The shell, the sessions and the login register their steps; the chat's, the groups' and the
    // contacts' are not linked into this test.
    const QStringList expected{"token sign-out", "login record", "sessions", "last messages", "users",
                               "temporary users", "data state", "TCP link", "user state",
                               "system configuration", "main window", "left bar badges", "preferences window",
                               "image memory cache", "database"};
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(signOuts.size(), 1);
    EXPECT_EQ(userState(), quint64(GKClientState::UserLoggedOut));
    EXPECT_TRUE(UserData::instance().cUserId.isEmpty());
    EXPECT_FALSE(AppVCsWindowController::hasShared()) << "the next user gets a fresh preferences window";
    EXPECT_EQ(delegate->showWindow(), delegate->loginWC()->window());
    EXPECT_TRUE(delegate->loginWC()->window()->isVisible());
    EXPECT_FALSE(main.isVisible());
    EXPECT_EQ(main.recentContacts()->model()->rowCount(), 0);
    test::drainMainQueue();
    EXPECT_TRUE(main.leftBarViewController()->items().at(0)->badge()->isHidden());

    // The record is empty now: the whole clean-up runs again, without a sign-out.
    journal.clear();
    // This enters the clean-up directly, without the question. The wrappers are still in place, so
    // "token sign-out" appears in the journal again, yet signOuts stays at 1 because the step
    // sends no request.
    VLLogoutCleanup::instance().logoutCleanAllDataAndRemoveMainView();
    settle();
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(signOuts.size(), 1);
}

// After the asked logout nothing of the account stays on screen, whether the registry knows the
// window or not: the login window alone.
TEST_F(LogoutTest, ALogoutLeavesOnlyTheLoginWindowOnScreen)
{
    ASSERT_TRUE(signIn());
    QWidget registered;
    registered.show();
    // This window is known to the registry under a key, while the next one is known to nobody but
    // Qt. The two cover both ways in which a logout can find a window.
    VLWindowControllersManager::instance().addWindow(&registered, "VLChatHistoryWindowC");
    QWidget stray;
    stray.show();
    // A window-modal dialog on the main window stands for a question still open when the user logs
    // out.
    QDialog question(delegate->mainWindow()->window());
    question.setWindowModality(Qt::WindowModal);
    question.show();
    AppVCsWindowController* preferences = AppVCsWindowController::showPreferences();
    ASSERT_TRUE(preferences->settingWC());
    preferences->settingWC()->logoutBtn()->click();
    settle();
    QList<QWidget*> shown;
    // Qt lists hidden top-level widgets too, so the visible ones are picked out. The comparison
    // below then fails both for a leftover window and for a missing login window.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            shown << w;
    EXPECT_EQ(shown, QList<QWidget*>{delegate->loginWC()->window()});
    // The widget dies with this scope while the registry lives on, so its entry is taken out
    // first.
    VLWindowControllersManager::instance().removeWindowForKey("VLChatHistoryWindowC");
}

TEST_F(LogoutTest, AssistanceIsAskedAboutFirstAndAConfirmedLogoutCancelsEveryTransferAndTheMeeting)
{
    QStringList cancelled;
    QMap<Kind, bool> running;
    auto& activities = VLRunningActivities::instance();
    // Registers a fake for each kind listed. It reports its state from the running map, where an
    // absent kind counts as not running, and cancelling it writes its name and clears its flag.
    for (auto [kind, name] : {std::pair{Kind::FileDownloads, "downloads"}, std::pair{Kind::FileUploads, "uploads"},
                              std::pair{Kind::ImageUploads, "pictures"}, std::pair{Kind::Meeting, "meeting"},
                              std::pair{Kind::GroupFiles, "group files"}, std::pair{Kind::VideoDownloads, "videos"},
                              std::pair{Kind::Assistance, "assistance"}}) {
        // Plain copies, because a C++17 lambda cannot capture structured bindings.
        const Kind k = kind;
        const QString n = QString::fromLatin1(name);
        activities.registerActivity(k, {[&running, k] { return running.value(k); },
                                        [&running, &cancelled, k, n] {
                                            cancelled << n;
                                            running[k] = false;
                                        },
                                        k == Kind::Assistance ? std::function<QString()>([] { return QStringLiteral("李静"); })
                                                              : std::function<QString()>()});
    }

    struct Case {
        QList<Kind> kinds;
        QString title, text;
    };
    // Each row runs several kinds at once to show which one is named. Together they give the order
    // assistance, downloads, uploads, meeting, group files. Row two, for example, runs uploads and
    // downloads and must speak of the downloads. Pictures and videos alone get the ordinary logout
    // question.
    const QList<Case> cases{
        {{Kind::Meeting, Kind::Assistance, Kind::FileDownloads}, T::kAssistanceTitle.arg("李静"), T::kAssistanceText},
        {{Kind::FileUploads, Kind::FileDownloads}, T::kAlertTitle, T::kLogoutDownloading},
        {{Kind::FileUploads, Kind::Meeting}, T::kAlertTitle, T::kLogoutUploading},
        {{Kind::GroupFiles, Kind::Meeting}, T::kAlertTitle, T::kLogoutMeeting},
        {{Kind::GroupFiles}, T::kAlertTitle, T::kLogoutGroupFiles},
        {{Kind::ImageUploads, Kind::VideoDownloads}, T::kLogoutTitle, T::kLogoutText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        running.clear();
        for (Kind k : c.kinds)
            running[k] = true;
        // Works out the wording without raising an alert, which is why the alert count below still
        // starts from zero and no sign-in is needed yet.
        const auto asked = VLLogoutProcedure::question();
        EXPECT_EQ(asked.title, c.title);
        EXPECT_EQ(asked.text, c.text);
    }

    // With assistance running, "关闭" ends only the assistance; the user stays signed in.
    ASSERT_TRUE(signIn());
    running.clear();
    // The default answer presses the first button, which is "关闭" in this alert. The uploads run as
    // well, so a cancelled list holding just "assistance" proves that they were spared.
    running[Kind::Assistance] = running[Kind::FileUploads] = true;
    VLLogoutProcedure::clickLogout(delegate->mainWindow()->window());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].buttons, (QStringList{T::kClose, T::kCancel}));
    EXPECT_EQ(cancelled, QStringList{"assistance"});
    EXPECT_EQ(userState(), quint64(GKClientState::UserOnline));

    // The left bar's logout asks the same: the downloads are named, and confirming cancels
    // everything that runs, not only them.
    cancelled.clear();
    // Assistance is missing here because its cancel callback has already set its flag to false.
    for (Kind k : {Kind::FileDownloads, Kind::FileUploads, Kind::ImageUploads, Kind::Meeting, Kind::GroupFiles,
                   Kind::VideoDownloads})
        running[k] = true;
    // Whatever the name suggests, this call asks the logout question over the main window and,
    // with the default answer, carries the logout out.
    GKMainWindowController::instance().leftBarViewController()->showFileManagerView();
    settle();
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts[1].text, T::kLogoutDownloading);
    EXPECT_EQ(alerts[1].sheetWindow, &GKMainWindowController::instance());
    // An open ask for assistance is ended as well (it is not asked about: nothing runs yet).
    EXPECT_EQ(cancelled, (QStringList{"group files", "downloads", "uploads", "pictures", "meeting", "assistance", "videos"}));
    EXPECT_EQ(userState(), quint64(GKClientState::UserLoggedOut));
    EXPECT_EQ(delegate->showWindow(), delegate->loginWC()->window());
}

} // namespace
} // namespace logout_test
