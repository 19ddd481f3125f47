#pragma once

#include "login/LoginTexts.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace velune {

class MTUserEntity;
using MTUserEntityPtr = std::shared_ptr<MTUserEntity>;
class WebTask;

// How to use the login sequence (main thread only):
//
//   auto& login = GKLoginManager::instance();
//   login.loginWithPassword(account, password, {.rememberPassword = r, .autoLogin = a},
//                           [](const LoginResult& result) {
//       if (result.ok) showMainWindow(result.user);
//       else showError(result.errorText);           // already the text to show
//   });
//   ...
//   login.cancelLogin();   // the cancel button: the completion is never called afterwards
//
// The completion runs exactly once per login that was not cancelled, on the main queue. On
// the way the manager posts LoginTexts::kUsersLoaded once the roster has loaded and
// LoginTexts::kLoginSuccess (user info "user": the user entity, a QVariant holding an
// MTUserEntityPtr) when the client is online. stageChanged() follows the steps for a progress face.
//
// The QR-code login fills the login record and the IM credentials itself and then calls
// continueAfterUserCenter(); the reconnect button calls reconnect(). The connection upkeep
// re-logs in through reloginSuccess() (installed when the manager is created). When the IM
// server refuses a re-login or a reconnect (not a network failure), the credentials held are
// stale: the manager signs in again at the user centre once, with the remembered password, and
// if that cannot be done it asks for the forced logout with LoginTexts::kLoginExpired.
//
// Subsystems built above the login plug in through setSeam() at start-up, before the first
// login; a seam left empty is skipped:
//   SessionModule, GroupModule, UserModule, MessageModule: create the long-lived modules, in
//     this order, at the start of every IM login (creating registers their handlers and
//     client-state observers; the hook must be idempotent). UserModule defaults to the roster.
//   ReloadRemoteSessions: after every successful IM login and re-login.
//   MeetingController: once per successful first IM login.
//   UserCenterSignedIn: after the user-centre sign-in, beside the roster fetch (remark and
//     emoticon syncs).
//   LogoutCleanup: unused; the logout clean-up's steps are registered in core/LogoutSteps.h.
enum class LoginSeam {
    SessionModule,
    GroupModule,
    UserModule,
    MessageModule,
    ReloadRemoteSessions,
    MeetingController,
    UserCenterSignedIn,
    LogoutCleanup,
};

struct LoginOptions {
    bool rememberPassword = false;
    bool autoLogin = false;
};

struct LoginResult {
    bool ok = false;
    QString errorText;     // set when !ok
    MTUserEntityPtr user;  // set when ok
};

// The login sequence: from account and password to an online IM session with the roster
// loaded, the re-login of the connection upkeep, cancel and logout.
class GKLoginManager : public QObject {
    Q_OBJECT
public:
    enum class Stage { Idle, UserCenter, Credentials, Roster, ImLogin, Online };
    Q_ENUM(Stage)

    using Completion = std::function<void(const LoginResult&)>;
    using Failure = std::function<void(const QString& text)>;
    using UserSuccess = std::function<void(const MTUserEntityPtr& user)>;

    static GKLoginManager& instance();
    ~GKLoginManager() override;

    static void setSeam(LoginSeam seam, std::function<void()> hook);

    // The whole password login: user-centre sign-in, IM credentials, the user's database, the
    // page set, the remembered account, the roster (friends and every company, all waited
    // for), then the IM login with its host fallback. A login already running is cancelled.
    void loginWithPassword(const QString& account, const QString& password, const LoginOptions& options,
                           Completion completion);
    // The part after the user centre, for a login record and IM credentials filled elsewhere.
    void continueAfterUserCenter(Completion completion);
    // The QR-code login after the phone confirmed: the status reply's user record, then IM
    // credentials, database and the rest as continueAfterUserCenter. The caller has refused
    // company accounts and accounts without a mobile number before.
    void loginWithQrCodeUser(const QJsonObject& user, Completion completion);
    // Drops the running login: nothing it started completes or changes state afterwards, the
    // account's auto-login is stored off, the link closes and the user state becomes 4.
    void cancelLogin();
    // Ends the signed-in session: drops a running login and runs every logout step
    // (core/LogoutSteps.h); the user state becomes 4.
    void logout();

    // The two halves, as the window-level steps call them.
    void loginWithUserCenterUsername(const QString& userName, const QString& password, std::function<void()> success,
                                     Failure failure);
    // The IM login from the primary host, once falling back to the other one.
    void loginWithIMSuccess(UserSuccess success, Failure failure);
    // The re-login of the connection upkeep: only while offline with known credentials;
    // neither completion runs when no attempt was made.
    void reloginSuccess(UserSuccess success, Failure failure);
    // The main window's reconnect button: the IM half from the primary host.
    void reconnect(UserSuccess success, Failure failure);
    // What runs the forced logout with its reason when a refused session cannot be renewed
    // (the shell installs it).
    static void setLoginExpiredHandler(std::function<void(const QString& reason)> handler);

    bool isLoggingIn() const { return m_stage != Stage::Idle && m_stage != Stage::Online; }
    Stage stage() const { return m_stage; }
    QString serverIp() const { return m_serverIp; }
    quint16 port() const { return m_port; }
    QString lastLoginUser() const { return m_lastLoginUser; }
    QString loginAccount() const { return m_account; }

    // The two IM hosts and ports and the message-file port, from the deployment settings.
    static QString primaryHost();
    static quint16 primaryPort();
    static QString fallbackHost();
    static quint16 fallbackPort();
    static QString messageFileServerUrl();

signals:
    void stageChanged(GKLoginManager::Stage stage);

private:
    GKLoginManager();
    void setStage(Stage stage);
    bool current(quint64 generation) const { return generation == m_generation; }
    void dropAttempt();
    void finish(quint64 generation, const LoginResult& result);
    // The user-centre record and the security token of a sign-in reply.
    void keepUserRecord(const QJsonObject& user);
    void saveRememberedAccount(const QString& account, const QString& password, const LoginOptions& options);
    void afterUserCenter(quint64 generation);
    void supersedeOldSession();
    // renewing: a signed-in session fetches new credentials; its store stays open, and a
    // failure leaves the record to the forced logout that follows.
    void userCenterSignIn(quint64 generation, const QString& userName, const QString& password,
                          std::function<void()> success, Failure failure, bool renewing = false);
    void fetchCredentials(quint64 generation, std::function<void()> success, Failure failure, bool renewing = false);
    // Whether an IM login failed because the server refused it, not for the network.
    static bool refusedByServer(const QString& text);
    // The road of a refused re-login or reconnect (see above).
    void renewRefusedSession(UserSuccess success, Failure failure);
    void loginExpired(const QString& why, const Failure& failure);
    void undoUserCenter();
    void createModules();
    void loginIM(quint64 generation, UserSuccess success, Failure failure);
    void loginWithVeluneIM(quint64 generation, bool onFallback, UserSuccess success, Failure failure);
    void firstLoginSucceeded(const MTUserEntityPtr& user);
    void rememberImId(const MTUserEntityPtr& user);
    void updateUserInfo();
    void updateIMidToUserCenter(const QString& imId, const QString& userId);

    quint64 m_generation = 0;
    Stage m_stage = Stage::Idle;
    Completion m_completion;
    QString m_account;
    QString m_serverIp;
    quint16 m_port = 0;
    QString m_lastLoginUser;
    std::shared_ptr<WebTask> m_webTask;
    QObject* m_rosterWait = nullptr;
};

} // namespace velune
