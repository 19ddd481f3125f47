#pragma once

#include "core/NotificationCenter.h"

#include <QVariant>

// The session id a notification carries in its user information.
namespace velune::NotificationAddition {

inline const QString kSessionIdKey = QStringLiteral("notification_sid");

inline void setSessionId(Notification& note, const QVariant& sessionId)
{
    note.userInfo.insert(kSessionIdKey, sessionId);
}

inline QVariant sessionId(const Notification& note)
{
    return note.userInfo.value(kSessionIdKey);
}

} // namespace velune::NotificationAddition
