// The notices of a group on the business host: who may publish, pin and delete, what a
// publication may carry, the order of the list, and the members hearing of a change over IM.

#include "DevServerFixture.h"
#include "ImTestClient.h"

#include "core/crypto/Aes.h"

namespace velune::devserver::test {
namespace {

// Works on the seeded group 30002 with the calls of the notice route. publication() gives the
// fewest fields a notice needs, and the tests add attachments or change a field to reach one limit
// at a time.
class GroupNoticesRouteTest : public DevServerTest {
protected:
    // Unlike page(), this adds no group id; callers pass it themselves, which lets one case name a
    // group that does not exist.
    QJsonObject call(const char* path, const QJsonObject& params)
    {
        const QString sealed =
            velune::aesEncryptString(QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Indented)), kEnvelopeKey);
        return post(WebHost::Business, QStringLiteral("velune/allow/group/notice/") + QLatin1String(path),
                    {{"c_data", sealed}})
            .json();
    }
    // Pages count from 1. A failed call gives an empty array, the same as a page past the end.
    QJsonArray page(int n)
    {
        return call("queryByPage.do", {{"groupId", "group_30002"}, {"curpage", n}, {"lastTime", ""}}).value("data").toArray();
    }
    static QStringList titles(const QJsonArray& records)
    {
        QStringList out;
        for (const auto& r : records)
            out << r.toObject().value("title").toString();
        return out;
    }
    static QJsonObject publication(const char* by, const QString& title)
    {
        return {{"groupId", "group_30002"}, {"creator", by}, {"title", title}, {"content", "正文"}};
    }
};

TEST_F(GroupNoticesRouteTest, ManagersPublishWithinTheLimitsAndMembersReadPinnedFirst)
{
    // 30002 belongs to 20002; 20001 is a member only.
    EXPECT_EQ(call("update.do", publication("20001", "成员发布")).value("result").toString(), "false");

    // Attachments sit in numbered slots, each with a name, a size and a URL. The first is exactly
    // 20 * 1024 * 1024 = 20971520 bytes, the largest size accepted; the second has no size and
    // must be accepted too.
    QJsonObject withFiles = publication("20002", "带附件");
    withFiles.insert("fileName1", "a.pdf");
    withFiles.insert("fileSize1", 20971520);
    withFiles.insert("fileUrl1", "http://127.0.0.2/MAC/IM/ATTACH/202612/a");
    withFiles.insert("fileName2", "b.txt");
    withFiles.insert("fileUrl2", "http://127.0.0.2/MAC/IM/ATTACH/202612/b");
    // Sent without an id, update.do makes a new notice and returns its id in data. The pin and
    // delete steps below depend on that id.
    const QJsonObject published = call("update.do", withFiles);
    ASSERT_EQ(published.value("result").toString(), "true") << published.value("message").toString().toStdString();
    const qint64 id = published.value("data").toInteger();
    ASSERT_GT(id, 0);

    struct Case {
        const char* what;
        QJsonObject params;
    };
    // One byte more than the size accepted above, to pin down the edge of the limit.
    QJsonObject tooLarge = publication("20002", "过大");
    tooLarge.insert("fileName1", "big.bin");
    tooLarge.insert("fileSize1", 20971521);
    tooLarge.insert("fileUrl1", "http://127.0.0.2/x");
    QJsonObject sixFiles = publication("20002", "六个附件");
    // Each slot has a name and a URL and leaves out the size, as the accepted "b.txt" did, so the
    // number of files is all that is wrong.
    for (int n = 1; n <= 6; ++n) {
        sixFiles.insert(QStringLiteral("fileName%1").arg(n), QStringLiteral("f%1").arg(n));
        sixFiles.insert(QStringLiteral("fileUrl%1").arg(n), QStringLiteral("http://127.0.0.2/f%1").arg(n));
    }
    const Case refusals[] = {
        {"a title of 31", publication("20002", QString(31, u'题'))},
        {"no text", QJsonObject{{"groupId", "group_30002"}, {"creator", "20002"}, {"title", "空"}, {"content", ""}}},
        {"a file over 20 MiB", tooLarge},
        {"six files", sixFiles},
        {"no such group", QJsonObject{{"groupId", "group_39999"}, {"creator", "20002"}, {"title", "t"}, {"content", "c"}}},
    };
    for (const Case& c : refusals)
        EXPECT_EQ(call("update.do", c.params).value("result").toString(), "false") << c.what;
    // The longest title allowed, one character shorter than the one refused above. This adds a
    // second notice to the group.
    EXPECT_EQ(call("update.do", publication("20002", QString(30, u'题'))).value("result").toString(), "true");

    // The seeded pinned notice comes first; unused slots read "null".
    QJsonArray first = page(1);
    // The two seeded notices and the two published above make four. The assertion also guards the
    // indexed reads that follow.
    ASSERT_GE(first.size(), 4);
    EXPECT_EQ(first.at(0).toObject().value("isTop").toInt(), 1);
    EXPECT_EQ(first.at(0).toObject().value("title").toString(), QStringLiteral("本周发布安排"));
    // Fetches page 1 anew on each call, so it shows the state after the latest change. It returns
    // an empty object when the id is not there, which the check after the deletion relies on.
    const auto record = [&](qint64 wanted) {
        for (const auto& r : page(1))
            if (r.toObject().value("id").toInteger() == wanted)
                return r.toObject();
        return QJsonObject();
    };
    const QJsonObject mine = record(id);
    EXPECT_EQ(mine.value("fileName2").toString(), "b.txt");
    EXPECT_EQ(mine.value("fileName3").toString(), "null");
    EXPECT_EQ(mine.value("creator").toString(), "20002");

    // Pinning it puts it before the older pin; the reply's message is the pin time.
    EXPECT_EQ(call("updateTop.do", {{"groupId", "group_30002"}, {"updater", "20001"}, {"top", 1}, {"id", id}})
                  .value("result").toString(), "false");
    const QJsonObject pinned = call("updateTop.do", {{"groupId", "group_30002"}, {"updater", "20002"}, {"top", 1}, {"id", id}});
    ASSERT_EQ(pinned.value("result").toString(), "true");
    EXPECT_GT(pinned.value("message").toString().toLongLong(), 0);
    first = page(1);
    EXPECT_EQ(first.at(0).toObject().value("id").toInteger(), id);
    // Pinning one notice must not release another: the older pin moves to second place, and the
    // unpinned notices start at index 2.
    EXPECT_EQ(first.at(1).toObject().value("isTop").toInt(), 1);
    EXPECT_EQ(first.at(2).toObject().value("isTop").toInt(), 0);

    // Only managers delete, and a deleted notice is gone.
    EXPECT_EQ(call("delete.do", {{"groupId", "group_30002"}, {"updater", "20001"}, {"id", id}}).value("result").toString(), "false");
    EXPECT_EQ(call("delete.do", {{"groupId", "group_30002"}, {"updater", "20002"}, {"id", id}}).value("result").toString(), "true");
    EXPECT_TRUE(record(id).isEmpty());
    // A second deletion finds nothing and is refused, even for the owner.
    EXPECT_EQ(call("delete.do", {{"groupId", "group_30002"}, {"updater", "20002"}, {"id", id}}).value("result").toString(), "false");
}

