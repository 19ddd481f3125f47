// Contacts between two whole clients: 孙浩 (B, 20012, 市场部) finds 王晓明 (A, 20001, 研发中心)
// in the contacts tab, follows his presence, asks him to be a friend, gives him a remark name
// and opens his card from the chat page. With VELUNE_SCREENSHOT_DIR set, the contacts tab,
// the friend-request window and the person card are saved there.

#include "E2EFixture.h"
#include <algorithm>

using namespace velune::e2e;

namespace {

using ContactsTest = TwoClientsFixture;

QJsonObject findRow(const QJsonObject& node, const std::function<bool(const QJsonObject&)>& match)
{
    for (const QJsonValue& v : node.value("children").toArray()) {
        const QJsonObject child = v.toObject();
        if (match(child))
            return child;
        const QJsonObject found = findRow(child, match);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

QJsonObject userRow(Client& c, const QString& imid, const QString& topId = QString())
{
    QJsonObject tree = c.call({{"cmd", "contacts.tree"}});
    if (!topId.isEmpty())
        tree = findRow(tree, [&](const QJsonObject& n) { return n.value("type").toInt() == 4 && n.value("id").toString() == topId; });
    return findRow(tree, [&](const QJsonObject& n) { return n.value("imid").toString() == imid; });
}

TEST_F(ContactsTest, FindPresenceFriendRequestRemarkAndCard)
{
    ClientPair pair(QStringLiteral("wangxiaoming"), QStringLiteral("sunhao"));
    startAndSignIn(pair);
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;

    // B opens the contacts tab: both companies are there, and A sits in his department.
    ASSERT_TRUE(b.call({{"cmd", "contacts.tab"}}).value("shown").toBool()) << b.diagnostics();
    QJsonObject department;
    ASSERT_TRUE(b.until([&] {
        department = findRow(b.call({{"cmd", "contacts.tree"}}), [](const QJsonObject& n) {
            return n.value("type").toInt() == 0 && n.value("id").toString() == "1100";
        });
        return !department.isEmpty();
    })) << "the default company's departments arrive\n" << b.diagnostics();
    EXPECT_TRUE(department.value("name").toString().startsWith(QStringLiteral("研发中心(")))
        << department.value("name").toString().toStdString();
    const QJsonObject inDepartment = findRow(department, [](const QJsonObject& n) { return n.value("imid").toString() == "20001"; });
    ASSERT_FALSE(inDepartment.isEmpty()) << "王晓明 is listed under 研发中心";
    EXPECT_EQ(inDepartment.value("name").toString(), QStringLiteral("王晓明"));
    const QJsonObject tree = b.call({{"cmd", "contacts.tree"}});
    QStringList companies;
    for (const QJsonValue& v : tree.value("children").toArray())
        if (v.toObject().value("id").toString() == "-1")
            companies << v.toObject().value("name").toString();
    EXPECT_EQ(companies, (QStringList{QStringLiteral("青澜信息技术有限公司"), QStringLiteral("青澜云服务有限公司")}));
    b.call({{"cmd", "contacts.click"}, {"company", "880001"}});
    b.call({{"cmd", "contacts.click"}, {"dept", "1100"}});
    // The second company is fetched when its row is opened; its tree is nested.
    b.call({{"cmd", "contacts.click"}, {"company", "880002"}});
    ASSERT_TRUE(b.until([&] {
        return !findRow(b.call({{"cmd", "contacts.tree"}}), [](const QJsonObject& n) { return n.value("id").toString() == "2200"; }).isEmpty();
    })) << b.diagnostics();

    // B sees A on-line.
    ASSERT_TRUE(b.until([&] { return userRow(b, "20001").value("presence").toString() == QStringLiteral("在线"); }))
        << QJsonDocument(userRow(b, "20001")).toJson().toStdString() << b.diagnostics();
    screenshot(b, QStringLiteral("contacts-tab.png"));
    // 新的好友 opened without requests says so; closed again, the tree is as before.
    b.call({{"cmd", "contacts.click"}, {"top", "1"}});
    screenshot(b, QStringLiteral("contacts-new-friends-empty.png"));
    b.call({{"cmd", "contacts.click"}, {"top", "1"}});

    // B opens A's card and asks him to be a friend.
    b.call({{"cmd", "contacts.click"}, {"imid", "20001"}, {"company", "880001"}});
    QJsonObject card;
    ASSERT_TRUE(b.until([&] {
        card = b.call({{"cmd", "contacts.card"}});
        return card.value("name").toString() == QStringLiteral("王晓明");
    })) << b.diagnostics();
    EXPECT_TRUE(card.value("add").toBool()) << "a colleague who is no friend can be added";
    EXPECT_TRUE(card.value("send").toBool());
    EXPECT_FALSE(card.value("delete").toBool());
    const QJsonArray rowsOfCard = card.value("rows").toArray();
    ASSERT_EQ(rowsOfCard.size(), 14) << "two companies, 7 rows each";
    EXPECT_EQ(rowsOfCard[1].toArray()[1].toString(), QStringLiteral("青澜信息技术有限公司"));
    EXPECT_EQ(rowsOfCard[7].toArray()[0].toString(), "0");
    b.call({{"cmd", "contacts.cardAction"}, {"action", "add"}});
    QJsonObject verify;
    ASSERT_TRUE(b.until([&] {
        verify = b.call({{"cmd", "contacts.verifyWindow"}});
        return verify.value("open").toBool();
    })) << b.diagnostics();
    EXPECT_EQ(verify.value("greeting").toString(), QStringLiteral("我是孙浩"));
    EXPECT_EQ(verify.value("name").toString(), QStringLiteral("王晓明"));
    if (!qEnvironmentVariable("VELUNE_SCREENSHOT_DIR").isEmpty()) {
        b.painted();
        EXPECT_TRUE(b.call({{"cmd", "contacts.grab"}, {"window", "verify"},
                            {"path", qEnvironmentVariable("VELUNE_SCREENSHOT_DIR") + "/friend-request-window.png"}})
                        .value("ok").toBool());
    }
    b.call({{"cmd", "contacts.verifyWindow"}, {"send", true}});
    ASSERT_TRUE(b.until([&] { return !b.call({{"cmd", "contacts.verifyWindow"}}).value("open").toBool(); }))
        << "the window closes once the request went out\n" << b.diagnostics();
    ASSERT_EQ(server.friendService().requests().size(), 1);

    // A finds the request under the new friends and accepts it.
    a.call({{"cmd", "contacts.tab"}});
    QJsonObject request;
    ASSERT_TRUE(a.until([&] {
        request = userRow(a, "20012", "1");
        return !request.isEmpty();
    })) << a.diagnostics();
    EXPECT_EQ(request.value("state").toInt(), 3);
    EXPECT_EQ(request.value("greeting").toString(), QStringLiteral("我是孙浩"));
    a.call({{"cmd", "contacts.click"}, {"top", "1"}});
    a.call({{"cmd", "contacts.click"}, {"imid", "20012"}});
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "contacts.card"}}).value("verifyText").toString() == QStringLiteral("通过验证"); }))
        << QJsonDocument(a.call({{"cmd", "contacts.card"}})).toJson().toStdString() << a.diagnostics();
    a.call({{"cmd", "contacts.cardAction"}, {"action", "verify"}});

    // Both rosters gain the other as a friend; the greeting is the first message of the chat.
    ASSERT_TRUE(a.until([&] { return !userRow(a, "20012", "2").isEmpty(); })) << a.diagnostics();
    ASSERT_TRUE(b.until([&] { return !userRow(b, "20001", "2").isEmpty(); })) << b.diagnostics();
    ASSERT_TRUE(b.until([&] { return b.hasRow("20001"); })) << b.diagnostics();
    b.call({{"cmd", "open"}, {"session", "20001"}});
    const QString greeting = QStringLiteral("我通过了你的好友验证请求，现在我们可以开始聊天了");
    ASSERT_TRUE(b.until([&] {
        const QJsonArray page = rows(b);
        return !page.isEmpty() && page.first().toObject().value("content").toString().contains(greeting);
    })) << QJsonDocument(rows(b)).toJson().toStdString() << b.diagnostics();

    // B gives A a remark name: the recent row and the chat's head bar show it.
    b.call({{"cmd", "contacts.tab"}});
    b.call({{"cmd", "contacts.click"}, {"imid", "20001"}, {"company", "880001"}});
    ASSERT_TRUE(b.until([&] { return b.call({{"cmd", "contacts.card"}}).value("name").toString() == QStringLiteral("王晓明"); }));
    EXPECT_TRUE(b.call({{"cmd", "contacts.card"}}).value("delete").toBool()) << "A is a friend now";
    b.call({{"cmd", "contacts.cardAction"}, {"action", "remark"}, {"text", QStringLiteral("晓明哥")}});
    ASSERT_TRUE(b.until([&] {
        const QJsonObject names = b.call({{"cmd", "contacts.names"}, {"session", "20001"}});
        return names.value("row").toString() == QStringLiteral("晓明哥") && names.value("head").toString() == QStringLiteral("晓明哥");
    })) << QJsonDocument(b.call({{"cmd", "contacts.names"}, {"session", "20001"}})).toJson().toStdString() << b.diagnostics();

    // Clicking A's avatar in B's chat page opens A's card.
    b.call({{"cmd", "open"}, {"session", "20001"}});
    ASSERT_TRUE(b.until([&] { return !rows(b).isEmpty(); }));
    b.js(QStringLiteral("document.querySelector('#messages .msg.other .avatar').click(); true"));
    QJsonObject personCard;
    ASSERT_TRUE(b.until([&] {
        personCard = b.call({{"cmd", "contacts.card"}, {"which", "person"}});
        return personCard.value("name").toString() == QStringLiteral("王晓明");
    })) << QJsonDocument(personCard).toJson().toStdString() << b.diagnostics();
    EXPECT_EQ(personCard.value("remark").toString(), QStringLiteral("晓明哥"));
    if (!qEnvironmentVariable("VELUNE_SCREENSHOT_DIR").isEmpty()) {
        b.painted();
        EXPECT_TRUE(b.call({{"cmd", "contacts.grab"}, {"window", "person"},
                            {"path", qEnvironmentVariable("VELUNE_SCREENSHOT_DIR") + "/user-card.png"}})
                        .value("ok").toBool());
    }

    // A quits: B sees him off-line.
    a.call({{"cmd", "quit"}}, 5000);
    ASSERT_TRUE(b.until([&] { return b.call({{"cmd", "contacts.presence"}, {"imid", "20001"}}).value("state").toInt() == 2; }))
        << b.diagnostics();
    ASSERT_TRUE(b.until([&] { return userRow(b, "20001").value("presence").toString() == QStringLiteral("离线"); }))
        << b.diagnostics();
}

