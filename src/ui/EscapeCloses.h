#pragma once

class QKeyEvent;
class QObject;
class QWidget;

namespace velune {

// Esc closes the secondary window it was pressed in (cards, lists, viewers, notices) when
// nothing inside the window took the key. The main window, the login window and windows whose
// closing would end something running (a meeting, a remote session) are marked to stay.
class EscapeCloses {
public:
    static void keepOpen(QWidget* window);
    static bool keptOpen(const QWidget* window);
    // Called with a key press after it went through the window; true when it closed the window.
    static bool afterKeyPress(QObject* receiver, const QKeyEvent& event);
};

} // namespace velune
