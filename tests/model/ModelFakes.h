/*
 * Replaces the five services the model code reaches through ModelServices with in-memory versions,
 * and gives tests a fixture that swaps them in and out. A test fills the public containers of a
 * fake, calls the entity code, then checks the returned values or the calls the fake recorded.
 * ModelTest owns the fakes and lends their addresses to ModelServices between SetUp and TearDown,
 * so they are reachable there only while a case runs. Lookups that find nothing return a null
 * pointer or a null string.
 */
#pragma once

#include "core/GKClientState.h"
#include "core/UtilTools.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "model/ModelJson.h"
#include "model/ModelServices.h"
#include "model/ModelTexts.h"
#include "model/SmallRecords.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QJsonDocument>

#include <optional>

namespace velune::test {

// A message text holding one image marker around body.
inline QString img(const QString& body) { return texts::kImageOpen + body + texts::kImageClose; }

// In-memory stand-ins for the roster, group, session, store and chat modules.
struct FakeUsers : UserDirectory {
    QHash<QString, MTUserEntityPtr> roster;
    QHash<QString, MTUserEntityPtr> temporary;
    QHash<QString, QString> robotNames;
    QHash<QString, QString> robotIcons;
    mutable QStringList fetchedNames;

    MTUserEntityPtr getOriginEntityWithOriginID(const QString& id) const override { return roster.value(id); }
    // The roster is asked first, so an id held in both tables yields its roster entry; temporary
    // users serve only as the fallback.
    MTUserEntityPtr getLocalAllUserByOriginID(const QString& id) const override
    {
        return roster.contains(id) ? roster.value(id) : temporary.value(id);
    }
    MTUserEntityPtr getTempUserByImId(const QString& id) const override { return temporary.value(id); }
    QString getTempUserNameByObjId(const QString& id) const override
    {
        auto u = temporary.value(id);
        return u ? u->realName() : QString();
    }
    // Only records the id. No name arrives later, so a test that needs one puts it into temporary
    // itself.
    void getTempUserNameForImid(const QString& id) override { fetchedNames << id; }
    QString getRobotNameByImid(const QString& id) const override { return robotNames.value(id); }
    QString getRobotIconByImid(const QString& id) const override { return robotIcons.value(id); }
};

struct FakeGroups : GroupDirectory {
    // Keyed by the bare group id, without the "group_" prefix, because lookups pass through bare()
    // first.
    QHash<QString, MTGroupEntityPtr> groups;
    // group id -> (user id -> nickname)
    QHash<QString, QHash<QString, QString>> nicknames;

    // Accepts both id forms: "group_5" has its last underscore at 5, so mid(6) gives "5"; for "5"
    // lastIndexOf returns -1 and mid(0) keeps the whole text.
    static QString bare(const QString& id) { return id.mid(id.lastIndexOf(u'_') + 1); }
    MTGroupEntityPtr getOriginEntityWithOriginID(const QString& id) const override { return groups.value(bare(id)); }
    QString groupMemberNicknameByGroupId(const QString& id, const MTUserEntity& user) const override
    {
        // An unknown group yields an empty inner table, so a missing group and a missing member
        // both end in a null string.
        return nicknames.value(bare(id)).value(user.ID());
    }
};

struct FakeSessions : SessionDirectory {
    QHash<QString, MTSessionEntityPtr> sessions;
    QStringList shielded;
    MTSessionEntityPtr getSessionBySessionID(const QString& id) const override { return sessions.value(id); }
    MTSessionEntityPtr addSessionFromOriginEntity(const QString& id, bool) override
    {
        // Ids above 999 get no session, which lets a test reach the failure path: "2001" returns
        // null, while "19" is created and stored. The new session is of type 1 and replaces an
        // entry already held under that id.
        if (id.toLongLong() > 999)
            return {};
        auto s = MTSessionEntity::initWithOriginID(id, 1);
        sessions.insert(id, s);
        return s;
    }
    QStringList getShieldSessionIDs() const override { return shielded; }
};

struct FakeStore : ModelStore {
    QList<MTSessionEntityPtr> updatedSessions;
    QList<MTMessageEntityPtr> insertedMessages;
    QHash<QString, VLFileEntityPtr> files;
    // Appends one entry per entity in call order, so the same session updated twice is listed
    // twice.
    void updateSessions(const QList<MTSessionEntityPtr>& s) override { updatedSessions += s; }
    void insertMessages(const QList<MTMessageEntityPtr>& m) override { insertedMessages += m; }
    VLFileEntityPtr getFileInfoWithFileid(const QString& id) const override { return files.value(id); }
};

struct FakeChat : ChatResources {
    QHash<QString, QString> emotions;
    QHash<QString, QString> videos;
    QString userType = QStringLiteral("1");
    QString pagePath = QStringLiteral("/page");
    mutable QStringList downloads;

