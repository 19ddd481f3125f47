#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

namespace velune {
class MTUserEntity;
}

namespace velune::search {

// The fields a contact search reads of a user, copied on the main thread so that matching can
// run anywhere; the lower-case forms are made once.
struct SearchableUser {
    QString id;
    QString realName;
    QString remarkName;
    QString tel;
    QString empname;
    QString position;
    QString simpPy;
    QString pyRealName;
    QString pyRemark;
    QString pyname;
    // Lower case
    QString lowRealName;
    QString lowRemark;
    QString lowSimpPy;
    QString lowPyRealName;
    QString lowPyRemark;
    QString lowPyname;

    static SearchableUser from(const MTUserEntity& user);
    // Fills the lower-case forms from the fields.
    void prepare();
    bool prepared = false;
};

// The roster test for one user: name, remark, telephone, company name, the pinyin initials,
// and a key that starts a pinyin syllable (ZhangSan: "san" does, "ang" does not). lower is the
// key in lower case, key as typed.
bool matchesRosterKey(const SearchableUser& user, const QString& key, const QString& lower);

// The pinyin part of that test alone: the initials contain the key, or the key starts a
// syllable of the real name's, the remark's or the company name's pinyin.
bool matchesPinyinKey(const SearchableUser& user, const QString& lower);

// The test within one group's members: case-sensitive on the texts, pinyin in lower case,
// initials in upper case; no syllable test.
bool matchesMemberKey(const SearchableUser& user, const QString& key);

// The lower-case spelling a name is indexed under: syllables separated by single spaces
// (张三 gives "zhang san"). overrides maps whole names to the spelling used instead.
QString spellKeyForName(const QString& name, const QHash<QString, QString>& overrides);

// The pinyin index: spelling keys to the objects (numbered by the caller) named so, each once
// per key in the order added. Lookups by full spelling or by brief forms (leading syllables
// whole, the rest as initials). Not thread-safe while it is being added to.
class SpellLibrary {
public:
    void add(const QString& key, int object);
    // Objects whose key, spaces removed, contains the spelling (the whole list of the key), then
    // those of keys with a brief form containing it that were not found yet.
    QVector<int> checkout(const QString& spelling) const;
    bool isEmpty() const { return m_keys.isEmpty(); }
    int keyCount() const { return int(m_keys.size()); }

private:
    struct Key {
        QString joined;      // no spaces
        QStringList briefs;  // one per full-word count below the syllable count
        QVector<int> objects;
    };
    QVector<Key> m_keys;
    QHash<QString, int> m_byKey;
};

} // namespace velune::search
