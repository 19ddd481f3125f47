// Remote-control commands of the trust family: links handed to a desktop that has no program for
// them, the settings pane's account page, and the top-level windows that are on screen.

#include "E2ERemote.h"

#include "shell/GKAppDelegate.h"
#include "shell/settings/AppVCsWindowController.h"
#include "shell/settings/VLSettingWindowC.h"
#include "ui/ExternalOpen.h"

#include <QApplication>
#include <QJsonArray>
#include <QPushButton>
#include <QWidget>

using namespace velune;
using namespace velune::e2e;

namespace {

QStringList& asked()
{
    static QStringList links;
    return links;
}

const bool registered = [] {
    // From now on no program takes a link, as on a desktop without a browser; the links asked
    // for are kept.
    addCommand("links.refuse", [](const QJsonObject& r) {
        ExternalOpen::setLauncher([](const QUrl& url, std::function<void(bool)> taken) {
            asked().append(url.toString());
            taken(false);
        });
        answer(r, {});
    });
    addCommand("links.asked", [](const QJsonObject& r) { answer(r, {{"links", QJsonArray::fromStringList(asked())}}); });
    // The settings pane's account-page button, which signs on before it opens the page.
    addCommand("settings.account", [](const QJsonObject& r) {
        auto* p = AppVCsWindowController::hasShared() ? AppVCsWindowController::sharedPrefsWindowController() : nullptr;
        if (!p || !p->settingWC())
            return fail(r, "no settings pane");
        p->settingWC()->accountBtn()->click();
        answer(r, {});
    });
    // Every visible top-level window: its class, object name and title, whether it is the
    // window the application shows (the login window, signed out) or a sheet of it.
    addCommand("topLevels", [](const QJsonObject& r) {
        QWidget* shown = delegate().showWindow();
        QJsonArray windows;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w->windowType() == Qt::ToolTip)
                continue;
            windows.append(QJsonObject{{"class", QString::fromLatin1(w->metaObject()->className())},
                                       {"name", w->objectName()},
                                       {"title", w->windowTitle()},
                                       {"shown", shown && w == shown},
                                       {"sheetOfShown", shown && w->parentWidget() && w->parentWidget()->window() == shown}});
        }
        answer(r, {{"windows", windows}});
    });
    return true;
}();

} // namespace
