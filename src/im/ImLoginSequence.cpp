/*
 * Brings an IM session up: connects to the server, sends the login request once the link is open,
 * and turns the user state online after the reply. loginWithIM and reloginSuccess both run through
 * loginingIMSuccess, which allows one attempt at a time. m_attempt numbers the attempts so that a
 * late login reply is ignored, and m_connectTimes does the same for connect time-outs. A kick, a
 * logout or cancel drops the running attempt. Server and credentials must be set before a login.
 */
#include "im/ImLoginSequence.h"

#include "core/Clock.h"
#include "core/GKClientState.h"
#include "core/Logging.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "im/GKClientStateMaintenanceManager.h"
#include "im/GKTcpClientManager.h"
#include "im/GKTimeManager.h"
#include "im/ImTexts.h"
#include "im/api/GKLoginAPI.h"
#include "model/MTUserEntity.h"

#include <QPointer>

namespace velune {

ImLoginSequence& ImLoginSequence::instance()
{
    static ImLoginSequence* sequence = new ImLoginSequence;
    return *sequence;
}

ImLoginSequence::ImLoginSequence()
{
    NotificationCenter::defaultCenter().addObserver(this, ImTexts::kTcpLinkConnectComplete, [this](const Notification&) {
        if (!m_connecting)
            return;
        m_connecting = false;
        // The callbacks leave the members before one is queued, and the login goes out from the
        // main queue rather than from inside this notification.
        auto connected = std::move(m_connected);
        m_connected = nullptr;
        m_connectFailed = nullptr;
        if (connected)
            MainQueue::async(connected);
    });
    QObject::connect(&GKClientState::shareInstance(), &GKClientState::userStateChanged, this,
                     [this](quint64 state, quint64) { onUserState(state); }, Qt::DirectConnection);
}

void ImLoginSequence::onUserState(quint64 state)
{
    // Runs even with no attempt under way, hence before the check of m_relogining.
    if (state == GKClientState::UserLoggedOut) {
        // The signed-out account's password and id must not sign anyone in again.
        m_credentials = {};
        m_lastLoginUser.clear();
    }
    if (!m_relogining)
        return;
    if (state != GKClientState::UserKickedReason1 && state != GKClientState::UserKickedReason2
        && state != GKClientState::UserLoggedOut)
        return;
    // Kicked or logged out meanwhile: the attempt must neither bring the session back nor mark
    // it offline, which would start a re-login that pushes the other login out in turn. The TCP
    // client closes the link on these states itself.
    auto failure = std::exchange(m_attemptFailure, nullptr);
    // The failure was taken out above because dropAttempt clears it. It is reported through the
    // queue, since this runs inside the state change.
    dropAttempt();
    Log::info(QStringLiteral("login-IM ended by user state %1").arg(state));
    if (failure)
        MainQueue::async([failure] { failure(ImTexts::kLoginRefused); });
}

void ImLoginSequence::setServer(const QString& host, quint16 port)
{
    m_serverIp = host;
    m_port = port;
}

void ImLoginSequence::setCredentials(const ImCredentials& credentials)
{
    m_credentials = credentials;
}

void ImLoginSequence::connectToServer(std::function<void()> connected, std::function<void()> failed)
{
    // A call while connecting is ignored, and neither of its callbacks runs.
    if (m_connecting)
        return;
    const int attempt = ++m_connectTimes;
    m_connecting = true;
    m_connected = std::move(connected);
    m_connectFailed = std::move(failed);
    auto& client = GKTcpClientManager::instance();
    client.disconnect();
    client.connect(m_serverIp, m_port);
    QPointer<ImLoginSequence> self(this);
    // A link that fails while opening is not reported to this class, so this time-out is what ends
    // the attempt.
    Clock::instance().singleShot(kConnectTimeoutMs, [self, attempt] {
        // A time-out of an earlier attempt leaves a later one alone.
        if (!self || !self->m_connecting || self->m_connectTimes != attempt)
            return;
        self->m_connecting = false;
        auto failed = std::move(self->m_connectFailed);
        self->m_connected = nullptr;
        self->m_connectFailed = nullptr;
        if (failed)
            failed();
    });
}

void ImLoginSequence::sendLogin(std::function<void(const QVariantMap&)> success, Failure failure)
{
    if (m_loginPending)
        return;
    // Set before the request, because without a network the completion runs inside
    // requestWithObject.
    m_loginPending = true;
    const QVariantList args{m_credentials.userName, m_credentials.password, m_credentials.clientVersion,
                            m_credentials.token};
    QPointer<ImLoginSequence> self(this);
    const quint64 attempt = m_attempt;
    std::make_shared<GKLoginAPI>()->requestWithObject(args, [self, attempt, success, failure](const QVariant& result,
                                                                                      const std::optional<ImError>& error) {
        // A reply for attempt 7 is dropped once a cancel has moved m_attempt to 8. It leaves
        // m_loginPending alone, as that may now belong to a newer request.
        if (!self || self->m_attempt != attempt)
            return;
        self->m_loginPending = false;
        if (error) {
            failure(error->domain);
            return;
        }
        if (!result.isValid()) {
            failure(ImTexts::kLoginRefused);
            return;
        }
        success(result.toMap());
    });
}

// True means an attempt started and its outcome follows through the callbacks unless it is
// cancelled; false means nothing was started and neither is called. Success leaves the state at
// logging in: the caller's callback has to turn it online.
bool ImLoginSequence::loginingIMSuccess(std::function<void(const QVariantMap& reply)> success, Failure failure)
{
    if (!m_credentials.isComplete() || m_relogining)
        return false;
    m_relogining = true;
    auto& state = GKClientState::shareInstance();
    if (state.userState() == GKClientState::UserOnline || state.userState() == GKClientState::UserLoggingIn) {
        m_relogining = false;
        return false;
    }
    state.setUserState(GKClientState::UserLoggingIn);
    ++m_attempt;
    // Kept apart from fail, so that a kick or logout can report the failure without setting the
    // state to offline.
    m_attemptFailure = failure;
    QPointer<ImLoginSequence> self(this);
    auto fail = [self, failure](const QString& text) {
        if (self) {
            // Cleared before the state changes, so that whoever reacts to offline can start the
            // next attempt at once.
            self->m_relogining = false;
            self->m_attemptFailure = nullptr;
        }
        GKClientState::shareInstance().setUserState(GKClientState::UserOffline);
        if (failure)
            failure(text);
    };
    connectToServer(
        [self, success, fail] {
            if (!self)
                return;
            self->sendLogin(
                [self, success](const QVariantMap& reply) {
                    if (self) {
                        self->m_relogining = false;
                        self->m_attemptFailure = nullptr;
                    }
                    if (success)
                        success(reply);
                },
                fail);
        },
        [fail] { fail(ImTexts::kConnectFailed); });
    return true;
}

void ImLoginSequence::dropAttempt()
{
    // Makes replies still on their way stale. The stored callbacks are dropped without a call, so
    // a caller that must report takes m_attemptFailure first.
    ++m_attempt;
    m_relogining = false;
    m_attemptFailure = nullptr;
    m_loginPending = false;
    m_connecting = false;
    m_connected = nullptr;
    m_connectFailed = nullptr;
}

void ImLoginSequence::cancel()
{
    // The attempt is gone before the link closes, so observers of the disconnect find none
    // running. The user state is not changed and no failure is reported.
    dropAttempt();
    m_reloginHeld = false;
    GKTcpClientManager::instance().disconnect();
}

void ImLoginSequence::goOnline(const MTUserEntityPtr& user)
{
    auto& state = GKClientState::shareInstance();
    if (user) {
        // The id is in place before the state turns online, because directly connected observers
        // run inside setUserState.
        state.setUserID(user->ID());
        m_lastLoginUser = user->ID();
    }
    state.setUserState(GKClientState::UserOnline);
}

bool ImLoginSequence::loginWithIM(Success success, Failure failure)
{
    QPointer<ImLoginSequence> self(this);
    return loginingIMSuccess(
        [self, success](const QVariantMap& reply) {
            const auto user = reply.value(QStringLiteral("user")).value<MTUserEntityPtr>();
            // The upkeep watches the state from before it turns online.
            GKClientStateMaintenanceManager::shareInstance();
            if (self)
                self->goOnline(user);
            // Has to follow goOnline: the manager asks the server only while the state is online.
            GKTimeManager::instance().getServiceTimeDiff();
            if (success)
                success(user);
        },
        [failure](const QString& text) {
            Log::error(ImTexts::kConnectFailed);
            if (failure)
                failure(text);
        });
}

void ImLoginSequence::reloginSuccess(Success success, Failure failure)
{
    // When one of these holds, neither callback runs, which is how a re-login tells its caller
    // that no attempt was made.
    if (GKClientState::shareInstance().userState() != GKClientState::UserOffline || !m_credentials.isComplete()
        || m_reloginHeld)
        return;
    Log::info(ImTexts::kReloginLog.arg(m_credentials.userName, m_serverIp));
    QPointer<ImLoginSequence> self(this);
    loginingIMSuccess(
        [self, success](const QVariantMap& reply) {
            const auto user = reply.value(QStringLiteral("user")).value<MTUserEntityPtr>();
            if (self)
                self->goOnline(user);
            if (success)
                success(user);
        },
        failure);
}

} // namespace velune
