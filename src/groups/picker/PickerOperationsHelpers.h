#pragma once

// The small helpers the picker's operations files share.

#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "groups/picker/PickerTexts.h"
#include "im/GKTimeManager.h"
#include "model/ModelServices.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

namespace velune::pickerops {

inline QString ownId()
{
    return GKClientState::shareInstance().userID();
}

inline quint64 nowSeconds()
{
    return quint64(GKTimeManager::instance().getcheckTimeWithServiceTime());
}

inline QString compact(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

inline void post(const QString& name, const QVariant& object = {}, QVariantMap info = {})
{
    if (object.isValid())
        info.insert(pickertexts::kObjectKey, object);
    NotificationCenter::defaultCenter().post(name, nullptr, info);
}

// After an acknowledged send of this client's own message: the stored row and the session's
// summary, and the notifications that redraw the row and the page.
void recordSent(const MTMessageEntityPtr& sent, const MTSessionEntityPtr& session);

} // namespace velune::pickerops
