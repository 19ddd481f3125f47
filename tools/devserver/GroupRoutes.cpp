/*
 * Registers the group calls of the business host as small handlers over the IM server and the
 * account book. A handler parses its text parameters, checks the acting user where the call needs
 * it, and passes the change on; no state is kept here. Membership, names and nicknames belong to
 * the IM server, while managers, join review, privacy and service accounts come from the account
 * book. Refusals are ordinary answers with a text for the user.
 */
#include "devserver/GroupRoutes.h"

#include "devserver/ImServer.h"
#include "devserver/WebBackend.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velune::devserver {

namespace {

// Lenient: "group_30001" and "30001" both give 30001. Text that is no number gives 0, not an
// error.
quint32 groupIdOf(QString text)
{
    if (text.startsWith(QStringLiteral("group_")))
        text = text.mid(6);
    return text.toUInt();
}

// "5, 7,,9" gives 5, 7 and 9: empty pieces are dropped and spaces trimmed. A piece that is no
// number stays in the list as 0, so the count still matches the pieces sent.
QList<quint32> idsOf(const QString& joined)
{
    QList<quint32> ids;
    for (const auto& id : joined.split(u',', Qt::SkipEmptyParts))
        ids << id.trimmed().toUInt();
    return ids;
}

} // namespace

