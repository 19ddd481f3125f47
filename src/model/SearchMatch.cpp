/*
 * Matches typed keys against users in two ways. The first tests a flat copy of a user's fields,
 * which must be filled by from and then lower-cased by prepare before matching. The second is an
 * index: names are turned into spelling keys, filed with add, and looked up with checkout, which
 * returns the caller's object numbers. Matching is by plain substring search, so the case of keys
 * and fields has to agree.
 */
#include "model/SearchMatch.h"

#include "core/util/StringAddition.h"
#include "model/MTUserEntity.h"
#include "model/Spelling.h"

#include <QSet>

namespace velune::search {

// Leaves the lower-case forms empty; until prepare runs, the tests that read them can't match.
SearchableUser SearchableUser::from(const MTUserEntity& user)
{
    SearchableUser u;
    u.id = user.ID();
    u.realName = user.realName();
    u.remarkName = user.remarkName();
    u.tel = user.tel();
    u.empname = user.empname();
    u.position = user.position();
    u.simpPy = user.simpPy();
    u.pyRealName = user.pyRealName();
    u.pyRemark = user.pyRemark();
    u.pyname = user.pyname();
    return u;
}

// Must run again after a source field changes, since the lower-case forms aren't updated by
// themselves.
void SearchableUser::prepare()
{
    prepared = true;
    lowRealName = realName.toLower();
    lowRemark = remarkName.toLower();
    lowSimpPy = simpPy.toLower();
    lowPyRealName = pyRealName.toLower();
    lowPyRemark = pyRemark.toLower();
    lowPyname = pyname.toLower();
}

namespace {

// The first occurrence of the key begins a syllable: the field has a capital letter there.
bool startsSyllable(const QString& field, const QString& lowField, const QString& lower)
{
    const qsizetype at = lowField.indexOf(lower);
    // Lower-casing can change a text's length for some characters, so a position in lowField may
    // lie beyond the end of field.
    if (at < 0 || at >= field.size())
        return false;
    const QChar c = field.at(at);
    return c >= u'A' && c <= u'Z';
}

} // namespace

bool matchesRosterKey(const SearchableUser& u, const QString& key, const QString& lower)
{
    if (lower.isEmpty())
        return false;
    if (u.lowRealName.contains(lower) || u.lowRemark.contains(lower) || u.tel.contains(key) ||
        u.empname.contains(lower))
        return true;
    // Pinyin comes last, after the plain field tests have failed.
    return matchesPinyinKey(u, lower);
}

bool matchesPinyinKey(const SearchableUser& u, const QString& lower)
{
    if (lower.isEmpty())
        return false;
    if (u.lowSimpPy.contains(lower))
        return true;
    // A cheap rejection: a key that starts a syllable starts with that syllable's initial. With
    // initials "zs", "ang" stops here, while "san" goes on and finds the capital S at position 5
    // of "ZhangSan".
    if (!u.lowSimpPy.contains(lower.at(0)))
        return false;
    return startsSyllable(u.pyRealName, u.lowPyRealName, lower) || startsSyllable(u.pyRemark, u.lowPyRemark, lower) ||
           startsSyllable(u.pyname, u.lowPyname, lower);
}

bool matchesMemberKey(const SearchableUser& u, const QString& key)
{
    if (key.isEmpty())
        return false;
    const QString lower = key.toLower();
    // The initials are compared as stored, in capitals, so typing "zs" looks for "ZS".
    return u.realName.contains(key) || u.lowPyRealName.contains(lower) || u.position.contains(key) ||
           u.empname.contains(key) || u.remarkName.contains(key) || u.lowPyRemark.contains(lower) ||
           u.tel.contains(key) || u.simpPy.contains(key.toUpper());
}

QString spellKeyForName(const QString& name, const QHash<QString, QString>& overrides)
{
    const auto fixed = overrides.constFind(name);
    // An override counts even when its spelling is empty; the resulting empty key is then ignored
    // by add.
    const QString spelling = fixed != overrides.cend() ? *fixed : StringAddition::transliterate(name);
    return spelling.toLower();
}

void SpellLibrary::add(const QString& key, int object)
{
    if (key.isEmpty())
        return;
    // m_byKey holds positions in m_keys. They stay valid because keys are appended and never
    // removed or reordered.
    auto found = m_byKey.constFind(key);
    if (found != m_byKey.cend()) {
        QVector<int>& objects = m_keys[*found].objects;
        if (!objects.contains(object))
            objects.append(object);
        return;
    }
    Key k;
    k.joined = QString(key).remove(u' ');
    const QStringList syllables = key.split(u' ');
    // Stops short of the full syllable count, since joined already covers the whole spelling.
    // "zhang san" gets briefs for 0 and 1 full syllables.
    for (int full = 0; full < syllables.size(); ++full)
        k.briefs << spelling::briefSpellWord(syllables, full);
    k.objects = {object};
    // The size before the append is the index the new key is about to get, so these two steps must
    // stay in this order.
    m_byKey.insert(key, int(m_keys.size()));
    m_keys.append(std::move(k));
}

QVector<int> SpellLibrary::checkout(const QString& spelling) const
{
    QVector<int> found;
    if (spelling.isEmpty())
        return found;
    // Objects already in the result, so that a brief match doesn't add them again, whether through
    // another brief of the same key or through a later key.
    QSet<int> held;
    for (const Key& key : m_keys) {
        if (key.joined.contains(spelling)) {
            found += key.objects;
            for (int object : key.objects)
                held.insert(object);
        }
        // Finds abbreviations the joined form can't: "zs" isn't in "zhangsan" but is its brief
        // with no full syllable.
        for (const QString& brief : key.briefs) {
            if (!brief.contains(spelling))
                continue;
            for (int object : key.objects)
                if (!held.contains(object)) {
                    held.insert(object);
                    found.append(object);
                }
        }
    }
    return found;
}

} // namespace velune::search
