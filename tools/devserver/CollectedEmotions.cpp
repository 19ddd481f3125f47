/*
 * Keeps each user's emotion list in memory and serves it to clients that sync by changes. Adding
 * and removing both stamp the entry with the next value of one revision counter shared by all
 * users, and a query returns the entries stamped after the client's mark. A removed entry stays
 * behind in state 2, because a row that was simply gone could not tell a client to drop its copy.
 */
#include "devserver/CollectedEmotions.h"

#include "devserver/WebBackend.h"

#include <QJsonArray>

namespace velune::devserver {

void CollectedEmotions::addRoutes(WebBackend& web)
{
    web.route(WebHost::Business, QStringLiteral("velune/allow/emoticon/add.do"), [this](const WebCall& c) { return add(c); });
    web.route(WebHost::Business, QStringLiteral("velune/allow/emoticon/delete.do"),
              [this](const WebCall& c) { return remove(c); });
    web.route(WebHost::Business, QStringLiteral("velune/allow/emoticon/queryList.do"),
              [this](const WebCall& c) { return queryList(c); });
}

QJsonObject CollectedEmotions::add(const WebCall& call)
{
    const QString uid = call.params.value(QStringLiteral("uid"));
    const QString url = call.params.value(QStringLiteral("url"));
    if (uid.isEmpty() || url.isEmpty())
        return refused(QStringLiteral("参数错误"));
    // Removed entries do not block: a url deleted earlier can be added again and gets a new id,
    // while its old entry stays in state 2.
    for (const Entry& e : m_entries.value(uid))
        if (e.state != 2 && e.url == url)
            return refused(QStringLiteral("该表情已收藏"));
    Entry entry{QString::number(m_nextId++), url, 1, ++m_revision};
    m_entries[uid].append(entry);
    return ok({{QStringLiteral("data"), entry.id}});
}

QJsonObject CollectedEmotions::remove(const WebCall& call)
{
    const QString uid = call.params.value(QStringLiteral("uid"));
    const QString id = call.params.value(QStringLiteral("ids"));
    for (Entry& e : m_entries[uid]) {
        if (e.id == id && e.state != 2) {
            e.state = 2;
            e.revision = ++m_revision;
            return ok();
        }
    }
    return refused(QStringLiteral("表情不存在"));
}

QJsonObject CollectedEmotions::queryList(const WebCall& call)
{
    const QString uid = call.params.value(QStringLiteral("uid"));
    if (uid.isEmpty())
        return refused(QStringLiteral("参数错误"));
    bool numeric = false;
    // Text that is empty or not a number counts as mark 0, a first sync. For an entry added at
    // revision 1 and removed at revision 2, mark 1 returns it in state 2, while mark 0 leaves it
    // out.
    const quint64 mark = call.params.value(QStringLiteral("dateStr")).toULongLong(&numeric);
    const quint64 since = numeric ? mark : 0;
    QJsonArray list;
    for (const Entry& e : m_entries.value(uid)) {
        // A first sync has nothing to remove.
        if (e.revision > since && (since > 0 || e.state != 2))
            list.append(QJsonObject{{QStringLiteral("id"), e.id},
                                    {QStringLiteral("url"), e.url},
                                    {QStringLiteral("state"), e.state},
                                    {QStringLiteral("remark"), QStringLiteral("null")}});
    }
    return ok({{QStringLiteral("dateStr"), QString::number(m_revision)}, {QStringLiteral("list"), list}});
}

} // namespace velune::devserver
