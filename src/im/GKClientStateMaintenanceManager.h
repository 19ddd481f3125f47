#pragma once

#include "core/Clock.h"
#include "core/GKRootModule.h"

#include <functional>
#include <memory>

namespace velune {

// Keeps the IM session alive and brings it back: a heartbeat every 30 s and a liveness check
// every 60 s while online, re-login with growing pauses while offline, and the reactions to
// sleep, wake and the network. Only a session that was online since the last logout or kick
// is logged in again. Main thread only.
class GKClientStateMaintenanceManager : public GKRootModule {
    Q_OBJECT
public:
    static constexpr int kHeartbeatMs = 30'000;
    static constexpr int kLivenessMs = 60'000;
    static constexpr int kReloginTickMs = 1000;
    static constexpr int kWakeRecheckMs = 2000;
    // The pause between re-login attempts doubles up to this many ticks.
    static constexpr quint64 kMaxReloginInterval = 60;

    // The re-login of the login sequence: calls exactly one of the two when it made an
    // attempt, neither when it started none.
    using Relogin = std::function<void(std::function<void()> success, std::function<void(const QString&)> failure)>;

    static GKClientStateMaintenanceManager& shareInstance();
    static bool exists();
    // True between the system's will-sleep and did-wake notifications.
    static bool isSleeping();

    // Installs the login sequence's re-login; the IM login sequence's when empty (the default).
    void setRelogin(Relogin relogin);

    void p_startHeartBeat();
    void p_stopHeartBeat();
    void p_startCheckServerHeartBeat();
    void p_stopCheckServerHeartBeat();
    void p_startRelogin();
    void p_stopRelogin();
    void p_onSendHeartBeatTimer();
    void p_onCheckServerHeartTimer();
    void p_onReloginTimer();
    void n_receiveServerHeartBeat();
    void receiveSleepNote();
    void receiveWakeNote();
    void upDataUserState();

    bool heartbeatRunning() const { return m_sendHeartTimer != nullptr; }
    bool livenessRunning() const { return m_serverHeartBeatTimer != nullptr; }
    bool reloginRunning() const { return m_reloginTimer != nullptr; }
    quint64 reloginInterval() const { return m_reloginInterval; }

protected:
    void observeValueForKeyPath(const QString& keyPath, const QVariant& newValue, const QVariant& oldValue) override;

private:
    GKClientStateMaintenanceManager();
    void onNetworkState(quint64 state);
    void resetBackOff();

    Relogin m_relogin;
    std::unique_ptr<Timer> m_sendHeartTimer;
    std::unique_ptr<Timer> m_serverHeartBeatTimer;
    std::unique_ptr<Timer> m_reloginTimer;
    std::unique_ptr<Timer> m_wakeRecheckTimer;
    // Online since the last logout or kick: only such a session is brought back.
    bool m_sessionLive = false;
    bool m_receiveServerHeart = true;
    quint64 m_reloginInterval = 0;
    quint64 m_tickCount = 0;
    quint64 m_failureCount = 0;
};

} // namespace velune
