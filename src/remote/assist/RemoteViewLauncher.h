#pragma once

#include "remote/assist/VLVncXpcClientManage.h"

#include <QPointer>

namespace velune::vnc {
class VncViewerController;
}

namespace velune::assist {

// Opens the application's own viewer window on the session's host, port and password, closes
// it when the session ends, and ends the session when the user closes it.
class RemoteViewLauncher : public ViewerSide {
public:
    explicit RemoteViewLauncher(VLVncXpcClientManage& controller) : m_controller(controller) {}
    ~RemoteViewLauncher() override;

    void startRemoteView() override;
    void closeRemoteView() override;
    void forgetRemoteView() override;
    vnc::VncViewerController* viewer() const;

private:
    VLVncXpcClientManage& m_controller;
    QPointer<vnc::VncViewerController> m_viewer;
    QMetaObject::Connection m_closed;
};

} // namespace velune::assist
