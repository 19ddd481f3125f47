/*
 * Takes a user from a password or a scanned QR code to a running IM session, and later renews or
 * ends that session. The user centre fills UserData, fetchCredentials() adds the IM id and key and
 * opens the user's database, afterUserCenter() waits for the user list, and loginIM() tries the
 * primary host and then the fallback. These steps answer through callbacks, so each attempt
 * carries a generation number, and a callback whose number is no longer current stops. finish()
 * reports the outcome; dropAttempt() retires an attempt silently.
 */
#include "login/GKLoginManager.h"

#include "core/DeploymentSettings.h"
#include "core/GKClientState.h"
#include "core/LogoutSteps.h"
#include "core/Logging.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "core/crypto/DeviceTools.h"
#include "core/defaults/UserDefaults.h"
#include "core/util/StringAddition.h"
#include "db/MTDatabaseUtil.h"
#include "im/GKClientStateMaintenanceManager.h"
#include "im/GKTcpClientManager.h"
#include "im/ImLoginSequence.h"
#include "im/ImTexts.h"
#include "login/GKLoginWindowControllerModule.h"
#include "login/LoginServices.h"
#include "login/VLLoginWindowC.h"
#include "login/VLTempUserModule.h"
#include "login/VLUserConfig.h"
#include "login/VLUserModule.h"
#include "model/MTUserEntity.h"
#include "web/GKHttpModule.h"
#include "web/MTSysConfigModule.h"
#include "web/PVMangerToken.h"
#include "web/UserData.h"

#include <QCryptographicHash>
#include <QJsonObject>

#include <map>

