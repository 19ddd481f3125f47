/*
 * Turns the window's mouse and key input into protocol messages, doing nothing while there is no
 * protocol to send them. Mouse events are checked against the last position and buttons under
 * m_mouseMutex, so repeats cost no traffic.
 */
#include "remote/vnc/RFBConnection.h"

#include "remote/vnc/RFBProtocol.h"

namespace velune::vnc {

// ---------------------------------------------------------------------------------------------
// Input

void RFBConnection::mouseAt(QPointF point, uint32_t buttons)
{
    const int w = m_width, h = m_height;
    if (w <= 0 || h <= 0 || !m_protocol)
        return;
    // Flip first (the view's y axis points up), then keep the point on the screen.
    const int x = std::clamp(int(point.x()), 0, w - 1);
    // With h = 600, y = 600 gives row 0, and y = 0 gives 600, which is clamped to 599.
    const int y = std::clamp(int(h - point.y()), 0, h - 1);
    {
        std::lock_guard lock(m_mouseMutex);
        if (QPoint(x, y) == m_mouseLocation && buttons == m_lastMask)
            return;
        m_mouseLocation = QPoint(x, y);
        m_lastMask = buttons;
    }
    // Sent after the mutex is released, so a slow write does not hold up clearAllEmulationStates.
    m_protocol->sendMouse(QPoint(x, y), buttons);
}

void RFBConnection::sendSpecialKey(int code)
{
    static const std::vector<uint32_t> kCombos[8] = {
        {0xFFE9, 0xFFE7, 0xFF1B}, {0xFFE3, 0xFFE9, 0xFFFF}, {0xFF13}, {0xFF6B}, {0xFF61}, {0xFF62}, {0xFF63}, {0xFFFF},
    };
    if (code < 0 || code > 7 || !m_protocol)
        return;
    const auto& keys = kCombos[code];
    for (uint32_t k : keys)
        m_protocol->sendRawKey(k, true);
    // Released in reverse, so the key pressed last comes up first.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        m_protocol->sendRawKey(*it, false);
}

void RFBConnection::releaseAllModifierKeys()
{
    if (!m_protocol)
        return;
    for (uint32_t flag : {0x20000u, 0x40000u, 0x80000u, 0x100000u})
        m_protocol->sendModifier(flag, false);
}

void RFBConnection::clearAllEmulationStates()
{
    if (m_inputHooks)
        m_inputHooks->clearAllEmulationStates();
    std::lock_guard lock(m_mouseMutex);
    // The position is kept; a button still held at the same point now counts as a change and is
    // sent again.
    m_lastMask = 0;
}

} // namespace velune::vnc
