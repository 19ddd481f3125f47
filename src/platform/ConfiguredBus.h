#pragma once

#include <QDBusConnection>
#include <QString>

namespace velune {

// The bus a platform watch talks to: the system bus, unless the environment variable says
// "session" or gives a bus address (tests point the client at buses of their own).
QDBusConnection configuredBus(const char* variable, const QString& connectionName);

} // namespace velune
