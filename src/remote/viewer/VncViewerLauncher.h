#pragma once

#include <QList>
#include <QString>

namespace velune::vnc {

class VncViewerController;

// The name of every viewer's server record. The window's frame is saved under it, so that the
// next viewer opens where the last one was closed: the relay's port changes each session.
inline const QString kViewerServerName = QStringLiteral("VeluneMac");

// Opens a viewer window for a VNC server and connects; the window lives until it is closed
// or its connection ends. The assistance session calls it with its relay's address and the
// session password; `velune --vnc HOST:PORT` with VELUNE_VNC_PASSWORD for anyone to try.
VncViewerController* openVncViewer(const QString& host, int port, const QString& password);
// The viewers open now, oldest first.
QList<VncViewerController*> openVncViewers();
// "host:port", "[v6 address]:port" or a bare host (port 5900).
bool parseVncAddress(const QString& text, QString* host, int* port);

} // namespace velune::vnc
