/*
 * Splits one run of GKLoginManager into two answers for the login window. A login first passes
 * afterEmotions, which holds it back while the unpacking begun by prepareAtSetUp is still going
 * on; follow then watches for the Roster stage, which answers the first half. The manager's
 * completion either fails that first half or is kept in m_outcome, and deliver hands it over once
 * loginWithIMSuccess has supplied its callbacks, whichever of the two comes first.
 */
#include "shell/ShellLoginService.h"

#include "core/DispatchQueue.h"
#include "core/GKClientState.h"
#include "core/MainQueue.h"
#include "core/defaults/UserDefaults.h"
#include "login/GKLoginManager.h"
#include "login/LoginServices.h"
#include "login/VLLoginWindowC.h"
#include "web/GKHttpModule.h"

#include <QPointer>

namespace velune {

ShellLoginService::ShellLoginService()
    : m_files(std::make_unique<VLLoginWindowC>(UserDefaults::standard()))
{
}

ShellLoginService::~ShellLoginService()
{
    // The connected lambda writes m_signedIn. ~QObject would drop the connection too, but only
    // after the members are gone.
    disconnect(m_stage);
}

void ShellLoginService::prepareAtSetUp()
{
    // Neither holds up the login window: the emotions are only shown by the chat pages after
    // a login, and the install report waits for nothing.
    QPointer<ShellLoginService> self(this);
    // Cleared before the worker starts, so that a login asked from here on waits. The member
    // starts out true, so without this call logins begin at once.
    m_emotionsReady = false;
    auto worker = DispatchQueue::make(QStringLiteral("velune.emotions"));
    // The worker gets its own copy of *m_files and a version read beforehand, so it does not touch
    // this object. self is tested back on the main queue, as the service may be gone by then.
    worker->async([self, files = *m_files, stored = m_files->storedEmotionVersion()] {
        const bool unpacked = files.unpackEmotions(stored);
        MainQueue::async([self, unpacked] {
            if (self)
                self->emotionsUnpacked(unpacked);
        });
    });
    MainQueue::async([self] {
        if (self && self->m_files->needsInstallInfo())
            self->m_files->updateInstallInfo(loginweb::reportPoster());
    });
}

void ShellLoginService::emotionsUnpacked(bool unpacked)
{
    // A false result leaves the recorded version as it was, yet a waiting login still starts
    // below.
    if (unpacked)
        m_files->recordEmotionVersion();
    m_emotionsReady = true;
    if (auto start = std::exchange(m_afterEmotions, nullptr))
        start();
}

void ShellLoginService::afterEmotions(std::function<void()> start)
{
    if (m_emotionsReady)
        start();
    else
        m_afterEmotions = std::move(start); // a later login replaces one still waiting
}

void ShellLoginService::loginWithUserName(const QString& account, const QString& password, const Choices& choices,
                                          Success success, Failure failure)
{
    afterEmotions([this, account, password, choices, success = std::move(success), failure = std::move(failure)] {
        // Comes before the manager is started, so that no stage change is missed and no state of
        // the previous login is left.
        follow(success);
        GKLoginManager::instance().loginWithPassword(account, password, {choices.rememberPassword, choices.autoLogin},
                                                     completion(failure));
    });
}

void ShellLoginService::loginWithQrCode(const QJsonObject& user, Success success, Failure failure)
{
    afterEmotions([this, user, success = std::move(success), failure = std::move(failure)] {
        follow(success);
        GKLoginManager::instance().loginWithQrCodeUser(user, completion(failure));
    });
}

void ShellLoginService::follow(Success success)
{
    disconnect(m_stage);
    m_signedIn = false;
    m_outcome.reset();
    m_imSuccess = nullptr;
    m_imFailure = nullptr;
    m_stage = connect(&GKLoginManager::instance(), &GKLoginManager::stageChanged, this,
                      [this, success](GKLoginManager::Stage stage) {
                          if (m_signedIn || stage != GKLoginManager::Stage::Roster)
                              return;
                          // Set before success() runs, so that a completion arriving meanwhile
                          // counts as the IM half.
                          m_signedIn = true;
                          success();
                      });
}

GKLoginManager::Completion ShellLoginService::completion(Failure failure)
{
    return [this, failure](const LoginResult& result) {
        disconnect(m_stage);
        // A refused password ends here, before the roster, and goes to the first failure. A
        // refusal after the roster becomes {false, text} in m_outcome and goes to m_imFailure.
        if (!m_signedIn) {
            if (!result.ok)
                failure(result.errorText);
            return;
        }
        m_outcome = {result.ok, result.errorText};
        deliver();
    };
}

void ShellLoginService::loginWithIMSuccess(Success success, Failure failure)
{
    m_imSuccess = std::move(success);
    m_imFailure = std::move(failure);
    deliver();
}

void ShellLoginService::deliver()
{
    // The window asks for the IM half when the roster has loaded; the sequence may have
    // finished by then or later.
    if (!m_outcome || !m_imSuccess)
        return;
    // Everything is moved out before a callback runs, so each outcome is delivered once and a
    // callback may start the next login.
    const auto [ok, text] = *std::exchange(m_outcome, std::nullopt);
    auto success = std::exchange(m_imSuccess, nullptr);
    auto failure = std::exchange(m_imFailure, nullptr);
    if (ok)
        success();
    else
        failure(text);
}

void ShellLoginService::cancelLogin()
{
    // Drops a login still waiting for the emotions, which would otherwise start after the cancel.
    m_afterEmotions = nullptr;
    disconnect(m_stage);
    m_outcome.reset();
    m_imSuccess = nullptr;
    m_imFailure = nullptr;
    GKLoginManager::instance().cancelLogin();
}

void ShellLoginService::sendLoginRecord()
{
    m_files->updateLoginInfo(loginweb::loginReportUser(), loginweb::reportPoster());
}

void ShellLoginService::loadRobotData()
{
    if (m_robotLoader)
        m_robotLoader();
}

QString ShellLoginService::userCenterBaseUrl() const
{
    return GKHttpModule::baseUrl(WebHostKind::UserCenter);
}

} // namespace velune
