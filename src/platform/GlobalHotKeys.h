#pragma once

#include <QKeySequence>
#include <QString>

#include <functional>
#include <memory>

namespace velune {

// System-wide hot keys: a key combination that runs an action whichever application has the
// keyboard. The backend is the seam: the X11 key grab in the client, a recording one in tests;
// without one nothing is registered. Main thread only.
class GlobalHotKeyBackend {
public:
    virtual ~GlobalHotKeyBackend() = default;
    // Grabs the combination; false when the system refuses it (taken by another client, or
    // a key it cannot map). pressed runs on the main thread.
    virtual bool grab(const QString& name, const QKeySequence& keys, std::function<void()> pressed) = 0;
    virtual void release(const QString& name) = 0;
};

class GlobalHotKeys {
public:
    static GlobalHotKeys& instance();

    void setBackend(std::unique_ptr<GlobalHotKeyBackend> backend);
    bool hasBackend() const { return m_backend != nullptr; }

    // Binds name to keys, replacing what it had; an empty sequence only releases it.
    bool bind(const QString& name, const QKeySequence& keys, std::function<void()> pressed);
    void unbind(const QString& name);

private:
    std::unique_ptr<GlobalHotKeyBackend> m_backend;
};

// The X11 key grab on the root window of the display Qt runs on (xcb). Null when the
// application does not run on X11.
std::unique_ptr<GlobalHotKeyBackend> makeX11HotKeyBackend();

} // namespace velune
