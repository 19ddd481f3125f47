// Group changes between two whole clients: 李静 (A, 20002) owns 客户端攻坚组 (30002), of which
// 王晓明 (B, 20001) is a member. A renames it, removes B and adds B again; a rename the server
// refuses changes nothing; a group made on the server side reaches B at its next login.

#include "E2EFixture.h"

namespace groups_test {

using namespace velune::e2e;

namespace {

using GroupsTest = TwoClientsFixture;

QJsonObject groupOf(Client& client, const QString& id) { return client.call({{"cmd", "group"}, {"group", id}}); }

TEST_F(GroupsTest, RenameRemovalReturnRefusalAndServerSideGroupReachTheOtherClient)
{
    ClientPair pair(QStringLiteral("lijing"), QStringLiteral("wangxiaoming"));
    startAndSignIn(pair);
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;
    const QString original = QStringLiteral("客户端攻坚组");
    ASSERT_TRUE(a.until([&] { return groupOf(a, "30002").value("known").toBool(); })) << a.diagnostics();
    ASSERT_TRUE(b.until([&] { return groupOf(b, "30002").value("row").toString() == original; }))
        << QJsonDocument(groupOf(b, "30002")).toJson().toStdString() << b.diagnostics();
    b.call({{"cmd", "open"}, {"session", "group_30002"}});
    ASSERT_TRUE(b.until([&] { return groupOf(b, "30002").value("head").toString() == original; })) << b.diagnostics();

    // A renames: B's row, head bar and chat page follow.
    const QString renamed = QStringLiteral("攻坚组新名");
    QJsonObject done = a.call({{"cmd", "groupRename"}, {"group", "30002"}, {"name", renamed}});
    ASSERT_TRUE(done.value("ok").toBool()) << QJsonDocument(done).toJson().toStdString() << a.diagnostics();
    EXPECT_EQ(server.im().group(30002)->name, renamed);
    ASSERT_TRUE(b.until([&] {
        const QJsonObject g = groupOf(b, "30002");
        return g.value("row").toString() == renamed && g.value("head").toString() == renamed;
    })) << QJsonDocument(groupOf(b, "30002")).toJson().toStdString() << b.diagnostics();
    ASSERT_TRUE(b.until([&] {
        for (const QJsonValue& row : rows(b))
            if (row.toObject().value("text").toString().contains(renamed))
                return true;
        return false;
    })) << "B's page shows the rename notice\n" << QJsonDocument(rows(b)).toJson().toStdString();
    screenshot(b, QStringLiteral("groups-renamed-b.png"));

    // A rename the server refuses (the all-staff group keeps the company's name) changes nothing.
    const QString allStaff = server.im().group(30001)->name;
    done = a.call({{"cmd", "groupRename"}, {"group", "30001"}, {"name", QStringLiteral("随便起的名")}});
    EXPECT_FALSE(done.value("ok").toBool());
    EXPECT_EQ(done.value("failure").toString(), QStringLiteral("修改群名称失败，请稍后再试~"));
    EXPECT_EQ(groupOf(a, "30001").value("name").toString(), allStaff);
    EXPECT_EQ(server.im().group(30001)->name, allStaff);

    // A removes B: B's row says B has left.
    done = a.call({{"cmd", "groupRemove"}, {"group", "30002"}, {"ids", QJsonArray{"20001"}}});
    ASSERT_TRUE(done.value("ok").toBool()) << QJsonDocument(done).toJson().toStdString() << a.diagnostics();
    const QString left = renamed + QStringLiteral("(已退出)");
    ASSERT_TRUE(b.until([&] {
        const QJsonObject g = groupOf(b, "30002");
        return !g.value("known").toBool() && g.value("row").toString() == left && g.value("head").toString() == left;
    })) << QJsonDocument(groupOf(b, "30002")).toJson().toStdString() << b.diagnostics();
    // Whatever the refused rename had sent B came before the removal.
    EXPECT_EQ(groupOf(b, "30001").value("name").toString(), allStaff);
    EXPECT_EQ(groupOf(b, "30001").value("row").toString(), allStaff);
    screenshot(b, QStringLiteral("groups-left-b.png"));

    // A adds B again: the session comes back under the group's name.
    done = a.call({{"cmd", "groupAdd"}, {"group", "30002"}, {"ids", QJsonArray{"20001"}}});
    ASSERT_TRUE(done.value("ok").toBool()) << QJsonDocument(done).toJson().toStdString() << a.diagnostics();
    ASSERT_TRUE(b.until([&] {
        const QJsonObject g = groupOf(b, "30002");
        return g.value("known").toBool() && g.value("row").toString() == renamed && g.value("head").toString() == renamed;
    })) << QJsonDocument(groupOf(b, "30002")).toJson().toStdString() << b.diagnostics();

    // A group made on the server while B is away reaches B through the version exchange of
    // its next login.
    server.im().dropUser(20001);
    const quint32 made = server.im().createGroup(QStringLiteral("服务端新群"), 20002, {20001}, false);
    ASSERT_TRUE(b.until([&] { return groupOf(b, QString::number(made)).value("known").toBool(); }))
        << b.diagnostics();
    EXPECT_EQ(groupOf(b, QString::number(made)).value("name").toString(), QStringLiteral("服务端新群"));
    screenshot(a, QStringLiteral("groups-a.png"));
}

} // namespace
} // namespace groups_test
