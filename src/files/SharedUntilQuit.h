#pragma once

#include <QCoreApplication>
#include <QSharedPointer>
#include <QWidget>

namespace velune {

// The one window of its kind, made on first use by `make` and deleted when the application
// quits, while it still stands: left to the end of the process, the media and PDF parts of Qt
// that the window holds are never freed.
template <class T, class Make>
T* sharedUntilQuit(Make make)
{
    static QSharedPointer<QWidget> window;
    if (!window) {
        window = QSharedPointer<QWidget>(make());
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { window.reset(); },
                             Qt::SingleShotConnection);
    }
    return static_cast<T*>(window.data());
}

} // namespace velune
