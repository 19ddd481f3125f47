/*
 * Sends the stored marker to the business host, writes the remark names that come back to the
 * database, then refreshes the user cache and stores the new marker. The marker moves last and
 * only after a successful write, so a failed step leaves the old one for the next sync. The user
 * id is captured at the start and compared again in both callbacks.
 */
#include "contacts/RemarkSync.h"

#include "contacts/ContactsWeb.h"
#include "db/MTDatabaseUtil.h"
#include "login/VLUserModule.h"
#include "model/ModelJson.h"
#include "web/MTSysConfigModule.h"
#include "web/UserData.h"

#include <QJsonArray>

namespace velune::remarksync {

namespace mj = modeljson;

void getUserRemark()
{
    QVariantMap params;
    const QString uid = UserData::instance().cUserId;
    if (!uid.isEmpty())
        params.insert(QStringLiteral("uid"), uid);
    const auto entity = MTSysConfigModule::shareInstance().getSysConfigEntity(kMarker);
    QString marker = entity ? entity->sysConfigValue() : QString();
    // No entry, a null value and the literal text "null" are all sent as an empty dateStr.
    if (marker.isNull() || marker == QLatin1String("null"))
        marker = QStringLiteral("");
    params.insert(QStringLiteral("dateStr"), marker);
    ContactsWeb::post(ContactsHost::Business, ContactsWeb::kRemarkList, params, [uid](std::optional<QJsonObject> reply) {
        if (!ContactsWeb::resultIsTrue(reply))
            return;
        // A reply for an account that has since signed out is not applied to the next one.
        if (UserData::instance().cUserId != uid)
            return;
        const QString dateStr = mj::text(*reply, QStringLiteral("dateStr"));
        const QJsonArray data = reply->value(QLatin1String("data")).toArray();
        // Without a usable dateStr or any data nothing is written, and the stored marker keeps its
        // value.
        if (dateStr.isEmpty() || dateStr == QLatin1String("null") || data.isEmpty())
            return;
        MTDatabaseUtil::instance().inserRemarkInBackground(data.toVariantList(), [uid, dateStr](bool written) {
            if (!written || UserData::instance().cUserId != uid)
                return; // the marker stays, so the next sync asks again
            VLUserModule::shareInstance().updateCache();
            MTSysConfigModule::shareInstance().addSysConfigEntitiesToDBAndMaintainWithsysConfigName(kMarker, dateStr);
        });
    });
}

} // namespace velune::remarksync
