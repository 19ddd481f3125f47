// The group calls of the business host and the changes made on the server side: both go
// through the IM server, which tells the online members.

#include "DevServerFixture.h"
#include "ImTestClient.h"

#include "core/crypto/Aes.h"
#include "proto/group.pb.h"
#include "proto/login.pb.h"

namespace velune::devserver::test {
namespace {

// Makes changes through the web calls or directly on the IM server, then checks them in two
// places: in server.im(), which holds the groups, and at a connected client, which must be told.
// Paths passed to call() start below velune/allow/, because these tests reach several routes.
class GroupRoutesTest : public DevServerTest {
protected:
    static QString envelope(const QJsonObject& params)
    {
        return velune::aesEncryptString(QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact)), kEnvelopeKey);
    }
    QJsonObject call(const char* path, const QJsonObject& params)
    {
        return post(WebHost::Business, QStringLiteral("velune/allow/") + QLatin1String(path), {{"c_data", envelope(params)}}).json();
    }
};

TEST_F(GroupRoutesTest, MembersChangeOverTheWebAndTheMembersHearOfIt)
{
    // Connected before the first change, so that no notification is missed.
    auto member = imClientOf(QStringLiteral("lijing"), pb::ClientType2); // 20002, owner of 30002
    // State "2" takes the listed users out and "0" puts them in. The updater is the one whose
    // rights are judged.
    const auto update = [&](const char* by, const char* state, const char* ids) {
        return call("group/mem/update.do", {{"groupId", "group_30002"}, {"state", state}, {"userimid", ids}, {"updater", by}})
            .value("result").toString();
    };
    // A member who is no manager removes nobody but himself.
    EXPECT_EQ(update("20003", "2", "20004"), "false");
    EXPECT_EQ(update("20002", "2", "20004"), "true");
    // The notification carries the member list as it is after the change, so the removed user must
    // be absent from it.
    auto heard = member->next<pb::IMGroupChangeMemberNotify>(4, 1035, 5000);
    ASSERT_TRUE(heard);
    EXPECT_FALSE(QList<quint32>(heard->curuseridlist().begin(), heard->curuseridlist().end()).contains(20004));
    EXPECT_EQ(update("20002", "0", "20004"), "true");
    EXPECT_TRUE(server.im().group(30002)->members.contains(20004));

    // The administered groups, as session ids.
    const auto admin = call("group/info/queryByAdmin.do", {{"imid", 20002}});
    // The list must match exactly: a group where 20002 is only an ordinary member would make it
    // too long.
    ASSERT_EQ(admin.value("result").toString(), "true");
    QStringList ids;
    for (const auto& g : admin.value("data").toArray())
        ids << g.toObject().value("id").toString();
    EXPECT_EQ(ids, QStringList{"group_30002"});

    // Only the owner dismisses.
    EXPECT_EQ(call("group/info/del.do", {{"groupId", "group_30002"}, {"userimid", "20003"}, {"role", "0"}}).value("result").toString(), "false");
    // The same call with the owner's id succeeds, so it was the user that caused the refusal.
    // Afterwards group() gives null for the dismissed group.
    EXPECT_EQ(call("group/info/del.do", {{"groupId", "group_30002"}, {"userimid", "20002"}, {"role", "0"}}).value("result").toString(), "true");
    EXPECT_FALSE(server.im().group(30002));
}

TEST_F(GroupRoutesTest, AGroupMadeOnTheServerCarriesAVersionAndTheAllStaffNameStays)
{
    auto member = imClientOf(QStringLiteral("wangxiaoming"), pb::ClientType2); // 20001
    // The owner is not in the list passed in, and 99999 is no known user. The result must be 20002
    // first, then 20001: the owner is added in front and the unknown id dropped.
    const quint32 made = server.im().createGroup(QStringLiteral("服务端群"), 20002, {20001, 99999}, true);
    const auto heard = member->next<pb::IMGroupChangeMemberNotify>(4, 1035, 5000);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->groupid(), made);
    EXPECT_EQ(server.im().group(made)->members, (QList<quint32>{20002, 20001}));
    EXPECT_GE(server.im().group(made)->version, 1u);

    // A rename travels as a member change of type add, with the real command as JSON in the
    // attached data. The server must therefore read that data before it treats the request as an
    // addition.
    pb::IMGroupChangeMemberReq rename;
    rename.set_userid(20001);
    rename.set_changetype(pb::ChangeTypeAdd);
    rename.set_groupid(30001);
    rename.set_attachdata(R"({"command":"modify","name":"别的名字"})");
    member->send(4, 1031, rename);
    const auto refused = member->next<pb::IMGroupChangeMemberRsp>(4, 1032, 5000);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->resultcode(), 0u);
    // The name is read from the server as well, since an error code alone would not prove that
    // nothing was changed.
    EXPECT_EQ(server.im().group(30001)->name, QStringLiteral("青澜全员群"));
}

TEST_F(GroupRoutesTest, TheCompanysServiceAccountsComeWithoutAGroupAGroupsOnlyWhenAsked)
{
    // Joins id and name, as in "50001:青澜通知", so that one comparison covers both along with the
    // number of accounts.
    const auto imIds = [](const QJsonObject& reply) {
        QStringList ids;
        for (const auto& r : reply.value("data").toArray())
            ids << r.toObject().value("imId").toString() + u':' + r.toObject().value("name").toString();
        return ids;
    };
    const auto company = post(WebHost::Business, QStringLiteral("velune/allow/groupServiceAccount/list.do"), {}).json();
    ASSERT_EQ(company.value("result").toString(), "true");
    EXPECT_EQ(imIds(company), QStringList{QString::fromUtf8("50001:青澜通知")});

    EXPECT_EQ(imIds(call("groupServiceAccount/groupServiceAccountList.do", {{"groupId", "group_30002"}})),
              QStringList{QString::fromUtf8("50002:构建机器人")});
    // A group without service accounts is a success with an empty list, while a call that names no
    // group fails. The client can thus tell the two apart.
    const auto none = call("groupServiceAccount/groupServiceAccountList.do", {{"groupId", "group_30003"}});
    EXPECT_EQ(none.value("result").toString(), "true");
    EXPECT_TRUE(imIds(none).isEmpty());
    EXPECT_EQ(call("groupServiceAccount/groupServiceAccountList.do", {}).value("result").toString(), "false");
}

} // namespace
} // namespace velune::devserver::test
