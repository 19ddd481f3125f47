#pragma once

// A signed-in client without the login: the shared store opened for user 1001 in the test's
// application folder, the IM link to a scripted loopback peer, and in-memory users and groups
// whose server fetches are recorded and answered as the test says.

#include "im/ImTestSupport.h"

#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "core/defaults/UserDefaults.h"
#include "core/crypto/CryptoTools.h"
#include "db/MTDatabaseUtil.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "proto/message.pb.h"
#include "proto/PbMessage.h"
#include "sessions/GKSetting.h"
#include "sessions/MTMessageModule.h"
#include "sessions/MTSessionModule.h"
#include "sessions/SessionServices.h"
#include "sessions/SessionTexts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace velune::test {

class FakeUsers : public SessionUsers {
public:
    MTUserEntityPtr getOriginEntityWithOriginID(const QString& id) const override { return roster.value(id); }
    MTUserEntityPtr getOriginEntityWithOriginIDQuaryRobot(const QString& id, bool) const override
    {
        return roster.contains(id) ? roster.value(id) : temps.value(id);
    }
    MTUserEntityPtr getLocalAllUserByOriginID(const QString& id) const override
    {
        return getOriginEntityWithOriginIDQuaryRobot(id, true);
    }
    MTUserEntityPtr getTempUserByImId(const QString& id) const override { return temps.value(id); }
    void getOriginEntityWithOriginIDsFromRemoteCompletion(const QStringList& ids,
                                                          std::function<void(QList<MTUserEntityPtr>)> done) override
    {
        fetched << ids;
        QList<MTUserEntityPtr> found;
        for (const auto& id : ids)
            if (remote.contains(id)) {
                temps.insert(id, remote.value(id));
                found << remote.value(id);
            }
        MainQueue::async([done, found] { done(found); });
    }
    void getUsersWithLoginPage() override { ++rosterReloads; }
    QString ownRealName() const override { return ownName; }

    static MTUserEntityPtr user(const QString& id, const QString& name, const QString& remark = {})
    {
        auto u = MTUserEntity::create();
        u->setID(id);
        u->setRealName(name);
        u->setRemarkName(remark);
        return u;
    }

    QHash<QString, MTUserEntityPtr> roster;
    QHash<QString, MTUserEntityPtr> temps;
    QHash<QString, MTUserEntityPtr> remote;
    QStringList fetched;
    int rosterReloads = 0;
    QString ownName = QStringLiteral("张三");
};

class FakeGroups : public GroupDirectory, public SessionGroups {
public:
    MTGroupEntityPtr getOriginEntityWithOriginID(const QString& id) const override
    {
        return known.value(id.mid(id.lastIndexOf(QLatin1Char('_')) + 1));
    }
    QString groupMemberNicknameByGroupId(const QString&, const MTUserEntity& user) const override
    {
        return nicknames.value(user.ID());
    }
    void getOriginEntityWithOriginIDsFromRemoteCompletion(const QStringList& ids, GroupsCompletion done) override
    {
        fetched << ids;
        QList<MTGroupEntityPtr> found;
        for (const auto& id : ids)
            if (remote.contains(id))
                found << remote.value(id);
        const bool fail = failFetch;
        MainQueue::async([done, found, fail] {
            if (done)
                done(found, fail ? std::optional<ImError>(ImError::networkDown()) : std::nullopt);
        });
    }
    void addMaintainOriginEntities(const QList<MTGroupEntityPtr>& groups) override
    {
        for (const auto& g : groups)
            known.insert(g->ID(), g);
    }
    void removeOriginForIDs(const QStringList& ids) override
    {
        for (const auto& id : ids)
            known.remove(id);
    }
    void updateTempGroupInfoFromSessions(const QStringList& ids) override { tempAsked << ids; }
    void reloadManagers(const MTGroupEntityPtr& group) override { managersAsked << group->ID(); }

    static MTGroupEntityPtr group(const QString& id, const QString& name, const QString& creator = QStringLiteral("1009"))
    {
        return MTGroupEntity::initWithGroupID(id, 2, name, QString(), creator, false, {creator, QStringLiteral("1001")}, 1);
    }

    QHash<QString, MTGroupEntityPtr> known;
    QHash<QString, MTGroupEntityPtr> remote;
    QHash<QString, QString> nicknames;
    QStringList fetched;
    QStringList tempAsked;
    QStringList managersAsked;
    bool failFetch = false;
};