    QString getSandboxPathByText(const QString& name) const override { return emotions.value(name); }
    QString videoPathWithKey(const QString& key, const QString& sid) const override
    {
        // Tests must fill videos with the session id first, as "sid|key".
        return videos.value(sid + u'|' + key);
    }
    // Records the address and loads nothing, so a picture counts as cached only if the test writes
    // its file.
    void loadImageWithURL(const QString& url, const QString&, int) override { downloads << url; }
    QString cUserType() const override { return userType; }
    QString htmlPrePath() const override { return pagePath; }
};

// Installs the fakes and signs in user 7.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GKClientState::shareInstance().resetForTesting();
        GKClientState::shareInstance().setUserID(QStringLiteral("7"));
        // What the client installed stays for the cases after this one (a module singleton
        // installs itself once, when it is made).
        previousUsers = &ModelServices::users();
        previousGroups = &ModelServices::groups();
        previousSessions = &ModelServices::sessions();
        previousStore = &ModelServices::store();
        previousChat = &ModelServices::chat();
        // The current services must be read before this point, or the fakes would be saved as the
        // ones to restore.
        ModelServices::setUsers(&users);
        ModelServices::setGroups(&groups);
        ModelServices::setSessions(&sessions);
        ModelServices::setStore(&store);
        ModelServices::setChat(&chat);
    }
    // The fakes are members of the fixture and die with it, so the earlier pointers go back here
    // before ModelServices could be left with dangling ones.
    void TearDown() override
    {
        ModelServices::setUsers(previousUsers);
        ModelServices::setGroups(previousGroups);
        ModelServices::setSessions(previousSessions);
        ModelServices::setStore(previousStore);
        ModelServices::setChat(previousChat);
        // Drops a time source set during the case, so the next one does not inherit it.
        UtilTools::setServerTimeMillisecondSource(nullptr);
        GKClientState::shareInstance().resetForTesting();
    }

    // The returned pointer shares the object in the roster, so a caller can go on setting fields
    // after the insert. Adding an id again replaces its entry.
    MTUserEntityPtr addUser(const QString& id, const QString& realName, const QString& remark = QString())
    {
        auto u = MTUserEntity::create();
        u->setID(id);
        u->setRealName(realName);
        u->setRemarkName(remark);
        users.roster.insert(id, u);
        return u;
    }

    FakeUsers users;
    FakeGroups groups;
    FakeSessions sessions;
    FakeStore store;
    FakeChat chat;

private:
    // Borrowed pointers, filled by SetUp and never deleted here.
    UserDirectory* previousUsers = nullptr;
    GroupDirectory* previousGroups = nullptr;
    SessionDirectory* previousSessions = nullptr;
    ModelStore* previousStore = nullptr;
    ChatResources* previousChat = nullptr;
};

// Text that fails to parse, or whose top level is not an object, gives an empty object, so a typo
// in a test's JSON shows up as missing fields and not as a parse error.
inline QJsonObject obj(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

} // namespace velune::test
