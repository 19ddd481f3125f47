// The texts of the result rows: names with remarks, the colleague detail, and cutting a long
// message so that its first hit shows.
#include "search/SearchRowTexts.h"

#include <gtest/gtest.h>

using namespace velune::search;

namespace {

TEST(SearchRowTextsTest, FriendAndColleagueNamesShowTheRealNameBesideTheRemarkWhenItHoldsTheKey)
{
    EXPECT_EQ(friendRowName("张三", "", "张"), "张三");
    EXPECT_EQ(friendRowName("张三", "老张", "张三"), "老张(张三)");
    EXPECT_EQ(friendRowName("张三", "老张", "李"), "老张");
    EXPECT_EQ(friendRowName("张三", "张三", "张"), "张三");
    EXPECT_EQ(colleagueRowName("张三", "张三", "张"), "张三(张三)");
}

TEST(SearchRowTextsTest, ColleagueDetailCutsItsPartsAndLeavesNoDanglingSeparators)
{
    ColleagueFacts f;
    f.userId = "u1";
    f.realName = "张三";
    f.companies = {{"别家公司", "u9"}, {"青澜信息技术有限公司", "u1"}};
    f.departmentName = "研发中心客户端组";
    f.position = "null";
    EXPECT_EQ(colleagueRowDetail(f), "青澜信息技术-研发中心");
    f.position = "工程师";
    EXPECT_EQ(colleagueRowDetail(f), "青澜信息技术-研发中心-工程师");
    f.departmentName.clear();
    EXPECT_EQ(colleagueRowDetail(f), "青澜信息技术-工程师");
    f.companies = {{"别家", "u9"}};
    EXPECT_EQ(colleagueRowDetail(f), "工程师");
    f.position.clear();
    f.empname = "张小三";
    EXPECT_EQ(colleagueRowDetail(f), "张小三");
    f.companyAccount = true;
    f.departmentName = "市场部";
    f.position = "经理";
    EXPECT_EQ(colleagueRowDetail(f), "张小三-市场部-经理");
    f.companies.clear();
    f.companyAccount = false;
    f.empname.clear();
    EXPECT_EQ(colleagueRowDetail(f), "");
}

TEST(SearchRowTextsTest, ALongTextIsCutSoThatItsFirstHitShows)
{
    // Ten points a character.
    const auto width = [](const QString& t) { return double(t.size()) * 10; };
    const QString longPrefix = QString(30, u'a') + "Report and more";
    const struct {
        QString text;
        QString key;
        QString shown;
    } cases[] = {
        {"short report", "report", "short report"},                     // at most 145 points
        {QString(10, u'b') + "x" + QString(10, u'y'), "x", QString(10, u'b') + "x" + QString(10, u'y')}, // hit early
        {longPrefix, "REPORT", "..." + QString(8, u'a') + "Report and more"},
        {longPrefix, "missing", longPrefix},
        {QString(20, u'c') + "a.b", ".", "..." + QString(7, u'c') + "a.b"}, // the key is literal
    };
    for (const auto& c : cases)
        EXPECT_EQ(cutAroundFirstHit(c.text, c.key, 145, 80, width), c.shown) << c.text.toStdString();
    // Emoji made of several code points are never split.
    const QString family = QString::fromUtf8("👨‍👩‍👧");
    const QString cut = cutAroundFirstHit(QString(20, u'd') + family + "hit", "hit", 145, 5, width);
    EXPECT_EQ(cut, "..." + family + "hit");
}

TEST(SearchRowTextsTest, MessageTextsLoseLineBreaksAndTheirHtmlSpaces)
{
    EXPECT_EQ(rowMessageText("a\r\nb\tc&nbspd"), "abc d");
}

} // namespace
