/*
 * Decides whether an unclaimed Esc press closes the window around its receiver. The mark to stay
 * open is a dynamic property on the window itself, so it goes when the window does.
 */
#include "ui/EscapeCloses.h"

#include <QKeyEvent>
#include <QWidget>

namespace velune {

namespace {
constexpr char kKeepOpen[] = "veluneKeepOpenOnEscape";
} // namespace

void EscapeCloses::keepOpen(QWidget* window)
{
    if (window)
        window->setProperty(kKeepOpen, true);
}

bool EscapeCloses::keptOpen(const QWidget* window) { return window && window->property(kKeepOpen).toBool(); }

bool EscapeCloses::afterKeyPress(QObject* receiver, const QKeyEvent& event)
{
    // The keypad bit is masked out, so Esc carrying it still counts, while Shift+Esc does not.
    if (event.isAccepted() || event.key() != Qt::Key_Escape || (event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    auto* widget = qobject_cast<QWidget*>(receiver);
    QWidget* window = widget ? widget->window() : nullptr;
    if (!window || !window->isVisible() || keptOpen(window))
        return false;
    // Popups and dialogs close on Esc by themselves; a window inside another is no window.
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Window && type != Qt::Tool && type != Qt::Sheet)
        return false;
    // False when the window refuses its close event.
    return window->close();
}

} // namespace velune
