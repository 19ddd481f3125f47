#include "login/GKLoginWindowControllerModule.h"

#include "core/Logging.h"
#include "core/util/GKPathHelp.h"
#include "login/LoginTexts.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace velune {

GKLoginWindowControllerModule::GKLoginWindowControllerModule()
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const auto doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return;
    // Only the three known entries are read; an old "Password" entry is left behind.
    const auto root = doc.object();
    name = root.value(u"Name").toString();
    avatar = root.value(u"Avatar").toString();
    avatarMap = root.value(u"AvatarMap").toObject().toVariantMap();
}

QString GKLoginWindowControllerModule::path()
{
    return GKPathHelp::loginArchivedDataPath();
}

bool GKLoginWindowControllerModule::archive() const
{
    const QJsonObject root{{QStringLiteral("Name"), name},
                           {QStringLiteral("Avatar"), avatar},
                           {QStringLiteral("AvatarMap"), QJsonObject::fromVariantMap(avatarMap)}};
    QSaveFile file(path());
    const bool ok = file.open(QIODevice::WriteOnly)
                    && file.write(QJsonDocument(root).toJson(QJsonDocument::Compact)) >= 0 && file.commit();
    if (!ok)
        Log::error(LoginTexts::kArchiveFailedLog);
    return ok;
}

} // namespace velune
