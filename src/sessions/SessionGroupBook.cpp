#include "sessions/SessionGroupBook.h"

#include "core/GKClientState.h"
#include "db/MTDatabaseUtil.h"
#include "im/requests/GroupRequests.h"
#include "model/MTGroupEntity.h"
#include "model/MTUserEntity.h"

namespace velune {

SessionGroupBook& SessionGroupBook::instance()
{
    static SessionGroupBook* book = new SessionGroupBook;
    return *book;
}

SessionGroupBook::SessionGroupBook()
{
    registObserveClientState();
}

QString SessionGroupBook::bareId(const QString& groupId)
{
    const qsizetype cut = groupId.lastIndexOf(QLatin1Char('_'));
    return cut < 0 ? groupId : groupId.mid(cut + 1);
}

void SessionGroupBook::observeValueForKeyPath(const QString& keyPath, const QVariant& newValue, const QVariant&)
{
    if (keyPath != QLatin1String("userState"))
        return;
    if (newValue.toULongLong() == GKClientState::UserOnline)
        loadLocalGroups();
    else if (newValue.toULongLong() == GKClientState::UserLoggedOut)
        clear();
}

void SessionGroupBook::loadLocalGroups()
{
    for (const auto& g : MTDatabaseUtil::instance().queryGroups())
        if (g)
            m_groups.insert(g->ID(), g);
    auto& state = GKClientState::shareInstance();
    state.setDataState(state.dataState() | GKClientState::DataLocalGroups);
}

MTGroupEntityPtr SessionGroupBook::getOriginEntityWithOriginID(const QString& groupId) const
{
    return m_groups.value(bareId(groupId));
}

QString SessionGroupBook::groupMemberNicknameByGroupId(const QString& groupOrSessionId, const MTUserEntity& user) const
{
    if (!user.remarkName().isEmpty())
        return user.remarkName();
    return MTDatabaseUtil::instance().getMemberNicknameWithImid(user.ID(), bareId(groupOrSessionId));
}

void SessionGroupBook::getOriginEntityWithOriginIDsFromRemoteCompletion(const QStringList& groupIds,
                                                                       GroupsCompletion completion)
{
    QVariantList versions;
    for (const QString& id : groupIds)
        versions << QVariantMap{{QStringLiteral("groupId"), bareId(id)}, {QStringLiteral("version"), 0}};
    const QVariantMap argument{{QStringLiteral("reqUserId"), GKClientState::shareInstance().userID()},
                               {QStringLiteral("groupVersionList"), versions}};
    auto api = std::make_shared<GKGroupInfoAPI>();
    api->requestWithObject(argument, [this, completion](const QVariant& result, const std::optional<ImError>& error) {
        if (error) {
            if (completion)
                completion({}, error);
            return;
        }
        QList<MTGroupEntityPtr> groups;
        for (const QVariant& v : result.toMap().value(QStringLiteral("groupList")).toList())
            if (auto g = v.value<MTGroupEntityPtr>())
                groups << g;
        addMaintainOriginEntities(groups);
        MTDatabaseUtil::instance().insertGroups(groups);
        if (completion)
            completion(groups, std::nullopt);
    });
}

void SessionGroupBook::addMaintainOriginEntities(const QList<MTGroupEntityPtr>& groups)
{
    for (const auto& g : groups)
        if (g && !g->ID().isEmpty())
            m_groups.insert(g->ID(), g);
}

void SessionGroupBook::removeOriginForIDs(const QStringList& groupIds)
{
    for (const QString& id : groupIds)
        m_groups.remove(bareId(id));
}

void SessionGroupBook::updateTempGroupInfoFromSessions(const QStringList& groupIds)
{
    QStringList missing;
    for (const QString& id : groupIds)
        if (!getOriginEntityWithOriginID(id))
            missing << bareId(id);
    if (!missing.isEmpty())
        getOriginEntityWithOriginIDsFromRemoteCompletion(missing, {});
}

} // namespace velune
