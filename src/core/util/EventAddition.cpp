/*
 * Turns Qt's keyboard modifiers into one flag word and tests single keys in it. The live queries
 * and the event queries both pass through modifierFlags, so the key mapping has one place to
 * change.
 */
#include "core/util/EventAddition.h"

#include <QGuiApplication>
#include <QInputEvent>

namespace velune::EventAddition {

namespace {

quint64 currentFlags()
{
    // Asks the window system, so the answer can differ from an event still being handled.
    return modifierFlags(QGuiApplication::queryKeyboardModifiers());
}

} // namespace

quint64 modifierFlags(Qt::KeyboardModifiers modifiers)
{
    // Ctrl with Shift gives bits 20 and 17, 0x120000; other modifiers add nothing.
    quint64 flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= kShiftKeyMask;
    if (modifiers & Qt::MetaModifier)
        flags |= kControlKeyMask;
    if (modifiers & Qt::AltModifier)
        flags |= kOptionKeyMask;
    if (modifiers & Qt::ControlModifier)
        flags |= kCommandKeyMask;
    return flags;
}

bool cmdKey() { return currentFlags() & kCommandKeyMask; }
bool shiftKey() { return currentFlags() & kShiftKeyMask; }
bool optionKey() { return currentFlags() & kOptionKeyMask; }
bool controlKey() { return currentFlags() & kControlKeyMask; }

bool cmdKey(const QInputEvent& event) { return modifierFlags(event.modifiers()) & kCommandKeyMask; }
bool shiftKey(const QInputEvent& event) { return modifierFlags(event.modifiers()) & kShiftKeyMask; }
bool optionKey(const QInputEvent& event) { return modifierFlags(event.modifiers()) & kOptionKeyMask; }
bool controlKey(const QInputEvent& event) { return modifierFlags(event.modifiers()) & kControlKeyMask; }

} // namespace velune::EventAddition
