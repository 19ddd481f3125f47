/*
 * Grabs key combinations on the X root window and runs the stored action when a matching key press
 * arrives. grab() turns a Qt key into a key symbol, then into a keycode, and asks the server for
 * it once per lock state. nativeEventFilter() compares incoming presses with the entries in
 * m_grabs, and release() and the destructor give the keys back to the server.
 */
#include "platform/GlobalHotKeys.h"

#include "core/Logging.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QHash>

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>
#include <optional>

namespace velune {

namespace {

struct Grab {
    xcb_keycode_t keycode = 0;
    // Holds no lock bits; the event filter strips them from a press before comparing.
    uint16_t modifiers = 0;
    std::function<void()> pressed;
};

// The X key symbol of a Qt key, for the keys a hot key is made of: Latin-1 characters,
// function keys and the editing and arrow keys.
std::optional<uint32_t> keysymOf(int key)
{
    // Qt numbers letters by their capitals, while the unshifted X symbol is the small letter:
    // Key_A, 0x41, becomes 0x61.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return uint32_t(key - Qt::Key_A + 'a');
    if (key >= 0x20 && key <= 0x7e)
        return uint32_t(key);
    // The function key symbols are consecutive, so F5 gives 0xffbe + 4 = 0xffc2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return uint32_t(0xffbe + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Escape: return 0xff1b;
    case Qt::Key_Tab: return 0xff09;
    case Qt::Key_Backspace: return 0xff08;
    case Qt::Key_Return: return 0xff0d;
    case Qt::Key_Enter: return 0xff8d;
    case Qt::Key_Insert: return 0xff63;
    case Qt::Key_Delete: return 0xffff;
    case Qt::Key_Home: return 0xff50;
    case Qt::Key_End: return 0xff57;
    case Qt::Key_Left: return 0xff51;
    case Qt::Key_Up: return 0xff52;
    case Qt::Key_Right: return 0xff53;
    case Qt::Key_Down: return 0xff54;
    case Qt::Key_PageUp: return 0xff55;
    case Qt::Key_PageDown: return 0xff56;
    default: return std::nullopt;
    }
}

// Takes Alt as Mod1 and Meta as Mod4, the usual X assignment. Ctrl+Alt gives 0x04 | 0x08 = 0x0c.
uint16_t modifiersOf(Qt::KeyboardModifiers modifiers)
{
    uint16_t mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

// Caps Lock and Num Lock must not stop a hot key, so each grab is made with them too.
constexpr uint16_t kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// The modifiers that must match exactly; lock states and mouse buttons in an event are ignored.
constexpr uint16_t kRelevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

class X11HotKeyBackend : public GlobalHotKeyBackend, public QAbstractNativeEventFilter {
public:
    X11HotKeyBackend(xcb_connection_t* connection, xcb_window_t root) : m_connection(connection), m_root(root)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~X11HotKeyBackend() override
    {
        // The application object may already be gone when the backend is destroyed.
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
        // keys() returns a copy, so release() can erase from m_grabs during the loop.
        for (const QString& name : m_grabs.keys())
            release(name);
    }

    bool grab(const QString& name, const QKeySequence& keys, std::function<void()> pressed) override
    {
        if (keys.isEmpty())
            return false;
        // Only the first combination of a sequence counts: "Ctrl+K, Ctrl+C" would grab Ctrl+K
        // alone.
        const QKeyCombination combination = keys[0];
        const auto keysym = keysymOf(int(combination.key()));
        const auto keycode = keysym ? keycodeOf(*keysym) : std::nullopt;
        if (!keycode) {
            Log::warn(QStringLiteral("hot key %1: no key for %2").arg(name, keys.toString()));
            return false;
        }
        Grab grab{*keycode, modifiersOf(combination.keyboardModifiers()), std::move(pressed)};
        bool refused = false;
        // Each checked request waits for the server's verdict. One refused variant refuses the hot
        // key, which would otherwise work or fail depending on the lock keys.
        for (uint16_t lock : kLockVariants) {
            const auto cookie = xcb_grab_key_checked(m_connection, 1, m_root, grab.modifiers | lock, grab.keycode,
                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
                refused = true;
                std::free(error);
            }
        }
        if (refused) {
            // Some variants may have been granted, so all four are given back; ungrabbing a key
            // this client does not hold has no effect.
            ungrab(grab);
            Log::warn(QStringLiteral("hot key %1: %2 is taken by another program").arg(name, keys.toString()));
            return false;
        }
        m_grabs.insert(name, std::move(grab));
        return true;
    }

    void release(const QString& name) override
    {
        const auto it = m_grabs.find(name);
        if (it == m_grabs.end())
            return;
        // Reads the entry, so it must come before the erase.
        ungrab(*it);
        m_grabs.erase(it);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        // Only under this type name does message point to an xcb event.
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks an event sent with SendEvent and is not part of the type.
        if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
            return false;
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
        for (const Grab& grab : std::as_const(m_grabs)) {
            // With Num Lock on, Ctrl+Alt arrives as 0x1c; masked with kRelevant, 0x4d, it is 0x0c
            // again and equals the stored modifiers.
            if (grab.keycode == press->detail && (press->state & kRelevant) == grab.modifiers) {
                // A copy: the action may rebind the keys.
                const auto pressed = grab.pressed;
                if (pressed)
                    pressed();
                // Consumes the event. Leaving here also matters because the action may have
                // changed m_grabs, and the loop must not go on over it.
                return true;
            }
        }
        return false;
    }

private:
    void ungrab(const Grab& grab)
    {
        for (uint16_t lock : kLockVariants)
            xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.modifiers | lock);
        // The ungrab requests are only buffered until this flush.
        xcb_flush(m_connection);
    }

    std::optional<xcb_keycode_t> keycodeOf(uint32_t keysym) const
    {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const int first = setup->min_keycode;
        // X keycodes lie between 8 and 255, so the count is at most 248 and fits the uint8_t
        // below.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* reply = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, xcb_keycode_t(first), uint8_t(count)), nullptr);
        if (!reply)
            return std::nullopt;
        std::optional<xcb_keycode_t> found;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int perCode = reply->keysyms_per_keycode;
        // The reply is a table with perCode symbols for each keycode. With first 8 and perCode 7,
        // keycode 38 is row 30 and starts at index 210. The lowest keycode with the symbol in any
        // column wins.
        for (int code = 0; code < count && !found; ++code)
            for (int column = 0; column < perCode; ++column)
                if (syms[code * perCode + column] == keysym) {
                    found = xcb_keycode_t(first + code);
                    break;
                }
        std::free(reply);
        return found;
    }

    // Borrowed from Qt, so it is never disconnected here.
    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    QHash<QString, Grab> m_grabs;
};

} // namespace

std::unique_ptr<GlobalHotKeyBackend> makeX11HotKeyBackend()
{
    // Null when Qt does not run on X11, for example on Wayland; the caller then gets no backend.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return nullptr;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return nullptr;
    return std::make_unique<X11HotKeyBackend>(connection, screen->root);
}

} // namespace velune
