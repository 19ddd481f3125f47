/*
 * Picks a D-Bus connection from an environment variable and checks, without blocking, whether a
 * service has an owner on a bus.
 */
#include "platform/ConfiguredBus.h"

#include "core/Logging.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace velune {

QDBusConnection configuredBus(const char* variable, const QString& connectionName)
{
    const QString which = qEnvironmentVariable(variable);
    // An unset variable and an empty one read the same here, and both mean the system bus.
    if (which.isEmpty() || which == QLatin1String("system"))
        return QDBusConnection::systemBus();
    if (which == QLatin1String("session"))
        return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(which, connectionName);
}

void logIfServiceAbsent(const QDBusConnection& bus, const QString& service, const QString& line, QObject* context)
{
    if (!bus.isConnected())
        return;
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << service;
    // The context owns the watcher, so destroying it before the answer comes drops the check.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection(bus).asyncCall(ask), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [line](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<bool> reply = *call;
        // A failed call proves nothing about the service, so only a valid "no" is logged.
        if (reply.isValid() && !reply.value())
            Log::info(line);
        call->deleteLater();
    });
}

} // namespace velune
