/*
 * Builds a picker model over in-memory sources and checks what it offers, in which order, what
 * counts as picked, and how search narrows the list. A case sets up the fixture's people and
 * chats, makes a model for one data type, loads it, then compares the sections or the selection as
 * lists of keys. The sources read the fixture's lists at the time they are called, so a case may
 * extend the roster or the chats up to the load. Group searches are the exception: they are only
 * recorded, and the case answers them itself, in the order it wants.
 */
#include "groups/picker/GKAddChatGroupModel.h"
#include "groups/picker/PickerTexts.h"

#include "core/MainQueue.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

namespace velune::test {
namespace {

namespace pt = pickertexts;

// Without a department the person belongs to no company section, because workUsers() skips users
// whose department id is empty.
MTUserEntityPtr person(const QString& id, const QString& name, const QString& department = {})
{
    auto u = MTUserEntity::create();
    u->setID(id);
    u->setRealName(name);
    u->setDepartmentId(department);
    return u;
}

// Type 1 is a chat with a person and type 2 a group chat; chat("5", 2, 1) therefore gets the key
// "group_5", while chat("7", 1, 1) shares the key of user 7. A larger time means a more recent
// chat.
MTSessionEntityPtr chat(const QString& origin, qint32 type, quint64 time)
{
    auto s = MTSessionEntity::initWithOriginID(origin, type);
    s->setTimeInterval(time);
    return s;
}

// The candidates of a small company: the user 7, friends, colleagues in two departments,
// recent chats, and groups the search finds later (answered by the test).
class PickerModelTest : public ::testing::Test {
protected:
    // Friends and roster share the same objects here. Only the colleagues handed out by
    // workUsers() are separate ones.
    PickerModelTest()
    {
        me = person("7", "我");
        li = person("11", "李四", "110");
        wang = person("12", "王五", "120");
        helper = person("1300", "文件传输助手");
        helper->setCType(1);
        roster = {me, li, wang, helper};
        friends = {li, helper};
    }
    PickerSources sources()
    {
        // The lambdas capture the fixture, so a model built from these sources must not call them
        // after the fixture is gone.
        PickerSources s;
        s.myUser = [this] { return me; };
        s.friends = [this] { return friends; };
        s.allUsers = [this] { return roster; };
        // An id that is not in the roster gives null, which is what makes a chat partner such as
        // 4444 a stranger.
        s.rosterUser = [this](const QString& id) -> MTUserEntityPtr {
            for (const auto& u : roster)
                if (u->ID() == id)
                    return u;
            return nullptr;
        };
        // QHash::value() gives a null pointer for an unknown id, so only people put into temps by
        // the test are found here.
        s.tempUser = [this](const QString& id) { return temps.value(id); };
        // A colleague is its own object, as the company caches hold it.
        s.workUsers = [this](const QString& dept, const QString& company) {
            QList<MTUserEntityPtr> found;
            // Only company 900 has people. Company 901 is listed but answers with nobody, which
            // gives the test a section that stays empty.
            if (company == "900")
                for (const auto& u : roster)
                    if (!u->departmentId().isEmpty() && u->departmentId() == dept) {
                        auto copy = std::make_shared<MTUserEntity>(*u);
                        found << copy;
                    }
            return found;
        };
        s.departments = [] {
            // Department 110 has an empty children array and 120 has no children key at all; the
            // tree has to accept both forms of a leaf.
            const QJsonObject root{{"id", "100"}, {"name", "公司"},
                                   {"children", QJsonArray{QJsonObject{{"id", "110"}, {"deptid", "100"}, {"name", "研发"}, {"children", QJsonArray{}}},
                                                           QJsonObject{{"id", "120"}, {"deptid", "100"}, {"name", "市场"}}}}};
            return QHash<QString, QJsonArray>{{"900", QJsonArray{root}}};
        };
        s.companyList = [] {
            // The last entry has a name but no company id, and the expected tree leaves it out.
            return QVariantList{QVariantMap{{"companyId", "900"}, {"companyName", "青澜"}},
                                QVariantMap{{"companyId", "901"}, {"companyName", "未加载的公司"}}, QVariantMap{{"companyName", "无编号"}}};
        };
        s.allSessions = [this] { return sessions; };
        s.sessionsOfType = [this](qint32 type) {
            QList<MTSessionEntityPtr> of;
            for (const auto& x : sessions)
                if (x->sessionType() == type)
                    of << x;
            return of;
        };
        s.searchGroups = [this](const QString& text, std::function<void(QList<MTGroupEntityPtr>)> done) {
            // Keeps the callback instead of calling it. The index in searches is the order of the
            // requests, so a test can answer a newer one before an older one.
            searches.append({text, std::move(done)});
        };
        return s;
    }
    std::unique_ptr<GKAddChatGroupModel> model(quint64 dataType)
    {
        auto m = std::make_unique<GKAddChatGroupModel>(sources());
        m->dataType = dataType;
        // The user 7 starts as a member of the group, as the real picker's own user does not have
        // to be chosen.
        m->initialGroupUsersIDs = {"7"};
        return m;
    }
    // Looks among the top-level sections only and returns null when none has the name. Callers use
    // the result directly, so a case must expect the section to exist.
    static GKAddChatGroupPtr section(const GKAddChatGroupModel& m, const QString& name)
    {
        for (const auto& item : m.groups())
            if (item.node && item.node->name == name)
                return item.node;
        return nullptr;
    }
    // Sections and departments appear as their name in brackets, people and chats as their
    // selection key. The order is kept, so comparing two lists checks the order as well.
    static QStringList keys(const QList<PickerItem>& items)
    {
        QStringList k;
        for (const auto& i : items)
            k << (i.node ? QStringLiteral("[") + i.node->name + QStringLiteral("]") : i.selectionKey());
        return k;
    }