// The contacts tab's groups: every group row shows the group's avatar, the icon of its kind and
// the number of members, under the managed section and under the section of its kind.
TEST_F(ContactsTest, GroupRowsShowAvatarKindAndMemberCount)
{
    VirtualDisplay display;
    ASSERT_TRUE(display.start()) << "Xvfb is needed for this test";
    Client a(QStringLiteral("A (wangxiaoming)"));
    ASSERT_TRUE(a.start(environmentFor(QStringLiteral("a"), display))) << a.diagnostics();
    signIn(a, QStringLiteral("wangxiaoming"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(a.call({{"cmd", "contacts.tab"}}).value("shown").toBool()) << a.diagnostics();
    QJsonObject shown;
    ASSERT_TRUE(a.until([&] {
        shown = a.call({{"cmd", "contacts.groupRows"}});
        const QJsonArray rows = shown.value("rows").toArray();
        // The rows come before the outline has expanded their sections and laid them out.
        return rows.size() >= 4 &&
               std::all_of(rows.begin(), rows.end(), [](const QJsonValue& v) { return v.toObject().value("visible").toBool(); });
    })) << QJsonDocument(shown).toJson().toStdString() << a.diagnostics();
    QMap<QString, QJsonObject> byName;
    QStringList sections;
    for (const QJsonValue& v : shown.value("rows").toArray()) {
        const QJsonObject row = v.toObject();
        byName.insert(row.value("name").toString(), row);
        if (!sections.contains(row.value("section").toString()))
            sections << row.value("section").toString();
        EXPECT_TRUE(row.value("avatar").toBool()) << QJsonDocument(row).toJson().toStdString();
        EXPECT_TRUE(row.value("visible").toBool()) << QJsonDocument(row).toJson().toStdString();
    }
    ASSERT_TRUE(byName.contains(QStringLiteral("青澜全员群"))) << QJsonDocument(shown).toJson().toStdString();
    EXPECT_EQ(byName.value(QStringLiteral("青澜全员群")).value("kind").toString(), QStringLiteral("quanyuanqun"));
    EXPECT_EQ(byName.value(QStringLiteral("青澜全员群")).value("count").toString(), QStringLiteral("30人"));
    EXPECT_EQ(byName.value(QStringLiteral("客户端攻坚组")).value("kind").toString(), QString());
    EXPECT_EQ(byName.value(QStringLiteral("客户端攻坚组")).value("count").toString(), QStringLiteral("8人"));
    EXPECT_EQ(byName.value(QStringLiteral("周末羽毛球")).value("count").toString(), QStringLiteral("6人"));
    ASSERT_FALSE(sections.isEmpty());
    EXPECT_EQ(sections.first(), QStringLiteral("我管理的群(1)"));

    // Pictures landing anywhere in the client build no row of the tree again.
    const auto cells = [&] {
        QStringList out;
        for (const QJsonValue& v : a.call({{"cmd", "contacts.groupRows"}, {"keep", true}}).value("rows").toArray())
            out << v.toObject().value("cell").toString();
        return out.join(u' ').toStdString();
    };
    // The rows settle first: the reads above build them again after answering.
    std::string before = cells();
    ASSERT_TRUE(a.until([&] {
        const std::string now = cells();
        return std::exchange(before, now) == now;
    }));
    for (int i = 0; i < 3; ++i)
        a.call({{"cmd", "contacts.imageLanded"}});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(cells(), before) << i;
    if (const QString dir = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_FALSE(a.call({{"cmd", "contacts.groupRows"}, {"path", dir + "/contacts-group-rows.png"}}).contains("error"))
            << a.diagnostics();
    }
}

} // namespace
