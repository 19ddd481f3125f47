/*
 * Covers user entities from the moment they are parsed to the moment they are shown. The first
 * cases feed server JSON for friends, colleagues and temporary users into the parsers; later ones
 * check display names, equality, search and the JSON handed to the chat view, and the last builds
 * entities from protocol records. Nicknames, sessions and downloads go through the fixture's
 * fakes, whereas cached pictures are real files written through MTImageCache.
 */
#include "ModelFakes.h"

#include "core/cloud/CloudTools.h"
#include "core/image/MTImageCache.h"
#include "proto/base_define.pb.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

using namespace velune;
using namespace velune::test;

namespace {

class UserEntityTest : public ModelTest {};

TEST_F(UserEntityTest, SearchKeyFromPinyinOfEachEntryKind)
{
    // The key holds the capital letters of the pinyin, so "ZhangSan" gives "ZS". For colleagues a
    // tab and the pyName letters follow, and the tab stays even when pyRealName is missing or
    // null, as in "\tLS". All-lowercase pinyin gives an empty key, no pinyin at all a null one.
    struct Case {
        const char* json;
        bool colleague;
        QString simpPy;
    } cases[] = {
        {R"({"c_imid":"1","c_pyname":"ZhangSan"})", false, "ZS"},
        {R"({"imId":"1","pyRealName":"ZhangSan","pyName":"ZhangXiaoSan"})", true, "ZS\tZXS"},
        {R"({"imId":"1","pyName":"LiSi"})", true, "\tLS"},
        {R"({"imId":"1","pyRealName":null,"pyName":"LiSi"})", true, "\tLS"},
        {R"({"imId":"1","pyRealName":"zhangsan"})", true, ""},
        {R"({"imId":"1"})", true, QString()},
    };
    for (const auto& c : cases) {
        const auto u = c.colleague ? MTUserEntity::dicWithUserCenterToUserEntity(obj(c.json))
                                   : MTUserEntity::dicWithUserCenterToFriendEntity(obj(c.json));
        EXPECT_EQ(u->simpPy(), c.simpPy) << c.json;
        // Needed besides the comparison above, because QString treats null and empty as equal.
        EXPECT_EQ(u->simpPy().isNull(), c.simpPy.isNull()) << c.json;
    }
}

TEST_F(UserEntityTest, FriendEntryTakesValuesAndSkipsNulls)
{
    // Values are converted across JSON types: the number 10234 becomes text and the text "2"
    // becomes a number. The null e-mail is skipped, so that field stays null.
    const auto u = MTUserEntity::dicWithUserCenterToFriendEntity(obj(R"({
        "c_imid": 10234, "c_name": "张三", "c_photo": "http://a/p.jpg", "c_email": null,
        "c_mobile": "138", "c_sex": "2", "c_uid": "u9", "c_id": 55, "c_type": "1", "state": 2})"));
    EXPECT_EQ(u->ID(), "10234");
    EXPECT_EQ(u->realName(), "张三");
    EXPECT_EQ(u->avatar(), "http://a/p.jpg");
    EXPECT_TRUE(u->email().isNull());
    EXPECT_EQ(u->tel(), "138");
    EXPECT_EQ(u->gender(), 2);
    EXPECT_EQ(u->userId(), "u9");
    EXPECT_EQ(u->fId(), "55");
    EXPECT_EQ(u->cType(), 1);
    EXPECT_EQ(u->status(), 2);
    EXPECT_FALSE(u->isRobot());
}

TEST_F(UserEntityTest, ColleagueDepartmentsJoinNamesAndNonEmptyIds)
{
    // Names are joined with a space and ids with a comma. An empty id is left out, but a
    // department called "null" still adds its separator, which gives "A " with a trailing space.
    // Without departments the id is "-1".
    struct Case {
        const char* json;
        QString names;
        QString ids;
    } cases[] = {
        {R"({"departmentList":[{"departmentName":"A","departmentId":3},{"departmentName":"B","departmentId":""}]})", "A B", "3"},
        {R"({"departmentList":[{"departmentName":"A","departmentId":"3"},{"departmentName":"null","departmentId":"13"}]})", "A ", "3,13"},
        {R"({"departmentList":[]})", "", "-1"},
        {R"({})", "", "-1"},
    };
    for (const auto& c : cases) {
        const auto u = MTUserEntity::dicWithUserCenterToUserEntity(obj(c.json));
        EXPECT_EQ(u->departmentName(), c.names) << c.json;
        EXPECT_EQ(u->departmentId(), c.ids) << c.json;
    }
}

TEST_F(UserEntityTest, ColleagueEntryFieldsAndSessionAvatar)
{
    auto session = MTSessionEntity::initWithOriginID("2001", 1);
    // The session must be in the directory before the entry is parsed, because parsing a colleague
    // also writes the new picture into the session with the same id.
    sessions.sessions.insert("2001", session);
    const auto u = MTUserEntity::dicWithUserCenterToUserEntity(obj(R"({
        "imId":"2001","realName":"李四","avatarUrl":"http://x/new.png","email":"l@x","userTel":"139",
        "sex":1,"empName":"四","pyName":"Si","userId":"u1","eid":"e1","post":"工程师","state":"1"})"));
    EXPECT_EQ(session->storedAvatar(), "http://x/new.png");
    EXPECT_EQ(u->empname(), "四");
    EXPECT_EQ(u->position(), "工程师");
    EXPECT_EQ(u->eId(), "e1");
    EXPECT_EQ(u->status(), 1);
    EXPECT_EQ(u->tel(), "139");
}

TEST_F(UserEntityTest, TemporaryUserEntry)
{
    const auto u = MTUserEntity::dicWithTempUserToUserEntity(
        obj(R"({"imid":"3001","name":"王五","photo":"p","mobile":"1","sex":2,"uid":"u3"})"));
    EXPECT_EQ(u->ID(), "3001");
    EXPECT_EQ(u->realName(), "王五");
    EXPECT_EQ(u->avatar(), "p");
    EXPECT_EQ(u->gender(), 2);
    EXPECT_EQ(u->userId(), "u3");
    // This entry carries no pinyin, and no search key is made up from the name.
    EXPECT_TRUE(u->simpPy().isNull());
}

TEST_F(UserEntityTest, RemarkWinsOverNicknameWhichWinsOverRealName)
{
    auto group = MTGroupEntity::initWithGroupID("5", 2, "g", "", "7", false, {}, 1);
    groups.groups.insert("5", group);
    // Stored under the bare group id "5"; the "group_5" used below is reduced to it by the fake.
    groups.nicknames["5"]["100"] = "小张";
    auto groupSession = MTSessionEntity::initWithOriginID("5", 2);
    auto single = MTSessionEntity::initWithOriginID("100", 1);
    auto groupMessage = MTMessageEntity::initWithServerMessageIDLocalMessageID(1, 0, 17, 0, 0, "group_5", "100", "5", "", 1);

    auto u = MTUserEntity::create();
    u->setID("100");
    u->setRealName("张三");
    EXPECT_EQ(u->showName(), "张三");
    EXPECT_EQ(u->showNickNameBySessionId("group_5"), "小张");
    EXPECT_EQ(u->showNickNameBySession(groupSession.get()), "小张");
    // A single chat has no group nickname, so the real name is shown.
    EXPECT_EQ(u->showNickNameBySession(single.get()), "张三");
    EXPECT_EQ(u->showNickNameByMessage(groupMessage.get()), "小张");
    EXPECT_EQ(u->showNickNameByGroup(group.get()), "小张");
    // A null group is accepted and gives the same result as showName.
    EXPECT_EQ(u->showNickNameByGroup(nullptr), "张三");

    u->setRemarkName("老张");
    // Once a remark is set, all five ways of asking return it, and the nickname in group 5 no
    // longer shows.
    for (const QString& name : {u->showName(), u->showNickNameBySessionId("group_5"),
                                u->showNickNameBySession(groupSession.get()),
                                u->showNickNameByMessage(groupMessage.get()), u->showNickNameByGroup(group.get())})
        EXPECT_EQ(name, "老张");

    auto nameless = MTUserEntity::create();
    EXPECT_EQ(nameless->showName(), "");
    // With no names at all the result is an empty string that is not null.
    EXPECT_FALSE(nameless->showName().isNull());
}

TEST_F(UserEntityTest, EqualByIdAndRealNameHashById)
{
    auto a = MTUserEntity::create();
    a->setID("1");
    a->setRealName("A");
    auto b = MTUserEntity::create();
    b->setID("1");
    b->setRealName("A");
    auto c = MTUserEntity::create();
    c->setID("1");
    c->setRealName("C");
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_FALSE(a->isEqual(c.get()));
    // The hash uses the id alone, so a and c share one without being equal. That keeps the needed
    // rule that equal users have equal hashes; a hash over more than id and real name could break
    // it.
    EXPECT_EQ(a->hash(), c->hash());
    EXPECT_FALSE(a->isEqual(nullptr));
}

TEST_F(UserEntityTest, SearchByNameOrPinyinBriefForms)
{
    auto u = MTUserEntity::create();
    u->setRealName("张三");
    // Matches may start at any syllable and mix full syllables with initials: "zhangs" is zhang
    // plus s, and "san" starts at the second character. The order must hold, so "sz" misses.
    for (const char* hit : {"张", "zs", "zhangs", "zhangsan", "san"})
        EXPECT_TRUE(u->adjustToSearchText(QString::fromUtf8(hit))) << hit;
    for (const char* miss : {"li", "zx", "sz"})
        EXPECT_FALSE(u->adjustToSearchText(QString::fromUtf8(miss))) << miss;
}

TEST_F(UserEntityTest, SenderObjectDrawsInitialsOnlyWithoutOwnPicture)
{
    // Initials are drawn when there is no picture or the picture is man.jpg, and then only if
    // there is a real name. Chinese names give their last character, "Anna Li" gives "A". Rows
    // with a picture of their own or an empty name expect colour -1 and no initials.
    struct Case {
        QString avatar;
        QString realName;
        QString simpPy;
        int color;
        QString initials;
    } cases[] = {
        {"", "张三", "ZS", 3, "三"},
        {"http://img/man.jpg", "张三", "", 3, "三"},
        {"", "Anna Li", "", 0, "A"},
        {"", "9号", "", 1, "号"},
        {"", "王", "", 4, "王"},
        {"", "李四", "\tLS", 5, "四"},
        {"http://img/p.png", "张三", "ZS", -1, ""},
        {"", "", "ZS", -1, ""},
    };
    auto message = MTMessageEntity::initWithServerMessageIDLocalMessageID(1, 0, 1, 0, 0, "2001", "2001", "7", "", 1);
    for (const auto& c : cases) {
        auto u = MTUserEntity::create();
        u->setID("2001");
        u->setAvatar(c.avatar);
        u->setRealName(c.realName);
        u->setSimpPy(c.simpPy);
        const QJsonObject sender = u->toJsonByIsRobotMessage(false, message.get());
        // toInt returns 0 for a missing key, so a row expecting -1 passes only if the value was
        // really written.
        EXPECT_EQ(sender.value("avatarBgColor").toInt(), c.color) << c.realName.toStdString();
        EXPECT_EQ(sender.value("avatarName").toString(), c.initials) << c.realName.toStdString();
        // An empty real name is replaced by a general word for user.
        EXPECT_EQ(sender.value("name").toString(), c.realName.isEmpty() ? "用户" : c.realName);
    }
    // The fake collects requests over the whole loop, in row order. Both rows with an address ask
    // for a 50 by 50 thumbnail, man.jpg included although initials are drawn for it; empty
    // addresses ask for nothing.
    EXPECT_EQ(chat.downloads, QStringList({"http://img/man.jpg?vlImgW=50&vlImgH=50", "http://img/p.png?vlImgW=50&vlImgH=50"}));
}

TEST_F(UserEntityTest, CachedAvatarsAreShownByFile)
{
    MTImageCache& cache = MTImageCache::shareInstance();
    auto u = addUser("2001", "张三");
    u->setAvatar("http://img.velune.example/z.png");
    // The cache path depends on the thumbnail address, so the size of 50 by 50 must match the one
    // the entity asks for, or the file would not be found.
    const QString thumb = cache.getFilePathWithKey(UtilTools::imageUrlStrForThumb(u->avatar(), QString(), 50, 50), {}, 1);
    // QImage::save does not create folders, so the path is made first.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(thumb).absolutePath()));
    ASSERT_TRUE(QImage(50, 50, QImage::Format_RGB32).save(thumb, "PNG"));
    EXPECT_EQ(u->toJsonByIsRobotMessage(false, nullptr).value("avatar_100").toString(), thumb);
    // Finding the thumbnail on disk means no download is requested.
    EXPECT_TRUE(chat.downloads.isEmpty());

    // The session form looks up the full address, not the thumbnail one, so it needs a second file
    // and must return that path even with the thumbnail present.
    const QString full = cache.getFilePathWithKey(u->avatar());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(full).absolutePath()));
    ASSERT_TRUE(QImage(80, 80, QImage::Format_RGB32).save(full, "PNG"));
    const QJsonObject shown = modeljson::parseObject(u->toJsonByIsRobotSession(false, nullptr));
    EXPECT_EQ(shown.value("Avatar").toString(), full);
}

