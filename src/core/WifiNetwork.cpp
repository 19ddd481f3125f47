/*
 * Hands out one never-destroyed object that passes the name query to an installed backend and
 * turns the backend's change callback into a signal.
 */
#include "core/WifiNetwork.h"

namespace velune {

WifiNetwork& WifiNetwork::shared()
{
    static auto* network = new WifiNetwork;
    return *network;
}

void WifiNetwork::setBackend(std::unique_ptr<Backend> backend)
{
    m_backend = std::move(backend);
    if (m_backend)
        m_backend->changed = [this] { emit networkChanged(); };
    emit networkChanged();
}

std::optional<QString> WifiNetwork::currentSsid() const
{
    if (!m_backend)
        return std::nullopt;
    return m_backend->currentSsid();
}

} // namespace velune
