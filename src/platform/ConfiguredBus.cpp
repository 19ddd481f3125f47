#include "platform/ConfiguredBus.h"

namespace velune {

QDBusConnection configuredBus(const char* variable, const QString& connectionName)
{
    const QString which = qEnvironmentVariable(variable);
    if (which.isEmpty() || which == QLatin1String("system"))
        return QDBusConnection::systemBus();
    if (which == QLatin1String("session"))
        return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(which, connectionName);
}

} // namespace velune
