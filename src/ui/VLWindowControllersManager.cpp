#include "ui/VLWindowControllersManager.h"

#include <QApplication>
#include <QDialog>
#include <QList>

namespace velune {

VLWindowControllersManager& VLWindowControllersManager::instance()
{
    static VLWindowControllersManager manager; // thread-safe once-only initialisation
    return manager;
}

void VLWindowControllersManager::addWindow(QWidget* window, const QString& key)
{
    if (!window || key.isEmpty())
        return;
    QPointer<QWidget>& entry = m_windows[key];
    if (entry == window)
        return;
    entry = window;
    if (m_watched.contains(window))
        return;
    m_watched.insert(window);
    QObject::connect(window, &QObject::destroyed, &m_watcher, [this](QObject* gone) {
        m_watched.remove(gone);
        // Its keys may hold other windows by now; only dead entries go.
        m_windows.removeIf([](const auto& it) { return it.value().isNull(); });
    });
}

void VLWindowControllersManager::removeWindowForKey(const QString& key)
{
    m_windows.remove(key);
}

bool VLWindowControllersManager::isContainWindowForKey(const QString& key) const
{
    return !m_windows.value(key).isNull();
}

QPointer<QWidget> VLWindowControllersManager::windowForKey(const QString& key) const
{
    return m_windows.value(key);
}

static void endSheetsOf(QWidget* window)
{
    // Sheets are window-modal dialogs parented to the window.
    QList<QPointer<QWidget>> children;
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        children << child;
    // A sheet's completion may delete its siblings, or the window, before we get to them.
    for (const QPointer<QWidget>& child : children) {
        if (!child || !child->isWindow() || !child->isVisible() || child->windowModality() != Qt::WindowModal)
            continue;
        if (auto* dialog = qobject_cast<QDialog*>(child))
            dialog->reject();
        else
            child->close();
    }
}

void VLWindowControllersManager::removeAllWindows()
{
    // A snapshot: close handlers may remove entries, or delete windows, while we walk.
    const auto snapshot = m_windows;
    for (const QPointer<QWidget>& window : snapshot) {
        if (!window)
            continue;
        endSheetsOf(window.data());
        if (!window)
            continue;
        if (window->windowModality() == Qt::WindowModal && window->parentWidget()) {
            if (auto* dialog = qobject_cast<QDialog*>(window.data())) {
                dialog->reject();
                continue;
            }
        }
        window->close();
    }
    if (m_previewPanel) {
        if (QWidget* panel = m_previewPanel(); panel && panel->isVisible())
            panel->hide();
    }
}

void VLWindowControllersManager::closeEveryWindowBut(const QWidget* keep)
{
    const auto kept = [keep](const QWidget* w) {
        for (; w; w = w->parentWidget())
            if (w == keep)
                return true;
        return false;
    };
    QList<QPointer<QWidget>> open;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !kept(w))
            open << w;
    // Closing one may close or delete others.
    for (const QPointer<QWidget>& w : open) {
        if (!w || !w->isVisible())
            continue;
        if (auto* dialog = qobject_cast<QDialog*>(w.data()))
            dialog->reject();
        else
            w->close();
        // A window that refuses to close still leaves the screen.
        if (w && w->isVisible())
            w->hide();
    }
}

GKCustomWindow::GKCustomWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setFocusPolicy(Qt::StrongFocus);
}

} // namespace velune
