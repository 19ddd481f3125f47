#pragma once

// The small helpers the message hub's files share.

#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "core/util/UtilHooks.h"
#include "im/requests/RequestArgs.h"
#include "sessions/MTSessionModule.h"
#include "sessions/SessionTexts.h"

#include <QJsonObject>

#include <optional>

namespace velune::messagehub {

inline quint64 serverSeconds()
{
    return quint64(UtilTools::serverTimeMillisecond() / 1000);
}

inline QString ownId()
{
    return GKClientState::shareInstance().userID();
}

// Ids compared as integers, as the protocol has them.
inline bool sameId(const QString& a, const QString& b)
{
    return requestargs::integerValue(a) == requestargs::integerValue(b);
}

inline void post(const QString& name, const QVariantMap& userInfo = {})
{
    NotificationCenter::defaultCenter().post(name, nullptr, userInfo);
}

inline QVariantMap objectInfo(const QVariant& object)
{
    return {{sessiontexts::kObjectKey, object}};
}

inline std::optional<QJsonObject> jsonObject(const QString& text)
{
    const auto json = requestargs::parseJson(text.toUtf8());
    if (!json || !json->isObject())
        return std::nullopt;
    return json->toObject();
}

inline MTSessionModule& sessionsModule()
{
    return MTSessionModule::shareInstance();
}

} // namespace velune::messagehub
