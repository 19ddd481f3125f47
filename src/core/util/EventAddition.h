#pragma once

#include <QtGlobal>

#include <Qt>

class QInputEvent;

// Modifier-key queries. The flag word uses the classic modifier bits: Shift 17, Control 18,
// Option 19, Command 20. On this platform Command is the Ctrl key and Control the Meta key,
// so shortcuts written for Command work with Ctrl.
namespace velune::EventAddition {

inline constexpr quint64 kShiftKeyMask = quint64(1) << 17;
inline constexpr quint64 kControlKeyMask = quint64(1) << 18;
inline constexpr quint64 kOptionKeyMask = quint64(1) << 19;
inline constexpr quint64 kCommandKeyMask = quint64(1) << 20;

quint64 modifierFlags(Qt::KeyboardModifiers modifiers);

// The keyboard's state right now.
bool cmdKey();
bool shiftKey();
bool optionKey();
bool controlKey();

// The state an event carries.
bool cmdKey(const QInputEvent& event);
bool shiftKey(const QInputEvent& event);
bool optionKey(const QInputEvent& event);
bool controlKey(const QInputEvent& event);

} // namespace velune::EventAddition
