/*
 * Keeps a signed-in session alive. Going online starts one timer that sends heartbeats and another
 * that checks whether the server's have arrived; silence marks the user offline, and that starts a
 * re-login timer whose pauses grow with each failure. Changes of user state and network, and the
 * sleep and wake notes, drive these timers. m_sessionLive tells whether a lost connection is to be
 * restored here: being online sets it, a kick or a logout clears it.
 */
#include "im/GKClientStateMaintenanceManager.h"

#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "core/SystemNotifications.h"
#include "im/ImLoginSequence.h"
#include "im/ImTexts.h"
#include "im/api/GKHeartBeatAPI.h"

#include <QPointer>

#include <atomic>

namespace velune {

namespace {
// Kept outside the object, so that isSleeping() and exists() can be asked without creating the
// manager.
std::atomic<bool> g_sleeping{false};
std::atomic<bool> g_created{false};
} // namespace

GKClientStateMaintenanceManager& GKClientStateMaintenanceManager::shareInstance()
{
    static GKClientStateMaintenanceManager* manager = [] {
        // Set before the constructor runs, so exists() is already true while it registers its
        // observers.
        g_created = true;
        return new GKClientStateMaintenanceManager;
    }();
    return *manager;
}

bool GKClientStateMaintenanceManager::exists()
{
    return g_created.load();
}

bool GKClientStateMaintenanceManager::isSleeping()
{
    return g_sleeping.load();
}

GKClientStateMaintenanceManager::GKClientStateMaintenanceManager()
{
    // An empty function selects the default re-login through ImLoginSequence.
    setRelogin({});
    registObserveClientState();
    registObserveNetWorkState();
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, ImTexts::kServerHeartBeat, [this](const Notification&) { n_receiveServerHeartBeat(); });
    center.addObserver(this, SystemNotifications::kWillSleep, [this](const Notification&) { receiveSleepNote(); });
    center.addObserver(this, SystemNotifications::kDidWake, [this](const Notification&) { receiveWakeNote(); });
    // Starts as true because the first check runs as soon as the user goes online, before a server
    // heartbeat can be expected.
    m_receiveServerHeart = true;
    // Made while online: that session is the one to keep.
    m_sessionLive = GKClientState::shareInstance().userState() == GKClientState::UserOnline;
}

void GKClientStateMaintenanceManager::setRelogin(Relogin relogin)
{
    if (!relogin)
        relogin = [](std::function<void()> success, std::function<void(const QString&)> failure) {
            ImLoginSequence::instance().reloginSuccess([success](const MTUserEntityPtr&) { success(); }, failure);
        };
    m_relogin = std::move(relogin);
}

void GKClientStateMaintenanceManager::observeValueForKeyPath(const QString& keyPath, const QVariant& newValue, const QVariant&)
{
    const quint64 value = newValue.toULongLong();
    if (keyPath == QLatin1String("networkState")) {
        onNetworkState(value);
        return;
    }
    if (keyPath != QLatin1String("userState"))
        return;
    switch (value) {
    case GKClientState::UserOnline:
        m_sessionLive = true;
        p_startCheckServerHeartBeat();
        p_startHeartBeat();
        break;
    case GKClientState::UserKickedReason1:
    case GKClientState::UserKickedReason2:
    case GKClientState::UserLoggedOut:
        p_stopCheckServerHeartBeat();
        p_stopHeartBeat();
        // The account's session is over: no re-login of it runs on, and the next sign-in starts
        // with none of its pauses, its wake recheck or its last look at the link.
        m_sessionLive = false;
        p_stopRelogin();
        m_wakeRecheckTimer.reset();
        resetBackOff();
        m_receiveServerHeart = true;
        break;
    case GKClientState::UserOffline:
        p_stopCheckServerHeartBeat();
        p_stopHeartBeat();
        // A first login that failed is the login window's to retry, not ours.
        if (m_sessionLive)
            p_startRelogin();
        break;
    default:
        break;
    }
}

void GKClientStateMaintenanceManager::onNetworkState(quint64 state)
{
    auto& clientState = GKClientState::shareInstance();
    // Without a network, online or offline becomes offline, while a kicked or logged-out user
    // keeps that state.
    const quint64 user = clientState.userState();
    if (state == GKClientState::NetworkNone) {
        // Timers keep their state; data-state observers still see the clearing.
        if (user == GKClientState::UserOffline || user == GKClientState::UserOnline)
            clientState.setUseStateWithoutObserver(GKClientState::UserOffline);
        return;
    }
    // A network is back: the next attempt should not wait out a pause grown while it was gone.
    resetBackOff();
    if (!m_sessionLive)
        return;
    clientState.setUserState(GKClientState::UserOffline);
    // If the state change above already led to p_startRelogin(), the timer exists and its first
    // attempt was made; a second timer would double the attempts.
    if (!m_reloginTimer) {
        m_reloginTimer = Clock::instance().createTimer([this] { p_onReloginTimer(); });
        m_reloginTimer->start(kReloginTickMs, true);
        m_reloginInterval = 0;
        p_onReloginTimer();
    }
}

void GKClientStateMaintenanceManager::resetBackOff()
{
    m_failureCount = 0;
    m_tickCount = 0;
    // With an interval of 0 the next tick, counted as 1, passes the test in p_onReloginTimer() and
    // tries at once.
    m_reloginInterval = 0;
}

void GKClientStateMaintenanceManager::p_startHeartBeat()
{
    // A repeated start leaves the running timer alone, so its current period is not begun again.
    if (m_sendHeartTimer)
        return;
    m_sendHeartTimer = Clock::instance().createTimer([this] { p_onSendHeartBeatTimer(); });
    m_sendHeartTimer->start(kHeartbeatMs, true);
}

