/*
 * Finds the name of the current Wi-Fi network by asking NetworkManager over D-Bus, and reports
 * when it may have changed. Reading walks from the device list to a wireless device, then to its
 * active access point and that point's name, with blocking calls. Watching is separate: signals
 * are filtered and passed on through a callback that carries no name, so a listener has to read it
 * again.
 */
#include "platform/NetworkManagerWifi.h"

#include "core/Logging.h"
#include "platform/ConfiguredBus.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

namespace velune {

namespace {

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kDevice = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kWireless = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString kAccessPoint = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
constexpr uint kWifiDeviceType = 2;
// NetworkManager answers at once; a hung bus must not hang the window for long.
constexpr int kCallTimeoutMs = 1000;

// QtDBus may hand over an array either already converted or as a raw argument still to be
// unpacked; other values give an empty list.
QList<QDBusObjectPath> objectPaths(const QVariant& value)
{
    if (value.canConvert<QList<QDBusObjectPath>>())
        return value.value<QList<QDBusObjectPath>>();
    QList<QDBusObjectPath> paths;
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> paths;
    return paths;
}

QString objectPath(const QVariant& value)
{
    if (value.canConvert<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return QString();
}

} // namespace

NetworkManagerWifiBackend::NetworkManagerWifiBackend(const QDBusConnection& bus) : m_bus(bus)
{
    if (!m_bus.isConnected()) {
        Log::info(QStringLiteral("wifi watch: no bus, the network name is not watched"));
        return;
    }
    // Naming the service makes the bus deliver only what NetworkManager sends.
    const bool state = m_bus.connect(kService, kPath, kInterface, QStringLiteral("StateChanged"), this,
                                     SLOT(networkStateChanged(QDBusMessage)));
    // The empty path matches every object of the service, which is needed because each device
    // sends its property changes from its own path.
    const bool properties = m_bus.connect(kService, QString(), kProperties, QStringLiteral("PropertiesChanged"), this,
                                          SLOT(networkStateChanged(QDBusMessage)));
    // One working subscription is enough to count as watching.
    m_watching = state || properties;
    if (!m_watching)
        Log::info(QStringLiteral("wifi watch: cannot watch NetworkManager"));
    else
        logIfServiceAbsent(m_bus, kService,
                           QStringLiteral("wifi watch: NetworkManager is not running, the network name is not watched until it starts"),
                           this);
}

QDBusConnection NetworkManagerWifiBackend::configuredBus()
{
    return velune::configuredBus("VELUNE_NETWORKMANAGER_BUS", QStringLiteral("velune-networkmanager"));
}

// Blocks for at most the call timeout. An error or a timeout gives an invalid QVariant, which the
// callers' conversions turn into 0 or an empty value, so the device is skipped.
QVariant NetworkManagerWifiBackend::property(const QString& path, const QString& interface, const QString& name) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, path, kProperties, QStringLiteral("Get"));
    call << interface << name;
    const QDBusReply<QDBusVariant> reply = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    return reply.isValid() ? reply.value().variant() : QVariant();
}

// The first wireless device with a named access point wins. No bus, a failed device list and no
// connected network all give nullopt, so a caller cannot tell them apart.
std::optional<QString> NetworkManagerWifiBackend::currentSsid() const
{
    if (!m_bus.isConnected())
        return std::nullopt;
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetDevices"));
    const QDBusMessage devices = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (devices.type() != QDBusMessage::ReplyMessage || devices.arguments().isEmpty())
        return std::nullopt;
    for (const QDBusObjectPath& device : objectPaths(devices.arguments().first())) {
        if (property(device.path(), kDevice, QStringLiteral("DeviceType")).toUInt() != kWifiDeviceType)
            continue;
        const QString point = objectPath(property(device.path(), kWireless, QStringLiteral("ActiveAccessPoint")));
        // D-Bus has no null object path; "/" stands for no access point, as on a device that is
        // not connected.
        if (point.isEmpty() || point == QLatin1String("/"))
            continue;
        // The name arrives as raw bytes, not as a D-Bus string, and is read as UTF-8. An empty one
        // moves the search on to the next device.
        const QByteArray ssid = property(point, kAccessPoint, QStringLiteral("Ssid")).toByteArray();
        if (!ssid.isEmpty())
            return QString::fromUtf8(ssid);
    }
    return std::nullopt;
}

void NetworkManagerWifiBackend::networkStateChanged(const QDBusMessage& message)
{
    // Signal strengths and the like change all the time; only a switch of access point or of
    // the manager's state can change the network.
    if (message.interface() == kProperties) {
        const QVariantList args = message.arguments();
        // The signal's first argument is the interface whose properties changed, the second the
        // map of new values; value(0) gives an empty name if there are no arguments.
        const QString interface = args.value(0).toString();
        QVariantMap values;
        if (args.size() > 1 && args.at(1).canConvert<QDBusArgument>())
            args.at(1).value<QDBusArgument>() >> values;
        // Any change on the manager itself counts, but on a wireless device only a new access
        // point does: a change that holds just a bit rate is dropped.
        const bool relevant = interface == kInterface || (interface == kWireless && values.contains(QStringLiteral("ActiveAccessPoint")));
        if (!relevant)
            return;
    }
    // StateChanged skips the filter and comes straight here; the callback may be unset.
    if (changed)
        changed();
}

void installPlatformWifi()
{
    static bool installed = false;
    if (installed)
        return;
    // Later calls return early, so the backend is not replaced and its subscriptions are made
    // once.
    installed = true;
    WifiNetwork::shared().setBackend(std::make_unique<NetworkManagerWifiBackend>(NetworkManagerWifiBackend::configuredBus()));
}

} // namespace velune
