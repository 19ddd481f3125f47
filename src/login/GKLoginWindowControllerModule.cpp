#include "login/GKLoginWindowControllerModule.h"

#include "core/util/FileSaves.h"
#include "core/util/GKPathHelp.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace velune {

GKLoginWindowControllerModule::GKLoginWindowControllerModule()
{
    // Through the saves: the last login's archive may not be on disk yet.
    const std::optional<QByteArray> bytes = FileSaves::read(path());
    if (!bytes)
        return;
    const auto doc = QJsonDocument::fromJson(*bytes);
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

void GKLoginWindowControllerModule::archive() const
{
    const QJsonObject root{{QStringLiteral("Name"), name},
                           {QStringLiteral("Avatar"), avatar},
                           {QStringLiteral("AvatarMap"), QJsonObject::fromVariantMap(avatarMap)}};
    // Made as a login ends, on the GUI thread: the save's sync is left to the saves' thread.
    FileSaves::save(path(), QJsonDocument(root).toJson(QJsonDocument::Compact), QStringLiteral("last-login archive"));
}

} // namespace velune
