#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace velune {

// Hands a link, a file or a folder to the desktop's programs. When nothing on this machine takes
// it (no browser, no file manager), the user is told so over the window, instead of nothing
// happening. Main thread only.
class ExternalOpen {
public:
    // Starts the desktop's program for the address; false when none could be started.
    using Launcher = std::function<bool(const QUrl&)>;

    static bool open(const QUrl& url, QWidget* near = nullptr);
    // What the user is told when the address could not be handed on.
    static QString failureText(const QUrl& url);
    // Replaces the desktop's launcher, for tests; an empty one puts the desktop's back.
    static void setLauncher(Launcher launcher);
};

} // namespace velune
