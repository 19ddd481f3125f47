#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace velune {

class UserDefaults;

// The pinned and muted sessions of each user of the machine, in the user defaults under the
// IM id of the signed-in user (GKClientState::userID at the time of the call):
//   "TopSessionKey":    IM id → {session id → pin record {"sid", "top_time", ...}}
//   "ShieldSessionKey": IM id → [muted session ids]
//   "SettingVersion":   the application version the settings were last checked under.
// The maps are kept as compact JSON texts. Without a signed-in user, reads find nothing and
// writes are skipped. Every write is synchronised at once. Main thread.
class GKSetting {
public:
    static GKSetting& instance();
    // Tests may point a setting object at defaults of their own.
    explicit GKSetting(UserDefaults* defaults = nullptr);

    // The user's pin map; an empty map when there is none.
    QVariantMap getTopSessionData() const;
    QStringList getTopSessionIDs() const;
    // The pinned ids whose session the session module knows.
    QStringList getShowTopSessionIDs() const;
    // Replaces the user's pins by the records (keyed by their "sid"); other users keep theirs.
    void setAllTopSession(const QVariantList& records);
    void addTopSessionID(const QVariantMap& record);
    // Writes nothing when the id is not pinned.
    void removeTopSessionID(const QString& sessionId);
    void saveTopSession(const QVariantMap& pins);

    QStringList getShieldSessionIDs() const;
    void addShieldSessionID(const QString& sessionId);
    void removeShieldSessionID(const QString& sessionId);
    // The muted single chats stay; the muted groups become exactly these group ids.
    void setAllShieldWithGroupShields(const QStringList& groupIds);

    void checkUpdateToRestoreSetting();

    // How many stored texts this object has parsed.
    int textsParsed() const { return m_textsParsed; }

private:
    UserDefaults& defaults() const;
    QVariantMap readMap(const QString& key) const;
    void writeMap(const QString& key, const QVariantMap& map);
    void saveShield(const QStringList& ids);

    UserDefaults* m_defaults;
    // Each key's stored text as last parsed; read again when the stored text differs.
    struct Parsed {
        QString text;
        QVariantMap map;
        bool valid = false;
    };
    mutable QHash<QString, Parsed> m_parsed;
    mutable int m_textsParsed = 0;
};

} // namespace velune
