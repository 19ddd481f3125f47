// The demo company at scale: its shape, and what the back end tells its signed-in user.

#include "DevServerFixture.h"

#include "core/crypto/CryptoTools.h"
#include "devserver/LargeCompany.h"
#include "proto/buddy.pb.h"

#include <QJsonArray>
#include <QSet>

namespace large_company_test {

using namespace velune;
using namespace velune::devserver;
using namespace velune::devserver::test;

namespace {

// Counts the levels of the tree from this node down, the node itself included. A node without
// "children" reads as an empty array, so the recursion ends there with 1; a root with one child
// that has one child of its own gives 3.
int depthOf(const QJsonObject& node)
{
    int deepest = 0;
    for (const auto& child : node.value("children").toArray())
        deepest = std::max(deepest, depthOf(child.toObject()));
    return deepest + 1;
}

TEST(LargeCompany, HasTheScaleWithConsistentIdsAndKeepsTheSmallDemo)
{
    const auto small = DemoCompany::load(VELUNE_DEMO_FIXTURE);
    ASSERT_TRUE(small);
    // The large company is built out of the loaded small one, which is why the end of this test
    // can still look up people and a group of the small demo in it.
    const DemoCompany c = largeDemoCompany(*small);
    int colleagues = 0;
    QSet<quint32> imIds;
    QSet<QString> accounts, departments;
    for (const auto& d : c.departments)
        departments.insert(d.id);
    // The company may list users who don't belong to companyId, so colleagues are counted through
    // their membership while ids and accounts are gathered from every user.
    for (const auto& u : c.users) {
        if (const auto* m = u.membership(c.companyId)) {
            ++colleagues;
            for (const auto& d : m->departments)
                EXPECT_TRUE(departments.contains(d)) << u.account.toStdString();
        }
        imIds.insert(u.imId);
        accounts.insert(u.account);
    }
    EXPECT_EQ(colleagues, 20000);
    // Sets drop duplicates, so an imId shared by two users would leave the set smaller than the
    // user list. The account check below works the same way.
    EXPECT_EQ(imIds.size(), c.users.size());
    EXPECT_EQ(accounts.size(), c.users.size());
    EXPECT_EQ(c.groups.size(), 2000);
    EXPECT_GE(depthOf(c.departmentTree), 5) << "departments nest";
    // The creator is checked along with the members, since a group may name one who isn't in its
    // list. ASSERT ends the test at the first unknown id instead of reporting one failure per
    // group.
    for (const auto& g : c.groups)
        for (auto id : g.members + QList<quint32>{g.creator})
            ASSERT_TRUE(imIds.contains(id)) << g.name.toStdString();
    // The small demo's people keep their accounts and ids.
    ASSERT_TRUE(c.userByAccount("wangxiaoming"));
    EXPECT_EQ(c.userByAccount("wangxiaoming")->imId, 20001u);
    EXPECT_EQ(c.userByAccount("staff00001")->password, "velune123");
    EXPECT_TRUE(c.group(30002));
}

class LargeCompanyServer : public DevServerTest {
protected:
    // Asks for the large company in the settings, so the tests of this fixture run against a
    // server that holds it.
    void adjustSettings(QJsonObject& settings) override { settings.insert("largeCompany", true); }
};

// What the signed-in user's client reads at login: 500 recent sessions, 10,000 messages
// waiting, 20,000 colleagues in one roster and the department tree counting them.
TEST_F(LargeCompanyServer, SignedInUserSeesTheSessionsUnreadCountsAndRoster)
{
    auto client = imClientOf("wangxiaoming");
    pb::IMRecentContactSessionReq recent;
    recent.set_userid(0);
    recent.set_latestupdatetime(0);
    // Requests and answers go in pairs of neighbouring command numbers: 513 is answered by 514,
    // and 775 below by 776.
    client->send(2, 513, recent);
    const auto sessions = client->next<pb::IMRecentContactSessionRsp>(2, 514, kReplyWaitMs);
    ASSERT_TRUE(sessions);
    EXPECT_EQ(sessions->contactsessionlist_size(), 500);

    client->send(3, 775, pb::IMUnreadMsgCntReq{});
    const auto unread = client->next<pb::IMUnreadMsgCntRsp>(3, 776, kReplyWaitMs);
    ASSERT_TRUE(unread);
    EXPECT_EQ(unread->totalcnt(), 10000u);
    // The counts are checked two ways: each session's figure against what the server itself holds
    // for user 20001, and their sum against the total the reply states.
    quint32 sum = 0;
    for (const auto& info : unread->unreadinfolist()) {
        sum += info.unreadcnt();
        EXPECT_EQ(info.unreadcnt(), server.im().unreadCount(20001, info.sessiontype(), info.sessionid()));
    }
    EXPECT_EQ(sum, 10000u);

    const auto user = signIn("wangxiaoming");
    const auto roster = post(WebHost::UserCenter, "usercenter/app/IM/allow/checkoutNew.do",
                             {{"employeeId", user.value("employeeId").toString()}, {"companyId", "880001"}, {"updateTime", ""}},
                             {}, userToken(user)).json();
    EXPECT_EQ(roster.value("userList").toArray().size(), 20000);
    const auto tree = post(WebHost::UserCenter, "usercenter/app/IM/allow/getDeptsWithHierarchy.do",
                           {{"companyId", "880001"}}, {}, userToken(user)).json();
    // The first department of the list is the root, and its departCount covers everyone below it,
    // not just those placed directly in it.
    EXPECT_EQ(tree.value("departmentList").toArray().first().toObject().value("departCount").toInt(), 20000);
    EXPECT_FALSE(signIn("staff12345").isEmpty()) << "a generated colleague signs in";
}


// The roster made ahead answers as the live one would, and an avatar changed since is not
// answered from it.
TEST_F(LargeCompanyServer, ThePreparedRosterIsTheLiveOneAndAnAvatarChangeIsServedLive)
{
    // Waits up to five minutes for the replies made ahead. Without it the first request could come
    // before they are ready, and the comparison would say nothing about them.
    ASSERT_TRUE(server.web().waitUntilPrepared(300000));
    const auto user = signIn("wangxiaoming");
    const auto roster = [&](const QString& updateTime) {
        return post(WebHost::UserCenter, "usercenter/app/IM/allow/checkoutNew.do",
                    {{"employeeId", user.value("employeeId").toString()}, {"companyId", "880001"}, {"updateTime", updateTime}},
                    {}, userToken(user)).json();
    };
    // Builds the expected reply straight from the account book, past the web layer. The marker is
    // passed in because the two replies can be equal only if they carry the same one.
    const auto live = [&](const QString& marker) {
        auto& accounts = server.accounts();
        return colleaguesReply(accounts.company(), QStringLiteral("880001"), marker, QString(),
                               [&accounts](quint32 imId) { return accounts.avatar(imId); });
    };
    const QJsonObject prepared = roster(QString());
    // The reply spells this key "updataTime", while the request field is "updateTime"; both
    // spellings have to stay as they are for the marker to be found and sent back.
    const QString marker = prepared.value("updataTime").toString();
    ASSERT_FALSE(marker.isEmpty());
    EXPECT_EQ(prepared, live(marker));
    EXPECT_TRUE(roster(marker).value("userList").toArray().isEmpty()) << "a client with the marker gets nothing";

    quint32 someone = 0;
    // There is no break, so the last colleague other than the signed-in user 20001 is the one
    // picked. Zero stands for nobody found.
    for (const auto& u : server.accounts().company().users)
        if (u.membership(QStringLiteral("880001")) && u.imId != 20001)
            someone = u.imId;
    ASSERT_NE(someone, 0u);
    server.accounts().setAvatar(someone, QStringLiteral("http://127.0.0.1/avatars/new.png"));
    // An empty updateTime asks for the whole roster again. It is compared under the old marker, so
    // changing an avatar must not move the marker.
    const QJsonObject after = roster(QString());
    EXPECT_EQ(after, live(marker));
    bool found = false;
    // The id is text in the reply, hence the conversion. The flag stays false both when the
    // colleague is missing and when the record still shows another avatar.
    for (const auto& record : after.value("userList").toArray())
        if (record.toObject().value("imId").toString() == QString::number(someone))
            found = record.toObject().value("avatarUrl").toString() == QLatin1String("http://127.0.0.1/avatars/new.png");
    EXPECT_TRUE(found);
}

// The department tree made ahead is the live one, for every company of the user; a company
// that does not exist is still refused.
TEST_F(LargeCompanyServer, ThePreparedDepartmentTreeIsTheLiveOne)
{
    // As for the roster, the comparison means something only once the trees made ahead are ready.
    ASSERT_TRUE(server.web().waitUntilPrepared(300000));
    const auto user = signIn("wangxiaoming");
    const auto tree = [&](const QString& companyId) {
        return post(WebHost::UserCenter, "usercenter/app/IM/allow/getDeptsWithHierarchy.do",
                    {{"employeeId", user.value("employeeId").toString()}, {"companyId", companyId}}, {},
                    userToken(user)).json();
    };
    const auto& company = server.accounts().company();
    ASSERT_FALSE(company.companies.isEmpty());
    // Each company is compared with a tree built on the spot from the same data. The check of
    // result comes first, so that two equal refusals can't pass for a match.
    for (const auto& org : company.companies) {
        const QJsonObject answered = tree(org.companyId);
        EXPECT_EQ(answered.value("result").toString(), "true") << org.companyId.toStdString();
        EXPECT_EQ(answered, departmentsReply(company, org.companyId)) << org.companyId.toStdString();
    }
    EXPECT_EQ(tree(QStringLiteral("1")).value("result").toString(), "false");
}

} // namespace
} // namespace large_company_test