TEST_F(UserEntityTest, UserObjectForTheChatView)
{
    groups.nicknames["5"]["2001"] = "小张";
    auto u = addUser("2001", "张三");
    u->setAvatar("http://img/z.png");
    // The temporary session lives until the end of the full expression, so the raw pointer stays
    // valid during the call.
    const QJsonObject inGroup = modeljson::parseObject(u->toJsonByIsRobotSession(true, MTSessionEntity::initWithOriginID("5", 2).get()));
    // Comparing the whole object makes an added, missing or retyped key fail. Unset texts must
    // appear as "", an uncached picture keeps its address, RealName carries the group nickname,
    // and isRobot repeats the argument.
    EXPECT_EQ(inGroup, QJsonObject({{"ID", "2001"}, {"Empname", ""}, {"Avatar", "http://img/z.png"}, {"Gender", 0},
                                    {"Email", ""}, {"RealName", "小张"}, {"Tel", ""}, {"Status", 0}, {"isRobot", true}}));
    const QJsonObject single = modeljson::parseObject(u->toJsonByIsRobotSession(false, MTSessionEntity::initWithOriginID("2001", 1).get()));
    EXPECT_EQ(single.value("RealName"), "张三");
}

TEST_F(UserEntityTest, FromProtocolRecords)
{
    // Ids are unsigned 32-bit: 2147483648 is one above the largest signed value and would turn
    // negative if converted through int.
    struct Case {
        quint32 id;
        QString text;
    } cases[] = {{10234, "10234"}, {2147483648u, "2147483648"}, {4294967295u, "4294967295"}};
    for (const auto& c : cases) {
        pb::UserInfo info;
        info.set_userid(c.id);
        info.set_status(3);
        info.set_userrealname("张三");
        info.set_avatarurl("http://a");
        info.set_email("e@x");
        const auto u = MTUserEntity::initWithUserInfo(info);
        EXPECT_EQ(u->ID(), c.text);
        EXPECT_EQ(u->status(), 3);
        // The record carries a name, picture and e-mail, yet the entity must hold empty, non-null
        // strings for them; id and status are taken over.
        EXPECT_EQ(u->realName(), "");
        EXPECT_FALSE(u->realName().isNull());
        EXPECT_EQ(u->avatar(), "");
        EXPECT_EQ(u->email(), "");
        // Unlike those three, the phone number is left null.
        EXPECT_TRUE(u->tel().isNull());
    }

    pb::DepartInfo department;
    department.set_deptid(3000000000u);
    department.set_deptname("研发");
    department.set_parentdeptid(1);
    const auto d = MTDepartmentEntity::initWithDepartmentInfo(department);
    // 3000000000 exceeds the signed 32-bit limit of 2147483647, so the department id must keep the
    // full unsigned range too.
    EXPECT_EQ(d->ID(), 3000000000);
    EXPECT_EQ(d->name(), "研发");
    EXPECT_EQ(d->parentID(), 1);
}

} // namespace
