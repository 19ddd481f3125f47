#include "ui/VLWindowControllersManager.h"

#include <QDialog>

namespace velune {

VLWindowControllersManager& VLWindowControllersManager::instance()
{
    static VLWindowControllersManager manager; // thread-safe once-only initialisation
    return manager;
}

QSharedPointer<QWidget> makeRegisteredWindow(QWidget* window)
{
    return QSharedPointer<QWidget>(window, [](QWidget* w) { w->deleteLater(); });
}

void VLWindowControllersManager::addWindow(const QSharedPointer<QWidget>& window, const QString& key)
{
    if (!window || key.isEmpty())
        return;
    m_windows.insert(key, window);
}

void VLWindowControllersManager::removeWindowForKey(const QString& key)
{
    m_windows.remove(key);
}

bool VLWindowControllersManager::isContainWindowForKey(const QString& key) const
{
    return m_windows.contains(key);
}

QSharedPointer<QWidget> VLWindowControllersManager::windowForKey(const QString& key) const
{
    return m_windows.value(key);
}

static void endSheetsOf(QWidget* window)
{
    // Sheets are window-modal dialogs parented to the window.
    const auto children = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (!child->isWindow() || !child->isVisible() || child->windowModality() != Qt::WindowModal)
            continue;
        if (auto* dialog = qobject_cast<QDialog*>(child))
            dialog->reject();
        else
            child->close();
    }
}

void VLWindowControllersManager::removeAllWindows()
{
    // A snapshot: close handlers may remove entries while we walk.
    const auto snapshot = m_windows;
    for (const auto& window : snapshot) {
        if (!window)
            continue;
        endSheetsOf(window.data());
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

GKCustomWindow::GKCustomWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setFocusPolicy(Qt::StrongFocus);
}

} // namespace velune
