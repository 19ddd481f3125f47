#pragma once

#include "remote/viewer/KeyAdaptor.h"
#include "remote/vnc/ConnectionController.h"

#include <QPointF>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <set>

namespace velune::vnc {

class RFBConnection;

// Turns the viewer's local input into the remote computer's: pointer events to the
// connection (view coordinates, y up), keys and modifiers to its protocol object. It keeps
// what it has sent as pressed so that a release goes out only for something pressed, and
// releases everything still held when the connection ends.
//
// Main thread only. Buttons are RFB buttons: 1 left, 2 middle, 3 right; 4 and 5 the wheel.
class EventFilter : public ConnectionInputHooks {
public:
    EventFilter() = default;
    ~EventFilter() override;

    void setConnection(std::shared_ptr<RFBConnection> connection) { m_connection = std::move(connection); }
    void setViewOnly(bool viewOnly) { m_viewOnly = viewOnly; }
    bool viewOnly() const { return m_viewOnly; }

    void mouseDown(int button, QPointF point);
    void mouseUp(int button, QPointF point);
    void mouseMoved(QPointF point);
    // One press and release of button 4 (up) or 5 (down); a zero delta sends nothing.
    void scrollWheel(double deltaY, QPointF point);
    void keyDown(const KeyInput& key);
    void keyUp(const KeyInput& key);
    // Types the text on the remote computer: a press and a release per character, a line
    // feed as Return.
    // Types text as key presses and releases, 16 bytes a character, up to what half the
    // connection's write queue still holds, so that a long text never overflows it (which ends
    // the connection). Returns how many of text's characters were typed.
    qsizetype pasteString(const QString& text);
    static constexpr qsizetype kPastedBytesPerCharacter = 16;

    uint32_t pressedButtons() const { return m_pressedButtons; }
    uint32_t pressedModifiers() const { return m_pressedModifiers; }
    size_t pressedKeyCount() const { return m_pressedKeys.size(); }

    // ConnectionInputHooks: the connection's end, and the window losing focus.
    void clearAllEmulationStates() override {}
    void synthesizeRemainingEvents() override;
    void sendAllPendingQueueEntriesNow() override {}

private:
    void sendMouse(QPointF point, uint32_t mask);
    void sendKey(uint32_t keysym, bool pressed);
    void sendModifier(uint32_t flag, bool pressed);

    std::shared_ptr<RFBConnection> m_connection;
    bool m_viewOnly = false;
    uint32_t m_pressedButtons = 0;
    uint32_t m_pressedModifiers = 0;
    std::map<uint32_t, uint32_t> m_pressedKeys;                // physical key → keysym sent
    std::map<uint32_t, std::set<uint32_t>> m_modifierKeys;     // flag → physical keys holding it
    QPointF m_lastMousePoint{-1, -1};
};

} // namespace velune::vnc
