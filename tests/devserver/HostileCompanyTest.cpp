// The hostile company: the markup is in every text people write, and the same people sign in.

#include "DevServerFixture.h"
#include "devserver/HostileTexts.h"

namespace hostile_company_test {
using namespace velune;
using namespace velune::devserver;
using namespace velune::devserver::test;

namespace {

class HostileCompanyTest : public DevServerTest {
protected:
    // Sets the one switch these checks depend on; the other settings stay as the fixture passed
    // them in.
    void adjustSettings(QJsonObject& settings) override { settings.insert("hostileTexts", true); }
};

TEST_F(HostileCompanyTest, EveryTextPeopleWriteCarriesTheMarkupAndAccountsStay)
{
    const DemoCompany& company = server.accounts().company();
    // A contains check, so the readable text may stay around the markup.
    const auto marked = [](const QString& text) { return text.contains(kHostileText); };
    // A loop over an empty list checks nothing, so the list is first required to hold something.
    ASSERT_FALSE(company.users.isEmpty());
    for (const DemoUser& u : company.users)
        EXPECT_TRUE(marked(u.realName)) << u.account.toStdString();
    for (const DemoGroup& g : company.groups)
        EXPECT_TRUE(marked(g.name)) << g.groupId;
    for (const DemoDepartment& d : company.departments)
        EXPECT_TRUE(marked(d.name)) << d.id.toStdString();
    for (const DemoMessage& m : company.messages)
        EXPECT_TRUE(marked(m.text));
    EXPECT_TRUE(marked(company.companyName));
    // The lookup by id has to give the marked name too, not just the stored department.
    EXPECT_TRUE(marked(company.departmentName(company.departments.first().id)));
    const DemoUser* first = company.userByAccount(QStringLiteral("wangxiaoming"));
    ASSERT_TRUE(first) << "accounts are as they were";
    // The account name still finds its user and the IM id is unchanged, so signing in works as in
    // the plain company.
    EXPECT_EQ(first->imId, 20001u);

    ASSERT_FALSE(server.notices().listed(30002).isEmpty());
    for (const auto& n : server.notices().listed(30002))
        EXPECT_TRUE(marked(n.title) && marked(n.content));
    ASSERT_FALSE(server.groupFiles().entries(QStringLiteral("group_30002")).isEmpty());
    for (const auto& e : server.groupFiles().entries(QStringLiteral("group_30002")))
        EXPECT_TRUE(marked(e.name)) << e.name.toStdString();

    // Out parameter of the call below; its value plays no part in this test.
    quint32 now = 0;
    const auto nicknames = server.im().nicknamesSince(30002, 0, &now);
    ASSERT_FALSE(nicknames.isEmpty());
    for (const QString& n : nicknames)
        EXPECT_TRUE(marked(n));
    // Remarks are looked up by the user id, while the friend request below names its receiver by
    // IM id.
    const auto remarks = server.friendService().remarks(first->userId);
    ASSERT_FALSE(remarks.isEmpty());
    for (const auto& r : remarks)
        EXPECT_TRUE(marked(r.remark));
    const auto requests = server.friendService().requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().to, 20001u);
    EXPECT_TRUE(marked(requests.first().greeting));
    // first() needs a non-empty list, hence the assertion ahead of it.
    ASSERT_FALSE(requests.first().earlier.isEmpty());
    EXPECT_TRUE(marked(requests.first().earlier.first()));
}

} // namespace
} // namespace hostile_company_test
