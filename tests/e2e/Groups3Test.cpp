// The information panel between two whole clients: 李静 (A, 20002) owns 客户端攻坚组 (30002), of
// which 王晓明 (B, 20001) and 张伟 (C, 20003) are members. A opens the panel, renames the group,
// mutes it and lets only managers invite, and sets how joins to an enterprise group are
// reviewed; B's panel shows a member's rights. A makes B a manager and removes C from the
// panel's tiles, which A's member list beside the page follows; a double click there opens
// the chat with B; B's nickname reaches A's page.

#include "E2EFixture.h"

#include <QSet>

namespace groups3_test {

using namespace velune::e2e;

namespace {

QJsonObject groupOf(Client& client, const QString& id) { return client.call({{"cmd", "group"}, {"group", id}}); }

class Groups3Test : public TwoClientsFixture {
protected:
    // Signs both in and waits until each knows group 30002 (check HasFatalFailure after).
    void startWithTheGroup(ClientPair& pair)
    {
        startAndSignIn(pair);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(pair.a.until([&] { return groupOf(pair.a, "30002").value("known").toBool(); })) << pair.a.diagnostics();
        ASSERT_TRUE(pair.b.until([&] { return groupOf(pair.b, "30002").value("known").toBool(); })) << pair.b.diagnostics();
    }
};

QJsonObject panelOf(Client& client) { return client.call({{"cmd", "panel"}}); }
std::string dump(const QJsonObject& o) { return QJsonDocument(o).toJson().toStdString(); }

TEST_F(Groups3Test, OwnerAndMemberPanelsRenameMuteInviteRuleAndReviewMode)
{
    // An enterprise group of A's, managed over the web back end.
    const quint32 enterprise = server.im().createGroup(QStringLiteral("青澜客户服务群"), 20002, {20001, 20003}, false, 3);
    server.accounts().setManagers(enterprise, {20002});
    const QString enterpriseId = QString::number(enterprise);
    ClientPair pair(QStringLiteral("lijing"), QStringLiteral("wangxiaoming"));
    startWithTheGroup(pair);
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;

    // A, the owner, opens the chat and its panel: a dismiss button and the owner's rows. The
    // panel takes the role it finds when it opens, so first the managers the chat fetches must be in.
    a.call({{"cmd", "open"}, {"session", "group_30002"}});
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "pane"}}).value("page").toBool(); })) << a.diagnostics();
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "groupRole"}, {"group", "30002"}}).value("manager").toBool(); }))
        << a.diagnostics();
    ASSERT_TRUE(a.call({{"cmd", "panelOpen"}}).value("ok").toBool()) << a.diagnostics();
    QJsonObject panel;
    ASSERT_TRUE(a.until([&] { return (panel = panelOf(a)).value("shown").toBool(); })) << a.diagnostics();
    EXPECT_EQ(panel.value("quit").toString(), QStringLiteral("解散群聊"));
    EXPECT_TRUE(panel.value("nameEditable").toBool());
    EXPECT_EQ(panel.value("members").toString(), QStringLiteral("群成员（8人）"));
    EXPECT_TRUE(panel.value("rows").toArray().contains("invite")) << dump(panel);
    EXPECT_TRUE(panel.value("rows").toArray().contains("managers")) << dump(panel);
    const QJsonArray tiles = panel.value("tiles").toArray();
    ASSERT_GE(tiles.size(), 3) << dump(panel);
    EXPECT_EQ(tiles.at(0).toString(), QStringLiteral("添加"));
    EXPECT_EQ(tiles.at(1).toString(), QStringLiteral("删除"));
    EXPECT_EQ(tiles.at(2).toString(), QStringLiteral("李静")) << "the manager comes first";
    screenshot(a, QStringLiteral("group-panel-owner.png"));

    // A renames the group from the name field: spaces go, the server and B follow.
    const QString renamed = QStringLiteral("攻坚组三期");
    ASSERT_TRUE(a.call({{"cmd", "panelRename"}, {"name", QStringLiteral("攻坚组 三期")}}).value("ok").toBool());
    ASSERT_TRUE(waitUntil([&] { return server.im().group(30002)->name == renamed; }, kStepMs)) << a.diagnostics();
    EXPECT_TRUE(b.until([&] { return groupOf(b, "30002").value("name").toString() == renamed; })) << b.diagnostics();

    // The change closed the panel; A opens it again, mutes the group and lets only managers invite.
    ASSERT_TRUE(a.until([&] { return !panelOf(a).value("shown").toBool(); })) << "the rename notice closes the panel";
    ASSERT_TRUE(a.until([&] {
        a.call({{"cmd", "panelOpen"}});
        return panelOf(a).value("shown").toBool();
    })) << a.diagnostics();
    EXPECT_EQ(panelOf(a).value("name").toString(), renamed);
    ASSERT_TRUE(a.call({{"cmd", "panelSwitch"}, {"switch", "shield"}}).value("ok").toBool());
    EXPECT_TRUE(a.until([&] { return panelOf(a).value("switches").toObject().value("shield").toBool(); })) << dump(panelOf(a));
    ASSERT_TRUE(a.call({{"cmd", "panelSwitch"}, {"switch", "invite"}}).value("ok").toBool());
    ASSERT_TRUE(waitUntil([&] { return server.im().groupAvatar(30002).value("ManagerInvite").toString() == "1"; }, kStepMs))
        << a.diagnostics();
    EXPECT_TRUE(panelOf(a).value("switches").toObject().value("invite").toBool());
    a.call({{"cmd", "panelClose"}});

    // In the enterprise group A, its manager, asks applicants a question before reviewing them.
    a.call({{"cmd", "open"}, {"session", "group_" + enterpriseId}});
    ASSERT_TRUE(a.until([&] {
        const QJsonObject role = a.call({{"cmd", "groupRole"}, {"group", enterpriseId}});
        return role.value("manager").toBool() && role.value("kind").toInt() == 3;
    })) << dump(a.call({{"cmd", "groupRole"}, {"group", enterpriseId}})) << a.diagnostics();
    ASSERT_TRUE(a.until([&] {
        a.call({{"cmd", "panelOpen"}});
        return (panel = panelOf(a)).value("shown").toBool();
    })) << a.diagnostics();
    EXPECT_TRUE(panel.value("rows").toArray().contains("review")) << dump(panel);
    EXPECT_TRUE(panel.value("rows").toArray().contains("privacy")) << dump(panel);
    EXPECT_EQ(panel.value("review").toString(), QStringLiteral("无需审核"));
    ASSERT_TRUE(a.call({{"cmd", "panelReview"}}).value("ok").toBool());
    ASSERT_TRUE(a.until([&] { return panelOf(a).value("subView").toString() == "VLEditReviewModeVC"; })) << dump(panelOf(a));
    screenshot(a, QStringLiteral("group-review-mode-editor.png"));
    const QString question = QStringLiteral("请写明您的公司名称");
    ASSERT_TRUE(a.call({{"cmd", "reviewSet"}, {"mode", 2}, {"question", question}}).value("ok").toBool());
    ASSERT_TRUE(waitUntil([&] { return server.accounts().groupReview(enterprise).mode == 2; }, kStepMs)) << a.diagnostics();
    EXPECT_EQ(server.accounts().groupReview(enterprise).question, question);
    EXPECT_TRUE(a.until([&] {
        const QJsonObject p = panelOf(a);
        return p.value("review").toString() == QStringLiteral("回答问题并审核") && p.value("subView").toString().isEmpty();
    })) << dump(panelOf(a));
    a.call({{"cmd", "panelClose"}});

    // B, a member: quits rather than dismisses, and has neither the invite nor the quit row of managers.
    b.call({{"cmd", "open"}, {"session", "group_30002"}});
    ASSERT_TRUE(b.until([&] { return b.call({{"cmd", "pane"}}).value("page").toBool(); })) << b.diagnostics();
    ASSERT_TRUE(b.call({{"cmd", "panelOpen"}}).value("ok").toBool()) << b.diagnostics();
    ASSERT_TRUE(b.until([&] { return (panel = panelOf(b)).value("shown").toBool(); })) << b.diagnostics();
    EXPECT_EQ(panel.value("quit").toString(), QStringLiteral("退出群聊"));
    EXPECT_FALSE(panel.value("rows").toArray().contains("invite")) << dump(panel);
    EXPECT_FALSE(panel.value("rows").toArray().contains("managerQuit")) << dump(panel);
    // Only managers invite now, so a member has neither the add nor the delete tile.
    EXPECT_FALSE(panel.value("tiles").toArray().contains(QStringLiteral("添加"))) << dump(panel);
    EXPECT_FALSE(panel.value("tiles").toArray().contains(QStringLiteral("删除"))) << dump(panel);
    EXPECT_EQ(panel.value("name").toString(), renamed);
    screenshot(b, QStringLiteral("group-panel-member.png"));
    b.call({{"cmd", "panelClose"}});

    // A finds the group under "我的群聊" of the contacts tab: its card lists the members, and
    // its button opens the chat.
    ASSERT_TRUE(a.call({{"cmd", "contacts.tab"}}).value("shown").toBool()) << a.diagnostics();
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "groupCard.open"}, {"group", "30002"}}).value("ok").toBool(); }))
        << dump(a.call({{"cmd", "contacts.tree"}}));
    QJsonObject card;
    ASSERT_TRUE(a.until([&] { return (card = a.call({{"cmd", "groupCard"}})).value("shown").toBool(); })) << a.diagnostics();
    EXPECT_EQ(card.value("name").toString(), renamed);
    EXPECT_EQ(card.value("tiles").toArray().size(), 8) << dump(card);
    EXPECT_EQ(card.value("height").toInt(), 150);
    screenshot(a, QStringLiteral("group-card.png"));
    ASSERT_TRUE(a.call({{"cmd", "groupCard.send"}}).value("ok").toBool());
    EXPECT_TRUE(a.until([&] { return a.call({{"cmd", "pane"}}).value("session").toString() == "group_30002"; }))
        << a.diagnostics();
}

