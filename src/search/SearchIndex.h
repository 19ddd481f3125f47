#pragma once

#include "model/ModelServices.h"
#include "model/SearchMatch.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

namespace velune::search {

// One group as the index reads it.
struct SearchGroupSource {
    MTGroupEntityPtr group;
    QString id;
    QString name;
    QStringList memberIds;
};

// What an index is built from, taken on the main thread: the users, whose copies of their search
// fields the snapshot brings up to date, and the groups. The copies are the users' own (made
// where a user is made, MTUserEntity::searchCopy); the index takes them on the search queue,
// where it fills their lower-case forms. A field set after the snapshot only marks its copy out of
// date: the index takes the copy as last made, never one being made.
struct SearchIndexSource {
    QList<MTUserEntityPtr> users;
    QList<SearchGroupSource> groups;

    static SearchIndexSource snapshot(const QList<MTUserEntityPtr>& users, const QList<MTGroupEntityPtr>& groups);
    // Each user's copy as the index takes it, in order (any thread).
    QList<std::shared_ptr<SearchableUser>> copies() const;
};

// The name every group takes until it is named.
inline const QString kDefaultGroupName = QStringLiteral("default_group_name");

// The roster and the groups prepared for matching, and the pinyin index of the group names.
// Immutable once built, so any thread may read it.
class SearchIndex {
public:
    struct Found {
        QList<MTUserEntityPtr> users;
        QList<MTGroupEntityPtr> groups;
    };

    // Whole-name spellings used instead of the transform (names whose first character has two
    // readings).
    static const QHash<QString, QString>& nameOverrides();

    static std::shared_ptr<const SearchIndex> build(SearchIndexSource source);

    // Users matching the key by text, initials or syllable, then the objects of the pinyin index
    // found for the key's spelling; users first. An empty key finds nothing.
    Found searchContent(const QString& key) const;
    // Groups by name (not the default name) or by a member's name; members match their real
    // name literally or the key as pinyin initials or a syllable start.
    QList<MTGroupEntityPtr> searchGroup(const QString& key) const;
    // The members of a group that match the key as the group search matches them.
    QStringList memberHits(const QString& groupId, const QString& key) const;

    int userCount() const { return int(m_users.size()); }
    int groupCount() const { return int(m_groups.size()); }
    const SpellLibrary& spellLibrary() const { return m_spell; }

private:
    struct User {
        std::shared_ptr<const SearchableUser> values;
        MTUserEntityPtr entity;
    };
    struct Group {
        MTGroupEntityPtr entity;
        QString id;
        QString name;
        QVector<int> members; // users of the roster, in member order
    };
    bool memberMatches(const User& member, const QString& key, const QString& lower) const;

    QVector<User> m_users;
    QVector<Group> m_groups;
    QHash<QString, int> m_userById;
    QHash<QString, int> m_groupById;
    SpellLibrary m_spell; // objects are group positions
};

} // namespace velune::search
