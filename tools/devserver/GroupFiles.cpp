/*
 * Serves the shared files and folders of chat groups: listing, adding, renaming, pinning and
 * deleting. Folders and files are the same kind of entry, kept in one flat list per group and
 * linked by parent id, with 0 as the top level. Membership and manager rights are worked out from
 * the IM server and the account book before a change is made. Deleting only sets an entry's state
 * to a non-zero value, so code that reads entries has to check for state 0.
 */
#include "devserver/GroupFiles.h"

#include "core/Clock.h"
#include "devserver/AccountBook.h"
#include "devserver/ImServer.h"
#include "devserver/WebBackend.h"

#include <QJsonArray>

#include <algorithm>

namespace velune::devserver {

namespace {
constexpr int kMaxNameLength = 255;
// These are the characters that Windows does not allow in file names.
const QString kBadChars = QStringLiteral("\\/:*?\"<>|");

// Turns "group_12" into 12. Without the prefix, or when the rest is not a number, the result is 0.
quint32 groupNumber(const QString& groupId)
{
    return groupId.startsWith(QLatin1String("group_")) ? groupId.mid(6).toUInt() : 0;
}

// Refuses names that are blank, longer than 255 UTF-16 units, or that contain a forbidden or
// control character. Used for new entries and for renames alike.
bool goodName(const QString& name)
{
    if (name.trimmed().isEmpty() || name.size() > kMaxNameLength)
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) { return kBadChars.contains(c) || c.unicode() < 0x20; });
}
} // namespace

void GroupFiles::addRoutes(WebBackend& web)
{
    const auto path = [](const char* p) { return QStringLiteral("velune/allow/group/file/") + QLatin1String(p); };
    web.route(WebHost::Business, path("query.do"), [this](const WebCall& c) { return query(c); });
    web.route(WebHost::Business, path("upload.do"), [this](const WebCall& c) { return upload(c); });
    web.route(WebHost::Business, path("update.do"), [this](const WebCall& c) { return update(c); });
    web.route(WebHost::Business, path("delete.do"), [this](const WebCall& c) { return remove(c); });
}

bool GroupFiles::isMember(const QString& groupId, quint32 user) const
{
    const auto g = m_im.group(groupNumber(groupId));
    // User 0 is refused because a missing or malformed id parameter converts to 0.
    return g && user != 0 && g->members.contains(user);
}

// The group's creator counts as a manager even when the account book does not list him as one.
bool GroupFiles::isManager(const QString& groupId, quint32 user) const
{
    const quint32 number = groupNumber(groupId);
    const auto g = m_im.group(number);
    return g && user != 0 && (g->creator == user || m_accounts.managers(number).contains(user));
}

// Returns a pointer into the stored list, so a caller can edit the entry in place, but must not
// use it after entries are added to that group. Deleted entries are found too; callers check the
// state themselves.
GroupFiles::Entry* GroupFiles::find(const QString& groupId, qint64 id)
{
    auto it = m_entries.find(groupId);
    if (it == m_entries.end())
        return nullptr;
    for (Entry& e : *it)
        if (e.id == id)
            return &e;
    return nullptr;
}

// Stores the entry without any checks, which upload does beforehand. The id is always assigned
// here, and a creation time of 0 is replaced by the present.
qint64 GroupFiles::add(Entry entry)
{
    entry.id = m_nextId++;
    // Creation times are in seconds, whereas pin times, set in update, are in milliseconds.
    if (entry.createTime == 0)
        entry.createTime = Clock::instance().nowMs() / 1000;
    m_entries[entry.groupId].append(entry);
    return entry.id;
}

QJsonObject GroupFiles::record(const Entry& e)
{
    return {{QStringLiteral("id"), e.id},
            {QStringLiteral("name"), e.name},
            {QStringLiteral("folder"), e.folder ? 1 : 0},
            {QStringLiteral("state"), e.state},
            {QStringLiteral("toptime"), e.topTime},
            {QStringLiteral("createtime"), e.createTime},
            {QStringLiteral("size"), e.size},
            {QStringLiteral("url"), e.url},
            {QStringLiteral("creator"), QString::number(e.creator)},
            {QStringLiteral("srcid"), e.srcId},
            {QStringLiteral("groupid"), e.groupId},
            {QStringLiteral("parent"), e.parent},
            {QStringLiteral("level"), e.level}};
}