// The texts of the page's messages whose body contains the text.
QJsonArray rowsWith(const QJsonArray& rows, const QString& text)
{
    QJsonArray found;
    for (const QJsonValue& v : rows)
        if (v.toObject().value("body").toString().contains(text))
            found.append(v);
    return found;
}

TEST_F(Groups3Test, ManagersAndRemovalFromTheTilesAndNicknames)
{
    ClientPair pair(QStringLiteral("lijing"), QStringLiteral("wangxiaoming"));
    startWithTheGroup(pair);
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;
    a.call({{"cmd", "open"}, {"session", "group_30002"}});
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "pane"}}).value("page").toBool(); })) << a.diagnostics();

    // Beside the page A's pane lists the group's eight members as tiles, B (signed in) ahead of
    // those who are not. A created the group: she may remove C from C's tile, but her own tile
    // offers no removal.
    const auto memberIds = [](const QJsonObject& list) {
        QStringList ids;
        for (const QJsonValue& id : list.value("ids").toArray())
            ids << id.toString();
        return ids;
    };
    QJsonObject members;
    ASSERT_TRUE(a.until([&] {
        members = a.call({{"cmd", "memberList"}, {"menuFor", "20003"}});
        const QStringList ids = memberIds(members);
        return ids.size() == 8 && ids.indexOf("20001") >= 0 && ids.indexOf("20001") < 2;
    })) << dump(members);
    EXPECT_EQ(members.value("heights").toArray(), (QJsonArray{76, 76})) << dump(members);
    EXPECT_EQ(members.value("names").toArray().at(members.value("ids").toArray().toVariantList().indexOf("20001")).toString(),
              QStringLiteral("王晓明")) << dump(members);
    EXPECT_TRUE(members.value("menu").toArray().contains(QStringLiteral("移出群聊"))) << dump(members);
    EXPECT_FALSE(a.call({{"cmd", "memberList"}, {"menuFor", "20002"}}).value("menu").toArray().contains(QStringLiteral("移出群聊")));
    // The page beside the list shows the group's messages before the window is taken.
    EXPECT_TRUE(a.until([&] { return !rows(a).isEmpty(); })) << a.diagnostics();
    screenshot(a, QStringLiteral("chat-member-list.png"));

    const auto openPanel = [](Client& c) {
        return c.until([&] {
            c.call({{"cmd", "panelOpen"}});
            return panelOf(c).value("shown").toBool();
        });
    };

    // A, the owner, makes B a manager through the managers row's picker, which opens once
    // the panel has the members and knows her for a manager. The panel takes her role when it
    // opens, so it opens once the group's managers are known.
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "groupRole"}, {"group", "30002"}}).value("manager").toBool(); }))
        << a.diagnostics();
    ASSERT_TRUE(openPanel(a)) << a.diagnostics();
    ASSERT_TRUE(a.until([&] {
        const QJsonObject shown = panelOf(a);
        return shown.value("membersLoaded").toBool() && shown.value("selfIsManager").toBool();
    })) << dump(panelOf(a));
    ASSERT_TRUE(a.call({{"cmd", "panelManagers"}}).value("ok").toBool()) << a.diagnostics();
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "picker.state"}}).value("open").toBool(); })) << a.diagnostics();
    ASSERT_TRUE(a.call({{"cmd", "picker.pick"}, {"key", "20001"}}).value("open").toBool()) << a.diagnostics();
    a.call({{"cmd", "picker.ok"}});
    ASSERT_TRUE(waitUntil([&] { return server.accounts().managers(30002).contains(20001); }, kStepMs)) << a.diagnostics();
    EXPECT_TRUE(a.until([&] { return panelOf(a).value("managers").toString() == QStringLiteral("群管理员 (2/20)"); }))
        << dump(panelOf(a));

    // A removes C with the delete tile: the server drops C, and the panel closes.
    ASSERT_TRUE(a.call({{"cmd", "panelTile"}, {"title", QStringLiteral("删除")}}).value("ok").toBool()) << dump(panelOf(a));
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "picker.state"}}).value("open").toBool(); })) << a.diagnostics();
    ASSERT_TRUE(a.call({{"cmd", "picker.pick"}, {"key", "20003"}}).value("open").toBool()) << a.diagnostics();
    a.call({{"cmd", "picker.ok"}});
    ASSERT_TRUE(waitUntil([&] { return !server.im().group(30002)->members.contains(20003); }, kStepMs)) << a.diagnostics();
    EXPECT_TRUE(a.until([&] { return !panelOf(a).value("shown").toBool(); })) << "the removal closes the panel";
    EXPECT_TRUE(a.until([&] {
        members = a.call({{"cmd", "memberList"}});
        return memberIds(members).size() == 7 && !memberIds(members).contains("20003");
    })) << "the member list follows: " << dump(members);
    EXPECT_TRUE(b.until([&] { return !groupOf(b, "30002").value("members").toArray().contains("20003"); }))
        << dump(groupOf(b, "30002"));

    // B's panel now shows a manager's rights: the delete tile, the invite switch, the quit row
    // of one manager among two.
    ASSERT_TRUE(b.until([&] { return b.call({{"cmd", "groupRole"}, {"group", "30002"}}).value("manager").toBool(); }))
        << b.diagnostics();
    b.call({{"cmd", "open"}, {"session", "group_30002"}});
    ASSERT_TRUE(b.until([&] { return b.call({{"cmd", "pane"}}).value("page").toBool(); })) << b.diagnostics();
    ASSERT_TRUE(openPanel(b)) << b.diagnostics();
    QJsonObject panel = panelOf(b);
    EXPECT_TRUE(panel.value("tiles").toArray().contains(QStringLiteral("删除"))) << dump(panel);
    EXPECT_TRUE(panel.value("rows").toArray().contains("invite")) << dump(panel);
    EXPECT_TRUE(panel.value("rows").toArray().contains("managerQuit")) << dump(panel);
    EXPECT_EQ(panel.value("members").toString(), QStringLiteral("群成员（7人）"));
    screenshot(b, QStringLiteral("group-panel-manager.png"));
    b.call({{"cmd", "panelClose"}});

    // B's nickname in the group (set from B's phone) names B's messages on A's page.
    const QString nickname = QStringLiteral("攻坚小明");
    server.im().setNickname(30002, 20001, nickname);
    const QString hello = QStringLiteral("大家好，我来跟进客户端");
    ASSERT_TRUE(b.call({{"cmd", "input"}, {"text", hello}}).value("ok").toBool());
    b.call({{"cmd", "send"}});
    ASSERT_TRUE(a.until([&] { return !rowsWith(rows(a), hello).isEmpty(); })) << a.diagnostics();
    // A double click on B's tile in the member list opens A's chat with B.
    const QJsonObject opened = a.call({{"cmd", "memberList.open"}, {"member", "20001"}});
    ASSERT_TRUE(opened.value("ok").toBool()) << dump(opened) << dump(a.call({{"cmd", "memberList"}}));
    EXPECT_TRUE(a.until([&] { return a.call({{"cmd", "pane"}}).value("session").toString() == "20001"; })) << a.diagnostics();
    EXPECT_FALSE(a.call({{"cmd", "memberList"}}).value("shown").toBool()) << "a one-to-one chat lists no members";
    a.call({{"cmd", "open"}, {"session", "group_30002"}});
    EXPECT_TRUE(a.until([&] {
        const QJsonArray found = rowsWith(rows(a), hello);
        return !found.isEmpty() && found.first().toObject().value("text").toString().contains(nickname);
    })) << QJsonDocument(rows(a)).toJson().toStdString();

    // A removes D from D's tile in the member list: gone at the server and from A's own store,
    // so a restart does not bring her back.
    ASSERT_TRUE(a.until([&] { return memberIds(a.call({{"cmd", "memberList"}})).contains("20004"); }))
        << dump(a.call({{"cmd", "memberList"}}));
    a.call({{"cmd", "memberList"}, {"menuFor", "20004"}, {"pick", QStringLiteral("移出群聊")}});
    ASSERT_TRUE(waitUntil([&] { return !server.im().group(30002)->members.contains(20004); }, kStepMs)) << a.diagnostics();
    EXPECT_TRUE(a.until([&] {
        const QJsonArray stored = a.call({{"cmd", "storedGroupMembers"}, {"group", "30002"}}).value("members").toArray();
        return !stored.isEmpty() && !stored.contains("20004");
    })) << dump(a.call({{"cmd", "storedGroupMembers"}, {"group", "30002"}}));
}

