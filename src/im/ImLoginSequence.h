#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace velune {

class MTUserEntity;
using MTUserEntityPtr = std::shared_ptr<MTUserEntity>;

// What an IM login sends: the IM user id and password, the login token and the client
// version text ("MAC/<version>-<build>,imversion=1").
struct ImCredentials {
    QString userName;
    QString password;
    QString token;
    QString clientVersion;
    bool isComplete() const { return !userName.isEmpty() && !password.isEmpty(); }
};

// The IM half of the login: connect to the IM host within 10 s, send the IM login, and put
// the client online. Attempts never overlap; a call while one runs, or while online, is
// ignored without an answer. The login subsystem drives it; the connection upkeep re-logs
// in through it. A kick or a logout ends a running attempt: it then fails without putting
// the client back online or offline, so no re-login follows it. A logout also forgets the
// credentials and the last user. Main thread only.
class ImLoginSequence : public QObject {
    Q_OBJECT
public:
    static constexpr int kConnectTimeoutMs = 10'000;

    using Success = std::function<void(const MTUserEntityPtr& user)>;
    using Failure = std::function<void(const QString& text)>;

    static ImLoginSequence& instance();

    void setServer(const QString& host, quint16 port);
    void setCredentials(const ImCredentials& credentials);
    QString serverIp() const { return m_serverIp; }
    quint16 port() const { return m_port; }
    QString lastLoginUser() const { return m_lastLoginUser; }
    bool relogining() const { return m_relogining; }

    // A first IM login: on success the upkeep and the server-time keeper start. False when no
    // attempt started (one is running, or the client is online): neither completion runs.
    bool loginWithIM(Success success, Failure failure);
    // The re-login of the connection upkeep: only while offline (3) with known credentials.
    void reloginSuccess(Success success, Failure failure);
    // The guarded connect-and-login; success receives the login reply.
    bool loginingIMSuccess(std::function<void(const QVariantMap& reply)> success, Failure failure);
    // Drops the running attempt: its connect and login reply complete nothing and change no
    // state; the link closes. A new attempt may start at once. Releases the hold.
    void cancel();
    // Held while a login of the login window runs over both hosts: the upkeep's re-login
    // starts nothing then, since its attempt would take the place of the window's.
    void holdRelogin(bool held) { m_reloginHeld = held; }
    bool reloginHeld() const { return m_reloginHeld; }

private:
    ImLoginSequence();
    void connectToServer(std::function<void()> connected, std::function<void()> failed);
    void sendLogin(std::function<void(const QVariantMap&)> success, Failure failure);
    void goOnline(const MTUserEntityPtr& user);
    void onUserState(quint64 state);
    // Forgets the running attempt: its connect and login reply complete nothing.
    void dropAttempt();

    QString m_serverIp;
    quint16 m_port = 0;
    ImCredentials m_credentials;
    QString m_lastLoginUser;
    bool m_relogining = false;
    bool m_reloginHeld = false;
    // The running attempt's failure, for a kick or logout that ends it.
    Failure m_attemptFailure;
    // The pending connect.
    bool m_connecting = false;
    int m_connectTimes = 0;
    std::function<void()> m_connected;
    std::function<void()> m_connectFailed;
    bool m_loginPending = false;
    // Counts attempts; an answer for an older one is dropped.
    quint64 m_attempt = 0;
};

} // namespace velune
