#include "core/NetworkReachability.h"

#include "core/NotificationCenter.h"

namespace velune {

const char* const NetworkReachability::kChangedNotification = "VLReachabilityDidChangeNotification";

NetworkReachability& NetworkReachability::sharedMonitor()
{
    static NetworkReachability* monitor = [] {
        auto* m = new NetworkReachability;
        m->setBackend(std::make_unique<ManualReachabilityBackend>());
        return m;
    }();
    return *monitor;
}

void NetworkReachability::setBackend(std::unique_ptr<Backend> backend)
{
    m_backend = std::move(backend);
    if (m_backend)
        m_backend->changed = [this] { onBackendChanged(); };
    announce();
}

NetworkReachability::Status NetworkReachability::currentStatus() const
{
    return m_backend ? m_backend->currentStatus() : Status::Unknown;
}

void NetworkReachability::onBackendChanged()
{
    ++m_reports;
    // A report of the same status (the desktop's connectivity checks move between states that
    // all map to one) would take an online user offline and log in again.
    if (currentStatus() == m_announced)
        return;
    announce();
}

void NetworkReachability::announce()
{
    m_announced = currentStatus();
    emit statusChanged();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kChangedNotification), this);
}

} // namespace velune