void GKClientStateMaintenanceManager::p_onSendHeartBeatTimer()
{
    std::make_shared<GKHeartBeatAPI>()->requestWithObject({});
}

void GKClientStateMaintenanceManager::p_stopHeartBeat()
{
    if (m_sendHeartTimer)
        m_sendHeartTimer->stop();
    m_sendHeartTimer.reset();
}

void GKClientStateMaintenanceManager::n_receiveServerHeartBeat()
{
    m_receiveServerHeart = true;
}

void GKClientStateMaintenanceManager::p_startCheckServerHeartBeat()
{
    if (m_serverHeartBeatTimer)
        return;
    m_serverHeartBeatTimer = Clock::instance().createTimer([this] { p_onCheckServerHeartTimer(); });
    m_serverHeartBeatTimer->start(kLivenessMs, true);
    // The first check comes at once and uses up a flag that is set, so a new heartbeat has to
    // arrive before the timer's first tick.
    p_onCheckServerHeartTimer();
}

void GKClientStateMaintenanceManager::p_onCheckServerHeartTimer()
{
    // Each check uses up the flag, and the next one needs a fresh heartbeat. If the last one comes
    // 0.1 periods after a check, the following check clears the flag and the one after finds it
    // false, 1.9 periods after that heartbeat. A dead link is thus noticed after one to two
    // periods.
    if (m_receiveServerHeart) {
        m_receiveServerHeart = false;
        return;
    }
    p_stopCheckServerHeartBeat();
    auto& clientState = GKClientState::shareInstance();
    // The user may have been kicked, logged out or marked offline already; such a state is not
    // overwritten.
    if (clientState.userState() == GKClientState::UserOnline)
        clientState.setUserState(GKClientState::UserOffline);
}

void GKClientStateMaintenanceManager::p_stopCheckServerHeartBeat()
{
    if (m_serverHeartBeatTimer)
        m_serverHeartBeatTimer->stop();
    m_serverHeartBeatTimer.reset();
}

void GKClientStateMaintenanceManager::p_startRelogin()
{
    // One timer serves a whole outage: further offline notices neither restart it nor shorten the
    // pause.
    if (m_reloginTimer)
        return;
    m_reloginTimer = Clock::instance().createTimer([this] { p_onReloginTimer(); });
    m_reloginTimer->start(kReloginTickMs, true);
    p_onReloginTimer();
}

void GKClientStateMaintenanceManager::p_stopRelogin()
{
    if (m_reloginTimer)
        m_reloginTimer->stop();
    m_reloginTimer.reset();
}

void GKClientStateMaintenanceManager::p_onReloginTimer()
{
    // Ticks during sleep are not counted, so the pause goes on from where it stood after waking.
    if (isSleeping())
        return;
    ++m_tickCount;
    // The pause is measured in timer ticks since the last failure, not in milliseconds.
    if (m_tickCount < m_reloginInterval)
        return;
    if (!m_relogin)
        return;
    // The login answers later, perhaps after this object is gone; both callbacks then do nothing.
    QPointer<GKClientStateMaintenanceManager> self(this);
    m_relogin(
        [self] {
            if (!self)
                return;
            if (self->m_reloginTimer)
                self->m_reloginTimer->stop();
            // The timer may have been dropped during the attempt, hence the test before stop().
            // Clearing the counts lets the next outage begin without a pause.
            self->m_reloginTimer.reset();
            self->resetBackOff();
        },
        [self](const QString&) {
            if (!self)
                return;
            ++self->m_failureCount;
            // Counting starts again from the failure. After the third one in a row the interval is
            // 1 << 3 = 8, so the next attempt falls on the eighth tick, or earlier if
            // kMaxReloginInterval is smaller.
            self->m_tickCount = 0;
            // Unbounded doubling would overflow after 64 failures; the cap keeps retrying.
            self->m_reloginInterval = self->m_failureCount >= 6
                ? kMaxReloginInterval
                : std::min<quint64>(quint64(1) << self->m_failureCount, kMaxReloginInterval);
        });
}

void GKClientStateMaintenanceManager::receiveSleepNote()
{
    // The re-login timer is left in place: p_onReloginTimer() returns early while this is set.
    g_sleeping = true;
    p_stopCheckServerHeartBeat();
    p_stopHeartBeat();
    // A heartbeat from before the sleep says nothing about the link after it.
    m_receiveServerHeart = false;
}

void GKClientStateMaintenanceManager::receiveWakeNote()
{
    g_sleeping = false;
    // With no session to keep, waking starts no timers.
    if (!m_sessionLive)
        return;
    p_startCheckServerHeartBeat();
    p_startHeartBeat();
    // Sent now, because the timer's first tick is a full period away and the server should be
    // heard from before the recheck.
    p_onSendHeartBeatTimer();
    // Assigning drops a recheck left from an earlier wake, so one at most is pending.
    m_wakeRecheckTimer = Clock::instance().createTimer([this] { upDataUserState(); });
    m_wakeRecheckTimer->start(kWakeRecheckMs, false);
}

void GKClientStateMaintenanceManager::upDataUserState()
{
    // A server heartbeat has been noted, so the link outlived the sleep.
    if (m_receiveServerHeart)
        return;
    auto& clientState = GKClientState::shareInstance();
    const quint64 user = clientState.userState();
    // A kick or a logout in the meantime stands; only a live session is marked offline.
    if (user == GKClientState::UserKickedReason1 || user == GKClientState::UserKickedReason2
        || user == GKClientState::UserLoggedOut)
        return;
    // The change to offline is what starts the re-login, through observeValueForKeyPath().
    clientState.setUserState(GKClientState::UserOffline);
}

} // namespace velune
