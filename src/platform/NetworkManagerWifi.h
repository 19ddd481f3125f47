#pragma once

#include "core/WifiNetwork.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

namespace velune {

// The Wi-Fi network's name from NetworkManager: the active access point of the first Wi-Fi
// device that has one. Every state or property change NetworkManager announces counts as a
// possible change of network. The system bus is asked unless VELUNE_NETWORKMANAGER_BUS says
// "session" or gives a bus address.
class NetworkManagerWifiBackend : public QObject, public WifiNetwork::Backend {
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.NetworkManager");

    explicit NetworkManagerWifiBackend(const QDBusConnection& bus);
    static QDBusConnection configuredBus();

    std::optional<QString> currentSsid() const override;
    bool isWatching() const { return m_watching; }

private slots:
    void networkStateChanged(const QDBusMessage& message);

private:
    QVariant property(const QString& path, const QString& interface, const QString& name) const;

    QDBusConnection m_bus;
    bool m_watching = false;
};

// Installs the NetworkManager backend into the shared Wi-Fi network.
void installPlatformWifi();

} // namespace velune
