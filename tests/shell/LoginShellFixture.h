/*
 * Gives the login tests a world they control: a login service answered by hand, a secret store
 * that can be made to stall, and a fixture that resets the client's shared state. Calls to the
 * service are kept with their callbacks, so a test decides when each one succeeds or fails. The
 * secret store works on its own thread and answers on the main queue, so tests call settle()
 * before they look at results. Alerts and application exits are caught by hooks that the fixture
 * installs in SetUp and takes out in TearDown.
 */
#pragma once

#include "core/GKClientState.h"
#include "core/LogoutSteps.h"
#include "login/VLUserConfig.h"
#include "platform/SecretStore.h"
#include "shell/LoginService.h"
#include "shell/UtilToolsSession.h"
#include "shell/VLLogoutCleanup.h"
#include "shell/VLRunningActivities.h"
#include "support/FakeClock.h"
#include "support/TestUtil.h"
#include "ui/Alerts.h"
#include "web/UserData.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velune::test {

// A login sequence the test answers by hand.
struct FakeLoginService : LoginService {
    // The callbacks are kept rather than run, so a test can answer after a cancel, or let other
    // work happen between the request and its answer.
    struct Call {
        QString account;
        QString password;
        Success success;
        Failure failure;
    };
    // The user centre and the IM server are the two halves of a login, each with its own list. An
    // empty IM list shows that the second half has not begun.
    QList<Call> userCenter;
    QList<Call> im;
    int setUps = 0;
    int pageSets = 0;
    int userLoads = 0;
    int robotLoads = 0;
    int loginRecords = 0;
    int cancels = 0;
    Choices lastChoices;

    void prepareAtSetUp() override { ++setUps; }
    void loginWithUserName(const QString& account, const QString& password, const Choices& choices, Success success,
                           Failure failure) override
    {
        // Only the latest choices are kept, so a test that signs in more than once must read them
        // before the next login.
        lastChoices = choices;
        userCenter.append({account, password, std::move(success), std::move(failure)});
    }
    void preparePageSet() override { ++pageSets; }
    void loadUsers() override { ++userLoads; }
    void loginWithIMSuccess(Success success, Failure failure) override
    {
        // This half is given no account or password, so those two fields stay empty in the record.
        im.append({{}, {}, std::move(success), std::move(failure)});
    }
    bool offersQrCodeLogin() const override { return true; }
    void loginWithQrCode(const QJsonObject& user, Success success, Failure failure) override
    {
        qrUsers.append(user);
        // A login by QR code joins the same list as one by password, so tests answer both the same
        // way. The account is taken from the user's mobile field and the password stays empty.
        userCenter.append({user.value("cMobile").toString(), {}, std::move(success), std::move(failure)});
    }
    QList<QJsonObject> qrUsers;
    void cancelLogin() override { ++cancels; }
    void loadRobotData() override { ++robotLoads; }
    void sendLoginRecord() override { ++loginRecords; }
    QString userCenterBaseUrl() const override { return QStringLiteral("https://uc.example/"); }
};

// A keyring that holds every answer back until the test lets it go, as one that D-Bus is still
// starting or that waits for an unlock would; after ten seconds it answers anyway.
class LateSecretStore : public SecretStoreBackend {
public:
    explicit LateSecretStore(std::shared_ptr<SecretStoreBackend> inner) : m_inner(std::move(inner)) {}
    bool store(const QString& service, const QString& account, const QString& secret) override
    {
        // The wait blocks the thread that made the call, which is the store's own thread and not
        // the one running the window.
        hold();
        return m_inner->store(service, account, secret);
    }
    std::optional<QString> lookup(const QString& service, const QString& account) override
    {
        hold();
        return m_inner->lookup(service, account);
    }
    bool remove(const QString& service, const QString& account) override
    {
        hold();
        return m_inner->remove(service, account);
    }
    // Opens the store for good: calls already held go on, and later ones pass straight through. A
    // test that wants to hold calls again needs a new object.
    void answer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }
    // Whether a call is held at this moment.
    bool holding() const
    {
        std::lock_guard lock(m_mutex);
        return m_held > 0;
    }

private:
    void hold()
    {
        // Waiting releases the mutex, so answer() and holding() can take it meanwhile. The
        // condition is checked before the first wait as well, so an answer given early is not
        // lost, and the time limit keeps a forgotten answer from hanging the run.
        std::unique_lock lock(m_mutex);
        ++m_held;
        m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_open; });
        --m_held;
    }
    std::shared_ptr<SecretStoreBackend> m_inner;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
    int m_held = 0;
};

// A fresh secret store, accounts folder and client state per test; alerts are answered
// with `answer` and recorded; the clock is fake.
class LoginShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clean-up steps the client registered come back after a case that replaced one.
        for (int s = 0; s < kLogoutStepCount; ++s)
            steps[s] = LogoutSteps::shared().step(LogoutStep(s));
        secrets = std::make_shared<MemorySecretStoreBackend>();
        // The in-memory store replaces the desktop's keyring before anything is saved, so no test
        // reads or changes the user's real secrets.
        SecretStore::setBackend(secrets);
        ASSERT_TRUE(dir.isValid());
        config = std::make_unique<VLUserConfig>(dir.path());
        // The alert is recorded first and answered at once, so no test waits on a dialog. The
        // answer is read at the time of the alert, so a test may change it midway.
        Alerts::instance().setAnswerer([this](const AlertRequest& request) {
            alerts.append(request);
            return answer;
        });
        VLRunningActivities::instance().clear();
        GKClientState::shareInstance().resetForTesting();
        UtilTools::setApplicationTerminator([this] { ++terminations; });
    }

    void TearDown() override
    {
        // Pending calls are finished while the hooks and the fake store are still in place,
        // because what they trigger may use them.
        settle();
        UtilTools::setApplicationTerminator({});
        Alerts::instance().setAnswerer({});
        VLRunningActivities::instance().clear();
        UserData::instance().resetPropertiesToNil();
        SecretStore::setBackend(nullptr);
        for (int s = 0; s < kLogoutStepCount; ++s)
            LogoutSteps::shared().setStep(LogoutStep(s), steps[s]);
    }

    // The secret store answers from its own thread: its calls are run, then their answers.
    static void settle()
    {
        // An answer run on the main queue can ask the store again, so one round is not enough.
        // Three rounds cover an answer that leads to another question and one that follows from
        // that. Everything queued at the start is done after the first.
        for (int i = 0; i < 3; ++i) {
            SecretStore::waitForCalls();
            drainMainQueue();
        }
    }
    void advance(qint64 ms)
    {
        // Moving the clock lets due timers fire, and settling then runs whatever they queued.
        clock.advance(ms);
        settle();
    }

    void remember(const QString& name, const QString& password, bool rememberPassword, bool autoLogin = false)
    {
        // The account saved last becomes the one the window opens on and the first that completion
        // offers, so the order of these calls matters to the tests.
        config->saveUserLoginInfo(name, {{"password", password},
                                         {"headUrlStr", QString()},
                                         {"isRememberPassword", rememberPassword},
                                         {"isAutoLogin", autoLogin}});
    }

    FakeClock clock;
    QTemporaryDir dir;
    std::shared_ptr<MemorySecretStoreBackend> secrets;
    std::unique_ptr<VLUserConfig> config;
    QList<AlertRequest> alerts;
    int answer = Alerts::kFirstButton;
    int terminations = 0;

private:
    // Steps are held by the process, so each is copied at the start and put back by its index at
    // the end.
    std::function<void()> steps[kLogoutStepCount];
};

} // namespace velune::test
