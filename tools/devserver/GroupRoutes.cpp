#include "devserver/GroupRoutes.h"

#include "devserver/ImServer.h"
#include "devserver/WebBackend.h"

#include <QJsonArray>

namespace velune::devserver {

namespace {

quint32 groupIdOf(QString text)
{
    if (text.startsWith(QStringLiteral("group_")))
        text = text.mid(6);
    return text.toUInt();
}

QList<quint32> idsOf(const QString& joined)
{
    QList<quint32> ids;
    for (const auto& id : joined.split(u',', Qt::SkipEmptyParts))
        ids << id.trimmed().toUInt();
    return ids;
}

} // namespace

void addGroupRoutes(WebBackend& web, ImServer& im, AccountBook& accounts)
{
    using W = WebHost;
    const auto path = [](const char* p) { return QStringLiteral("velune/allow/") + QLatin1String(p); };
    // Whoever acts: the IM id named, or the user-centre id's account.
    const auto actor = [&accounts](const WebCall& c, const QString& imKey) -> quint32 {
        if (c.params.contains(imKey))
            return c.params.value(imKey).toUInt();
        const auto* user = accounts.company().userByUserId(c.params.value(QStringLiteral("memberId")));
        return user ? user->imId : 0;
    };
    const auto isManager = [&im, &accounts](quint32 groupId, quint32 user) {
        const auto g = im.group(groupId);
        return g && (g->creator == user || accounts.managers(groupId).contains(user));
    };

    // No group of the demo company has service accounts.
    web.route(W::Business, path("groupServiceAccount/list.do"), [](const WebCall&) { return ok({{QStringLiteral("data"), QJsonArray()}}); });
    web.route(W::Business, path("groupServiceAccount/groupServiceAccountList.do"),
              [](const WebCall&) { return ok({{QStringLiteral("data"), QJsonArray()}}); });
    // The demo company has no web-managed groups.
    web.route(W::Business, path("group/info/detail.do"), [](const WebCall&) { return ok({{QStringLiteral("data"), QJsonArray()}}); });

    web.route(W::Business, path("group/info/queryByAdmin.do"), [&im, isManager](const WebCall& c) {
        const quint32 user = c.params.value(QStringLiteral("imid")).toUInt();
        QJsonArray groups;
        for (quint32 id = 30001; id < 40000; ++id) {
            const auto g = im.group(id);
            if (!g) {
                if (id > 30100)
                    break;
                continue;
            }
            if (isManager(id, user))
                groups.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("group_%1").arg(id)}, {QStringLiteral("name"), g->name}});
        }
        return ok({{QStringLiteral("data"), groups}});
    });

    web.route(W::Business, path("group/mem/update.do"), [&im, actor, isManager](const WebCall& c) {
        const quint32 groupId = groupIdOf(c.params.value(QStringLiteral("groupId")));
        const quint32 by = actor(c, QStringLiteral("updater"));
        const auto g = im.group(groupId);
        if (!g || !g->members.contains(by))
            return refused(QStringLiteral("您不在该群中"));
        const bool add = c.params.value(QStringLiteral("state")) == QLatin1String("0");
        const QList<quint32> ids = idsOf(c.params.value(QStringLiteral("userimid")));
        // Managers remove anybody; everybody may leave.
        if (!add && !isManager(groupId, by) && (ids.size() != 1 || ids.first() != by))
            return refused(QStringLiteral("只有管理员可以移除成员"));
        if (!im.changeGroupMembers(groupId, by, ids, add))
            return refused(QStringLiteral("成员没有变化"));
        return ok();
    });

    web.route(W::Business, path("group/info/del.do"), [&im](const WebCall& c) {
        const quint32 groupId = groupIdOf(c.params.value(QStringLiteral("groupId")));
        if (!im.dismissGroup(groupId, c.params.value(QStringLiteral("userimid")).toUInt()))
            return refused(QStringLiteral("只有群主可以解散该群"));
        return ok();
    });

    web.route(W::Business, path("group/v2/info/update.do"), [&im, isManager](const WebCall& c) {
        const quint32 groupId = groupIdOf(c.params.value(QStringLiteral("groupId")));
        const quint32 by = c.params.value(QStringLiteral("userimid")).toUInt();
        if (!isManager(groupId, by))
            return refused(QStringLiteral("只有管理员可以修改群信息"));
        const QString name = c.params.value(QStringLiteral("name")).trimmed();
        if (name.isEmpty() || name.size() > 15)
            return refused(QStringLiteral("群名称不符合要求"));
        if (name != im.group(groupId)->name)
            im.renameGroup(groupId, by, name);
        return ok();
    });

    web.route(W::Business, path("group/nickname/quit.do"), [&im](const WebCall& c) {
        im.setNickname(groupIdOf(c.params.value(QStringLiteral("groupId"))), c.params.value(QStringLiteral("imid")).toUInt(), QString());
        return ok();
    });
    web.route(W::Business, path("group/nickname/list.do"), [&im](const WebCall& c) {
        QJsonArray list;
        const auto names = im.nicknames(groupIdOf(c.params.value(QStringLiteral("groupId"))));
        for (auto it = names.begin(); it != names.end(); ++it)
            list.append(QJsonObject{{QStringLiteral("imid"), QString::number(it.key())}, {QStringLiteral("nickname"), it.value()}});
        return ok({{QStringLiteral("data"), list}});
    });
}

} // namespace velune::devserver
