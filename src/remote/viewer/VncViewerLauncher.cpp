/*
 * Opens VNC viewer windows and keeps a process-wide list of those still open. A new controller
 * joins the list before it is told to connect, and its closed signal later takes it off and
 * deletes it. The list holds guarded pointers, so a controller destroyed some other way reads as
 * null and is skipped when the list is copied out. Address parsing touches none of this state.
 */
#include "remote/viewer/VncViewerLauncher.h"

#include "remote/viewer/VncViewerController.h"
#include "remote/vnc/PrefController.h"
#include "remote/vnc/Profile.h"
#include "remote/vnc/ServerRecord.h"

#include <QCoreApplication>
#include <QPointer>

namespace velune::vnc {

namespace {

QList<QPointer<VncViewerController>>& viewers()
{
    static QList<QPointer<VncViewerController>> list;
    return list;
}

} // namespace

VncViewerController* openVncViewer(const QString& host, int port, const QString& password)
{
    auto server = std::make_shared<ServerFromPrefs>(VncSessionEndpoint{host, port, password});
    server->setName(kViewerServerName);
    auto* controller = new VncViewerController(server, ProfileManager::defaultProfile(),
                                               &PrefController::sharedController(), qApp);
    viewers().append(controller);
    // Queued, so the code that emits closed returns before the controller leaves the list and is
    // marked for deletion.
    QObject::connect(controller, &VncViewerController::closed, controller, [controller] {
        viewers().removeAll(controller);
        controller->deleteLater();
    }, Qt::QueuedConnection);
    controller->connectWithCompletionTarget();
    return controller;
}

QList<VncViewerController*> openVncViewers()
{
    QList<VncViewerController*> out;
    for (const auto& v : viewers())
        if (v)
            out.append(v);
    return out;
}

bool parseVncAddress(const QString& text, QString* host, int* port)
{
    QString h = text.trimmed();
    int p = 5900;
    if (h.startsWith(QLatin1Char('['))) {
        const int close = h.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        const QString rest = h.mid(close + 1);
        // For "[::1]:5901" the bracket closes at index 4, so this takes three characters, "::1",
        // and rest is ":5901".
        h = h.mid(1, close - 1);
        if (!rest.isEmpty()) {
            bool ok = false;
            if (!rest.startsWith(QLatin1Char(':')) || (p = rest.mid(1).toInt(&ok), !ok))
                return false;
        }
    } else if (h.count(QLatin1Char(':')) == 1) {
        // A bare IPv6 address has more than one colon, so it skips this branch and keeps port
        // 5900.
        bool ok = false;
        p = h.section(QLatin1Char(':'), 1).toInt(&ok);
        h = h.section(QLatin1Char(':'), 0, 0);
        if (!ok)
            return false;
    }
    // The outputs are written only past this check, so a failed parse leaves the caller's values
    // alone.
    if (h.isEmpty() || p <= 0 || p > 65535)
        return false;
    *host = h;
    *port = p;
    return true;
}

} // namespace velune::vnc