// A's link goes down while her group chat is open; B recalls a message meanwhile. Back online,
// A's open pane reloads and shows the message as recalled.
TEST_F(Groups3Test, AnOpenPaneReloadsAfterComingBackAndShowsARecallMadeMeanwhile)
{
    ClientPair pair(QStringLiteral("lijing"), QStringLiteral("wangxiaoming"));
    startWithTheGroup(pair);
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;
    a.call({{"cmd", "open"}, {"session", "group_30002"}});
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "pane"}}).value("page").toBool(); })) << a.diagnostics();
    b.call({{"cmd", "open"}, {"session", "group_30002"}});
    ASSERT_TRUE(b.until([&] { return b.call({{"cmd", "pane"}}).value("page").toBool(); })) << b.diagnostics();

    // B writes, A's page shows it; then A's link goes down and B recalls it meanwhile.
    const QString later = QStringLiteral("这条稍后撤回");
    ASSERT_TRUE(b.call({{"cmd", "input"}, {"text", later}}).value("ok").toBool());
    b.call({{"cmd", "send"}});
    qint64 sent = 0;
    ASSERT_TRUE(b.until([&] {
        const QJsonArray found = rowsWith(rows(b), later);
        sent = found.isEmpty() ? 0 : found.first().toObject().value("server").toInteger();
        return sent > 0;
    })) << QJsonDocument(rows(b)).toJson().toStdString();
    ASSERT_TRUE(a.until([&] { return !rowsWith(rows(a), later).isEmpty(); })) << a.diagnostics();
    const int logins = server.im().acceptedLogins(20002);
    server.im().setAway(20002, true);
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "status"}}).value("userState").toInt() != 0; })) << a.diagnostics();
    // Offline, A still sees the search field and whom the open chat is with: the bar covers neither.
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "mainwin"}}).value("reconnectBar").toBool(); })) << a.diagnostics();
    const auto rect = [](const QJsonValue& v) {
        const QJsonArray r = v.toArray();
        return r.size() == 4 ? QRect(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt()) : QRect();
    };
    const QJsonObject layout = a.call({{"cmd", "mainwin.layout"}});
    const QRect bar = rect(layout.value("bar"));
    ASSERT_FALSE(bar.isEmpty()) << dump(layout);
    for (const char* part : {"search", "head"}) {
        const QRect shown = rect(layout.value(QLatin1String(part)));
        EXPECT_FALSE(shown.isEmpty()) << part << dump(layout);
        EXPECT_FALSE(shown.intersects(bar)) << part << dump(layout);
    }
    screenshot(a, QStringLiteral("main-window-offline-bar.png"));
    ASSERT_EQ(pickMenuItem(b, sent, QStringLiteral("撤回")), "picked");
    ASSERT_TRUE(b.until([&] { return rowsWith(rows(b), later).isEmpty(); })) << QJsonDocument(rows(b)).toJson().toStdString();
    const QString after = QStringLiteral("刚才那条撤回了");
    ASSERT_TRUE(b.call({{"cmd", "input"}, {"text", after}}).value("ok").toBool());
    b.call({{"cmd", "send"}});
    // Stored at the server before A comes back, or it would reach her live.
    ASSERT_TRUE(b.until([&] {
        const QJsonArray found = rowsWith(rows(b), after);
        return !found.isEmpty() && found.first().toObject().value("server").toInteger() > sent;
    })) << QJsonDocument(rows(b)).toJson().toStdString();

    // A comes back: the open pane reloads and the recalled message shows as recalled.
    server.im().setAway(20002, false);
    ASSERT_TRUE(waitUntil([&] { return server.im().acceptedLogins(20002) > logins; }, kStepMs)) << a.diagnostics();
    EXPECT_TRUE(a.until([&] {
        const QJsonArray all = rows(a);
        bool recalled = false;
        for (const QJsonValue& v : all)
            if (v.toObject().value("server").toInteger() == sent)
                recalled = v.toObject().value("type").toInt() == 13 && !v.toObject().value("text").toString().contains(later);
        return recalled && !rowsWith(all, after).isEmpty();
    })) << QJsonDocument(rows(a)).toJson().toStdString() << dump(a.call({{"cmd", "pane"}})) << a.diagnostics();
    screenshot(a, QStringLiteral("group-recall-after-coming-back.png"));
}

