// Remote-control commands of the quit family: the main menu's quit item, the tray icon's menu
// and a picture of that menu.

#include "E2ERemote.h"

#include "shell/GKAppDelegate.h"
#include "shell/ShellTexts.h"
#include "shell/VLLoginWindowC.h"
#include "shell/main/GKMainWindowController.h"
#include "shell/main/ShellDesktop.h"
#include "shell/settings/SettingsTexts.h"

#include <QAction>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QTest>

using namespace velune;
using namespace velune::e2e;

namespace {

QAction* trayItem(const QString& title)
{
    QMenu* menu = StatusItem::instance().menu();
    if (!menu)
        return nullptr;
    for (QAction* item : menu->actions())
        if (item->text() == title)
            return item;
    return nullptr;
}

const bool registered = [] {
    // The main menu's "退出 Velune", picked as the user does.
    addCommand(QStringLiteral("quit.menu"), [](const QJsonObject& r) {
        GKMainWindowController* window = mainWindow();
        QAction* item = window ? window->findChild<QAction*>(SettingsTexts::kQuit) : nullptr;
        if (!item)
            return fail(r, QStringLiteral("no menu item"));
        answer(r, {});
        item->trigger();
    });
    // The main window's close button.
    addCommand(QStringLiteral("quit.close"), [](const QJsonObject& r) {
        GKMainWindowController* window = mainWindow();
        if (!window)
            return fail(r, QStringLiteral("no main window"));
        answer(r, {{"closed", window->window()->close()}});
    });
    // Ctrl+Q typed into the window shown, the main window or the login window.
    addCommand(QStringLiteral("quit.keys"), [](const QJsonObject& r) {
        QWidget* window = delegate().showWindow();
        if (!window)
            return fail(r, QStringLiteral("no window shown"));
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window))
            return fail(r, QStringLiteral("the window is not active"));
        answer(r, {});
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    });
    // The tray menu's items, and one of them picked.
    addCommand(QStringLiteral("quit.tray"), [](const QJsonObject& r) {
        QMenu* menu = StatusItem::instance().menu();
        if (!menu)
            return fail(r, QStringLiteral("no tray menu"));
        QJsonArray items;
        for (QAction* item : menu->actions())
            items.append(item->text());
        const QString pick = r.value("pick").toString();
        QAction* item = pick.isEmpty() ? nullptr : trayItem(pick);
        if (!pick.isEmpty() && !item)
            return fail(r, QStringLiteral("no item ") + pick);
        answer(r, {{"items", items}, {"trayShown", StatusItem::instance().isShown()}});
        if (item)
            item->trigger();
    });
    // Opens the tray menu where the tray would, and saves a picture of it.
    addCommand(QStringLiteral("quit.trayShot"), [](const QJsonObject& r) {
        QMenu* menu = StatusItem::instance().menu();
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!menu || !screen)
            return fail(r, QStringLiteral("no tray menu"));
        const QRect area = screen->availableGeometry();
        menu->popup(area.topRight() + QPoint(-menu->sizeHint().width() - 8, 8));
        if (!QTest::qWaitForWindowExposed(menu))
            return fail(r, QStringLiteral("the menu did not show"));
        menu->repaint();
        // The menu with the screen's top-right corner, where the tray shows the icon.
        const QRect full = screen->geometry();
        const QPixmap shot = screen->grabWindow(0, menu->x() - 40, full.top(), full.right() - menu->x() + 41,
                                                menu->geometry().bottom() - full.top() + 9);
        menu->hide();
        if (shot.isNull() || !shot.save(r.value("path").toString(), "PNG"))
            return fail(r, QStringLiteral("grab failed"));
        answer(r, {});
    });
    return true;
}();

} // namespace
