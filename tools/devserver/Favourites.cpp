/*
 * Answers four business-host calls that save, delete and list a user's favourites and return the
 * messages kept with one. Entries and deletions are held per user in memory, while one revision
 * counter serves all users and stamps each add and each delete. A client passes back the mark from
 * its last diff list and receives just what has a higher revision, so that counter must only grow.
 */
#include "devserver/Favourites.h"

#include "core/Clock.h"
#include "core/crypto/CryptoTools.h"
#include "devserver/WebBackend.h"

#include <QJsonDocument>

namespace velune::devserver {

// The handlers keep a raw this, so this object must live as long as the routes can be called.
void Favourites::addRoutes(WebBackend& web)
{
    web.route(WebHost::Business, QStringLiteral("velune/allow/collect/add.do"), [this](const WebCall& c) { return add(c); });
    web.route(WebHost::Business, QStringLiteral("velune/allow/collect/delete.do"),
              [this](const WebCall& c) { return remove(c); });
    web.route(WebHost::Business, QStringLiteral("velune/allow/collect/diffList.do"),
              [this](const WebCall& c) { return diffList(c); });
    web.route(WebHost::Business, QStringLiteral("velune/allow/collect/detail.do"),
              [this](const WebCall& c) { return detail(c); });
}

QJsonObject Favourites::add(const WebCall& call)
{
    const QString uid = call.params.value(QStringLiteral("uid"));
    const QString simpleMsg = call.params.value(QStringLiteral("simpleMsg"));
    if (uid.isEmpty() || simpleMsg.isEmpty())
        return refused(QStringLiteral("参数错误"));
    Entry entry;
    // Ids are zero-padded to eight digits: the first favourite is c00000001.
    entry.id = QStringLiteral("c%1").arg(m_nextId++, 8, 10, QLatin1Char('0'));
    entry.time = Clock::instance().nowMs();
    entry.simpleMsg = simpleMsg;
    // Text that is not a JSON array yields an empty list, and the favourite is saved all the same.
    if (call.params.contains(QStringLiteral("msgList")))
        entry.msgList = QJsonDocument::fromJson(call.params.value(QStringLiteral("msgList")).toUtf8()).array();
    entry.revision = ++m_revision;
    m_entries[uid].append(entry);
    return ok({{QStringLiteral("data"), entry.id}});
}

QJsonObject Favourites::remove(const WebCall& call)
{
    const QString uid = call.params.value(QStringLiteral("uid"));
    const QString id = call.params.value(QStringLiteral("id"));
    auto& list = m_entries[uid];
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).id == id) {
            list.removeAt(i);
            // The deletion gets its own revision so that clients holding an older mark learn that
            // the id is gone.
            m_deletions[uid].append({id, ++m_revision});
            return ok();
        }
    }
    return refused(QStringLiteral("收藏不存在"));
}

QJsonObject Favourites::diffList(const WebCall& call)
{
    const QString uid = call.params.value(QStringLiteral("uid"));
    if (uid.isEmpty())
        return refused(QStringLiteral("参数错误"));
    bool numeric = false;
    const quint64 mark = call.params.value(QStringLiteral("date")).toULongLong(&numeric);
    // A missing or malformed mark counts as 0, which means a full list.
    const quint64 since = numeric ? mark : 0;
    QJsonArray added;
    for (const Entry& e : m_entries.value(uid)) {
        if (e.revision > since)
            added.append(QJsonObject{{QStringLiteral("id"), e.id},
                                     {QStringLiteral("time"), double(e.time)},
                                     {QStringLiteral("simpleMsg"), e.simpleMsg}});
    }
    QJsonArray deleted;
    // A full list carries no deletions, since the client has nothing to drop. Example: adds take
    // revisions 1 and 2, then deleting the first takes 3. Mark 1 yields the second as added and
    // the first as deleted; mark 0 yields the second alone. Both get 3 as the new mark.
    if (since > 0) {
        for (const Deletion& d : m_deletions.value(uid)) {
            if (d.revision > since)
                deleted.append(d.id);
        }
    }
    const QJsonObject data{{QStringLiteral("date"), QString::number(m_revision)},
                           {QStringLiteral("add"), added},
                           {QStringLiteral("del"), deleted}};
    return ok({{QStringLiteral("data"), data}});
}

QJsonObject Favourites::detail(const WebCall& call)
{
    const QString uid = call.params.value(QStringLiteral("uid"));
    const QString id = call.params.value(QStringLiteral("id"));
    for (const Entry& e : m_entries.value(uid)) {
        if (e.id != id)
            continue;
        // The messages of a saved chat record, each enciphered as the client sends messages.
        QJsonArray list;
        // A string item is passed on unchanged; other items are written as compact JSON and
        // enciphered here.
        for (const QJsonValue& m : e.msgList)
            list.append(m.isString() ? m.toString()
                                     : UtilTools::getEncryptMsg(QString::fromUtf8(QJsonDocument(m.toObject()).toJson(QJsonDocument::Compact))));
        return ok({{QStringLiteral("data"), QJsonObject{{QStringLiteral("msgList"), list}}}});
    }
    return refused(QStringLiteral("收藏不存在"));
}

} // namespace velune::devserver
