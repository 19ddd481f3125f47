#pragma once

#include <QString>
#include <Qt>

#include <cstdint>

namespace velune::vnc {

// The event filter's modifier flags; the profile says which keysym each one sends.
enum ModifierFlag : uint32_t {
    kCapsLockFlag = 0x10000,
    kShiftFlag = 0x20000,
    kControlFlag = 0x40000,
    kOptionFlag = 0x80000,
    kCommandFlag = 0x100000,
    kNumericPadFlag = 0x200000,
    kHelpFlag = 0x400000,
};

// One key of the local keyboard as the remote side should get it.
struct KeyInput {
    enum class Kind { None, Key, Modifier };
    Kind kind = Kind::None;
    uint32_t keysym = 0;   // Key: the X keysym to send
    uint32_t modifier = 0; // Modifier: one ModifierFlag
    // The physical key: a release is matched to its press by this, whatever the modifiers
    // held by then (Shift+1 pressed as "!" is released as "!").
    uint32_t physicalKey = 0;
};

// Turns Qt key events into keysyms. Text keys send the character they typed (Shift and
// Caps Lock already applied by the keyboard layout); with Control or Alt held, when the text
// is a control character or empty, the key's own character. Characters above U+00FF go out
// as X's Unicode keysyms, 0x01000000 | code (the euro sign has its own, 0x20AC).
class KeyAdaptor {
public:
    static KeyInput translate(int key, const QString& text, Qt::KeyboardModifiers modifiers, uint32_t scanCode);
    // The keysym of a typed or pasted character (a whole code point).
    static uint32_t keysymForCharacter(char32_t c);
    // Qt's modifiers as the filter's flags (Alt as Command, Super as Option).
    static uint32_t modifierWord(Qt::KeyboardModifiers modifiers);
};

} // namespace velune::vnc
