#pragma once

#include <QJsonValue>
#include <QString>

namespace velune {

class MTMessageEntity;

// The texts the store keeps for a message: its search text and the text a session list shows.
// They follow the message model's own text rules.
namespace storemessagetexts {

QString searchText(const MTMessageEntity& message);
// The search text of a favourite's content dictionary (no message at hand).
QString searchTextOfContent(const QJsonValue& content);
QString displayText(const MTMessageEntity& message);

} // namespace storemessagetexts
} // namespace velune
