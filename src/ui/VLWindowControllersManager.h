#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>

namespace velune {

// Finds secondary windows by a key (by convention the class name of the window's controller),
// and closes them all on logout. Main thread only.
//
// The registry watches; it never deletes. Each window has exactly one owner outside it: its
// controller, or the window itself when it deletes itself on close. So registering a window
// again changes nothing, and an entry goes by itself when its window is destroyed.
class VLWindowControllersManager {
public:
    static VLWindowControllersManager& instance();

    // The window already under the key: nothing happens. Another window under the key is replaced
    // (neither closed nor deleted). A null window or an empty key changes nothing.
    void addWindow(QWidget* window, const QString& key);
    void removeWindowForKey(const QString& key);
    bool isContainWindowForKey(const QString& key) const;
    QPointer<QWidget> windowForKey(const QString& key) const;

    // Ends open sheets, then closes every window. Entries stay until their owners remove them.
    void removeAllWindows();
    // At logout, after removeAllWindows: every window still on screen, registered or not, closes
    // but keep and the windows it parents (the login window and its sheets).
    void closeEveryWindowBut(const QWidget* keep);

    // The image preview panel shared by the process, hidden by removeAllWindows when visible.
    void setPreviewPanel(std::function<QWidget*()> panel) { m_previewPanel = std::move(panel); }

private:
    QHash<QString, QPointer<QWidget>> m_windows;
    std::function<QWidget*()> m_previewPanel;
    QSet<const QObject*> m_watched;
    QObject m_watcher; // bounds the destroyed connections to the registry's own life
};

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
