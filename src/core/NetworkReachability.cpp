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
    onBackendChanged();
}

NetworkReachability::Status NetworkReachability::currentStatus() const
{
    return m_backend ? m_backend->currentStatus() : Status::Unknown;
}

void NetworkReachability::onBackendChanged()
{
    emit statusChanged();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kChangedNotification), this);
}

} // namespace velune
