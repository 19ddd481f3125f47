#pragma once

#include "core/NotificationCenter.h"
#include "model/MTMessageEntity.h"

#include <QWebEngineScript>

// What the live chat page and the older one share.
namespace velune::msgview {

// The hub puts the message under "object"; the file features under "message".
MTMessageEntityPtr messageOf(const Notification& note);

// Tells the page which actions the client handles, before its own scripts run.
QWebEngineScript pageActionsScript();

} // namespace velune::msgview
