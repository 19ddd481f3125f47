#pragma once

#include <QString>

namespace velune::SystemNotifications {

// Posted on the main thread by the platform's sleep monitor before the machine sleeps and
// after it wakes.
inline const QString kWillSleep = QStringLiteral("Notification_System_WillSleep");
inline const QString kDidWake = QStringLiteral("Notification_System_DidWake");

} // namespace velune::SystemNotifications
