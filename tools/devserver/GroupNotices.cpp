/*
 * Keeps the notices of all groups in one in-memory map and serves them to the web client through
 * four routes. Each route turns its text parameters into ids, checks them, then reads or changes
 * the map. Listing hands the sorted notices to a JSON builder page by page, while publishing ends
 * in the same add that seeding uses, so ids come from one counter. The handlers capture this
 * object, so it must outlive the backend's use of the routes.
 */
#include "devserver/GroupNotices.h"

#include "devserver/AccountBook.h"
#include "devserver/ImServer.h"
#include "devserver/WebBackend.h"

#include <QDateTime>
#include <QJsonArray>

#include <algorithm>

namespace velune::devserver {

namespace {

// Strict parse: "group_30001" gives 30001, while "30001", "group_" and "group_x" give nothing, so
// callers can tell a malformed id from a real number.
std::optional<quint32> groupIdOf(const QString& sessionId)
{
    if (!sessionId.startsWith(QStringLiteral("group_")))
        return std::nullopt;
    bool ok = false;
    const quint32 id = sessionId.mid(6).toUInt(&ok);
    return ok ? std::optional<quint32>(id) : std::nullopt;
}

// The wire form differs from the stored one: creator becomes text, the pin time shrinks to a 0 or
// 1 flag, and attachment sizes are left out.
QJsonObject recordOf(const GroupNotices::Notice& n)
{
    QJsonObject r{{QStringLiteral("id"), n.id},
                  {QStringLiteral("groupId"), QStringLiteral("group_%1").arg(n.groupId)},
                  {QStringLiteral("title"), n.title},
                  {QStringLiteral("content"), n.content},
                  {QStringLiteral("creator"), QString::number(n.creator)},
                  {QStringLiteral("addtime"), n.addtime},
                  {QStringLiteral("isTop"), n.topTime > 0 ? 1 : 0}};
    // Unused slots come back as the text "null", as the real back end writes them.
    for (int slot = 1; slot <= GroupNotices::kMaxFiles; ++slot) {
        // Slots count from 1 and the list from 0: with two files, slots 1 and 2 read elements 0
        // and 1, and slots 3 to 5 are unused.
        const bool used = slot <= n.files.size();
        r.insert(QStringLiteral("fileName%1").arg(slot), used ? n.files.at(slot - 1).name : QStringLiteral("null"));
        r.insert(QStringLiteral("fileUrl%1").arg(slot), used ? n.files.at(slot - 1).url : QStringLiteral("null"));
    }
    return r;
}

} // namespace

qint64 GroupNotices::add(Notice notice)
{
    // Any id the caller set is overwritten. An addtime other than 0 is kept, so a seeded notice
    // can carry a date in the past.
    notice.id = m_nextId++;
    if (notice.addtime == 0)
        notice.addtime = QDateTime::currentSecsSinceEpoch();
    m_notices.insert(notice.id, notice);
    return notice.id;
}

QList<GroupNotices::Notice> GroupNotices::listed(quint32 groupId) const
{
    QList<Notice> out;
    for (const Notice& n : m_notices)
        if (n.groupId == groupId)
            out << n;
    // Equal times fall through to the next key, down to the id, which is unique, so the order is
    // the same on each call and pages do not shift. Two unpinned notices published in the same
    // second show the higher id first.
    std::stable_sort(out.begin(), out.end(), [](const Notice& a, const Notice& b) {
        if ((a.topTime > 0) != (b.topTime > 0))
            return a.topTime > 0;
        if (a.topTime != b.topTime)
            return a.topTime > b.topTime;
        if (a.addtime != b.addtime)
            return a.addtime > b.addtime;
        return a.id > b.id;
    });
    return out;
}

// Null for an unknown id. The pointer leads into the map itself, so do not keep it across a
// delete.
const GroupNotices::Notice* GroupNotices::find(qint64 id) const
{
    const auto it = m_notices.constFind(id);
    return it == m_notices.constEnd() ? nullptr : &*it;
}

// The user must still be in the group: an owner or manager who is no longer a member does not
// pass. An unknown group has no managers.
bool GroupNotices::isManager(quint32 groupId, quint32 user) const
{
    const auto g = m_im.group(groupId);
    return g && g->members.contains(user) && (g->creator == user || m_accounts.managers(groupId).contains(user));
}

void GroupNotices::addRoutes(WebBackend& web)
{
    const auto path = [](const char* p) { return QStringLiteral("velune/allow/group/notice/") + QLatin1String(p); };

    web.route(WebHost::Business, path("queryByPage.do"), [this](const WebCall& c) {
        const auto groupId = groupIdOf(c.params.value(QStringLiteral("groupId")));
        if (!groupId || !m_im.group(*groupId))
            return refused(QStringLiteral("群组不存在"));
        // Pages count from 1. A missing, unreadable or negative number becomes page 1.
        const int page = qMax(1, c.params.value(QStringLiteral("curpage")).toInt());
        const QList<Notice> all = listed(*groupId);
        QJsonArray data;
        // Page 3 starts at index 200. The widening comes before the multiplication so that a huge
        // page number does not overflow an int; a page past the end gives an empty list, not a
        // refusal.
        for (qsizetype i = qsizetype(page - 1) * kPageSize; i < all.size() && data.size() < kPageSize; ++i)
            data.append(recordOf(all.at(i)));
        return ok({{QStringLiteral("data"), data}});
    });

    web.route(WebHost::Business, path("update.do"), [this](const WebCall& c) {
        const auto groupId = groupIdOf(c.params.value(QStringLiteral("groupId")));
        const quint32 creator = c.params.value(QStringLiteral("creator")).toUInt();
        if (!groupId || !isManager(*groupId, creator))
            return refused(QStringLiteral("只有管理员可以发布公告"));
        Notice n;
        n.groupId = *groupId;
        n.creator = creator;
        n.title = c.params.value(QStringLiteral("title"));
        n.content = c.params.value(QStringLiteral("content"));
        // Blankness is judged on the trimmed title but length on the text as sent, so surrounding
        // spaces count. Thirty characters pass, 31 do not.
        if (n.title.trimmed().isEmpty() || n.title.size() > kTitleLimit)
            return refused(QStringLiteral("标题不符合要求"));
        if (n.content.trimmed().isEmpty() || n.content.size() > kTextLimit)
            return refused(QStringLiteral("正文不符合要求"));
        // Runs one slot past the limit just to notice a sixth file and refuse it. Empty slots are
        // skipped and the rest close up: files sent in slots 1 and 3 are listed later as 1 and 2.
        for (int slot = 1; slot <= kMaxFiles + 1; ++slot) {
            const QString name = c.params.value(QStringLiteral("fileName%1").arg(slot));
            if (name.isEmpty())
                continue;
            if (slot > kMaxFiles)
                return refused(QStringLiteral("附件最多5个"));
            // Size stays -1 when none was sent, which passes the limit check below. A file of
            // exactly kMaxFileBytes is accepted.
            File f{name, c.params.value(QStringLiteral("fileUrl%1").arg(slot)), -1};
            if (c.params.contains(QStringLiteral("fileSize%1").arg(slot)))
                f.size = c.params.value(QStringLiteral("fileSize%1").arg(slot)).toLongLong();
            if (f.url.isEmpty() || f.size > kMaxFileBytes)
                return refused(QStringLiteral("附件不符合要求"));
            n.files << f;
        }
        return ok({{QStringLiteral("data"), add(n)}});
    });

    web.route(WebHost::Business, path("updateTop.do"), [this](const WebCall& c) {
        const auto groupId = groupIdOf(c.params.value(QStringLiteral("groupId")));
        const auto it = m_notices.find(c.params.value(QStringLiteral("id")).toLongLong());
        // A notice of another group gets the same answer as a missing one, so an id works only
        // together with its own group.
        if (!groupId || it == m_notices.end() || it->groupId != *groupId)
            return refused(QStringLiteral("该公告已删除"));
        if (!isManager(*groupId, c.params.value(QStringLiteral("updater")).toUInt()))
            return refused(QStringLiteral("只有管理员可以置顶公告"));
        const bool pin = c.params.value(QStringLiteral("top")) == QLatin1String("1");
        // A later pin sorts before an earlier one even within the same second.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // The highest pin time over all groups, taken before this notice changes. If now is 1000
        // and the latest pin is also 1000, the new pin gets 1001. Pinning an already pinned notice
        // moves it to the top again.
        qint64 latest = 0;
        for (const Notice& n : m_notices)
            latest = qMax(latest, n.topTime);
        it->topTime = pin ? qMax(now, latest + 1) : 0;
        return ok({{QStringLiteral("message"), QString::number(it->topTime)}});
    });

    web.route(WebHost::Business, path("delete.do"), [this](const WebCall& c) {
        const auto groupId = groupIdOf(c.params.value(QStringLiteral("groupId")));
        const auto it = m_notices.find(c.params.value(QStringLiteral("id")).toLongLong());
        if (!groupId || it == m_notices.end() || it->groupId != *groupId)
            return refused(QStringLiteral("该公告已删除"));
        if (!isManager(*groupId, c.params.value(QStringLiteral("updater")).toUInt()))
            return refused(QStringLiteral("只有管理员可以删除公告"));
        // The iterator from the lookup above is still valid, as nothing touched the map in
        // between. The id is not given out again, because the counter only rises.
        m_notices.erase(it);
        return ok();
    });
}

} // namespace velune::devserver