// Lists one folder, or, when a name is given, searches the whole group by part of the name
// whatever folder the entries lie in.
QJsonObject GroupFiles::query(const WebCall& c) const
{
    const QString groupId = c.params.value(QStringLiteral("groupid"));
    if (!m_im.group(groupNumber(groupId)))
        return refused(QStringLiteral("群不存在"));
    const bool byName = c.params.contains(QStringLiteral("name"));
    const QString name = c.params.value(QStringLiteral("name"));
    const qint64 parent = c.params.value(QStringLiteral("parent")).toLongLong();
    QList<Entry> shown;
    for (const Entry& e : m_entries.value(groupId)) {
        if (e.state != 0)
            continue;
        if (byName ? !e.name.contains(name, Qt::CaseInsensitive) : e.parent != parent)
            continue;
        shown << e;
    }
    // Pinned first (latest pin on top), then folders, then the newest.
    std::stable_sort(shown.begin(), shown.end(), [](const Entry& a, const Entry& b) {
        // A pin time of 0 means not pinned. The final comparison by id settles entries created
        // within the same second, with the later one first.
        if ((a.topTime != 0) != (b.topTime != 0))
            return a.topTime != 0;
        if (a.topTime != b.topTime)
            return a.topTime > b.topTime;
        if (a.folder != b.folder)
            return a.folder;
        if (a.createTime != b.createTime)
            return a.createTime > b.createTime;
        return a.id > b.id;
    });
    const qint64 page = qMax<qint64>(1, c.params.value(QStringLiteral("curPage")).toLongLong());
    qint64 rows = c.params.value(QStringLiteral("row")).toLongLong();
    // A row count outside 1 to 100 falls back to 20 and is not clamped: asking for 500 gives 20.
    if (rows <= 0 || rows > 100)
        rows = 20;
    QJsonArray list;
    // Pages count from 1. With 45 entries and 20 rows, page 3 covers indexes 40 to 44, and page 4
    // is empty. The total in the reply stays 45, so the client can work out the number of pages.
    for (qint64 i = (page - 1) * rows; i < qMin<qint64>(shown.size(), page * rows); ++i)
        list.append(record(shown.at(i)));
    return ok({{QStringLiteral("data"), QJsonObject{{QStringLiteral("total"), qint64(shown.size())},
                                                    {QStringLiteral("rows"), list}}}});
}

// Adds a file or a folder. Just the file's data, such as name, size and address, is recorded here;
// the content is not part of this call. Members may add files, but folders need a manager.
QJsonObject GroupFiles::upload(const WebCall& c)
{
    Entry e;
    e.groupId = c.params.value(QStringLiteral("groupid"));
    e.creator = c.params.value(QStringLiteral("creator")).toUInt();
    e.folder = c.params.value(QStringLiteral("folder")).toInt() != 0;
    e.name = c.params.value(QStringLiteral("name"));
    e.size = c.params.value(QStringLiteral("size")).toLongLong();
    e.url = c.params.value(QStringLiteral("url"));
    e.srcId = c.params.value(QStringLiteral("srcid"));
    e.parent = c.params.value(QStringLiteral("parent")).toLongLong();
    e.level = c.params.value(QStringLiteral("level")).toInt();
    if (!isMember(e.groupId, e.creator))
        return refused(QStringLiteral("您不在该群中"));
    if (e.folder && !isManager(e.groupId, e.creator))
        return refused(QStringLiteral("只有管理员可以新建文件夹"));
    if (!goodName(e.name))
        return refused(QStringLiteral("名称不符合要求"));
    if (!e.folder && (e.url.isEmpty() || e.size <= 0))
        return refused(QStringLiteral("文件信息不完整"));
    // The level sent by the client is replaced by one derived from the parent: 1 at the top,
    // otherwise one more than the folder's. The parent must be a live folder of the same group,
    // because find looks only in that group's list.
    if (e.parent != 0) {
        const Entry* parent = find(e.groupId, e.parent);
        if (!parent || !parent->folder || parent->state != 0)
            return refused(QStringLiteral("文件夹不存在"));
        e.level = parent->level + 1;
    } else {
        e.level = 1;
    }
    // The depth limit applies to folders alone, so a file may still be put into a folder at the
    // deepest level.
    if (e.folder && e.level > kMaxFolderLevel)
        return refused(QStringLiteral("文件夹最多三层"));
    add(e);
    return ok();
}

QJsonObject GroupFiles::update(const WebCall& c)
{
    const QString groupId = c.params.value(QStringLiteral("groupid"));
    if (!isManager(groupId, c.params.value(QStringLiteral("updater")).toUInt()))
        return refused(QStringLiteral("只有管理员可以修改群文件"));
    Entry* e = find(groupId, c.params.value(QStringLiteral("id")).toLongLong());
    if (!e || e->state != 0)
        return refused(QStringLiteral("文件不存在"));
    // One call makes one change: if both name and top are sent, the name is changed and top is
    // ignored.
    if (c.params.contains(QStringLiteral("name"))) {
        const QString name = c.params.value(QStringLiteral("name"));
        if (!goodName(name))
            return refused(QStringLiteral("名称不符合要求"));
        e->name = name;
    } else if (c.params.contains(QStringLiteral("top"))) {
        // Pinning stores the current time, so pinning an entry again moves it above the other
        // pins; 0 unpins it.
        e->topTime = c.params.value(QStringLiteral("top")).toInt() != 0 ? Clock::instance().nowMs() : 0;
    }
    return ok();
}

QJsonObject GroupFiles::remove(const WebCall& c)
{
    const QString groupId = c.params.value(QStringLiteral("groupid"));
    if (!isManager(groupId, c.params.value(QStringLiteral("updater")).toUInt()))
        return refused(QStringLiteral("只有管理员可以删除群文件"));
    Entry* e = find(groupId, c.params.value(QStringLiteral("id")).toLongLong());
    if (!e || e->state != 0)
        return refused(QStringLiteral("文件不存在"));
    // A folder takes what lies below it along.
    QList<qint64> gone{e->id};
    // The list grows while it is walked, so its size is read on each pass. With folder 5 holding
    // folder 6, which holds file 7, it goes from 5 to 5, 6 and then 5, 6, 7. The loop changes only
    // states and never adds or removes entries, so e remains valid for the line after it.
    for (qsizetype i = 0; i < gone.size(); ++i)
        for (Entry& child : m_entries[groupId])
            if (child.parent == gone.at(i) && child.state == 0) {
                child.state = 1;
                gone << child.id;
            }
    e->state = 1;
    return ok();
}

} // namespace velune::devserver
