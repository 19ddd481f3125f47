#include "remote/viewer/KeyAdaptor.h"

#include "remote/vnc/RFBProtocol.h"

#include <QList>

namespace velune::vnc {

namespace {

// Keys without text, and those whose text must not be sent as a character.
uint32_t functionKeysym(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0xFF0D;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 0xFF09;
    case Qt::Key_Escape: return 0xFF1B;
    case Qt::Key_Backspace: return 0xFF08;
    case Qt::Key_Delete: return 0xFFFF;
    case Qt::Key_Insert: return 0xFF63;
    case Qt::Key_Home: return 0xFF50;
    case Qt::Key_End: return 0xFF57;
    case Qt::Key_PageUp: return 0xFF55;
    case Qt::Key_PageDown: return 0xFF56;
    case Qt::Key_Left: return 0xFF51;
    case Qt::Key_Up: return 0xFF52;
    case Qt::Key_Right: return 0xFF53;
    case Qt::Key_Down: return 0xFF54;
    case Qt::Key_Pause: return 0xFF13;
    case Qt::Key_Print: return 0xFF61;
    case Qt::Key_SysReq: return 0xFF15;
    case Qt::Key_Menu: return 0xFF67;
    case Qt::Key_Help: return 0xFF6A;
    case Qt::Key_Clear: return 0xFF0B;
    case Qt::Key_NumLock: return 0xFF7F;
    case Qt::Key_ScrollLock: return 0xFF14;
    case Qt::Key_AltGr: return 0xFE03; // ISO_Level3_Shift
    default: break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return 0xFFBE + uint32_t(key - Qt::Key_F1);
    return 0;
}

// Keys that travel as modifier flags. Alt sends what the profile gives the Command key and
// the Super key what it gives Option: they sit where those keys sit on the original keyboard.
uint32_t modifierFlag(int key)
{
    switch (key) {
    case Qt::Key_Shift: return kShiftFlag;
    case Qt::Key_Control: return kControlFlag;
    case Qt::Key_Alt: return kCommandFlag;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return kOptionFlag;
    case Qt::Key_CapsLock: return kCapsLockFlag;
    default: return 0;
    }
}

} // namespace

uint32_t KeyAdaptor::keysymForCharacter(char32_t c)
{
    if (c == 0x0A)
        c = 0x0D;
    return RFBProtocol::keysymForCharacter(uint32_t(c));
}

uint32_t KeyAdaptor::modifierWord(Qt::KeyboardModifiers m)
{
    uint32_t word = 0;
    if (m & Qt::ShiftModifier)
        word |= kShiftFlag;
    if (m & Qt::ControlModifier)
        word |= kControlFlag;
    if (m & Qt::AltModifier)
        word |= kCommandFlag;
    if (m & Qt::MetaModifier)
        word |= kOptionFlag;
    return word;
}

KeyInput KeyAdaptor::translate(int key, const QString& text, Qt::KeyboardModifiers modifiers, uint32_t scanCode)
{
    KeyInput in;
    // Without a scan code (synthetic events) the key code stands for the physical key.
    in.physicalKey = scanCode ? scanCode : 0x80000000u | uint32_t(key & 0x7FFFFFFF);
    if (const uint32_t flag = modifierFlag(key)) {
        in.kind = KeyInput::Kind::Modifier;
        in.modifier = flag;
        return in;
    }
    if (const uint32_t keysym = functionKeysym(key)) {
        in.kind = KeyInput::Kind::Key;
        in.keysym = keysym;
        return in;
    }
    const QList<uint> codes = text.toUcs4();
    char32_t c = 0;
    if (codes.size() == 1 && codes[0] >= 0x20 && codes[0] != 0x7F)
        c = char32_t(codes[0]);
    else if (key >= Qt::Key_A && key <= Qt::Key_Z)
        c = char32_t(modifiers & Qt::ShiftModifier ? key : key - Qt::Key_A + 'a');
    else if (key >= 0x20 && key < 0x01000000 && key != Qt::Key_unknown)
        c = char32_t(key); // Qt's key codes of printable keys are their characters
    if (c == 0)
        return in;
    in.kind = KeyInput::Kind::Key;
    in.keysym = keysymForCharacter(c);
    return in;
}

} // namespace velune::vnc
