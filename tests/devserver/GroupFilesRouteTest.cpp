// The files a group shares on the business host: who may register, make folders, pin, rename
// and delete, how deep folders go, and what a page and a search list.

#include "DevServerFixture.h"

#include "core/crypto/Aes.h"

namespace velune::devserver::test {
namespace {

// Sends the file calls for group 30002 and looks at the outcome from both sides: accepted() and
// names() judge by the reply, while idOf() reads the server's own store, so a test need not keep
// the ids of its uploads.
class GroupFilesRouteTest : public DevServerTest {
protected:
    // Takes the parameters by value because it adds the group id, replacing one the caller may
    // have set. The JSON is indented, so the server must cope with line breaks inside the sealed
    // text.
    QJsonObject call(const char* path, QJsonObject params)
    {
        params.insert("groupid", "group_30002");
        const QString sealed =
            velune::aesEncryptString(QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Indented)), kEnvelopeKey);
        return post(WebHost::Business, QStringLiteral("velune/allow/group/file/") + QLatin1String(path), {{"c_data", sealed}})
            .json();
    }
    bool accepted(const char* path, const QJsonObject& params) { return call(path, params).value("result").toString() == "true"; }
    // The level is sent as 1 whatever the parent. A folder that lies too deep can thus be refused
    // only if the depth is worked out from the parents, not from what the client claims.
    QJsonObject folder(const char* by, const QString& name, qint64 parent = 0)
    {
        return {{"creator", by}, {"folder", 1}, {"name", name}, {"parent", parent}, {"size", 0}, {"url", ""}, {"level", 1}};
    }
    QJsonObject file(const char* by, const QString& name, qint64 parent = 0)
    {
        return {{"creator", by}, {"folder", 0}, {"name", name}, {"parent", parent}, {"size", 10},
                {"url", "http://127.0.0.2/MAC/IM/GROUP/202612/" + name}, {"srcid", "100002"}, {"level", 1}};
    }
    // Gives the first entry of that name in any folder, or 0 if there is none. As 0 is also the
    // default parent, an upload into a folder that was not found would not name that folder at
    // all.
    qint64 idOf(const QString& name)
    {
        for (const auto& e : server.groupFiles().entries("group_30002"))
            if (e.name == name)
                return e.id;
        return 0;
    }
    QStringList names(const QJsonObject& query)
    {
        QStringList out;
        const QJsonObject reply = call("query.do", query);
        for (const auto& r : reply.value("data").toObject().value("rows").toArray())
            out << r.toObject().value("name").toString();
        return out;
    }
};

TEST_F(GroupFilesRouteTest, MembersUploadManagersArrangeAndFoldersStopAtThreeLevels)
{
    // 30002 belongs to 20002; 20001 is a member only, 20005 not in the group.
    EXPECT_TRUE(accepted("upload.do", file("20001", "成员上传.txt")));
    EXPECT_FALSE(accepted("upload.do", file("20005", "外人上传.txt")));
    EXPECT_FALSE(accepted("upload.do", folder("20001", "成员的文件夹")));
    EXPECT_FALSE(accepted("upload.do", file("20002", "a/b.txt"))) << "names are one component";
    // Each folder is the parent of the next, so a failure here has to end the test: the later
    // steps would otherwise work with the id 0.
    ASSERT_TRUE(accepted("upload.do", folder("20002", "一层")));
    ASSERT_TRUE(accepted("upload.do", folder("20002", "二层", idOf("一层"))));
    ASSERT_TRUE(accepted("upload.do", folder("20002", "三层", idOf("二层"))));
    EXPECT_FALSE(accepted("upload.do", folder("20002", "四层", idOf("三层"))));
    EXPECT_TRUE(accepted("upload.do", file("20002", "深处.txt", idOf("三层")))) << "files may go in the deepest folder";

    // Fetched once, before the loop, because the rename that succeeds makes the old name
    // impossible to find.
    const qint64 id = idOf("成员上传.txt");
    // 20001 uploaded this file and is still refused, as is an empty updater. The manager comes
    // last, so the refusals are tried on the unchanged file.
    for (const auto& [by, ok] : {std::pair{"20001", false}, std::pair{"", false}, std::pair{"20002", true}}) {
        EXPECT_EQ(accepted("update.do", {{"id", id}, {"parent", 0}, {"name", "改名.txt"}, {"updater", by}}), ok) << by;
        EXPECT_EQ(accepted("update.do", {{"id", id}, {"parent", 0}, {"top", 1}, {"updater", by}}), ok) << by;
    }
    EXPECT_EQ(names({{"curPage", 1}, {"row", 20}, {"parent", 0}}).first(), "改名.txt") << "pinned first";
    EXPECT_FALSE(accepted("delete.do", {{"id", id}, {"updater", "20001"}}));
    EXPECT_TRUE(accepted("delete.do", {{"id", idOf("一层")}, {"updater", "20002"}}));
    // The search gives no parent, and "层" matches each of the nested folders, so "三层" would show
    // up if only the top one had been removed.
    EXPECT_FALSE(names({{"curPage", 1}, {"row", 20}, {"name", "层"}}).contains("三层")) << "what lay below went too";
}

TEST_F(GroupFilesRouteTest, PagesAndSearchesCountWhatTheyList)
{
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(accepted("upload.do", file("20002", QStringLiteral("报表%1.xlsx").arg(i))));
    const QJsonObject first = call("query.do", {{"curPage", 1}, {"row", 20}, {"parent", 0}});
    // Taken from the store, so the fixture may gain some files without new numbers here. Page 2
    // holds the 5 left over plus the seeded ones, which fits while there are at most 15 of those.
    const qint64 seeded = server.groupFiles().entries("group_30002").size() - 25;
    EXPECT_EQ(first.value("data").toObject().value("total").toInt(), 25 + seeded);
    EXPECT_EQ(first.value("data").toObject().value("rows").toArray().size(), 20);
    EXPECT_EQ(names({{"curPage", 2}, {"row", 20}, {"parent", 0}}).size(), 5 + seeded);
    EXPECT_EQ(names({{"curPage", 1}, {"row", 20}, {"name", "报表1"}}).size(), 11) << "报表1 and 报表10 to 报表19";
}

} // namespace
} // namespace velune::devserver::test
