// Remote-control commands of the VNC viewer family: open a viewer on a server, read its
// state, grab what it shows, and answer the alert its end brings.

#include "E2ERemote.h"

#include "remote/viewer/RFBView.h"
#include "remote/viewer/VncViewerController.h"
#include "remote/viewer/VncViewerLauncher.h"
#include "remote/vnc/FrameBuffer.h"
#include "remote/vnc/RFBConnection.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>

using namespace velune;
using namespace velune::e2e;
using namespace velune::vnc;

namespace {

// Takes the last entry of the open viewers, so with several open the commands work on that one.
// The result is null when none is open, and a caller must check it before use.
VncViewerController* viewer()
{
    const auto list = openVncViewers();
    return list.isEmpty() ? nullptr : list.last();
}

// Alerts are recognised by their exact informative text alone. If the viewer's wording changes,
// this list stays empty, vnc.state reports 0 alerts and vnc.dismiss clicks nothing. The list is
// built anew on each call and does not own the boxes.
QList<QMessageBox*> lostAlerts()
{
    QList<QMessageBox*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->informativeText() == QStringLiteral("连接已断开"))
            out.append(box);
    return out;
}

// The lambda runs while the program's static objects are initialised, so the commands are
// registered without a call from elsewhere; the bool exists only to trigger it.
const bool registered = [] {
    addCommand("vnc.open", [](const QJsonObject& r) {
        // The answer does not say whether a connection came about; a test reads that from
        // "connected" in vnc.state.
        openVncViewer(r.value("host").toString(), r.value("port").toInt(), r.value("password").toString());
        answer(r, {});
    });
    addCommand("vnc.state", [](const QJsonObject& r) {
        VncViewerController* v = viewer();
        // These two counts are given even without a viewer. The remaining keys are added only when
        // there is one, so their absence tells a test that no viewer is open.
        QJsonObject s{{"viewers", int(openVncViewers().size())}, {"alerts", int(lostAlerts().size())}};
        if (v) {
            RFBView* view = v->view();
            const QPoint origin = view->mapToGlobal(QPoint(0, 0));
            const auto fb = view->frameBuffer();
            s.insert("connected", v->didConnect());
            s.insert("terminating", v->isTerminating());
            s.insert("fullscreen", v->isFullscreen());
            s.insert("title", v->window()->windowTitle());
            s.insert("visible", v->window()->isVisible());
            s.insert("active", v->window()->isActiveWindow());
            // Without a frame buffer the size is reported as 0 by 0 instead of dereferencing null.
            s.insert("width", fb ? fb->width() : 0);
            s.insert("height", fb ? fb->height() : 0);
            s.insert("viewX", origin.x());
            s.insert("viewY", origin.y());
            // The viewport is the part of the scroll area that shows content, so scroll bars are
            // not counted.
            s.insert("shownWidth", v->scrollView()->viewport()->width());
            s.insert("shownHeight", v->scrollView()->viewport()->height());
            s.insert("remoteCursor", view->showsRemoteCursor());
            const QCursor c = view->currentCursor();
            s.insert("cursorShape", int(c.shape()));
            // A cursor that is a plain shape has no pixmap, and the width is then 0.
            s.insert("cursorWidth", c.pixmap().width());
        }
        answer(r, s);
    });
    addCommand("vnc.activate", [](const QJsonObject& r) {
        VncViewerController* v = viewer();
        if (!v)
            return fail(r, QStringLiteral("no viewer"));
        // Raising changes only the stacking order and activating makes the window the one that
        // gets keys; the focus call then picks the view inside it.
        v->window()->raise();
        v->window()->activateWindow();
        v->view()->setFocus();
        answer(r, {});
    });
    // What the view shows, pixel for pixel, as the window draws it.
    addCommand("vnc.grab", [](const QJsonObject& r) {
        VncViewerController* v = viewer();
        // The null test comes first so that grab() is never called without a viewer. An unwritable
        // path ends in the same failure answer.
        if (!v || !v->view()->grab().save(r.value("path").toString(), "PNG"))
            return fail(r, QStringLiteral("grab failed"));
        answer(r, {});
    });
    // The whole window (or the alert) from the screen, for the screenshots.
    addCommand("vnc.shot", [](const QJsonObject& r) {
        QWidget* w = nullptr;
        // Only "alert" selects an alert, the first one found; any other value, or none, means the
        // viewer's window.
        if (r.value("window").toString() == QLatin1String("alert")) {
            const auto alerts = lostAlerts();
            w = alerts.isEmpty() ? nullptr : alerts.first();
        } else if (VncViewerController* v = viewer()) {
            w = v->window();
        }
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!w || !screen)
            return fail(r, QStringLiteral("nothing to grab"));
        // This reads the screen, unlike vnc.grab, which has the widget draw itself.
        const QPixmap shot = screen->grabWindow(w->winId());
        if (shot.isNull() || !shot.save(r.value("path").toString(), "PNG"))
            return fail(r, QStringLiteral("grab failed"));
        answer(r, {});
    });
    addCommand("vnc.fullscreen", [](const QJsonObject& r) {
        VncViewerController* v = viewer();
        if (!v)
            return fail(r, QStringLiteral("no viewer"));
        v->toggleFullscreenMode();
        answer(r, {{"fullscreen", v->isFullscreen()}});
    });
    addCommand("vnc.dismiss", [](const QJsonObject& r) {
        // The list is taken before the first click, because a click can close a box. "dismissed"
        // is the length of this list.
        const auto alerts = lostAlerts();
        for (QMessageBox* box : alerts)
            if (!box->buttons().isEmpty())
                box->buttons().first()->click();
        answer(r, {{"dismissed", int(alerts.size())}});
    });
    return true;
}();

} // namespace
