/*
 * Keeps at most one viewer window for the session. A window closed by the user is reported to the
 * controller; closeRemoteView() disconnects that signal first.
 */
#include "remote/assist/RemoteViewLauncher.h"

#include "core/Logging.h"
#include "remote/viewer/VncViewerController.h"
#include "remote/viewer/VncViewerLauncher.h"

namespace velune::assist {

RemoteViewLauncher::~RemoteViewLauncher() { closeRemoteView(); }

void RemoteViewLauncher::startRemoteView()
{
    // A viewer of an earlier session is replaced.
    closeRemoteView();
    const auto& model = m_controller.controlModel();
    m_viewer = vnc::openVncViewer(model.serviceHost, model.servicePort, model.passWord);
    // Without a viewer there is nothing to connect, and later closes return early.
    if (!m_viewer)
        return;
    m_closed = QObject::connect(m_viewer, &vnc::VncViewerController::closed, m_viewer,
                                [this] { m_controller.userCloseRemoteView(); });
}

void RemoteViewLauncher::closeRemoteView()
{
    if (!m_viewer)
        return;
    Log::info(QStringLiteral("Close RemoteView"));
    vnc::VncViewerController* viewer = m_viewer;
    // Cleared before removeView(), so a nested call finds nothing left to close.
    m_viewer = nullptr;
    // The session is over already: the window going tells nobody.
    QObject::disconnect(m_closed);
    viewer->removeView();
}

// Drops the pointer only; the window is not touched.
void RemoteViewLauncher::forgetRemoteView() { m_viewer = nullptr; }

vnc::VncViewerController* RemoteViewLauncher::viewer() const { return m_viewer.data(); }

} // namespace velune::assist
