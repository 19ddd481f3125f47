#pragma once

#include <QHash>
#include <QSharedPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace velune {

// Keeps secondary windows alive and findable by a key (by convention the class name of the
// window's controller), and closes them all on logout. Main thread only.
class VLWindowControllersManager {
public:
    static VLWindowControllersManager& instance();

    // Replaces (releases, does not close) a window already under the key; a null window or an
    // empty key changes nothing.
    void addWindow(const QSharedPointer<QWidget>& window, const QString& key);
    void removeWindowForKey(const QString& key);
    bool isContainWindowForKey(const QString& key) const;
    QSharedPointer<QWidget> windowForKey(const QString& key) const;

    // Ends open sheets, then closes every window. Entries stay until their owners remove them.
    void removeAllWindows();

    // The image preview panel shared by the process, hidden by removeAllWindows when visible.
    void setPreviewPanel(std::function<QWidget*()> panel) { m_previewPanel = std::move(panel); }

private:
    QHash<QString, QSharedPointer<QWidget>> m_windows;
    std::function<QWidget*()> m_previewPanel;
};

// Deletes a registered window safely even when it is released from its own close handler.
QSharedPointer<QWidget> makeRegisteredWindow(QWidget* window);

// The main window controller's thin base: the user may always close the main window.
class GKWindowController : public QObject {
public:
    using QObject::QObject;
    virtual bool windowShouldClose(QWidget* /*sender*/) { return true; }
    virtual void windowDidLoad() {}
};

// A window that takes keyboard focus and main status even without a title bar.
class GKCustomWindow : public QWidget {
public:
    explicit GKCustomWindow(QWidget* parent = nullptr);
    bool canBecomeKeyWindow() const { return true; }
    bool canBecomeMainWindow() const { return true; }
};

} // namespace velune
