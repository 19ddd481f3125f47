/*
 * Keeps each user's pinned and muted sessions as two JSON maps in the user defaults, with the IM
 * id of the signed-in user as the outer key. Reads go through readMap, which caches the parsed
 * text for each key, and then pick out the current user's entry. Changes are made to a copy of
 * that entry and saved through saveTopSession or saveShield, which reread the whole map, replace
 * one user's value and hand it to writeMap. The user is looked up on each call, so a change of
 * sign-in needs no reset here.
 */
#include "sessions/GKSetting.h"

#include "core/GKClientState.h"
#include "core/defaults/UserDefaults.h"
#include "core/util/StringAddition.h"
#include "model/ModelServices.h"
#include "sessions/SessionTexts.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace velune {

namespace st = sessiontexts;

namespace {
QString currentUser()
{
    return GKClientState::shareInstance().userID();
}
} // namespace

GKSetting& GKSetting::instance()
{
    // Built on first use, so the version check in the constructor runs then, against the standard
    // defaults.
    static GKSetting setting;
    return setting;
}

// The pointer is kept but not owned: defaults passed in must outlive this object.
GKSetting::GKSetting(UserDefaults* defaults)
    : m_defaults(defaults)
{
    checkUpdateToRestoreSetting();
}

UserDefaults& GKSetting::defaults() const
{
    return m_defaults ? *m_defaults : UserDefaults::standard();
}

QVariantMap GKSetting::readMap(const QString& key) const
{
    // A value stored as a native map is returned as it is, with no caching. Anything else is read
    // as JSON text, and a missing or unreadable text gives an empty map.
    const QVariant stored = defaults().value(key);
    if (stored.typeId() == QMetaType::QVariantMap)
        return stored.toMap();
    // The unread total asks for the muted list once per session: parse only a changed text.
    const QString text = stored.toString();
    // For a key not seen before this adds an entry with valid false, which forces the first parse
    // even when the stored text is empty too.
    Parsed& parsed = m_parsed[key];
    // Shared string data settles the common case without comparing characters. The full comparison
    // notices a text that was changed by other means than this object.
    if (!parsed.valid || (!parsed.text.isSharedWith(text) && parsed.text != text)) {
        ++m_textsParsed;
        parsed = {text, QJsonDocument::fromJson(text.toUtf8()).object().toVariantMap(), true};
    }
    return parsed.map;
}

void GKSetting::writeMap(const QString& key, const QVariantMap& map)
{
    // The cache entry made below holds the map as given, not as parsed back, so its values may
    // have other types than after a parse: a QStringList here is a QVariantList once read from
    // JSON. Readers must convert and not test for one type.
    const QString text = QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
    defaults().setValue(key, text);
    defaults().synchronize();
    // What was written is what the next read parses; the defaults keep the same text.
    m_parsed[key] = {defaults().value(key).toString(), map, true};
}

QVariantMap GKSetting::getTopSessionData() const
{
    const QString user = currentUser();
    if (user.isEmpty())
        return {};
    return readMap(st::kTopSessionKey).value(user).toMap();
}

QStringList GKSetting::getTopSessionIDs() const
{
    // The ids come in the map's key order, sorted by id and not by the time of pinning.
    return getTopSessionData().keys();
}

QStringList GKSetting::getShowTopSessionIDs() const
{
    QStringList shown;
    for (const QString& id : getTopSessionIDs())
        if (ModelServices::sessions().getSessionBySessionID(id))
            shown << id;
    return shown;
}

void GKSetting::setAllTopSession(const QVariantList& records)
{
    // Records without a "sid" are dropped, and of two with the same "sid" the later wins. An empty
    // list clears the user's pins.
    QVariantMap pins;
    for (const QVariant& r : records) {
        const QVariantMap record = r.toMap();
        const QString sid = record.value(QStringLiteral("sid")).toString();
        if (!sid.isEmpty())
            pins.insert(sid, record);
    }
    // Only this user's entry is replaced: the server's list says nothing of other users.
    saveTopSession(pins);
}

void GKSetting::addTopSessionID(const QVariantMap& record)
{
    const QString sid = record.value(QStringLiteral("sid")).toString();
    if (sid.isEmpty() || currentUser().isEmpty())
        return;
    QVariantMap pins = getTopSessionData();
    // Pinning a session again replaces its old record.
    pins.insert(sid, record);
    saveTopSession(pins);
}

void GKSetting::removeTopSessionID(const QString& sessionId)
{
    QVariantMap pins = getTopSessionData();
    // Also ends the call when nobody is signed in, since the pin map is empty then.
    if (!pins.contains(sessionId))
        return;
    pins.remove(sessionId);
    saveTopSession(pins);
}

void GKSetting::saveTopSession(const QVariantMap& pins)
{
    const QString user = currentUser();
    if (user.isEmpty())
        return;
    // The text holds the entries of all users, so the whole map is read, changed and written back.
    // Writing only the pins would lose the other users' entries.
    QVariantMap all = readMap(st::kTopSessionKey);
    all.insert(user, pins);
    writeMap(st::kTopSessionKey, all);
}

QStringList GKSetting::getShieldSessionIDs() const
{
    const QString user = currentUser();
    if (user.isEmpty())
        return {};
    // Takes both forms the entry can have: a QStringList after a write, a QVariantList after a
    // parse.
    return readMap(st::kShieldSessionKey).value(user).toStringList();
}

void GKSetting::saveShield(const QStringList& ids)
{
    const QString user = currentUser();
    if (user.isEmpty())
        return;
    QVariantMap all = readMap(st::kShieldSessionKey);
    all.insert(user, ids);
    writeMap(st::kShieldSessionKey, all);
}

void GKSetting::addShieldSessionID(const QString& sessionId)
{
    QStringList ids = getShieldSessionIDs();
    // Keeps the list free of duplicates. Without a user the list is empty and the id passes this
    // test, but saveShield then drops the write.
    if (sessionId.isEmpty() || ids.contains(sessionId))
        return;
    ids << sessionId;
    saveShield(ids);
}

void GKSetting::removeShieldSessionID(const QString& sessionId)
{
    QStringList ids = getShieldSessionIDs();
    if (!ids.contains(sessionId))
        return;
    ids.removeAll(sessionId);
    saveShield(ids);
}

void GKSetting::setAllShieldWithGroupShields(const QStringList& groupIds)
{
    // With [A, "group_3"] stored, where A lacks the prefix, and group ids ["4"], the result is [A,
    // "group_4"]. The group ids come without the prefix, which is added here.
    QStringList ids;
    for (const QString& id : getShieldSessionIDs())
        if (!id.startsWith(QLatin1String("group_")))
            ids << id;
    for (const QString& g : groupIds)
        ids << QStringLiteral("group_%1").arg(g);
    saveShield(ids);
}

void GKSetting::checkUpdateToRestoreSetting()
{
    const QString version = StringAddition::getAppVer();
    // Writes only when the stored version differs from the running one. The pins and mutes are not
    // touched.
    if (defaults().string(st::kSettingVersion) == version)
        return;
    defaults().setValue(st::kSettingVersion, version);
    defaults().synchronize();
}

} // namespace velune
