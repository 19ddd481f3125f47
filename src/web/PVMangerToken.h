#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace velune {

class Timer;

// Keeps the short-lived security token of the "User-Token" header fresh: fetches it on a
// timer that follows the lifetime the server announces, renews the long-lived token daily,
// holds readers while a fetch is in flight, signs out at logout and forces a logout when the
// user centre refuses a token. Main thread only.
class PVMangerToken : public QObject {
    Q_OBJECT
public:
    // The shared keeper; creating it opens the timer and watches sleep and wake.
    static PVMangerToken& shareInstance();
    static bool hasInstance();

    ~PVMangerToken() override;

    // The token as it stands now; never waits.
    QString secTokenString() const { return m_secTokenString; }
    void setSecTokenString(const QString& token) { m_secTokenString = token; }
    // Runs fn with the token at once when no fetch is in flight, else when the fetch ends.
    void whenSecTokenReady(std::function<void(const QString& token)> fn);
    bool isLock() const { return m_isLock; }

    // Fetches a new security token unless a fetch is in flight.
    void requestSectoken();
    // Renews the long-lived user-centre token.
    void refreshToken();
    // Signs out at the user centre, stops the timer and drops the shared keeper.
    static void quitLogin();
    void closeTimer();
    // The forced logout for a refused token.
    void confirmLogout();

    // The timer's period for a lifetime text in seconds: 0.7 of it, 300 s when not a positive number.
    static qint64 periodMsFor(const QString& lifetime);
    qint64 timerPeriodMs() const { return m_timer ? m_periodMs : 0; }

    // The long-lived token (the account configuration installs its reader); the record's
    // token when none is installed.
    static void setStoredTokenSource(std::function<QString()> source);
    static QString storedToken();
    // What runs the forced logout with its reason text (the shell installs it).
    static void setForcedLogoutHandler(std::function<void(const QString& reason)> handler);

private:
    PVMangerToken();
    void openTimer();
    void timerMethod();
    void fetchEnded();
    void releaseReaders();

    bool m_isLock = false;
    std::unique_ptr<Timer> m_timer;
    qint64 m_periodMs = 0;
    std::vector<std::function<void(const QString&)>> m_readers;
    qint64 m_timeDate = 0;
    QString m_secTokenString;
};

} // namespace velune
