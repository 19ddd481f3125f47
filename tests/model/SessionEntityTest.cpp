/*
 * Pins down how a session derives its id, picture and name, and how service content and updates
 * change it. Most cases build a session with initWithOriginID, put groups or users into the
 * fixture's fakes, and read the value back through the session. What the session stores and what
 * it shows are checked separately, since a shown value may come from a directory instead. The
 * fakes start empty for each case.
 */
#include "ModelFakes.h"

#include "support/FakeClock.h"

using namespace velune;
using namespace velune::test;

namespace {

class SessionEntityTest : public ModelTest {};

TEST_F(SessionEntityTest, IdRules)
{
    EXPECT_EQ(MTSessionEntity::getSessionIDForOriginID("123", 2), "group_123");
    EXPECT_EQ(MTSessionEntity::getSessionIDForOriginID("123", 1), "123");
    // A type other than 1 or 2 yields this literal text, whatever the origin id.
    EXPECT_EQ(MTSessionEntity::getSessionIDForOriginID("123", 3), "sessionID");
    EXPECT_EQ(MTSessionEntity::getOriginIDFromSessionID("group_55"), "55");
    EXPECT_EQ(MTSessionEntity::getOriginIDFromSessionID("55"), "55");
    EXPECT_EQ(MTSessionEntity::getSessionTypeFromSessionID("group_55"), 2);
    EXPECT_EQ(MTSessionEntity::getSessionTypeFromSessionID("55"), 1);
}

TEST_F(SessionEntityTest, CreationAndDerivedOriginId)
{
    MTSessionEntityPtr g;
    {
        FakeClock clock(1700000000123);
        // The session takes its time from the clock in whole seconds: 1700000000123 ms becomes
        // 1700000000. The id is the largest unsigned 32-bit value, which would not survive a trip
        // through a signed 32-bit integer.
        g = MTSessionEntity::initWithOriginID("4294967295", 2);
    }
    EXPECT_EQ(g->sessionID(), "group_4294967295");
    EXPECT_EQ(g->timeInterval(), 1700000000u);
    EXPECT_EQ(g->originID(), "4294967295");

    // originID follows the current session id, while storedOriginID keeps the value given at
    // creation.
    g->setSessionID("group_77");
    EXPECT_EQ(g->originID(), "77");
    EXPECT_EQ(g->storedOriginID(), "4294967295");

    auto other = MTSessionEntity::initWithOriginID("5", 3);
    // isNull is checked because an empty QString compares equal to a null one. The "sessionID"
    // text of getSessionIDForOriginID does not end up in the entity.
    EXPECT_TRUE(other->sessionID().isNull());
    EXPECT_TRUE(other->originID().isNull());
}

TEST_F(SessionEntityTest, AvatarShown)
{
    groups.groups.insert("8", MTGroupEntity::initWithGroupID("8", 2, "g8", "", "1", false, {}, 1));
    auto pictured = MTGroupEntity::initWithGroupID("9", 2, "g9", "", "1", false, {}, 1);
    pictured->setAvatarUrl("http://g/9.png");
    groups.groups.insert("9", pictured);
    addUser("2001", "A")->setAvatar("http://u/a.png");
    addUser("2002", "B");

    // The rows show the precedence. For service accounts a stored picture beats the built-in one;
    // for groups and users the directory's picture beats the stored one, so group 9 shows its own
    // address despite "stored". Group 404 and user 2003 are in no directory and fall back to the
    // default icons.
    struct Case {
        QString origin;
        qint32 type;
        QString stored;
        QString shown;
    } cases[] = {
        {"21", 1, "", "notifyoasp"},
        {"21", 1, "custom", "custom"},
        {"11", 1, "", "defaultNotify"},
        {"10", 1, "", "notifyspzs"},
        {"49", 1, "", "AppList_iconDoorCollection"},
        {"13373155", 1, "", "Chat_FileHelper_icon"},
        {"11209281", 1, "mine", "mine"},
        {"8", 2, "", "group44"},
        {"8", 2, "stored", "stored"},
        {"9", 2, "stored", "http://g/9.png"},
        {"404", 2, "", "group44"},
        {"2001", 1, "old", "http://u/a.png"},
        {"2002", 1, "", "commonIconHead44"},
        {"2003", 1, "", "commonIconHead44"},
    };
    for (const auto& c : cases) {
        auto s = MTSessionEntity::initWithOriginID(c.origin, c.type);
        s->setAvatar(c.stored);
        EXPECT_EQ(s->avatar(), c.shown) << c.origin.toStdString() << " " << c.stored.toStdString();
    }
}

TEST_F(SessionEntityTest, NameResolvedOnceAndForgottenOnIdChange)
{
    auto group = MTGroupEntity::initWithGroupID("8", 2, "研发群", "", "1", false, {}, 1);
    groups.groups.insert("8", group);
    auto s = MTSessionEntity::initWithOriginID("8", 2);
    EXPECT_EQ(s->name(), "研发群");
    group->setName("改名");
    // The first read kept the name, so renaming the group is not seen yet.
    EXPECT_EQ(s->name(), "研发群");
    // Setting the id drops the kept name even though the id is the same, and the next read asks
    // the group again.
    s->setSessionID("group_8");
    EXPECT_EQ(s->name(), "改名");

    addUser("2001", "张三", "老张");
    auto u = addUser("2002", "");
    // With an empty real name the employee name is shown; for user 2001 the remark wins over the
    // real name.
    u->setEmpname("员工");
    EXPECT_EQ(MTSessionEntity::initWithOriginID("2001", 1)->name(), "老张");
    EXPECT_EQ(MTSessionEntity::initWithOriginID("2002", 1)->name(), "员工");

    auto unknown = MTSessionEntity::initWithOriginID("2003", 1);
    EXPECT_EQ(unknown->name(), "");
    // A failed lookup is not kept, so the user added below is found by the next read.
    EXPECT_TRUE(unknown->storedName().isNull());
    addUser("2003", "后来");
    EXPECT_EQ(unknown->name(), "后来");
}

TEST_F(SessionEntityTest, ServiceAccountNames)
{
    // Accounts 21, 10 and 13 have fixed names, and 10 shows its own even over the stored "x".
    // Accounts 11 and 49 use the stored name. The fixed names need type 1: origin 21 with type 2
    // is an ordinary group and keeps its name.
    struct Case {
        QString origin;
        qint32 type;
        QString stored;
        QString name;
    } cases[] = {
        {"21", 1, QString(), "OA通知"},
        {"10", 1, "x", "审批助手"},
        {"13", 1, QString(), "Parrin服务"},
        {"11", 1, QString(), ""},
        {"11", 1, "自定义", "自定义"},
        {"49", 1, "门禁", "门禁"},
        {"2001", 1, "张三", "张三"},
        {"21", 2, "群", "群"},
    };
    for (const auto& c : cases) {
        auto s = MTSessionEntity::initWithOriginID(c.origin, c.type);
        s->setName(c.stored);
        EXPECT_EQ(MTSessionEntity::getSystemNotificationNameBySesssion(s.get()), c.name) << c.origin.toStdString();
    }
}

TEST_F(SessionEntityTest, ServiceAccountUpdateFromContent)
{
    auto s = MTSessionEntity::initWithOriginID("21", 1);
    s->setName("old");
    // The flags arrive as the text "1", the number 1 and true, and all three must read back as 1.
    // The content has no name, which clears the stored "old".
    MTSessionEntity::updateSessionByDicSession(obj(R"({"pcurl":"http://oa","avatar":"a","companyId":"c1",
        "isSsourl":"1","showCompanyList":1,"diffGroup":true})"), s);
    EXPECT_TRUE(s->storedName().isNull());
    EXPECT_EQ(MTSessionEntity::getSystemNotificationNameBySesssion(s.get()), "OA通知");
    EXPECT_EQ(s->appurl(), "http://oa");
    EXPECT_EQ(s->storedAvatar(), "a");
    EXPECT_EQ(s->companyId(), "c1");
    EXPECT_EQ(s->isSsourl(), 1);
    EXPECT_EQ(s->isShowCompanyList(), 1);
    EXPECT_EQ(s->isDiffGroup(), 1);

    s->setAppurl("keep");
    // Content that is not an object hands the same session back unchanged.
    EXPECT_EQ(MTSessionEntity::updateSessionByDicSession(QJsonValue("text"), s), s);
    EXPECT_EQ(s->appurl(), "keep");
    EXPECT_FALSE(MTSessionEntity::updateSessionByDicSession(obj("{}"), nullptr));

    // No session 19 exists yet, so it is created through the session directory; the fake allows
    // that because 19 is not above 999.
    auto created = MTSessionEntity::updateSessionByDicSId(obj(R"({"name":"新闻"})"), "19");
    ASSERT_TRUE(created);
    EXPECT_EQ(sessions.sessions.value("19"), created);
    EXPECT_EQ(created->storedName(), "新闻");
}

TEST_F(SessionEntityTest, UpdatesAreStoredAndMutingRead)
{
    auto s = MTSessionEntity::initWithOriginID("8", 2);
    s->updateUpdateTime(1234);
    s->updateUpdateName("n");
    // Each update call writes to the store once. The assertion also guards the at(0) below against
    // an empty list.
    ASSERT_EQ(store.updatedSessions.size(), 2);
    EXPECT_EQ(store.updatedSessions.at(0), s);
    EXPECT_EQ(s->timeInterval(), 1234u);
    EXPECT_EQ(s->name(), "n");

    EXPECT_FALSE(s->shield());
    // Muting is looked up at each call and matched by session id, so the entry needs the "group_"
    // prefix.
    sessions.shielded = {"group_8"};
    EXPECT_TRUE(s->shield());
}

} // namespace
