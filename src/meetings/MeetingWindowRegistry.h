#pragma once

#include "ui/VLWindowControllersManager.h"

#include <QString>
#include <QWidget>

namespace velune::meetingwindows {

// The meeting's windows are this object's; the registry only finds and closes them, so bringing
// one back and registering it again leaves it as it is.
inline void registerWindow(QWidget* window, const QString& key)
{
    VLWindowControllersManager::instance().addWindow(window, key);
}

inline void closeRegistered(QWidget* window, const QString& key)
{
    if (!window)
        return;
    window->close();
    auto& registry = VLWindowControllersManager::instance();
    if (registry.windowForKey(key).data() == window)
        registry.removeWindowForKey(key);
    window->deleteLater();
}

} // namespace velune::meetingwindows
