/*
 * Checks the process-wide user record and server settings, without a server or an event loop. The
 * record is filled from a login reply, switched between the user's companies and emptied at
 * logout, and the tests look at what each step replaces and what it leaves alone. Both objects
 * outlive a single test, so whatever a test changes has to be put back, or the next one starts
 * from its values.
 */
#include "web/ServerSettings.h"
#include "web/UserData.h"

#include <gtest/gtest.h>

namespace velune {
namespace {

// The member refers to the shared instance and is not a copy, so TearDown has to reset it for the
// next test.
class UserDataTest : public ::testing::Test {
protected:
    void TearDown() override { UserData::instance().resetPropertiesToNil(); }
    UserData& record = UserData::instance();
};

// Builds an entry under the reply's key names, with values derived from the id: company 2 has
// employee e2, tax number tax2 and type r2. A value taken from the wrong entry is therefore
// visible.
QVariantMap company(const QString& id, const QString& name)
{
    return {{"companyId", id}, {"employeeId", "e" + id}, {"companyName", name}, {"ctaxnum", "tax" + id},
            {"companyregistype", "r" + id}};
}

TEST_F(UserDataTest, LoginFillTakesTheReplyAndForgetsWhatTheNextReplyLacks)
{
    // Set before the fill, so that the checks at the end can tell kept fields from fields that
    // were never written.
    record.imId = "1001";
    record.imKey = "secret";
    record.companyregistype = "kept";
    record.setUserDataWithDic(QJsonObject{{"token", "t1"}, {"cUserId", "501"}, {"cUserType", 2}, {"cRealName", "张三"},
                                          {"sectokenInvalid", "7200"}, {"companyList", QJsonArray{QJsonObject{{"companyId", "9"}}}}});
    EXPECT_EQ(record.token, "t1");
    EXPECT_EQ(record.cUserType, "2"); // a number in the reply is kept as its text
    EXPECT_EQ(record.sectokenInvalid, "7200");
    EXPECT_EQ(record.companyList.size(), 1);
    EXPECT_EQ(record.userDic.value("cRealName").toString(), "张三");

    // This reply has a single key. Each fill replaces the record rather than merging into it, so
    // fields missing here become empty and userDic shrinks to one entry.
    record.setUserDataWithDic(QVariantMap{{"token", "t2"}});
    EXPECT_EQ(record.token, "t2");
    EXPECT_TRUE(record.cUserId.isEmpty());
    EXPECT_TRUE(record.sectokenInvalid.isEmpty());
    EXPECT_TRUE(record.cRealName.isEmpty());
    EXPECT_TRUE(record.companyList.isEmpty());
    EXPECT_EQ(record.userDic.size(), 1);
    // IM credentials and the fields the reply never carries stay.
    EXPECT_EQ(record.imId, "1001");
    EXPECT_EQ(record.imKey, "secret");
    EXPECT_EQ(record.companyregistype, "kept");
}

TEST_F(UserDataTest, CompanySwitch)
{
    // The third entry repeats id 2 with another name and without the other fields, so picking it
    // would change the company name.
    record.companyList = {company("1", "甲"), company("2", "乙"), QVariantMap{{"companyId", "2"}, {"companyName", "丙"}}};
    record.defCompanyId = "1";
    record.cCompanyName = "甲";

    // An empty id, the current id and an id that is not in the list all leave the company as it
    // is.
    for (const QString id : {"", "1", "404"}) {
        record.checkDefCompanyIdWithCompanyId(id);
        EXPECT_EQ(record.defCompanyId, "1") << id.toStdString();
        EXPECT_EQ(record.cCompanyName, "甲");
    }
    record.checkDefCompanyIdWithCompanyId("2");
    EXPECT_EQ(record.defCompanyId, "2");
    EXPECT_EQ(record.cCompanyName, "乙"); // the first entry of that id
    EXPECT_EQ(record.employeeId, "e2");
    EXPECT_EQ(record.cTaxNum, "tax2");
    EXPECT_EQ(record.companyregistype, "r2");

    // An empty entry is ignored; taking it over would blank the current company.
    record.changeDefCompanyIdWithDic({});
    EXPECT_EQ(record.defCompanyId, "2");
}

TEST_F(UserDataTest, OutLoginEmptiesEveryField)
{
    // Every field gets a value first, since an empty field after outLogin proves nothing if it was
    // empty before.
    QVariantMap all;
    for (const char* key : {"token", "sectokenInvalid", "cCompanyName", "cEmpSex", "cMobile", "cPhoto", "cUserId",
                            "cUserType", "defCompanyId", "deptName", "empName", "empPost", "empType", "employeeId",
                            "isSwitch", "cTaxNum", "ctaxnum", "companyId", "cUserName", "cLinkman", "cRealName"})
        all.insert(key, QStringLiteral("x"));
    all.insert("companyList", QVariantList{company("1", "甲")});
    record.setUserDataWithDic(all);
    // A login reply does not fill these, so they are set by hand.
    record.companyregistype = "r";
    record.vlMailArray = {QVariant("m")};
    record.imId = "1";
    record.imKey = "k";

    record.outLogin();
    const QList<const QString*> texts = {&record.token, &record.sectokenInvalid, &record.cCompanyName, &record.cEmpSex,
        &record.cMobile, &record.cPhoto, &record.cUserId, &record.cUserType, &record.defCompanyId, &record.deptName,
        &record.empName, &record.empPost, &record.empType, &record.employeeId, &record.isSwitch, &record.cTaxNum,
        &record.ctaxnum, &record.companyId, &record.cUserName, &record.cLinkman, &record.cRealName,
        &record.companyregistype, &record.imId, &record.imKey};
    // The 21 texts of the reply plus the three set by hand. The list is kept by hand too: a new
    // text field in the record is covered only once it is added here and given a value above.
    EXPECT_EQ(texts.size(), 24);
    for (const auto* t : texts)
        EXPECT_TRUE(t->isEmpty());
    EXPECT_TRUE(record.userDic.isEmpty());
    EXPECT_TRUE(record.companyList.isEmpty());
    EXPECT_TRUE(record.vlMailArray.isEmpty());
}

} // namespace
} // namespace velune


namespace velune {
namespace {

TEST(ServerSettings, ResetLeavesTheNextUserOnTheDefaults)
{
    // Read before anything is set, so this also relies on no earlier test in the process leaving
    // changed values behind. The values set below all differ from the defaults, so a reset that
    // misses one is noticed.
    EXPECT_EQ(ServerSettings::serverFileEncryptSwitch(), "-1");
    EXPECT_EQ(ServerSettings::managerRecallTimeLimit(), 60);
    EXPECT_EQ(ServerSettings::groupMemberLimit(), 500);
    ServerSettings::setServerFileEncryptSwitch("3");
    ServerSettings::setManagerRecallTimeLimit(120);
    ServerSettings::setGroupMemberLimit(2000);
    ServerSettings::reset();
    EXPECT_EQ(ServerSettings::serverFileEncryptSwitch(), "-1");
    EXPECT_EQ(ServerSettings::managerRecallTimeLimit(), 60);
    EXPECT_EQ(ServerSettings::groupMemberLimit(), 500);
}

} // namespace
} // namespace velune
