/*
 * Presses and releases pass through records of what is held, and these decide whether a message
 * goes out. Buttons sit in a bit mask, keys in a map from physical key to the keysym sent, and
 * modifiers in a flag word backed by the set of physical keys behind a flag. The three send
 * helpers pass the outcome to the connection or its protocol object. Pasted text bypasses the key
 * records, while synthesizeRemainingEvents walks them to send outstanding releases.
 */
#include "remote/viewer/EventFilter.h"

#include "remote/vnc/RFBConnection.h"
#include "remote/vnc/RFBProtocol.h"

#include <algorithm>

namespace velune::vnc {

EventFilter::~EventFilter() = default;

void EventFilter::sendMouse(QPointF point, uint32_t mask)
{
    if (m_connection)
        m_connection->mouseAt(point, mask);
}

void EventFilter::sendKey(uint32_t keysym, bool pressed)
{
    if (m_connection && m_connection->protocol())
        m_connection->protocol()->sendRawKey(keysym, pressed);
}

void EventFilter::sendModifier(uint32_t flag, bool pressed)
{
    if (m_connection && m_connection->protocol())
        m_connection->protocol()->sendModifier(flag, pressed);
}

void EventFilter::mouseDown(int button, QPointF point)
{
    if (m_viewOnly || button < 1 || button > 3)
        return;
    // Button n is bit n - 1: with left held (1), pressing right gives 1 | 4 = 5. A second press of
    // a held button leaves the mask unchanged and ends below without a message.
    const uint32_t mask = m_pressedButtons | (1u << (button - 1));
    m_lastMousePoint = point;
    if (mask == m_pressedButtons)
        return;
    m_pressedButtons = mask;
    sendMouse(point, mask);
}

void EventFilter::mouseUp(int button, QPointF point)
{
    if (m_viewOnly || button < 1 || button > 3)
        return;
    const uint32_t bit = 1u << (button - 1);
    m_lastMousePoint = point;
    // A release whose press was not recorded here is dropped, for instance when the press came
    // during view-only mode.
    if (!(m_pressedButtons & bit))
        return;
    m_pressedButtons &= ~bit;
    sendMouse(point, m_pressedButtons);
}

void EventFilter::mouseMoved(QPointF point)
{
    if (m_viewOnly)
        return;
    m_lastMousePoint = point;
    // The mask goes along with the motion, so moving with a button held is a drag on the remote
    // side.
    sendMouse(point, m_pressedButtons);
}

void EventFilter::scrollWheel(double deltaY, QPointF point)
{
    if (m_viewOnly || deltaY == 0)
        return;
    // Only the sign of the delta counts. With left held, scrolling up sends 9 and then 1, so the
    // wheel bit clears while the drag goes on.
    const uint32_t wheel = deltaY > 0 ? 8u : 16u;
    sendMouse(point, m_pressedButtons | wheel);
    sendMouse(point, m_pressedButtons);
}

void EventFilter::keyDown(const KeyInput& key)
{
    if (m_viewOnly)
        return;
    if (key.kind == KeyInput::Kind::Modifier) {
        auto& holders = m_modifierKeys[key.modifier];
        holders.insert(key.physicalKey);
        // Two physical keys can hold one flag. The first one down sends the press; the second, or
        // an auto-repeat, only touches the set.
        if (!(m_pressedModifiers & key.modifier)) {
            m_pressedModifiers |= key.modifier;
            sendModifier(key.modifier, true);
        }
        return;
    }
    if (key.kind != KeyInput::Kind::Key)
        return;
    // A repeated press of a key still down sends the keysym it was pressed with.
    auto it = m_pressedKeys.find(key.physicalKey);
    const uint32_t keysym = it != m_pressedKeys.end() ? it->second : key.keysym;
    m_pressedKeys[key.physicalKey] = keysym;
    sendKey(keysym, true);
}

void EventFilter::keyUp(const KeyInput& key)
{
    if (m_viewOnly)
        return;
    if (key.kind == KeyInput::Kind::Modifier) {
        auto it = m_modifierKeys.find(key.modifier);
        // A release by a key that is not among the flag's holders must not end the modifier for
        // those that are.
        if (it == m_modifierKeys.end() || !it->second.erase(key.physicalKey))
            return;
        if (it->second.empty() && (m_pressedModifiers & key.modifier)) {
            m_pressedModifiers &= ~key.modifier;
            sendModifier(key.modifier, false);
        }
        return;
    }
    auto it = m_pressedKeys.find(key.physicalKey);
    if (it == m_pressedKeys.end())
        return;
    // The recorded keysym is sent, not the one in the event, which may differ once Shift is up. A
    // key that ran a menu command has no record, so its release stops above.
    const uint32_t keysym = it->second;
    m_pressedKeys.erase(it);
    sendKey(keysym, false);
}

qsizetype EventFilter::pasteString(const QString& text)
{
    if (m_viewOnly || !m_connection)
        return 0;
    // Whole code points are counted, so a surrogate pair is one character here and in the returned
    // count.
    const QList<uint> characters = text.toUcs4();
    // Half the queue stays for the pointer and the update requests meanwhile.
    const size_t budget = RFBConnection::kMaxQueuedBytes / 2;
    const size_t queued = m_connection->queuedBytes();
    // The comparison comes first because the unsigned subtraction would wrap once the queue
    // exceeds the budget. With 160 bytes left, room is 10 characters.
    const qsizetype room = queued >= budget ? 0 : qsizetype((budget - queued) / kPastedBytesPerCharacter);
    const qsizetype typed = std::min(room, characters.size());
    for (qsizetype i = 0; i < typed; ++i) {
        const uint32_t keysym = KeyAdaptor::keysymForCharacter(char32_t(characters[i]));
        sendKey(keysym, true);
        sendKey(keysym, false);
    }
    return typed;
}

void EventFilter::synthesizeRemainingEvents()
{
    // Buttons are let go at the view's lower-left corner, then keys, then the modifiers.
    if (m_pressedButtons) {
        // mouseUp skips buttons that are not down. With left and right held (5), the masks sent
        // are 4 and then 0.
        for (int b = 1; b <= 3; ++b)
            mouseUp(b, QPointF(0, 0));
    }
    while (!m_pressedKeys.empty()) {
        const auto it = m_pressedKeys.begin();
        const uint32_t keysym = it->second;
        m_pressedKeys.erase(it);
        sendKey(keysym, false);
    }
    for (uint32_t flag : {kShiftFlag, kControlFlag, kOptionFlag, kCommandFlag, kCapsLockFlag}) {
        // Forgetting the holders makes a late keyUp of the same key find nothing, so no second
        // release follows.
        m_modifierKeys.erase(flag);
        if (m_pressedModifiers & flag) {
            m_pressedModifiers &= ~flag;
            sendModifier(flag, false);
        }
    }
}

} // namespace velune::vnc