// The server and the account book are captured by reference and must outlive the routes. The
// helper lambdas below are local, so handlers must capture them by value; a reference to one would
// dangle once this function returns.
void addGroupRoutes(WebBackend& web, ImServer& im, AccountBook& accounts)
{
    using W = WebHost;
    const auto path = [](const char* p) { return QStringLiteral("velune/allow/") + QLatin1String(p); };
    // Whoever acts: the IM id named, or the user-centre id's account.
    const auto actor = [&accounts](const WebCall& c, const QString& imKey) -> quint32 {
        // The presence of the key decides, not its value: an unreadable IM id gives 0 and memberId
        // is not tried.
        if (c.params.contains(imKey))
            return c.params.value(imKey).toUInt();
        const auto* user = accounts.company().userByUserId(c.params.value(QStringLiteral("memberId")));
        return user ? user->imId : 0;
    };
    const auto isManager = [&im, &accounts](quint32 groupId, quint32 user) {
        const auto g = im.group(groupId);
        // False for an unknown group, so a handler that has passed this check knows the group
        // exists.
        return g && (g->creator == user || accounts.managers(groupId).contains(user));
    };

    // The company's service accounts, and those serving one group.
    const auto robots = [&accounts](std::optional<quint32> groupId) {
        QJsonArray list;
        for (const auto& a : accounts.company().serviceAccounts) {
            // With a group, only accounts serving it remain; without one, only accounts tied to no
            // group. An account serving just 30001 shows up for 30001, but neither for 30002 nor
            // in the company list.
            if (groupId ? !a.groups.contains(*groupId) : !a.groups.isEmpty())
                continue;
            list.append(QJsonObject{{QStringLiteral("imId"), QString::number(a.imId)},
                                    {QStringLiteral("name"), a.name},
                                    {QStringLiteral("image"), a.image}});
        }
        return ok({{QStringLiteral("data"), list}});
    };
    web.route(W::Business, path("groupServiceAccount/list.do"), [robots](const WebCall&) { return robots(std::nullopt); });
    web.route(W::Business, path("groupServiceAccount/groupServiceAccountList.do"), [robots](const WebCall& c) {
        const QString asked = c.params.value(QStringLiteral("groupId"));
        // An empty id would otherwise turn into group 0 and get a list instead of a refusal.
        if (asked.isEmpty())
            return refused(QStringLiteral("no group"));
        return robots(groupIdOf(asked));
    });
    // The web-managed groups (enterprise, tax, finance) of the user, or the one asked for.
    web.route(W::Business, path("group/info/detail.do"), [&im, &accounts](const WebCall& c) {
        // "userid" wins over "memberId" when both are sent.
        QString userId = c.params.value(QStringLiteral("userid"));
        if (userId.isEmpty())
            userId = c.params.value(QStringLiteral("memberId"));
        const auto* user = accounts.company().userByUserId(userId);
        const QString asked = c.params.value(QStringLiteral("groupId"));
        QJsonArray records;
        // Goes through group kinds 3, 4 and 5. An unknown user stops the loop before its first
        // round, so the answer is an empty list, not a refusal.
        for (int type = 3; user && type <= 5; ++type) {
            for (const auto& g : im.groupsOfKind(user->imId, type)) {
                if (!asked.isEmpty() && groupIdOf(asked) != g.groupId)
                    continue;
                QJsonArray admins, members;
                for (auto id : accounts.managers(g.groupId))
                    admins.append(QJsonObject{{QStringLiteral("id"), QString::number(id)}});
                for (auto id : g.members)
                    members.append(QJsonObject{{QStringLiteral("id"), QString::number(id)}, {QStringLiteral("status"), 0}});
                // The question is sent only when one is stored, whatever the current mode; the
                // mode itself is always in the record as "gaudit".
                const auto review = accounts.groupReview(g.groupId);
                QJsonObject record{{QStringLiteral("groupId"), QStringLiteral("group_%1").arg(g.groupId)},
                                   {QStringLiteral("gname"), g.name},
                                   {QStringLiteral("status"), 0},
                                   {QStringLiteral("uuid"), QStringLiteral("%1_%2").arg(type).arg(g.groupId)},
                                   {QStringLiteral("admins"), admins},
                                   {QStringLiteral("memberList"), members},
                                   {QStringLiteral("gaudit"), review.mode},
                                   {QStringLiteral("gdescribe"), QString()}};
                if (!review.question.isEmpty())
                    record.insert(QStringLiteral("gauditQuestion"), review.question);
                records.append(record);
            }
        }
        return ok({{QStringLiteral("data"), records}});
    });

    web.route(W::Business, path("group/info/queryByAdmin.do"), [&im, isManager](const WebCall& c) {
        const quint32 user = c.params.value(QStringLiteral("imid")).toUInt();
        QJsonArray groups;
        // Finds groups by trying ids from 30001 up. Gaps up to 30100 are skipped, and the first
        // gap after that ends the scan: a missing 30050 is passed over, a missing 30101 stops it.
        // Groups numbered above 30100 must therefore follow one another without holes to be found.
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
        // The acting user must be a member for adding and removing alike, so an unknown group and
        // an outsider get the same refusal.
        if (!g || !g->members.contains(by))
            return refused(QStringLiteral("您不在该群中"));
        // Only "0" adds; any other value, or none, removes.
        const bool add = c.params.value(QStringLiteral("state")) == QLatin1String("0");
        // For a plain member removing, the list must be exactly their own id: member 7 may send
        // "7" but not "7,8". The size is tested before first() is read, since an empty list has no
        // first element.
        const QList<quint32> ids = idsOf(c.params.value(QStringLiteral("userimid")));
        // Managers remove anybody; everybody may leave.
        if (!add && !isManager(groupId, by) && (ids.size() != 1 || ids.first() != by))
            return refused(QStringLiteral("只有管理员可以移除成员"));
        // A false result is reported as nothing having changed. Adding needs no manager rights:
        // any member gets this far.
        if (!im.changeGroupMembers(groupId, by, ids, add))
            return refused(QStringLiteral("成员没有变化"));
        return ok();
    });

    web.route(W::Business, path("group/info/del.do"), [&im](const WebCall& c) {
        const quint32 groupId = groupIdOf(c.params.value(QStringLiteral("groupId")));
        // No rights are checked here; dismissGroup decides, and its false becomes the refusal.
        if (!im.dismissGroup(groupId, c.params.value(QStringLiteral("userimid")).toUInt()))
            return refused(QStringLiteral("只有群主可以解散该群"));
        return ok();
    });

    web.route(W::Business, path("group/v2/info/update.do"), [&im, &accounts, isManager](const WebCall& c) {
        const quint32 groupId = groupIdOf(c.params.value(QStringLiteral("groupId")));
        const quint32 by = c.params.value(QStringLiteral("userimid")).toUInt();
        if (!isManager(groupId, by))
            return refused(QStringLiteral("只有管理员可以修改群信息"));
        const QString name = c.params.value(QStringLiteral("name")).trimmed();
        // The name is required even when only the review mode is to change. It is checked before
        // anything is stored, so a bad name leaves the review settings as they were.
        if (name.isEmpty() || name.size() > 15)
            return refused(QStringLiteral("群名称不符合要求"));
        // Without "audit" the review settings stay untouched. Modes 0 to 2 are accepted, and mode
        // 2 only with a question that is not blank.
        if (c.params.contains(QStringLiteral("audit"))) {
            const qint64 mode = c.params.value(QStringLiteral("audit")).toLongLong();
            if (mode < 0 || mode > 2 || (mode == 2 && c.params.value(QStringLiteral("auditQuestion")).trimmed().isEmpty()))
                return refused(QStringLiteral("审核方式不符合要求"));
            // Starts from the stored review so that switching to mode 0 or 1 keeps the old
            // question instead of wiping it.
            auto review = accounts.groupReview(groupId);
            review.mode = mode;
            if (mode == 2)
                review.question = c.params.value(QStringLiteral("auditQuestion"));
            accounts.setGroupReview(groupId, review);
        }
        // Saving the form with the same name must not count as a rename. The group can be
        // dereferenced because isManager has already found it.
        if (name != im.group(groupId)->name)
            im.renameGroup(groupId, by, name);
        return ok();
    });

    web.route(W::Business, path("group/nickname/quit.do"), [&im](const WebCall& c) {
        // Quitting a nickname is setting an empty one; the answer is ok in either case.
        im.setNickname(groupIdOf(c.params.value(QStringLiteral("groupId"))), c.params.value(QStringLiteral("imid")).toUInt(), QString());
        return ok();
    });
    // The names changed after "lastReqTime" (a revision; empty for all), and the revision now
    // as "message" for the next request.
    web.route(W::Business, path("group/nickname/list.do"), [&im](const WebCall& c) {
        QJsonArray list;
        quint32 now = 0;
        // The call fills in the current revision through its last argument. The client sends that
        // number back as lastReqTime, so each request asks only for what changed since.
        const auto names = im.nicknamesSince(groupIdOf(c.params.value(QStringLiteral("groupId"))),
                                             c.params.value(QStringLiteral("lastReqTime")).toUInt(), &now);
        for (auto it = names.begin(); it != names.end(); ++it)
            list.append(QJsonObject{{QStringLiteral("imid"), QString::number(it.key())}, {QStringLiteral("nickName"), it.value()}});
        return ok({{QStringLiteral("data"), list}, {QStringLiteral("message"), QString::number(now)}});
    });
    web.route(W::Business, path("group/info/updateField.do"), [&accounts, isManager](const WebCall& c) {
        const quint32 groupId = groupIdOf(c.params.value(QStringLiteral("groupId")));
        if (!isManager(groupId, c.params.value(QStringLiteral("userimid")).toUInt()))
            return refused(QStringLiteral("只有管理员可以修改群设置"));
        // "flist" is JSON text such as [{"field":"privateGroup","value":1}]. Text that does not
        // parse gives an empty array, so the call changes nothing and still answers ok. Other
        // field names are passed over.
        const QJsonArray fields = QJsonDocument::fromJson(c.params.value(QStringLiteral("flist")).toUtf8()).array();
        for (const QJsonValue& field : fields)
            if (field.toObject().value(QStringLiteral("field")).toString() == QLatin1String("privateGroup"))
                accounts.setGroupPrivate(groupId, field.toObject().value(QStringLiteral("value")).toInt() != 0);
        return ok();
    });
}

} // namespace velune::devserver