TEST_F(GroupNoticesRouteTest, PagesHoldAHundredAndTheLastOneIsShort)
{
    // Put straight into the store, which skips the limits and the sealed calls of publishing. The
    // number in each title makes it unique, so titles can stand for the notices when pages are
    // compared.
    for (int n = 0; n < 103; ++n)
        server.notices().add({0, 30002, QStringLiteral("第%1条").arg(n), QStringLiteral("正文"), 20002, 1000 + n, 0, {}});
    const QJsonArray first = page(1);
    const QJsonArray second = page(2);
    EXPECT_EQ(first.size(), 100);
    EXPECT_EQ(second.size(), 105 - 100); // two seeded notices as well
    // If the second page started one record too early, its first title would already be on page 1.
    EXPECT_FALSE(titles(first).contains(titles(second).first()));
    EXPECT_TRUE(page(3).isEmpty());
}

TEST_F(GroupNoticesRouteTest, APinOrDeleteCommandReachesTheOtherMembers)
{
    // Both are connected before the command is sent, since the server can pass it on only to
    // members who are online.
    auto owner = imClientOf(QStringLiteral("lijing"));       // 20002
    auto member = imClientOf(QStringLiteral("wangxiaoming")); // 20001
    // The command goes over the IM connection, not through the web call, so this covers the relay
    // alone: no notice with id 7 has to exist.
    pb::IMMsgExtendCommand command;
    command.set_fromuserid(20002);
    command.set_tosessionid(30002);
    command.set_sessiontype(pb::SessionTypeGroup);
    command.set_cmdtype(6);
    command.set_cmdbody(R"({"type":6,"notice_type":1,"notice_id":7,"group_id":"group_30002"})");
    owner->send(3, 784, command);
    // The member waits for the same pair of numbers the owner sent with, as the server forwards
    // the command under them.
    const auto heard = member->next<pb::IMMsgExtendCommand>(3, 784, 5000);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->cmdtype(), 6u);
    EXPECT_EQ(heard->tosessionid(), 30002u);
    // Searches the raw text, so the body must arrive with its spacing intact; a version written
    // anew as "notice_id": 7 would not match.
    EXPECT_NE(QByteArray::fromStdString(heard->cmdbody()).indexOf("\"notice_id\":7"), -1);
}

} // namespace
} // namespace velune::devserver::test
