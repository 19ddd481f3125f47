#pragma once

#include "core/NetworkReachability.h"

namespace velune {

// Reachability from QNetworkInformation (NetworkManager on Linux). Where no backend plugin
// loads, the network is taken as reachable over Wi-Fi, the nearest to a wired desktop.
class QtReachabilityBackend : public QObject, public NetworkReachability::Backend {
    Q_OBJECT
public:
    QtReachabilityBackend();
    NetworkReachability::Status currentStatus() const override;

private:
    bool m_available = false;
};

// Installs the real backend into the shared monitor.
void installPlatformReachability();

} // namespace velune
