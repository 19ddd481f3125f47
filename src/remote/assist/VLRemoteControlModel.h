#pragma once

#include <QString>
#include <QtGlobal>

namespace velune::assist {

// The one assistance session: its state, this side's role and the peer, and where the viewer
// connects. Host, port, local port and password are never cleared; the next session overwrites
// them.
struct VLRemoteControlModel {
    // 0 idle, 1 invitation sent (this side will share), 2 request sent (this side will view),
    // 3 invitation received or accepted (will view), 4 request received or accepted (will share),
    // 5 running.
    quint64 controlType = 0;
    // 0 none, 1 this side views and controls the peer's screen, 2 this side shares its screen.
    qint32 inviteType = 0;
    QString fromid; // the peer's IM id; null when there is no session
    QString serviceHost;
    qint32 servicePort = 0;
    QString localPort;
    QString passWord;
    QString hostName;
    // Whether both users agreed: this side sent or accepted the invitation or request, or the
    // peer accepted ours. A start command acts only then.
    bool accepted = false;
};

} // namespace velune::assist
