#include "db/MessageTexts.h"

#include "model/MTMessageEntity.h"
#include "model/ModelJson.h"

namespace velune::storemessagetexts {

// The message model does not derive search and display texts yet; until it does, the working
// text stands for both.
QString searchText(const MTMessageEntity& message)
{
    return message.messageContent();
}

QString searchTextOfContent(const QJsonValue& content)
{
    if (content.isObject())
        return modeljson::text(content.toObject(), QStringLiteral("content"));
    return content.isString() ? content.toString() : QString();
}

QString displayText(const MTMessageEntity& message)
{
    return message.messageContent();
}

} // namespace velune::storemessagetexts
