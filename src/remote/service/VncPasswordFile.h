#pragma once

#include <QByteArray>
#include <QString>

namespace velune::assist {

// A one-time session password: 8 letters and digits from the system's random source, so it
// needs no escaping anywhere it travels and holds no comma.
QString makeSessionPassword();

// The 8 bytes of a VNC password file for the password (its first 8 bytes, zero-padded,
// scrambled with the fixed key VNC servers use), as the server's -rfbauth option reads them.
QByteArray vncPasswordFileBytes(const QString& password);

// Writes the file readable by its owner only; false when it cannot be created afresh.
bool writeVncPasswordFile(const QString& path, const QString& password);

} // namespace velune::assist
