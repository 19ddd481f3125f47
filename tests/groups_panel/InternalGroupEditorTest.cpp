// The internal-group editor against a scripted IM server: the companies all members share, and
// the switch between an internal and an ordinary group, which the group must hear of even when
// the editor is gone before the server answers.

#include "groups/GroupsFixture.h"

#include "core/UtilTools.h"
#include "groups/panel/GroupPanelTexts.h"
#include "groups/panel/VLModifyInternelGroupVC.h"
#include "proto/group.pb.h"
#include "proto/message.pb.h"

#include <QLabel>
#include <QPushButton>

namespace velune::test {
namespace {

namespace pt = paneltexts;

QVariantMap company(const QString& id, const QString& name) { return {{"companyId", id}, {"companyName", name}}; }

TEST(InternalGroupCompanies, OnlyCompaniesOfEveryMemberRemain)
{
    const QVariantMap a = company("c1", "甲"), b = company("c2", "乙"), c = company("c3", "丙");
    struct Case {
        const char* what;
        QList<QVariantList> perMember;
        QVariantList common;
    };
    const QList<Case> cases{
        {"one member", {{a, b}}, {a, b}},
        {"the first member's order", {{b, a, c}, {c, a}, {a, c, b}}, {a, c}},
        {"nothing shared", {{a}, {b}}, {}},
        {"a member of no company", {{a, b}, {}, {a}}, {}},
        {"no members", {}, {}},
    };
    for (const Case& t : cases)
        EXPECT_EQ(VLModifyInternelGroupVC::commonCompanies(t.perMember), t.common) << t.what;
}

class InternalGroupEditorTest : public GroupStoreTest {
protected:
    void SetUp() override
    {
        GroupStoreTest::SetUp();
        goOnline();
        auto internal = group("501", "研发群", 1);
        internal->setAvatar(QStringLiteral("{\"InternelGroupId\":\"c1\"}"));
        hold(internal);
        groupSession("501", "研发群");
        server[501] = {QStringLiteral("研发群"), 1, {1001, 1009}};
        // The change is held until the test answers it.
        peer.onRequest(4, 1031, [this](LoopbackImPeer&, const ImPacket& request) { changes << request; });
        // Notices are taken at once, so none is sent again later.
        peer.onRequest(3, 769, [this](LoopbackImPeer& p, const ImPacket& request) {
            sends << request;
            const auto data = pb::parse<pb::IMMsgData>(request.body);
            pb::IMMsgDataAck ack;
            ack.set_userid(1001);
            ack.set_sessionid(data->tosessionid());
            ack.set_msgid(quint32(100 + sends.size()));
            ack.set_sessiontype(pb::SessionTypeGroup);
            p.reply(request, 3, 770, pb::encodePartial(ack));
        });
    }
    void accept(const ImPacket& request)
    {
        const auto req = pb::parse<pb::IMGroupChangeMemberReq>(request.body);
        pb::IMGroupChangeMemberRsp rsp;
        rsp.set_userid(1001);
        rsp.set_changetype(req->changetype());
        rsp.set_resultcode(0);
        rsp.set_groupid(req->groupid());
        rsp.add_curuseridlist(1001);
        rsp.add_curuseridlist(1009);
        peer.reply(request, 4, 1032, pb::encode(rsp).value());
    }
    QJsonObject sentContent(int index) const
    {
        const auto data = pb::parse<pb::IMMsgData>(sends.at(index).body);
        return QJsonDocument::fromJson(UtilTools::getDecryptMsg(QString::fromStdString(data->msgdata())).toUtf8()).object();
    }

    QList<ImPacket> changes, sends;
};

// Back to an ordinary group: the command, then the notice in the group and the news for open
// panels, whether or not the editor is still open when the server answers.
TEST_F(InternalGroupEditorTest, TheSwitchIsAnnouncedEvenWhenTheEditorClosedBeforeTheReply)
{
    for (const bool closeFirst : {false, true}) {
        SCOPED_TRACE(closeFirst ? "closed before the reply" : "open");
        changes.clear();
        sends.clear();
        auto editor = std::make_unique<VLModifyInternelGroupVC>();
        editor->setGroup(store().getOriginEntityWithOriginID("501"), {});
        ASSERT_EQ(editor->groupTypeTF()->text(), pt::kTypeInternal);
        NoteLog typeChanged(pt::kUpdateGroupTypeUI);
        editor->changeTypeBtn()->click();
        ASSERT_TRUE(waitUntil([&] { return changes.size() == 1; }));
        const auto req = pb::parse<pb::IMGroupChangeMemberReq>(changes.first().body);
        EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(req->attachdata())).object(),
                  (QJsonObject{{"command", "change_internel_group"}, {"InternelGroupId", ""}}));
        if (closeFirst)
            editor.reset();
        accept(changes.first());

        ASSERT_TRUE(waitUntil([&] { return sends.size() == 1; }));
        const QJsonObject notice = sentContent(0);
        EXPECT_EQ(notice.value("exttyp").toString(), QStringLiteral("26"));
        EXPECT_EQ(notice.value("showText").toString(), pt::kOrdinaryNotice);
        ASSERT_TRUE(waitUntil([&] { return typeChanged.count() == 1; }));
        EXPECT_EQ(typeChanged.infos.last().value("gId").toString(), QStringLiteral("501"));
        EXPECT_EQ(typeChanged.infos.last().value("type").toString(), pt::kTypeOrdinary);
        EXPECT_EQ(store().getOriginEntityWithOriginID("501")->vlGroupType(), 2u);
        if (editor) {
            EXPECT_EQ(editor->groupTypeTF()->text(), pt::kTypeOrdinary);
            EXPECT_EQ(editor->changeTypeBtn()->text(), pt::kUpgradeInternal);
        }
        // Internal again for the next round.
        auto stored = store().getOriginEntityWithOriginID("501");
        stored->setAvatar(QStringLiteral("{\"InternelGroupId\":\"c1\"}"));
        store().addMaintainOriginEntities({stored});
    }
}

} // namespace
} // namespace velune::test
