#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velune {

// The name (SSID) of the Wi-Fi network the machine is on, behind a seam: the platform layer
// installs a real backend, tests install their own. Without one the machine is on no Wi-Fi.
class WifiNetwork : public QObject {
    Q_OBJECT
public:
    class Backend {
    public:
        virtual ~Backend() = default;
        // Nothing when no Wi-Fi network is joined or the name cannot be read.
        virtual std::optional<QString> currentSsid() const = 0;
        // The backend calls this whenever the network configuration may have changed.
        std::function<void()> changed;
    };

    static WifiNetwork& shared();
    void setBackend(std::unique_ptr<Backend> backend);
    std::optional<QString> currentSsid() const;

signals:
    // The network configuration changed (the name may be the same).
    void networkChanged();

private:
    std::unique_ptr<Backend> m_backend;
};

// A backend that reports what it is told.
class ManualWifiBackend : public WifiNetwork::Backend {
public:
    std::optional<QString> currentSsid() const override { return m_ssid; }
    void setSsid(std::optional<QString> ssid)
    {
        m_ssid = std::move(ssid);
        if (changed)
            changed();
    }

private:
    std::optional<QString> m_ssid;
};

} // namespace velune