// Collects the notifications of one name with their user info.
class NoteLog {
public:
    explicit NoteLog(const QString& name)
    {
        NotificationCenter::defaultCenter().addObserver(&m_owner, name,
                                                        [this](const Notification& n) { infos << n.userInfo; });
    }
    int count() const { return int(infos.size()); }
    QVariant object(int i = -1) const
    {
        return infos.value(i < 0 ? infos.size() - 1 : i).value(sessiontexts::kObjectKey);
    }
    QList<QVariantMap> infos;

private:
    QObject m_owner;
};

// The pins and mutes the shared settings keep per user; a case's account goes with the case.
inline void forgetPins()
{
    UserDefaults::standard().remove(sessiontexts::kTopSessionKey);
    UserDefaults::standard().remove(sessiontexts::kShieldSessionKey);
}

class SessionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SessionServices::setUsers(&users);
        SessionServices::setGroups(&groups);
        ModelServices::setGroups(&groups);
        auto& state = GKClientState::shareInstance();
        state.resetForTesting();
        state.setUserID(QStringLiteral("1001"));
        ASSERT_TRUE(link.connect());
        MTDatabaseUtil::instance().setAccountProvider([] {
            MTDatabaseAccount a;
            a.cUserId = QStringLiteral("501");
            a.imId = QStringLiteral("1001");
            a.cRealName = QStringLiteral("张三");
            return a;
        });
        MTDatabaseUtil::instance().openCurrentUserDB();
        state.setUserState(GKClientState::UserOnline);
        hub(); // registers the pushes; the module comes with it
    }
    // The case ends as a logout ends a session, and its account's file goes with it, so the next
    // case in this process starts signed out with an empty store.
    void TearDown() override
    {
        module().clearAllSessions();
        hub().clearLastMessageData();
        GKClientState::shareInstance().setUserState(GKClientState::UserLoggedOut);
        drainMainQueue();
        auto& store = MTDatabaseUtil::instance();
        const QString file = store.currentQueue() ? store.currentQueue()->path() : QString();
        store.closeCurrentUserDB();
        forgetPins();
        if (!file.isEmpty())
            QDir(QFileInfo(file).absolutePath()).removeRecursively();
        SessionServices::setUsers(nullptr);
        SessionServices::setGroups(nullptr);
        ModelServices::setGroups(nullptr);
    }

    static MTMessageModule& hub() { return MTMessageModule::shareInstance(); }
    static MTSessionModule& module() { return MTSessionModule::shareInstance(); }

    static QString json(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

    // A chat message the server pushes, its body enciphered as on the wire.
    void pushMessage(quint32 from, quint32 to, quint32 msgId, const QString& content, bool group = false)
    {
        pb::IMMsgData data;
        data.set_fromuserid(from);
        data.set_tosessionid(to);
        data.set_msgid(msgId);
        data.set_createtime(1700000000 + msgId);
        data.set_msgtype(group ? pb::MsgTypeGroupText : pb::MsgTypeSingleText);
        data.set_msgdata(UtilTools::getEncryptMsg(content).toStdString());
        link.peer.push(3, 769, pb::encode(data).value());
    }
    void pushText(quint32 from, quint32 to, quint32 msgId, const QString& text, bool group = false)
    {
        pushMessage(from, to, msgId, json({{"content", text}}), group);
    }

    MTMessageEntityPtr stored(quint64 msgId, const QString& sessionId)
    {
        return MTDatabaseUtil::instance().getMessageForMessageID(msgId, sessionId);
    }

    // Lets the client's queues run dry in the order its work flows: the store, then the main
    // queue and the link both ways. What the client would have done by now, it has done: the
    // sentinel a test waits on to show that something did not happen.
    bool settle()
    {
        if (auto queue = MTDatabaseUtil::instance().currentQueue())
            queue->inDatabase([](DbConnection&) {});
        return settleLink(peer);
    }

    // Waits for the next announcement of a message.
    bool waitForAnnounced(NoteLog& log, int count) { return waitUntil([&] { return log.count() >= count; }); }

    FakeUsers users;
    FakeGroups groups;
    ImLink link;
    LoopbackImPeer& peer = link.peer;
};

} // namespace velune::test
