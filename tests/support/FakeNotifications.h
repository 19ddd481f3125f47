// A desktop notification service on a private bus: says what it can show, records each banner
// it is given, and closes banners or reports a click when the test says so.
#pragma once

#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>

namespace velune::test {

// Registered as a virtual object, so calls to kPath arrive in handleMessage, which picks the
// answer by member name. Signals go out through bus(): the connection made by startOn when it is
// up, otherwise the private bus that start() launches.
class FakeNotifications : public QDBusVirtualObject {
public:
    // Serves both as the bus name to own and as the interface name of the signals.
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

    struct Shown {
        uint id = 0;
        QString summary;
        QString body;
        QStringList actions;
    };

    explicit FakeNotifications(QStringList capabilities, QString busName = QStringLiteral("fake-notifications"))
        : m_capabilities(std::move(capabilities)), m_bus(std::move(busName))
    {
    }
    ~FakeNotifications() override
    {
        if (m_remote.isConnected()) {
            m_remote.unregisterObject(kPath);
            QDBusConnection::disconnectFromBus(m_remoteName);
        }
    }
    FakeNotifications(const FakeNotifications&) = delete;
    FakeNotifications& operator=(const FakeNotifications&) = delete;

    // Starts a bus of its own and takes the service name on it.
    bool start() { return m_bus.start(kService) && m_bus.bus().registerVirtualObject(kPath, this); }
    // Takes the service name on a bus that runs already (a client's session bus).
    bool startOn(const QString& address, const QString& connectionName)
    {
        // Kept because disconnectFromBus in the destructor takes the connection's name, not the
        // object.
        m_remoteName = connectionName;
        m_remote = QDBusConnection::connectToBus(address, connectionName);
        // Stops at the first failure: if another process owns the service name, the object is not
        // registered and the result is false.
        return m_remote.isConnected() && m_remote.registerService(kService) && m_remote.registerVirtualObject(kPath, this);
    }
    QString address() const { return m_bus.address(); }
    QDBusConnection& bus() { return m_remote.isConnected() ? m_remote : m_bus.bus(); }

    // A history in order of arrival: closing a banner does not remove it from this list.
    const QList<Shown>& shown() const { return m_shown; }
    int capabilityAsks() const { return m_capabilityAsks; }

    // The banner went away (1 expired, 2 dismissed, 3 closed by a call).
    bool close(uint id, uint reason = 1)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, QStringLiteral("NotificationClosed"));
        signal << id << reason;
        return bus().send(signal);
    }
    // Neither the id nor the action is checked against the recorded banners, so a test can also
    // report a click on something never shown. The banner is not closed by this.
    bool invoke(uint id, const QString& action)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
        signal << id << action;
        return bus().send(signal);
    }

    // Returning false tells QtDBus the call was not handled, and the caller gets an error reply.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        if (member == QLatin1String("GetCapabilities")) {
            ++m_capabilityAsks;
            // The QVariant keeps the string list together as one reply argument; the QVariantList
            // in the next branch becomes four separate ones.
            return connection.send(message.createReply(QVariant::fromValue(m_capabilities)));
        }
        if (member == QLatin1String("GetServerInformation")) {
            return connection.send(message.createReply(QVariantList{QStringLiteral("fake"), QStringLiteral("velune-tests"),
                                                                     QStringLiteral("1"), QStringLiteral("1.2")}));
        }
        if (member == QLatin1String("Notify")) {
            const QVariantList args = message.arguments();
            Shown banner;
            // Ids start at 1. The request's replaces_id is not read, so an update also gets a new
            // id and an entry of its own.
            banner.id = ++m_lastId;
            // value() gives an invalid QVariant for a missing argument, so a short call records
            // empty fields instead of failing.
            banner.summary = args.value(3).toString();
            banner.body = args.value(4).toString();
            banner.actions = args.value(5).toStringList();
            m_shown << banner;
            return connection.send(message.createReply(QVariant::fromValue(banner.id)));
        }
        if (member == QLatin1String("CloseNotification")) {
            // The caller gets its reply before the NotificationClosed signal is sent.
            connection.send(message.createReply());
            return close(message.arguments().value(0).toUInt(), 3);
        }
        return false;
    }
    QString introspect(const QString&) const override { return QString(); }

private:
    QStringList m_capabilities;
    PrivateBus m_bus;
    QString m_remoteName;
    // QDBusConnection has no default constructor; a name under which nothing was opened gives a
    // disconnected one, which is what bus() and the destructor test for.
    QDBusConnection m_remote{QStringLiteral("none")};
    QList<Shown> m_shown;
    int m_capabilityAsks = 0;
    uint m_lastId = 0;
};

} // namespace velune::test
