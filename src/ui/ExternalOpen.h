#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace velune {

// Hands a link, a file or a folder to the desktop's programs. When nothing on this machine takes
// it (no browser, no file manager), the user is told so over the window, instead of nothing
// happening. The desktop's opener answers later: whether it found a program is known only once
// it has ended, so the answer never holds the window up. Main thread only.
class ExternalOpen {
public:
    // Starts the desktop's program for the address and calls taken once it is known whether
    // a program took it.
    using Launcher = std::function<void(const QUrl&, std::function<void(bool taken)> taken)>;

    // done, if given, hears the same answer after the user was told of a failure.
    static void open(const QUrl& url, QWidget* near = nullptr, std::function<void(bool taken)> done = {});
    // What the user is told when the address could not be handed on.
    static QString failureText(const QUrl& url);
    // Replaces the desktop's launcher, for tests; an empty one puts the desktop's back.
    static void setLauncher(Launcher launcher);
};

} // namespace velune
