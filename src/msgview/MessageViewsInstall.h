#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace velune {

// The chat page's own actions that the client answers outside the view (pictures saved as
// custom emoticons, locations shown on a map page) and the main menu's message manager.
void installMessageViewActions();

// The map page of a shared location ({"locName", "locInfo", "latitude", "longitude"}, the
// coordinates as numbers or numeric text) showing about 300 m around it; nothing for
// coordinates that are missing or off the globe.
std::optional<QUrl> locationMapUrl(const QVariant& data);

} // namespace velune