TEST_F(Groups3Test, AGroupOfThirtyListsEachMemberOnceInTilesThatDoNotOverlap)
{
    // 李静's group of the thirty colleagues 20001 to 20030.
    QList<quint32> thirty;
    for (quint32 id = 20001; id <= 20030; ++id)
        thirty << id;
    const quint32 group = server.im().createGroup(QStringLiteral("三十人项目群"), 20002, thirty, false);
    SingleClient one(QStringLiteral("lijing"));
    startAndSignIn(one);
    if (HasFatalFailure())
        return;
    Client& a = one.a;
    const QString session = QStringLiteral("group_%1").arg(group);
    ASSERT_TRUE(a.until([&] { return groupOf(a, QString::number(group)).value("known").toBool(); })) << a.diagnostics();
    a.call({{"cmd", "open"}, {"session", session}});
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "pane"}}).value("page").toBool(); })) << a.diagnostics();

    QJsonObject list;
    ASSERT_TRUE(a.until([&] {
        list = a.call({{"cmd", "memberList"}, {"geometry", true}});
        return list.value("ids").toArray().size() == 30;
    })) << dump(list);
    // Six rows of five, each a tile row's height, more than the list shows at once: it scrolls.
    EXPECT_EQ(list.value("heights").toArray(), (QJsonArray{76, 76, 76, 76, 76, 76})) << dump(list);
    EXPECT_TRUE(list.value("scrolls").toBool()) << dump(list);
    // Every member's name once, under a tile of its own, inside the list and apart from the others.
    QSet<QString> names;
    for (const QJsonValue& name : list.value("names").toArray())
        names.insert(name.toString());
    EXPECT_EQ(names.size(), 30) << dump(list);
    EXPECT_FALSE(names.contains(QString())) << dump(list);
    EXPECT_TRUE(names.contains(QStringLiteral("萧然")) && names.contains(QStringLiteral("王晓明"))) << dump(list);
    QList<QRect> tiles;
    for (const QJsonValue& v : list.value("tiles").toArray()) {
        const QJsonArray t = v.toArray();
        tiles << QRect(t[0].toInt(), t[1].toInt(), t[2].toInt(), t[3].toInt());
    }
    ASSERT_EQ(tiles.size(), 30) << dump(list);
    const int width = list.value("width").toInt();
    for (int i = 0; i < tiles.size(); ++i) {
        EXPECT_TRUE(tiles[i].left() >= 0 && tiles[i].right() < width) << i << " leaves the list: " << dump(list);
        for (int j = i + 1; j < tiles.size(); ++j)
            EXPECT_FALSE(tiles[i].intersects(tiles[j])) << "tiles " << i << " and " << j << " overlap";
    }
    screenshot(a, QStringLiteral("chat-member-list-30.png"));
}

} // namespace
} // namespace groups3_test
