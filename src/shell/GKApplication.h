#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>

class QKeyEvent;

namespace velune {

// The client's application object: the four editing shortcuts (Ctrl with X, C, V or A and no
// other modifier) reach the focused widget as cut, copy, paste and select-all even where no
// menu item carries them.
class GKApplication : public QApplication {
    Q_OBJECT
public:
    GKApplication(int& argc, char** argv);

    // "cut", "copy", "paste", "selectAll", or null for any other key or modifier set.
    static QString editingActionFor(int key, Qt::KeyboardModifiers modifiers);
    // Sends the key's action to the widget; true when the widget took it.
    static bool sendEditingAction(QObject* receiver, const QKeyEvent& event);

    bool notify(QObject* receiver, QEvent* event) override;

    // Loads Qt's Chinese catalogues into the application; the names of those found.
    static QStringList installQtTranslations(QCoreApplication& app);
};

} // namespace velune
