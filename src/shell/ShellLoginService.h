#pragma once

#include "login/GKLoginManager.h"
#include "shell/LoginService.h"

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace velune {

class VLLoginWindowC;

// The login window's service over the login sequence (GKLoginManager), which signs in at the
// user centre, fetches the IM credentials, opens the database, prepares the page set, keeps
// the remembered account, waits for the roster and logs in over IM. The window sees the two
// halves: the first ends when the sequence reaches the roster, the second with the outcome.
class ShellLoginService : public QObject, public LoginService {
    Q_OBJECT
public:
    ShellLoginService();
    ~ShellLoginService() override;

    void prepareAtSetUp() override;
    void loginWithUserName(const QString& account, const QString& password, const Choices& choices, Success success,
                           Failure failure) override;
    bool offersQrCodeLogin() const override { return true; }
    void loginWithQrCode(const QJsonObject& user, Success success, Failure failure) override;
    void loadUsers() override {}
    void loginWithIMSuccess(Success success, Failure failure) override;
    void cancelLogin() override;
    void sendLoginRecord() override;
    QString userCenterBaseUrl() const override;
    // The service accounts of the company, fetched once the IM login succeeded; the groups
    // subsystem supplies the request.
    void loadRobotData() override;
    void setRobotLoader(std::function<void()> loader) { m_robotLoader = std::move(loader); }
    bool loadsRobots() const { return bool(m_robotLoader); }

private:
    void deliver();
    // Follows a started login: success when it reaches the roster, then the outcome.
    void follow(Success success);
    GKLoginManager::Completion completion(Failure failure);

    // The shipped emotions are unpacked beside the start, off the main thread; a login starts
    // once they are in place, without waiting for them.
    void emotionsUnpacked(bool unpacked);
    void afterEmotions(std::function<void()> start);

    std::unique_ptr<VLLoginWindowC> m_files;
    bool m_emotionsReady = true;
    std::function<void()> m_afterEmotions; // the login asked before they were in place
    QMetaObject::Connection m_stage;
    bool m_signedIn = false;
    std::optional<std::pair<bool, QString>> m_outcome;
    Success m_imSuccess;
    Failure m_imFailure;
    std::function<void()> m_robotLoader;
};

} // namespace velune
