/*
 * Answers reachability queries from Qt's network information plugin and passes its change signal
 * on to the monitor's callback.
 */
#include "platform/QtReachabilityBackend.h"

#include <QNetworkInformation>

namespace velune {

QtReachabilityBackend::QtReachabilityBackend()
{
    m_available = QNetworkInformation::loadDefaultBackend();
    // Second try: any plugin that can report reachability at all.
    if (!m_available)
        m_available = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (auto* info = QNetworkInformation::instance()) {
        connect(info, &QNetworkInformation::reachabilityChanged, this, [this] {
            // Tested when the signal fires, so the callback may be assigned after construction.
            if (changed)
                changed();
        });
    }
}

NetworkReachability::Status QtReachabilityBackend::currentStatus() const
{
    auto* info = QNetworkInformation::instance();
    // Decided before the switch, so Unknown is left for a loaded plugin that cannot tell.
    if (!m_available || !info)
        return NetworkReachability::Status::ViaWiFi;
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
        return NetworkReachability::Status::NotReachable;
    // A local network without internet access still counts as connected.
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online:
        return NetworkReachability::Status::ViaWiFi;
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
    return NetworkReachability::Status::Unknown;
}

void installPlatformReachability()
{
    NetworkReachability::sharedMonitor().setBackend(std::make_unique<QtReachabilityBackend>());
}

} // namespace velune
