/*
 * Keeps at most one group files window and ties it to the chat client's hooks. A guarded pointer
 * shared by the open and close functions holds the window and turns null once Qt destroys it. The
 * install step routes the opener, closer and toolbar hooks here and registers the transfers as an
 * activity that can be queried and ended.
 */
#include "groupfiles/GroupFilesInstall.h"

#include "chat/ChatServices.h"
#include "chat/GroupWindows.h"
#include "groupfiles/VLFileResumeManager.h"
#include "groupfiles/VLGroupFileVC.h"
#include "model/MTSessionEntity.h"
#include "model/ModelServices.h"
#include "shell/VLRunningActivities.h"
#include "ui/VLWindowControllersManager.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace velune::groupfiles {

namespace {
const QString kWindowKey = QStringLiteral("VLGroupFileWindowC");

QPointer<VLGroupFileWindowC>& window()
{
    static QPointer<VLGroupFileWindowC> open;
    return open;
}

void present(VLGroupFileWindowC* w)
{
    w->show();
    w->raise();
    w->activateWindow();
    VLWindowControllersManager::instance().addWindow(w, kWindowKey);
}
} // namespace

VLGroupFileWindowC* openWindow() { return window().data(); }

void closeGroupFileWindow()
{
    if (VLGroupFileWindowC* w = window().data()) {
        // Emptied first, so openWindow() already returns null while the closing steps below run.
        window().clear();
        VLWindowControllersManager::instance().removeWindowForKey(kWindowKey);
        w->closeDirectly();
        w->deleteLater();
    }
}

void openGroupFileWindow(const QString& sessionId)
{
    if (VLGroupFileWindowC* w = window().data(); w && w->contentViewController()->groupId() == sessionId) {
        w->contentViewController()->loadGroupManager();
        present(w);
        return;
    }
    // Looked up before the old window is closed, so an unknown group leaves the current window in
    // place.
    const auto group = ModelServices::groups().getOriginEntityWithOriginID(sessionId);
    if (!group)
        return;
    closeGroupFileWindow();
    auto* w = new VLGroupFileWindowC;
    w->setAttribute(Qt::WA_DeleteOnClose);
    window() = w;
    // With a 1920x1040 area at the origin and an 800x600 window, (959,519) minus (399,299) places
    // it at (560,220).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        w->move(screen->availableGeometry().center() - w->rect().center());
    present(w);
    w->contentViewController()->setGroupEntity(group);
}

void installGroupFiles()
{
    groupwindows::setOpener(groupwindows::Kind::Files, [](QWidget*, const MTSessionEntityPtr& session) {
        if (session)
            openGroupFileWindow(session->sessionID());
    });
    groupwindows::setCloser(groupwindows::Kind::Files, [] { closeGroupFileWindow(); });
    ChatHooks& hooks = ChatServices::hooks();
    // The earlier hook is kept and asked about other buttons, so features chain instead of
    // replacing each other.
    auto previous = hooks.toolbarFeature;
    hooks.toolbarFeature = [previous](const QString& button) {
        return button == QLatin1String("groupFileBtn") || (previous && previous(button));
    };
    VLRunningActivities::instance().registerActivity(
        VLRunningActivities::Kind::GroupFiles,
        {[] { return VLFileResumeManager::sharedManager().haveTask(); },
         [] {
             closeGroupFileWindow();
             VLFileResumeManager::sharedManager().signedOut();
         }});
}

} // namespace velune::groupfiles
