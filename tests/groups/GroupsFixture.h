#pragma once

// The group store against a scripted IM server: the shared database opened for user 1001,
// in-memory users, and a server whose groups, versions and members the test sets. Each case
// empties the store singleton at its end, as a logout does.

#include "sessions/SessionsFixture.h"

#include "groups/GroupTexts.h"
#include "groups/MTGroupModule.h"
#include "proto/group.pb.h"

#include <map>

namespace velune::test {

class GroupStoreTest : public SessionsTest {
protected:
    struct ServerGroup {
        QString name;
        quint32 version = 1;
        QList<quint32> members;
        quint32 creator = 1009;
    };

    // The sessions' signed-in client with the group store in place of the fake groups. The
    // store is there before the client goes online, as in every case after the first of a run:
    // the load going online starts is answered by a server without groups and done before the
    // case begins, so each case says when the store loads.
    void SetUp() override
    {
        store();
        SessionsTest::SetUp();
        if (HasFatalFailure())
            return;
        SessionServices::setGroups(&store());
        ModelServices::setGroups(&store());
        peer.onRequest(4, 1025, [this](LoopbackImPeer& p, const ImPacket& request) {
            if (!answerList)
                return;
            pb::IMNormalGroupListRsp rsp;
            rsp.set_userid(1001);
            for (const auto& [id, g] : server) {
                auto* v = rsp.add_groupversionlist();
                v->set_groupid(id);
                v->set_version(g.version);
            }
            rsp.set_attachdata(shie.toStdString());
            p.reply(request, 4, 1026, pb::encode(rsp).value());
        });
        peer.onRequest(4, 1027, [this](LoopbackImPeer& p, const ImPacket& request) {
            const auto req = pb::parse<pb::IMGroupInfoListReq>(request.body);
            QList<QPair<quint32, quint32>> asked;
            pb::IMGroupInfoListRsp rsp;
            rsp.set_userid(1001);
            for (const auto& v : req->groupversionlist()) {
                asked.append({v.groupid(), v.version()});
                const auto it = server.find(v.groupid());
                if (it == server.end() || !it->second.members.contains(1001))
                    continue;
                auto* info = rsp.add_groupinfolist();
                info->set_groupid(it->first);
                info->set_version(it->second.version);
                info->set_groupname(it->second.name.toStdString());
                info->set_groupavatar("");
                info->set_groupcreatorid(it->second.creator);
                info->set_grouptype(pb::GroupType2);
                info->set_shieldstatus(0);
                for (auto m : it->second.members)
                    info->add_groupmemberlist(m);
            }
            detailsAsked.append(asked);
            // A broken reply stands for a failed request.
            p.reply(request, 4, 1028, failDetails ? QByteArray("\xff\xff", 2) : pb::encode(rsp).value());
        });
        ASSERT_TRUE(peer.waitForPacket(4, 1025));
        ASSERT_TRUE(settle());
        peer.clearReceived();
        detailsAsked.clear();
        GKClientState::shareInstance().setDataState(0);
    }
    void TearDown() override
    {
        store().clearGroup(); // as the logout's groups step does
        SessionsTest::TearDown();
    }
    static MTGroupModule& store() { return MTGroupModule::shareInsatnce(); }
    static MTSessionModule& sessions() { return MTSessionModule::shareInstance(); }

    static MTGroupEntityPtr group(const QString& id, const QString& name, qint64 version,
                                  QStringList members = {QStringLiteral("1001"), QStringLiteral("1009")})
    {
        return MTGroupEntity::initWithGroupID(id, 2, name, QString(), QStringLiteral("1009"), false, members, version);
    }
    // A group held locally: in the store and the database.
    static void hold(const MTGroupEntityPtr& g)
    {
        store().addMaintainOriginEntities({g});
        MTDatabaseUtil::instance().insertGroups({g});
    }
    static MTSessionEntityPtr groupSession(const QString& id, const QString& name = {})
    {
        auto s = MTSessionEntity::initWithOriginID(id, 2);
        if (!name.isNull())
            s->setName(name);
        sessions().addSessions({s}, true);
        return s;
    }
    static QStringList storedIds()
    {
        QStringList ids;
        for (const auto& g : MTDatabaseUtil::instance().queryGroups())
            ids << g->ID();
        ids.sort();
        return ids;
    }
    void pushMembers(quint32 groupId, const QList<quint32>& members)
    {
        pb::IMGroupChangeMemberNotify n;
        n.set_userid(1009);
        n.set_changetype(pb::ChangeTypeAdd);
        n.set_groupid(groupId);
        for (auto m : members)
            n.add_curuseridlist(m);
        peer.push(4, 1035, pb::encode(n).value());
    }
    void pushShield(quint32 groupId)
    {
        pb::IMGroupShieldRsp r;
        r.set_userid(1001);
        r.set_groupid(groupId);
        r.set_resultcode(0);
        peer.push(4, 1034, pb::encode(r).value());
    }
    bool goOnline()
    {
        GKClientState::shareInstance().setUserState(GKClientState::UserOnline);
        return true;
    }

    std::map<quint32, ServerGroup> server;
    QByteArray shie = QByteArrayLiteral("{}");
    bool answerList = true;
    bool failDetails = false;
    QList<QList<QPair<quint32, quint32>>> detailsAsked;
};

} // namespace velune::test
