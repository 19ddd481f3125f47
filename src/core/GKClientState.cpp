/*
 * Holds the client's status as atomic numbers and mutex-guarded strings. The setters swap in the
 * new value and, with one exception, emit it together with the value it replaced. Reachability
 * notifications reach the network number through the observer registered in the constructor.
 * Signals go out after the store and with no lock held, so a directly connected slot already reads
 * the new state and may call back in.
 */
#include "core/GKClientState.h"

#include "core/Logging.h"
#include "core/NetworkReachability.h"
#include "core/NotificationCenter.h"

namespace velune {

GKClientState& GKClientState::shareInstance()
{
    // Never deleted, so the this captured by the constructor's observer stays valid until the
    // process ends.
    static GKClientState* state = new GKClientState;
    return *state;
}

GKClientState::GKClientState()
{
    auto& monitor = NetworkReachability::sharedMonitor();
    // The current status is not read here: networkState stays at its initial NetworkWiFi until a
    // notification or a setter changes it.
    NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(NetworkReachability::kChangedNotification),
        [this](const Notification&) { n_receiveReachabilityChangedNotification(); }, &monitor);
}

quint64 GKClientState::userState() const { return m_userState.load(); }
quint64 GKClientState::networkState() const { return m_networkState.load(); }
quint64 GKClientState::socketState() const { return m_socketState.load(); }
quint64 GKClientState::dataState() const { return m_dataState.load(); }

QString GKClientState::userID() const
{
    std::lock_guard lock(m_textMutex);
    return m_userID;
}

QString GKClientState::msfsURL() const
{
    std::lock_guard lock(m_textMutex);
    return m_msfsURL;
}

QString GKClientState::discoverURL() const
{
    std::lock_guard lock(m_textMutex);
    return m_discoverURL;
}

void GKClientState::setUserState(quint64 state)
{
    // The store comes before the clearing, so slots of dataStateChanged already read offline.
    // Going from 0 to 3 with dataState 5 emits dataStateChanged(0, 5), then userStateChanged(3,
    // 0).
    const quint64 old = m_userState.exchange(state);
    if (state == UserOffline)
        setDataState(0);
    emit userStateChanged(state, old);
}

void GKClientState::setUseStateWithoutObserver(quint64 state)
{
    // Only userStateChanged is left out; storing offline still emits dataStateChanged through
    // setDataState.
    m_userState.store(state);
    if (state == UserOffline)
        setDataState(0);
}

void GKClientState::setNetworkState(quint64 state)
{
    const quint64 old = m_networkState.exchange(state);
    emit networkStateChanged(state, old);
}

void GKClientState::setSocketState(quint64 state)
{
    const quint64 old = m_socketState.exchange(state);
    emit socketStateChanged(state, old);
}

void GKClientState::setDataState(quint64 state)
{
    const quint64 old = m_dataState.exchange(state);
    emit dataStateChanged(state, old);
}

namespace {
void setText(std::mutex& mutex, QString& field, const QString& value, QString& old)
{
    // One lock covers both the read and the write, so of two concurrent writers each gets back
    // exactly the value it overwrote.
    std::lock_guard lock(mutex);
    old = field;
    field = value;
}
} // namespace

void GKClientState::setUserID(const QString& userID)
{
    QString old;
    setText(m_textMutex, m_userID, userID, old);
    // Emitted after setText has released the mutex, which is not recursive: a direct slot calling
    // userID() would otherwise deadlock.
    emit userIDChanged(userID, old);
}

void GKClientState::setMsfsURL(const QString& url)
{
    QString old;
    setText(m_textMutex, m_msfsURL, url, old);
    emit msfsURLChanged(url, old);
}

void GKClientState::setDiscoverURL(const QString& url)
{
    QString old;
    setText(m_textMutex, m_discoverURL, url, old);
    emit discoverURLChanged(url, old);
}

bool GKClientState::isOffline() const
{
    // Every user state but UserOnline counts as offline, so UserLoggingIn (5) on WiFi gives true.
    return networkState() == NetworkNone || userState() != UserOnline;
}

void GKClientState::n_receiveReachabilityChangedNotification()
{
    switch (NetworkReachability::sharedMonitor().currentStatus()) {
    case NetworkReachability::Status::NotReachable:
        setNetworkState(NetworkNone);
        break;
    case NetworkReachability::Status::ViaWWAN:
        setNetworkState(NetworkMobile);
        break;
    case NetworkReachability::Status::ViaWiFi:
        setNetworkState(NetworkWiFi);
        break;
    case NetworkReachability::Status::Unknown:
        // networkState keeps its last value and no signal goes out.
        Log::error(QStringLiteral("网络状态：unknow"));
        break;
    }
}

void GKClientState::resetForTesting()
{
    // Plain stores of the members' initial values, so observers hear nothing of the reset.
    m_userState = UserOffline;
    m_networkState = NetworkWiFi;
    m_socketState = 2;
    m_dataState = 0;
    std::lock_guard lock(m_textMutex);
    m_userID.clear();
    m_msfsURL.clear();
    m_discoverURL.clear();
}

} // namespace velune
