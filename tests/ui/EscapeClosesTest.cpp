// Esc closes a secondary window when nothing in it took the key; the main window, windows
// marked to stay, dialogs and keys with modifiers are left alone.

#include "ui/EscapeCloses.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextEdit>

namespace velune {
namespace {

// A field that takes Esc itself (as a viewer that hands keys on does).
class TakesEscape : public QLineEdit {
protected:
    void keyPressEvent(QKeyEvent* event) override { event->accept(); }
};

// Presses the key in the widget as the application delivers it, then lets the rule act.
bool press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &event);
    return EscapeCloses::afterKeyPress(target, event);
}

TEST(EscapeCloses, OnlyASecondaryWindowWhoseContentLeftTheKeyCloses)
{
    struct Case {
        const char* what;
        std::function<QWidget*(QWidget& window)> content;
        bool kept;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    };
    const Case cases[] = {
        {"a card with a text field", [](QWidget& w) { return new QLineEdit(&w); }, false, Qt::Key_Escape, Qt::NoModifier, true},
        {"a list window with a text view", [](QWidget& w) { return new QTextEdit(&w); }, false, Qt::Key_Escape, Qt::NoModifier, true},
        {"the window itself", [](QWidget& w) { return &w; }, false, Qt::Key_Escape, Qt::NoModifier, true},
        {"a window marked to stay", [](QWidget& w) { return new QLineEdit(&w); }, true, Qt::Key_Escape, Qt::NoModifier, false},
        {"a field that takes Esc", [](QWidget&) { return new TakesEscape; }, false, Qt::Key_Escape, Qt::NoModifier, false},
        {"Shift+Esc", [](QWidget& w) { return new QLineEdit(&w); }, false, Qt::Key_Escape, Qt::ShiftModifier, false},
        {"another key", [](QWidget& w) { return new QLineEdit(&w); }, false, Qt::Key_Q, Qt::NoModifier, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        QWidget* target = c.content(window);
        if (!target->parent() && target != &window)
            target->setParent(&window);
        if (c.kept)
            EscapeCloses::keepOpen(&window);
        window.show();
        EXPECT_EQ(press(target, c.key, c.modifiers), c.closes);
        EXPECT_EQ(window.isVisible(), !c.closes);
    }
}

TEST(EscapeCloses, ADialogAndAChildOfAnotherWindowAreNoSecondaryWindows)
{
    QDialog dialog;
    dialog.show();
    QKeyEvent event(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    event.ignore();
    EXPECT_FALSE(EscapeCloses::afterKeyPress(&dialog, event));

    QWidget main;
    EscapeCloses::keepOpen(&main);
    auto* panel = new QWidget(&main);
    auto* field = new QLineEdit(panel);
    main.show();
    EXPECT_FALSE(press(field, Qt::Key_Escape));
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(panel->isVisible());
}

} // namespace
} // namespace velune
