/*
 * Loads the names members use in a group in two stages, stored rows first and web changes after,
 * and keeps both the group store and the database current. getGroupMembersNickname makes sure the
 * store has a map for the session, then passes to reqGetGroupNicknameList, which sends the stored
 * stamp and merges the reply. Each step starts in the callback of the one before, because the
 * request needs the stamp and the new stamp needs the rows stored.
 */
#include "groups/GroupNicknames.h"

#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "db/MTDatabaseUtil.h"
#include "groups/GKGroupHttp.h"
#include "groups/GroupTexts.h"
#include "groups/MTGroupModule.h"
#include "web/GKHttpModule.h"

#include <QJsonObject>

namespace velune {

namespace gt = grouptexts;

namespace {

// Without an underscore lastIndexOf gives -1, so the cut starts at 0 and the id comes back whole;
// "group_42" gives "42".
QString bareId(const QString& sessionId) { return sessionId.mid(sessionId.lastIndexOf(u'_') + 1); }

// Ids may arrive as JSON strings or numbers: 42 and "42" both give "42". Any other kind gives an
// empty string.
QString text(const QJsonValue& value)
{
    const QString t = value.isString() ? value.toString() : value.isDouble() ? QString::number(value.toInteger()) : QString();
    return t == QLatin1String("null") ? QString() : t;
}

} // namespace

QVariantMap GroupNicknames::addGroupMembersNickName(const QJsonArray& records)
{
    QVariantMap map;
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        const QString id = text(record.value(QStringLiteral("imid")));
        if (id.isEmpty())
            continue;
        map.insert(id, text(record.value(QStringLiteral("nickName"))));
    }
    return map;
}

void GroupNicknames::getGroupMembersNickname(const QString& sessionId)
{
    if (!sessionId.startsWith(gt::kGroupSessionPrefix))
        return;
    auto& store = MTGroupModule::shareInsatnce();
    // An empty map counts as loaded too, so a group without stored names goes straight to the web
    // fetch.
    if (store.membersNickname(sessionId)) {
        reqGetGroupNicknameList(sessionId);
        return;
    }
    MTDatabaseUtil::instance().getMemersNickWithGroup(bareId(sessionId), [sessionId](QVariantMap stored) {
        auto& store = MTGroupModule::shareInsatnce();
        // Names already fetched are newer than the stored ones.
        const QVariantMap known = store.membersNickname(sessionId).value_or(QVariantMap());
        for (auto it = known.constBegin(); it != known.constEnd(); ++it)
            stored.insert(it.key(), it.value());
        store.mergeMembersNickname(sessionId, stored);
        reqGetGroupNicknameList(sessionId);
    });
}

void GroupNicknames::reqGetGroupNicknameList(const QString& sessionId)
{
    if (sessionId.isEmpty())
        return;
    const QString groupId = bareId(sessionId);
    MTDatabaseUtil::instance().getGroupUsersNickTimeWithGroupid(groupId, [sessionId, groupId](QString stamp) {
        if (stamp.isNull() || stamp == QLatin1String("null"))
            stamp = QStringLiteral("");
        const QJsonObject params{{QStringLiteral("groupId"), sessionId}, {QStringLiteral("lastReqTime"), stamp}};
        GKHttpModule::httpsPostWithUrl(
            GKGroupHttp::url(QStringLiteral("group/nickname/list.do")), GKHttpModule::envelope(params),
            [sessionId, groupId](const QJsonObject& reply) {
                const QJsonArray data = reply.value(QStringLiteral("data")).toArray();
                // An empty list ends here as well, leaving the stored stamp as it was and posting
                // no notification.
                if (!GKGroupHttp::accepted(reply) || data.isEmpty())
                    return;
                MTGroupModule::shareInsatnce().mergeMembersNickname(sessionId, addGroupMembersNickName(data));
                NotificationCenter::defaultCenter().post(QStringLiteral("kNotificationUpdateUserAtList"), nullptr,
                                                         {{QStringLiteral("groupMemberNickNameChanged"), QStringLiteral("1")},
                                                          {QStringLiteral("sessionID"), sessionId}});
                const QString next = reply.value(QStringLiteral("message")).toString();
                // The time stamp moves only once the names are stored, so nothing is skipped next time.
                MTDatabaseUtil::instance().insertGroupMembersNickName(
                    data.toVariantList(), groupId, [groupId, next](bool stored) {
                        // Without a new stamp the old one stays, and the next fetch asks from the
                        // same point again.
                        if (!stored || next.isEmpty())
                            return;
                        MainQueue::async([groupId, next] { MTDatabaseUtil::instance().insertGroupMembersNickNameUpdate(next, groupId); });
                    });
            },
            [](const WebError&) {});
    });
}

} // namespace velune