namespace velune {

namespace {

const QString kSignInPath = QStringLiteral("usercenter/app/user/allow/login.do");
const QString kCredentialsPath = QStringLiteral("usercenter/app/IM/allow/loginIMNew.do");
const QString kSaveImIdPath = QStringLiteral("usercenter/app/IM/allow/saveimIdNew.do");
const QString kUpdateUserPath = QStringLiteral("velune/allow/user/updateUser.do");
const QString kHtmlVersionName = QStringLiteral("HtmlVersion");

// Hooks through which other modules join the login at fixed points. Being a static inside the
// function, the map exists from its first use. UserModule starts with a default hook; the other
// seams do nothing until setSeam() fills them.
std::map<LoginSeam, std::function<void()>>& seams()
{
    static std::map<LoginSeam, std::function<void()>> hooks{
        {LoginSeam::UserModule, [] { VLUserModule::shareInstance(); }},
    };
    return hooks;
}

void runSeam(LoginSeam seam)
{
    // A seam that is absent or holds an empty function is skipped, so setting an empty hook
    // switches a seam off.
    const auto it = seams().find(seam);
    if (it != seams().end() && it->second)
        it->second();
}

// A reply value as text: numbers as their digits, null and absent as empty.
QString jsonText(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    // Going through qint64 keeps an id free of decimals and exponents: 1001.0 becomes "1001".
    // Booleans, arrays and objects fall through to the empty text.
    if (v.isDouble())
        return QString::number(qint64(v.toDouble()));
    return QString();
}

// "2" and " 2 " count as a company account; empty or non-numeric text does not.
bool isCompanyType(const QString& userType)
{
    bool ok = false;
    return userType.trimmed().toInt(&ok) == 2 && ok;
}

// What the user sees for a web call that did not give a usable reply.
QString webErrorText(const WebError& error)
{
    // A cancelled call shares its text with a lost network; the remaining kinds are shown as a bad
    // reply.
    switch (error.kind) {
    case WebError::Network:
    case WebError::Timeout:
    case WebError::Cancelled: return LoginTexts::kNoNetwork;
    default: return LoginTexts::kBadReply;
    }
}

QString nullText(const QString& s)
{
    return (s.isNull() || s == QLatin1String("null")) ? QStringLiteral("") : s;
}

QString clientVersion()
{
    return QStringLiteral("MAC/%1-%2,imversion=1").arg(UtilTools::getVersion(), StringAddition::getAppVer());
}

// Gives handleHtmlZip() a reader and a writer for the HTML version in the system settings. The
// reader returns nullopt when there is no entry, which stays distinct from an entry with an empty
// value.
PageSetVersionAccess pageSetVersion()
{
    return {
        [] () -> std::optional<QString> {
            const auto entity = MTSysConfigModule::shareInstance().getSysConfigEntity(kHtmlVersionName);
            if (!entity)
                return std::nullopt;
            return entity->sysConfigValue();
        },
        [](const QString& version) {
            MTSysConfigModule::shareInstance().addSysConfigEntitiesToDBAndMaintainWithsysConfigName(kHtmlVersionName,
                                                                                                    version);
        },
    };
}

} // namespace

GKLoginManager& GKLoginManager::instance()
{
    // Held by a plain pointer, so static clean-up at exit does not destroy the manager while
    // callbacks that captured it may still exist.
    static GKLoginManager* manager = new GKLoginManager;
    return *manager;
}

GKLoginManager::GKLoginManager()
{
    // The first use of the manager also installs the login's services and its logout steps;
    // logout() relies on the latter being there.
    installLoginServices();
    installLoginLogoutSteps();
}

GKLoginManager::~GKLoginManager() = default;

void GKLoginManager::setSeam(LoginSeam seam, std::function<void()> hook)
{
    // Replaces whatever hook the seam had, the default of UserModule included.
    seams()[seam] = std::move(hook);
}

QString GKLoginManager::primaryHost() { return DeploymentSettings::instance().string(QStringLiteral("im.primaryHost")); }
quint16 GKLoginManager::primaryPort()
{
    return quint16(DeploymentSettings::instance().integer(QStringLiteral("im.primaryPort"), 8000));
}
QString GKLoginManager::fallbackHost() { return DeploymentSettings::instance().string(QStringLiteral("im.fallbackHost")); }
quint16 GKLoginManager::fallbackPort()
{
    return quint16(DeploymentSettings::instance().integer(QStringLiteral("im.fallbackPort"), 80));
}
// Message files are served from the fallback host under a port of their own, so changing
// "im.fallbackHost" moves the file address too.
QString GKLoginManager::messageFileServerUrl()
{
    return QStringLiteral("http://%1:%2/")
        .arg(fallbackHost())
        .arg(DeploymentSettings::instance().integer(QStringLiteral("im.messageFilePort"), 8701));
}

// The signal goes out only on a real change and after the member is set, so a slot that asks for
// the stage gets the new one.
void GKLoginManager::setStage(Stage stage)
{
    if (m_stage == stage)
        return;
    m_stage = stage;
    emit stageChanged(stage);
}

void GKLoginManager::dropAttempt()
{
    // The number moves first: a callback set off by the cancellations below then finds itself
    // outdated and does nothing. The completion is dropped without being called.
    ++m_generation;
    m_completion = nullptr;
    // Taken out of the member before cancel(), so code that runs inside cancel() no longer meets
    // this task there.
    if (auto task = std::exchange(m_webTask, nullptr))
        task->cancel();
    if (m_rosterWait) {
        NotificationCenter::defaultCenter().removeObserver(m_rosterWait);
        m_rosterWait->deleteLater();
        m_rosterWait = nullptr;
    }
    ImLoginSequence::instance().cancel();
}

// Ends an attempt and reports it at most once, because the completion is moved out of its member.
// A call from an outdated attempt changes nothing, not even the stage.
void GKLoginManager::finish(quint64 generation, const LoginResult& result)
{
    if (!current(generation))
        return;
    auto completion = std::exchange(m_completion, nullptr);
    m_webTask.reset();
    setStage(result.ok ? Stage::Online : Stage::Idle);
    if (!completion)
        return;
    // The completion runs from the main queue and not inside the caller's stack. A logout or a new
    // login can come in between, hence the second check of the generation.
    MainQueue::async([this, generation, completion, result] {
        if (current(generation))
            completion(result);
    });
}

// ---- the whole login ----

void GKLoginManager::loginWithPassword(const QString& account, const QString& password, const LoginOptions& options,
                                       Completion completion)
{
    // A login already under way gives place to the new one, and its caller hears nothing more. The
    // number is raised again below because dropAttempt() runs only in this case.
    if (isLoggingIn())
        dropAttempt();
    const quint64 generation = ++m_generation;
    m_completion = std::move(completion);
    m_account = account;
    setStage(Stage::UserCenter);
    userCenterSignIn(
        generation, account, password,
        [this, generation, account, password, options] {
            // Reached only after both the sign-in and the credentials held, so a mistyped password
            // never replaces the remembered one. By now UserData also has the photo that is saved
            // along with it.
            saveRememberedAccount(account, password, options);
            afterUserCenter(generation);
        },
        [this, generation](const QString& text) {
            finish(generation, {false, text.isEmpty() ? LoginTexts::kUserLoginFailed : text, nullptr});
        });
}

// Serves a caller that has done the first half itself: UserData must already hold the user id, the
// IM id and the IM key. If one is empty, the attempt ends at once with kUserLoginFailed.
void GKLoginManager::continueAfterUserCenter(Completion completion)
{
    if (isLoggingIn())
        dropAttempt();
    const quint64 generation = ++m_generation;
    m_completion = std::move(completion);
    const auto& record = UserData::instance();
    if (record.cUserId.isEmpty() || record.imId.isEmpty() || record.imKey.isEmpty())
        return finish(generation, {false, LoginTexts::kUserLoginFailed, nullptr});
    afterUserCenter(generation);
}

void GKLoginManager::loginWithQrCodeUser(const QJsonObject& user, Completion completion)
{
    if (isLoggingIn())
        dropAttempt();
    const quint64 generation = ++m_generation;
    m_completion = std::move(completion);
    // There is no password in this login, so nothing is saved as remembered; the mobile number
    // becomes the account name that later steps look up.
    m_account = jsonText(user.value(u"cMobile"));
    setStage(Stage::Credentials);
    keepUserRecord(user);
    fetchCredentials(
        generation, [this, generation] { afterUserCenter(generation); },
        [this, generation](const QString& text) {
            finish(generation, {false, text.isEmpty() ? LoginTexts::kUserLoginFailed : text, nullptr});
        });
}

// A security token that came with the user is taken as it is; without one the keeper is told to
// request it.
void GKLoginManager::keepUserRecord(const QJsonObject& user)
{
    UserData::instance().setUserDataWithDic(user);
    const QString secToken = jsonText(user.value(u"sectoken"));
    auto& keeper = PVMangerToken::shareInstance();
    if (!secToken.isEmpty())
        keeper.setSecTokenString(secToken);
    else
        keeper.requestSectoken();
}

void GKLoginManager::saveRememberedAccount(const QString& account, const QString& password, const LoginOptions& options)
{
    VLUserConfig::sharedInstance().saveUserLoginInfo(
        account, {{QStringLiteral("password"), password},
                  {QStringLiteral("headUrlStr"), nullText(UserData::instance().cPhoto)},
                  {QStringLiteral("isRememberPassword"), options.rememberPassword},
                  {QStringLiteral("isAutoLogin"), options.autoLogin}});
}

// Starts the wait for the user list; the IM login begins only when kUsersLoaded arrives. The
// observer has to be registered before getUsersWithLoginPage() is called, or a list that is ready
// at once would be missed.
void GKLoginManager::afterUserCenter(quint64 generation)
{
    setStage(Stage::Roster);
    const QString userId = UserData::instance().cUserId;
    VLLoginWindowC(UserDefaults::standard()).handleHtmlZip(userId, pageSetVersion());

    // This object serves only as the observer's identity. The callback removes it on the first
    // notice, so a later reload of the user list does not start another IM login.
    m_rosterWait = new QObject(this);
    NotificationCenter::defaultCenter().addObserver(m_rosterWait, LoginTexts::kUsersLoaded, [this, generation](const Notification&) {
        if (m_rosterWait) {
            NotificationCenter::defaultCenter().removeObserver(m_rosterWait);
            m_rosterWait->deleteLater();
            m_rosterWait = nullptr;
        }
        if (!current(generation))
            return;
        setStage(Stage::ImLogin);
        supersedeOldSession();
        loginIM(generation,
                [this, generation](const MTUserEntityPtr& user) { finish(generation, {true, QString(), user}); },
                [this, generation](const QString& text) {
                    finish(generation, {false, text.isEmpty() ? LoginTexts::kImLoginFailed : text, nullptr});
                });
    });
    runSeam(LoginSeam::UserCenterSignedIn);
    VLUserModule::shareInstance().getUsersWithLoginPage();
}

// Called right before loginIM(). A session that is online, logging in or logging in again is
// cancelled and marked offline; in other states nothing is touched.
void GKLoginManager::supersedeOldSession()
{
    // A re-login of an earlier session, or that session itself, would make the IM login
    // ignore this one.
    auto& state = GKClientState::shareInstance();
    const quint64 user = state.userState();
    if (ImLoginSequence::instance().relogining() || user == GKClientState::UserOnline
        || user == GKClientState::UserLoggingIn) {
        ImLoginSequence::instance().cancel();
        state.setUserState(GKClientState::UserOffline);
    }
}

// ---- first half: the user centre ----

void GKLoginManager::loginWithUserCenterUsername(const QString& userName, const QString& password,
                                                 std::function<void()> success, Failure failure)
{
    // Runs under the current generation and starts no attempt of its own, so no completion is
    // involved, and a later login or logout silences both callbacks.
    userCenterSignIn(m_generation, userName, password, std::move(success), std::move(failure));
}

// Signs in, keeps the user record and goes on to fetchCredentials(), which is the one to call
// success. With renewing set, that second step replaces the credentials of a running session and
// leaves its database open.
void GKLoginManager::userCenterSignIn(quint64 generation, const QString& userName, const QString& password,
                                      std::function<void()> success, Failure failure, bool renewing)
{
    // The password is sent as the 32 lower-case hex digits of the MD5 of its UTF-8 bytes.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
    m_webTask = GKHttpModule::httpsPostWithUrl(
        GKHttpModule::baseUrl(WebHostKind::UserCenter) + kSignInPath,
        {{QStringLiteral("userName"), userName}, {QStringLiteral("passWord"), digest}},
        [this, generation, success, failure, renewing](const QJsonObject& reply) {
            if (!current(generation))
                return;
            // Only the text "true" passes. toString() gives an empty string for a JSON boolean, so
            // a bare true counts as a refusal.
            if (reply.value(u"result").toString() != QLatin1String("true")) {
                const QString message = jsonText(reply.value(u"message"));
                return failure(message.isEmpty() ? LoginTexts::kUserCenterRefused : message);
            }
            const QJsonObject user = reply.value(u"user").toObject();
            // Both refusals come before anything of the reply is kept.
            if (jsonText(user.value(u"cMobile")).isEmpty())
                return failure(LoginTexts::kNoMobileRefused);
            if (isCompanyType(jsonText(user.value(u"cUserType"))))
                return failure(LoginTexts::kCompanyAccountRefused);
            keepUserRecord(user);
            // A renewal, or a sign-in made outside a full login, finds another stage here and must
            // leave it as it is.
            if (m_stage == Stage::UserCenter)
                setStage(Stage::Credentials);
            fetchCredentials(generation, success, failure, renewing);
        },
        [this, generation, failure](const WebError& error) {
            if (!current(generation))
                return;
            failure(webErrorText(error));
        });
}

// Fetches the IM id and key for the user in UserData. A fresh login then opens the user's database
// and loads the settings before success is called; a renewal stops after storing the new values.
// Failures of a fresh login take the sign-in back through undoUserCenter().
void GKLoginManager::fetchCredentials(quint64 generation, std::function<void()> success, Failure failure,
                                     bool renewing)
{
    const QString userId = UserData::instance().cUserId;
    m_webTask = GKHttpModule::httpsPostWithUrl(
        GKHttpModule::baseUrl(WebHostKind::UserCenter) + kCredentialsPath, {{QStringLiteral("userId"), userId}},
        [this, generation, success, failure, renewing](const QJsonObject& reply) {
            if (!current(generation))
                return;
            const QString imId = jsonText(reply.value(u"imId"));
            const QString imKey = jsonText(reply.value(u"imKey"));
            // The result is tested less strictly than at the sign-in: only the text "false"
            // refuses, but an id or key that is missing refuses as well.
            if (reply.value(u"result").toString() == QLatin1String("false") || imId.isEmpty() || imKey.isEmpty()) {
                const QString message = jsonText(reply.value(u"message"));
                // A failed renewal must not close the database of the session still running;
                // renewRefusedSession() hands that case to loginExpired().
                if (!renewing)
                    undoUserCenter();
                return failure(message.isEmpty() ? LoginTexts::kNoImCredentials : message);
            }
            auto& record = UserData::instance();
            record.imId = imId;
            record.imKey = imKey;
            if (renewing) {
                // The session's store, settings and the rest stay as they are.
                VLUserConfig::sharedInstance().saveToken(record.token);
                return success();
            }
            // The order matters: the settings of an earlier login go first, then the store of the
            // user now in UserData is opened, and only then are its markers read.
            MTSysConfigModule::removeSysConfig();
            auto& store = MTDatabaseUtil::instance();
            store.openCurrentUserDB();
            // Catches a store that is missing straight away; the check inside the callback below
            // catches one whose file failed to open later on the queue.
            if (!store.currentQueue()) {
                undoUserCenter();
                return failure(LoginTexts::kDatabaseFailed);
            }
            // The markers are read on the store's queue; the login goes on once they are in.
            MTSysConfigModule::shareInstance().getSysConfigFromLocal([this, generation, success, failure] {
                if (!current(generation))
                    return;
                // The file opens on the store's queue; one that could not be opened is gone by now.
                if (!MTDatabaseUtil::instance().currentQueue()) {
                    undoUserCenter();
                    return failure(LoginTexts::kDatabaseFailed);
                }
                // Kept only now that the login holds: a failed one leaves the last login's.
                const auto& record = UserData::instance();
                auto& config = VLUserConfig::sharedInstance();
                config.saveToken(record.token);
                config.saveUserID(record.cUserId);
                success();
            });
        },
        [this, generation, failure, renewing](const WebError& error) {
            if (!current(generation))
                return;
            if (!renewing)
                undoUserCenter();
            failure(webErrorText(error));
        });
}

// Takes back what a fresh login has kept when it fails after the sign-in. It closes the user's
// database, so a renewal must not come through here.
void GKLoginManager::undoUserCenter()
{
    // Signs the new token out and stops the keeper before the record forgets them.
    PVMangerToken::quitLogin();
    MTDatabaseUtil::instance().closeCurrentUserDB();
    MTSysConfigModule::removeSysConfig();
    UserData::instance().outLogin();
}

// ---- second half: the IM login ----

void GKLoginManager::createModules()
{
    // The hooks run again at every IM login, reconnect() included, so they have to bear being
    // called when their module already exists.
    for (auto seam : {LoginSeam::SessionModule, LoginSeam::GroupModule, LoginSeam::UserModule, LoginSeam::MessageModule})
        runSeam(seam);
}

void GKLoginManager::loginWithIMSuccess(UserSuccess success, Failure failure)
{
    // Joins the current generation and does not raise it, so a login or logout started later makes
    // this one lapse.
    loginIM(m_generation, std::move(success), std::move(failure));
}

void GKLoginManager::loginIM(quint64 generation, UserSuccess success, Failure failure)
{
    if (isCompanyType(UserData::instance().cUserType)) {
        // No attempt follows that could release the hold later, so it is released here before the
        // refusal is reported.
        ImLoginSequence::instance().holdRelogin(false);
        if (failure)
            failure(LoginTexts::kCompanyAccountCannotChat);
        return;
    }
    createModules();
    // Each IM login begins at the primary host again, even when the last one ended on the
    // fallback.
    m_serverIp = primaryHost();
    m_port = primaryPort();
    auto& state = GKClientState::shareInstance();
    state.setMsfsURL(messageFileServerUrl());
    state.setDiscoverURL(QStringLiteral(""));
    // The failed first host marks the client offline, which wakes the upkeep of an earlier
    // session; its re-login would take this login's place and leave the caller waiting.
    auto& sequence = ImLoginSequence::instance();
    // The hold set here is released by the success and failure callbacks below, or by
    // loginWithVeluneIM() when the sequence does not start. A new way out of this login has to
    // release it too.
    sequence.holdRelogin(true);
    loginWithVeluneIM(
        generation, false,
        [this, success](const MTUserEntityPtr& user) {
            ImLoginSequence::instance().holdRelogin(false);
            GKLoginWindowControllerModule last;
            // After continueAfterUserCenter() the account can be empty; the record then keeps the
            // name it was constructed with.
            if (!m_account.isEmpty())
                last.name = m_account;
            last.avatar = user ? user->avatar() : QString();
            // Needs both values, so the map gains neither an empty name nor an empty avatar.
            if (!last.name.isEmpty() && !last.avatar.isEmpty())
                last.avatarMap.insert(last.name, last.avatar);
            last.archive();
            // Listeners learn of the login before the caller's own success callback runs.
            NotificationHelp::postNotification(LoginTexts::kLoginSuccess,
                                               {{QStringLiteral("user"), QVariant::fromValue(user)}});
            if (success)
                success(user);
        },
        [failure](const QString& text) {
            ImLoginSequence::instance().holdRelogin(false);
            if (failure)
                failure(text);
        });
}

// Makes one attempt at m_serverIp and m_port. A failure on the primary host switches both members
// to the fallback and calls this method once more with onFallback set; a failure there is
// reported, so there are at most two rounds.
void GKLoginManager::loginWithVeluneIM(quint64 generation, bool onFallback, UserSuccess success, Failure failure)
{
    const auto& record = UserData::instance();
    Log::info(LoginTexts::kLoginImLog.arg(record.cUserId, m_serverIp));
    auto& sequence = ImLoginSequence::instance();
    sequence.setServer(m_serverIp, m_port);
    sequence.setCredentials({record.cUserId, record.imKey, record.token, clientVersion()});
    const bool started = sequence.loginWithIM(
        [this, generation, success](const MTUserEntityPtr& user) {
            if (!current(generation)) {
                // Cancelled meanwhile: the session must not stay up behind the login window.
                GKTcpClientManager::instance().disconnect();
                GKClientState::shareInstance().setUserState(GKClientState::UserLoggedOut);
                return;
            }
            // These first-time steps belong to a full IM login; a re-login goes through
            // reloginSuccess() and does not repeat them.
            firstLoginSucceeded(user);
            if (success)
                success(user);
        },
        [this, generation, onFallback, success, failure](const QString& text) {
            if (!current(generation))
                return;
            // Kicked or logged out meanwhile: the other host would only push the other login out.
            const quint64 user = GKClientState::shareInstance().userState();
            const bool ended = user == GKClientState::UserKickedReason1 || user == GKClientState::UserKickedReason2
                               || user == GKClientState::UserLoggedOut;
            if (!onFallback && !ended) {
                m_serverIp = fallbackHost();
                m_port = fallbackPort();
                return loginWithVeluneIM(generation, true, success, failure);
            }
            if (failure)
                failure(text);
        });
    // Online already, or another attempt runs: that one decides, and nothing is held for it.
    if (!started)
        sequence.holdRelogin(false);
}

void GKLoginManager::firstLoginSucceeded(const MTUserEntityPtr& user)
{
    rememberImId(user);
    // The upkeep's re-logins are routed back through reloginSuccess(), so a refused one leads to
    // renewRefusedSession() before it is given up.
    GKClientStateMaintenanceManager::shareInstance().setRelogin(
        [this](std::function<void()> ok, std::function<void(const QString&)> failed) {
            reloginSuccess([ok](const MTUserEntityPtr&) { ok(); }, std::move(failed));
        });
    runSeam(LoginSeam::MeetingController);
    updateUserInfo();
    // Passes the IM id the user centre gave, to be compared with the one the client state now
    // holds.
    updateIMidToUserCenter(UserData::instance().imId, UserData::instance().cUserId);
    runSeam(LoginSeam::ReloadRemoteSessions);
}

void GKLoginManager::rememberImId(const MTUserEntityPtr& user)
{
    if (!user)
        return;
    m_lastLoginUser = user->ID();
    auto& config = VLUserConfig::sharedInstance();
    // continueAfterUserCenter() sets no account name, so the current user name of the
    // configuration stands in when the member is empty.
    const QString account = m_account.isEmpty() ? config.currentUserName() : m_account;
    config.updateUserInfoByName(account, {{QStringLiteral("userIMID"), user->ID()}});
}

// Logs in again with the server and credentials the sequence already has; modules are not created
// anew. A refusal by the server goes on to a renewal with fresh credentials, and every other
// failure goes straight to the caller.
void GKLoginManager::reloginSuccess(UserSuccess success, Failure failure)
{
    ImLoginSequence::instance().reloginSuccess(
        [this, success](const MTUserEntityPtr& user) {
            rememberImId(user);
            runSeam(LoginSeam::ReloadRemoteSessions);
            if (success)
                success(user);
        },
        [this, success, failure](const QString& text) {
            ImLoginSequence::instance().holdRelogin(false);
            if (refusedByServer(text))
                return renewRefusedSession(success, failure);
            if (failure)
                failure(text);
        });
}

void GKLoginManager::reconnect(UserSuccess success, Failure failure)
{
    // This is the full IM login with both hosts, so the text seen here is that of the last host
    // tried. A refusal there starts the renewal.
    loginIM(m_generation, success, [this, success, failure](const QString& text) {
        if (refusedByServer(text))
            return renewRefusedSession(success, failure);
        if (failure)
            failure(text);
    });
}

namespace {
std::function<void(const QString&)>& expiredHandler()
{
    static std::function<void(const QString&)> handler;
    return handler;
}
} // namespace

// There is one handler at a time: a new one replaces the old, and an empty function removes it.
void GKLoginManager::setLoginExpiredHandler(std::function<void(const QString& reason)> handler)
{
    expiredHandler() = std::move(handler);
}

bool GKLoginManager::refusedByServer(const QString& text)
{
    // A kick or a logout ends an attempt with the same text; that session is over anyway.
    const quint64 user = GKClientState::shareInstance().userState();
    // The match is on the exact text, so a refusal reported in other words, or with details added,
    // would be handled as an ordinary failure and never renewed.
    return text == ImTexts::kLoginRefused && user != GKClientState::UserKickedReason1
           && user != GKClientState::UserKickedReason2 && user != GKClientState::UserLoggedOut;
}

// Signs in at the user centre again with the remembered password and repeats the IM login once
// with the new credentials. A missing password, a failed sign-in or a second refusal ends in
// loginExpired().
void GKLoginManager::renewRefusedSession(UserSuccess success, Failure failure)
{
    auto& sequence = ImLoginSequence::instance();
    // The upkeep's ticks would only be refused again meanwhile.
    sequence.holdRelogin(true);
    // Copied and not raised: the renewal belongs to the running session, and a logout or new login
    // during any of the waits below makes it lapse.
    const quint64 generation = m_generation;
    auto& config = VLUserConfig::sharedInstance();
    const QString account = m_account.isEmpty() ? config.currentUserName() : m_account;
    Log::info(QStringLiteral("IM login refused; signing in again as %1").arg(account));
    if (account.isEmpty() || !config.isRememberPasswordByName(account))
        return loginExpired(QStringLiteral("no remembered password"), failure);
    // The password arrives through a callback, so the generation is checked again, and an empty
    // password is treated like one that was never remembered.
    config.passwordByName(account, this, [this, generation, account, success, failure](const QString& password) {
        if (!current(generation))
            return;
        if (password.isEmpty())
            return loginExpired(QStringLiteral("no remembered password"), failure);
        // The final true marks a renewal, which keeps fetchCredentials() from reopening the
        // database or undoing the sign-in on failure.
        userCenterSignIn(
            generation, account, password,
            [this, generation, success, failure] {
                if (!current(generation))
                    return;
                const auto& record = UserData::instance();
                auto& sequence = ImLoginSequence::instance();
                // The sequence still holds the refused key and token, so the new ones must be set
                // before it logs in again.
                sequence.setCredentials({record.cUserId, record.imKey, record.token, clientVersion()});
                sequence.holdRelogin(false);
                // Once: a refusal of the new credentials ends the session.
                sequence.reloginSuccess(
                    [this, success](const MTUserEntityPtr& user) {
                        rememberImId(user);
                        runSeam(LoginSeam::ReloadRemoteSessions);
                        if (success)
                            success(user);
                    },
                    [this, failure](const QString& text) {
                        if (refusedByServer(text))
                            return loginExpired(text, failure);
                        if (failure)
                            failure(text);
                    });
            },
            [this, failure](const QString& text) { loginExpired(text, failure); }, true);
    });
}

// Tells the waiting caller first and the general handler second, both with kLoginExpired; the
// reason itself goes only into the log. This method does not log out on its own, so that part
// rests with the handler.
void GKLoginManager::loginExpired(const QString& why, const Failure& failure)
{
    Log::info(QStringLiteral("the session cannot be renewed (%1): logging out").arg(why));
    ImLoginSequence::instance().holdRelogin(false);
    if (failure)
        failure(LoginTexts::kLoginExpired);
    if (expiredHandler())
        expiredHandler()(LoginTexts::kLoginExpired);
}

// Copies the user's details to the business server. The reply is ignored, so a failed update does
// not disturb the login. Company accounts are skipped, and so is a user without a user id or a
// confirmed IM id.
void GKLoginManager::updateUserInfo()
{
    const auto& record = UserData::instance();
    if (isCompanyType(record.cUserType))
        return;
    const QString uid = record.cUserId;
    const QString imId = GKClientState::shareInstance().userID();
    if (uid.isEmpty() || imId.isEmpty())
        return;
    // "M" is sent as "0", "W" and "F" as "1", and anything else, an empty value included, as "-1".
    const QString sex = record.cEmpSex == QLatin1String("M")                                         ? QStringLiteral("0")
                        : (record.cEmpSex == QLatin1String("W") || record.cEmpSex == QLatin1String("F")) ? QStringLiteral("1")
                                                                                                   : QStringLiteral("-1");
    loginweb::postBusiness(kUpdateUserPath,
                           {{QStringLiteral("c_uid"), uid},
                            {QStringLiteral("c_name"), record.cRealName.isEmpty() ? record.cMobile : record.cRealName},
                            {QStringLiteral("c_imid"), imId},
                            {QStringLiteral("c_sex"), sex},
                            {QStringLiteral("c_mobile"), nullText(record.cMobile)},
                            {QStringLiteral("c_photo"), nullText(record.cPhoto)},
                            {QStringLiteral("c_email"), QStringLiteral("")}},
                           [](std::optional<QJsonObject>) {});
}

// Writes the IM id back only when the client state holds a different one: stored "1001" and
// confirmed "1001" sends nothing, while confirmed "1002" is saved. The result is not waited for.
void GKLoginManager::updateIMidToUserCenter(const QString& imId, const QString& userId)
{
    const QString confirmed = GKClientState::shareInstance().userID();
    if (confirmed.isEmpty() || confirmed == imId)
        return;
    loginweb::postUserCenter(kSaveImIdPath, {{QStringLiteral("userId"), userId}, {QStringLiteral("imId"), confirmed}},
                             [](std::optional<QJsonObject>) {});
}

// ---- cancel and logout ----

void GKLoginManager::cancelLogin()
{
    // The account has to be read and updated before logout(), which clears m_account.
    const QString account = m_account;
    if (!account.isEmpty())
        VLUserConfig::sharedInstance().updateUserInfoByName(account, {{QStringLiteral("isAutoLogin"), false}});
    logout();
}

// The attempt is dropped first, so none of its callbacks acts during the clean-up. The stage turns
// Idle last, when the steps have been run and the names are cleared, so listeners to stageChanged
// do not see a half-finished logout.
void GKLoginManager::logout()
{
    dropAttempt();
    // Every step of the clean-up, the login's own among them (installLoginLogoutSteps).
    LogoutSteps::shared().run();
    m_account.clear();
    m_lastLoginUser.clear();
    setStage(Stage::Idle);
}

} // namespace velune