    MTUserEntityPtr me, li, wang, helper;
    QList<MTUserEntityPtr> roster, friends;
    QHash<QString, MTUserEntityPtr> temps;
    QList<MTSessionEntityPtr> sessions;
    QList<std::pair<QString, std::function<void(QList<MTGroupEntityPtr>)>>> searches;
};

TEST_F(PickerModelTest, TheTreeHasItsSectionsCompaniesAndDepartmentsInOrder)
{
    auto m = model(GKAddChatGroupModel::kCreateOrAdd);
    m->loadAllWorkListSuccess([] {});
    EXPECT_EQ(keys(m->showGroups()), (QStringList{"[最近聊天]", "[好友]", "[青澜]", "[未加载的公司]"}));
    // The file-transfer entry is no friend to pick; departments come before people.
    EXPECT_EQ(keys(section(*m, pt::kSectionFriends)->users), QStringList{"11"});
    const auto company = section(*m, "青澜");
    ASSERT_EQ(keys(company->users), (QStringList{"[研发]", "[市场]"}));
    EXPECT_EQ(keys(company->users.at(0).node->users), QStringList{"11"});
    EXPECT_EQ(keys(company->users.at(1).node->users), QStringList{"12"});
    EXPECT_TRUE(section(*m, "未加载的公司")->users.isEmpty());
}

// A person has one key whether taken from the friends or the company, and a group whether
// taken as a group or through its chat: the second click unpicks the first.
TEST_F(PickerModelTest, OneKeyPerPersonAndPerGroupAcrossSections)
{
    auto m = model(GKAddChatGroupModel::kCreateOrAdd);
    m->loadAllWorkListSuccess([] {});
    const PickerItem fromFriends = section(*m, pt::kSectionFriends)->users.first();
    const PickerItem fromCompany = section(*m, "青澜")->users.at(0).node->users.first();
    // The two items must be different objects; with one shared object, a comparison by pointer
    // would pass this case too.
    ASSERT_NE(fromFriends.user, fromCompany.user);
    m->selectItem(fromFriends);
    EXPECT_TRUE(m->exitInSelectedUsers(fromCompany));
    // The key "11" is already picked through the friends, so this click removes it. Both the items
    // and the ids have to end empty, since the model keeps the two lists side by side.
    m->selectItem(fromCompany);
    EXPECT_TRUE(m->selectUsers.isEmpty());
    EXPECT_TRUE(m->selectUserIds.isEmpty());

    const auto group = MTGroupEntity::initWithGroupID("5", 2, "羽毛球", {}, "7", false, {"7", "11"}, 1);
    m->selectItem(PickerItem::of(group));
    EXPECT_EQ(m->selectUserIds, QStringList{"group_5"});
    m->selectItem(PickerItem::of(chat("5", 2, 1)));
    EXPECT_TRUE(m->selectUsers.isEmpty());
}

TEST_F(PickerModelTest, TheUserCountsAsPickedAndIsNeverToggled)
{
    auto m = model(GKAddChatGroupModel::kCreateOrAdd);
    const PickerItem self = PickerItem::of(me);
    EXPECT_TRUE(m->exitInSelectedUsers(self));
    EXPECT_FALSE(m->couldSelected(self));
    EXPECT_TRUE(m->isFixed(self)); // greyed from the start
    m->selectItem(self);
    // A one-to-one chat with oneself has the user's own key "7" and is refused in the same way.
    m->selectItem(PickerItem::of(chat("7", 1, 1)));
    EXPECT_TRUE(m->selectUsers.isEmpty());
    // A section node is not a person or a chat, so it never counts as picked.
    EXPECT_FALSE(m->exitInSelectedUsers(PickerItem::of(std::make_shared<GKAddChatGroup>())));
}

TEST_F(PickerModelTest, TheRecentSectionFollowsTheDataType)
{
    for (int i = 0; i < 30; ++i) {
        const QString id = QString::number(2000 + i);
        roster << person(id, QStringLiteral("同事%1").arg(i));
        // Times run from 100 for id 2000 to 129 for id 2029, so the highest id is the most recent.
        sessions << chat(id, 1, quint64(100 + i));
    }
    // These four are newer than the 30 colleagues, so one that slipped through the filter would
    // take a place at the top and push a colleague out of the 20.
    sessions << chat("999", 1, 500) << chat("1300", 1, 400) << chat("4444", 1, 300) << chat("5", 2, 200);

    auto create = model(GKAddChatGroupModel::kCreateOrAdd);
    create->loadAllWorkListSuccess([] {});
    QStringList expected;
    // Counting down from 29 to 10 gives the 20 ids 2029 to 2010, newest first.
    for (int i = 29; i >= 10; --i)
        expected << QString::number(2000 + i);
    // No service account, no file helper, no stranger, no group; the 20 newest partners.
    EXPECT_EQ(keys(section(*create, pt::kSectionRecent)->users), expected);

    auto forward = model(GKAddChatGroupModel::kForward);
    forward->loadAllWorkListSuccess([] {});
    const QStringList all = keys(section(*forward, pt::kSectionRecent)->users);
    // The 32 are the 30 colleagues, the file helper and group 5; forwarding does not cut the list
    // at 20.
    EXPECT_EQ(all.size(), 32); // every known chat and the group, no service account, no stranger
    EXPECT_EQ(all.mid(0, 3), (QStringList{"1300", "group_5", "2029"}));
    EXPECT_FALSE(all.contains("999"));
    EXPECT_FALSE(all.contains("4444"));
}

TEST_F(PickerModelTest, GroupMembersComeWithManagersFirstAndWithoutStrangers)
{
    temps.insert("31", person("31", "外部王"));
    auto m = model(GKAddChatGroupModel::kMeeting);
    // 31 is known only through temps and 404 to no source at all, so 404 must drop out while 31
    // stays.
    m->groupEntity = MTGroupEntity::initWithGroupID("5", 2, "g", {}, "7", false, {"7", "11", "12", "31", "404"}, 1);
    auto extend = std::make_shared<VLGroupExtend>();
    extend->setManagerIds({"11", "31"});
    m->groupEntity->setGroupExtend(extend);
    m->loadAllWorkListSuccess([] {});
    EXPECT_EQ(keys(m->groups()).first(), "[群成员]");
    // The managers 31 and 11 lead, in the reverse of their order among the members; 7 and 12
    // follow in member order.
    EXPECT_EQ(keys(section(*m, pt::kSectionMembers)->users), (QStringList{"31", "11", "7", "12"}));
}

TEST_F(PickerModelTest, NamesPhonesAndPinyinMatchAsTyped)
{
    // Has no name, only stored pinyin, so a match can come from nowhere else. "si" starts the
    // second syllable of "LiSi" and matches; "is" starts inside a syllable and does not.
    auto stored = person("21", "");
    stored->setSimpPy("ls");
    stored->setPyRealName("LiSi");
    auto tom = person("22", "");
    // Only the employee name is set, and the search is expected not to look at it; person 24, with
    // the same text as real name, does match.
    tom->setEmpname("Tom");
    auto phone = person("23", "赵六");
    // The digits "0000111" lie in the middle of the number, so a phone matches anywhere, unlike
    // pinyin.
    phone->setTel("13800001111");
    struct Case {
        MTUserEntityPtr user;
        QString text;
        bool matches;
    } cases[] = {
        {stored, "si", true},   {stored, "is", false},  {stored, "LS", true},
        {tom, "Tom", false},    {person("24", "Tom"), "Tom", true},
        {li, "si", true},       {li, "is", false},      {li, "lis", true}, // pinyin of the name through ICU
        {li, "李", true},        {phone, "0000111", true}, {phone, "zl", true}, {phone, "liu", true}, {phone, "iu", false},
    };
    // One person is searched at a time, so the result has size 1 or 0 and a failure names the
    // person and the text.
    for (const auto& c : cases)
        EXPECT_EQ(GKAddChatGroupModel::matchByUsers({PickerItem::of(c.user)}, c.text).size() == 1, c.matches)
            << c.user->ID().toStdString() << " / " << c.text.toStdString();
}

TEST_F(PickerModelTest, SearchShowsMatchesAndTheTreeAgainForAnEmptyText)
{
    auto m = model(GKAddChatGroupModel::kCreateOrAdd);
    m->loadAllWorkListSuccess([] {});
    int blocks = 0;
    m->searchUser("文件", std::nullopt, [&] { ++blocks; });
    EXPECT_TRUE(m->showGroups().isEmpty()); // the file helper is not offered
    m->searchUser("wang", std::nullopt, [&] { ++blocks; });
    EXPECT_EQ(keys(m->showGroups()), QStringList{"12"});
    m->searchUser("", std::nullopt, [&] { ++blocks; });
    EXPECT_EQ(m->showGroups().size(), m->groups().size());
    // Among given people only.
    m->searchUser("wang", QList<MTUserEntityPtr>{li}, {});
    // Wang would match in the whole roster, but only Li was given. The empty callback of this call
    // must be tolerated.
    EXPECT_TRUE(m->showGroups().isEmpty());
    EXPECT_EQ(blocks, 3);
    // Picking people for a group must not ask for groups at all.
    EXPECT_TRUE(searches.isEmpty());
}

// Forwarding also finds groups; their answer comes later and only the newest search's counts.
TEST_F(PickerModelTest, ForwardSearchAddsGroupsAndDropsALateAnswer)
{
    auto m = model(GKAddChatGroupModel::kForward);
    m->loadAllWorkListSuccess([] {});
    int blocks = 0;
    m->searchUser("li", std::nullopt, [&] { ++blocks; });
    m->searchUser("wang", std::nullopt, [&] { ++blocks; });
    ASSERT_EQ(searches.size(), 2);
    const auto group = MTGroupEntity::initWithGroupID("5", 2, "王家", {}, "7", false, {"7", "12"}, 1);
    // The newer search is answered first, and the group joins the person already found for "wang".
    searches.at(1).second({group});
    EXPECT_EQ(keys(m->showGroups()), (QStringList{"12", "group_5"}));
    searches.at(0).second({group}); // the answer for "li" arrived late
    EXPECT_EQ(keys(m->showGroups()), (QStringList{"12", "group_5"}));
    // Two searches were started, but the block runs once: for the accepted answer, not for the
    // dropped one.
    EXPECT_EQ(blocks, 1);
    // The recorded callback outlives the model, so it has to notice that the model is gone before
    // touching it.
    m.reset();
    searches.at(1).second({group}); // after the picker closed
}

} // namespace
} // namespace velune::test
