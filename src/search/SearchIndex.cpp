#include "search/SearchIndex.h"

#include "core/util/StringAddition.h"
#include "model/MTGroupEntity.h"
#include "model/MTUserEntity.h"

#include <QSet>

namespace velune::search {

namespace {

// The roster's entities lie scattered over the heap: the loop asks for the memory of the users a
// few places ahead, so that their cache misses overlap.
constexpr qsizetype kAhead = 16;

} // namespace

SearchIndexSource SearchIndexSource::snapshot(const QList<MTUserEntityPtr>& users, const QList<MTGroupEntityPtr>& groups)
{
    SearchIndexSource s;
    s.users = users;
    bool gaps = false;
    const qsizetype userCount = users.size();
    for (qsizetype i = 0; i < userCount; ++i) {
        if (i + kAhead < userCount && users[i + kAhead])
            users[i + kAhead]->prefetchSearchCopy();
        if (const auto& user = users[i])
            user->refreshSearchCopy();
        else
            gaps = true;
    }
    if (gaps)
        s.users.removeAll(MTUserEntityPtr());
    s.groups.reserve(groups.size());
    for (const auto& group : groups)
        if (group)
            s.groups << SearchGroupSource{group, group->ID(), group->name(), group->groupUserIds()};
    return s;
}

QList<std::shared_ptr<SearchableUser>> SearchIndexSource::copies() const
{
    QList<std::shared_ptr<SearchableUser>> list;
    list.reserve(users.size());
    for (const auto& user : users)
        list << user->publishedSearchCopy();
    return list;
}

const QHash<QString, QString>& SearchIndex::nameOverrides()
{
    static const QHash<QString, QString> overrides = {
        {QStringLiteral("曾静"), QStringLiteral("zeng jing")},
        {QStringLiteral("单丽"), QStringLiteral("shan li")},
    };
    return overrides;
}

std::shared_ptr<const SearchIndex> SearchIndex::build(SearchIndexSource source)
{
    auto index = std::make_shared<SearchIndex>();
    index->m_users.reserve(source.users.size());
    for (qsizetype i = 0; i < source.users.size(); ++i) {
        // Builds run one at a time on the search queue and the main thread reads none of the
        // lower-case forms: a copy is filled once, by the first build that has it.
        const auto values = source.users[i]->publishedSearchCopy();
        if (!values)
            continue; // never taken by a snapshot
        if (!values->prepared)
            values->prepare();
        User u{values, source.users[i]};
        // The first entry of an id wins, as the roster's own look-up does.
        if (!index->m_userById.contains(u.values->id))
            index->m_userById.insert(u.values->id, int(index->m_users.size()));
        index->m_users.append(std::move(u));
    }
    index->m_groups.reserve(source.groups.size());
    for (const auto& g : source.groups) {
        Group group{g.group, g.id, g.name, {}};
        group.members.reserve(g.memberIds.size());
        for (const QString& id : g.memberIds) {
            const auto found = index->m_userById.constFind(id);
            if (found != index->m_userById.cend())
                group.members.append(*found);
        }
        const int at = int(index->m_groups.size());
        index->m_groupById.insert(group.id, at);
        if (!group.name.isEmpty())
            index->m_spell.add(spellKeyForName(group.name, nameOverrides()), at);
        index->m_groups.append(std::move(group));
    }
    return index;
}

SearchIndex::Found SearchIndex::searchContent(const QString& key) const
{
    Found found;
    if (key.isEmpty())
        return found;
    const QString lower = key.toLower();
    QSet<QString> ids;
    for (const User& u : m_users) {
        if (ids.contains(u.values->id) || !matchesRosterKey(*u.values, key, lower))
            continue;
        ids.insert(u.values->id);
        found.users << u.entity;
    }
    // The index holds groups; they follow the users.
    for (int at : m_spell.checkout(StringAddition::pinyin(key))) {
        const Group& g = m_groups[at];
        if (g.id.isEmpty() || ids.contains(g.id))
            continue;
        ids.insert(g.id);
        found.groups << g.entity;
    }
    return found;
}

bool SearchIndex::memberMatches(const User& member, const QString& key, const QString& lower) const
{
    const SearchableUser& u = *member.values;
    if (u.realName.isEmpty())
        return false;
    if (u.realName.contains(key))
        return true;
    // Typed pinyin finds a group by its members too (li: 李静).
    return matchesPinyinKey(u, lower);
}

QList<MTGroupEntityPtr> SearchIndex::searchGroup(const QString& key) const
{
    QList<MTGroupEntityPtr> found;
    if (key.isEmpty())
        return found;
    const QString lower = key.toLower();
    // Each user is tested once, however many groups he is in.
    QVector<qint8> tested(m_users.size(), -1);
    auto matches = [&](int member) {
        qint8& t = tested[member];
        if (t < 0)
            t = memberMatches(m_users[member], key, lower) ? 1 : 0;
        return t == 1;
    };
    for (const Group& g : m_groups) {
        if (g.name != kDefaultGroupName && g.name.contains(key)) {
            found << g.entity;
            continue;
        }
        for (int member : g.members)
            if (matches(member)) {
                found << g.entity;
                break;
            }
    }
    return found;
}

QStringList SearchIndex::memberHits(const QString& groupId, const QString& key) const
{
    QStringList names;
    const auto at = m_groupById.constFind(groupId);
    if (at == m_groupById.cend() || key.isEmpty())
        return names;
    const QString lower = key.toLower();
    for (int member : m_groups[*at].members)
        if (memberMatches(m_users[member], key, lower))
            names << m_users[member].values->realName;
    return names;
}

} // namespace velune::search
