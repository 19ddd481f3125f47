#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace velune {

// The bus a platform watch talks to: the system bus, unless the environment variable says
// "session" or gives a bus address (tests point the client at buses of their own).
QDBusConnection configuredBus(const char* variable, const QString& connectionName);

// Asks the bus, without waiting, whether service is running, and logs line once if it is not: a
// watch of a service that is absent (no NetworkManager or logind on a server or in a container)
// stays set up for when it starts, and the log says why nothing arrives meanwhile.
void logIfServiceAbsent(const QDBusConnection& bus, const QString& service, const QString& line, QObject* context);

} // namespace velune
