// The member picker between two whole clients: 李静 (A, 20002) makes a group with 王晓明 (B,
// 20001) and 张伟 (20003) from the recent list's "发起群聊" (a single pick opens a one-to-one chat
// instead), adds 刘洋 (20004), and forwards a text and a picture from the group to B.

#include "E2EFixture.h"

namespace groups2_test {

using namespace velune::e2e;

namespace {

using Groups2Test = TwoClientsFixture;

bool shows(const QJsonObject& state, const QString& key) { return state.value("shown").toArray().contains(key); }

// Searches the open picker until the key is offered, then picks it.
bool searchAndPick(Client& client, const QString& text, const QString& key)
{
    client.call({{"cmd", "picker.search"}, {"text", text}});
    if (!client.until([&] { return shows(client.call({{"cmd", "picker.state"}}), key); }))
        return false;
    return client.call({{"cmd", "picker.pick"}, {"key", key}}).value("picked").toArray().contains(key);
}

QString paneSession(Client& client) { return client.call({{"cmd", "pane"}}).value("session").toString(); }

TEST_F(Groups2Test, CreateAGroupAddAMemberAndForwardFromThePicker)
{
    ClientPair pair(QStringLiteral("lijing"), QStringLiteral("wangxiaoming"));
    startAndSignIn(pair);
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;

    // One pick makes no group: the chat with that colleague opens.
    QJsonObject state = a.call({{"cmd", "picker.newGroup"}});
    ASSERT_TRUE(state.value("open").toBool()) << QJsonDocument(state).toJson().toStdString() << a.diagnostics();
    EXPECT_EQ(state.value("title").toString(), QStringLiteral("创建群聊"));
    ASSERT_TRUE(searchAndPick(a, QStringLiteral("zhangw"), QStringLiteral("20003")))
        << QJsonDocument(a.call({{"cmd", "picker.state"}})).toJson().toStdString();
    a.call({{"cmd", "picker.ok"}});
    ASSERT_TRUE(a.until([&] { return paneSession(a) == "20003"; })) << a.diagnostics();
    const int groupsBefore = [&] {
        int n = 0;
        for (quint32 id = 30001; server.im().group(id); ++id)
            ++n;
        return n;
    }();

    // Two picks (found by pinyin initials and by full pinyin) make a group of three; this time
    // the picker comes from the main menu.
    state = a.call({{"cmd", "picker.newGroup"}, {"from", "menu"}});
    ASSERT_TRUE(state.value("open").toBool());
    ASSERT_TRUE(searchAndPick(a, QStringLiteral("wxm"), QStringLiteral("20001")));
    ASSERT_TRUE(searchAndPick(a, QStringLiteral("zhangwei"), QStringLiteral("20003")));
    a.call({{"cmd", "picker.search"}, {"text", ""}});
    state = a.call({{"cmd", "picker.state"}});
    EXPECT_EQ(state.value("count").toString(), QStringLiteral("已选择2/499"));
    EXPECT_TRUE(state.value("okEnabled").toBool());
    const QString dir = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        a.painted();
        EXPECT_TRUE(a.call({{"cmd", "picker.grab"}, {"path", dir + "/picker-create.png"}}).value("ok").toBool());
    }
    a.call({{"cmd", "picker.ok"}});
    const quint32 made = 30001 + groupsBefore;
    ASSERT_TRUE(a.until([&] { return server.im().group(made).has_value(); })) << a.diagnostics();
    const auto group = server.im().group(made);
    EXPECT_EQ(group->creator, 20002u);
    EXPECT_EQ(QSet<quint32>(group->members.begin(), group->members.end()), (QSet<quint32>{20001, 20002, 20003}));
    const QString sid = QStringLiteral("group_%1").arg(made);
    ASSERT_TRUE(a.until([&] { return paneSession(a) == sid; })) << "A's new group chat opens\n" << a.diagnostics();

    // B sees the new group's chat with its creation notice.
    ASSERT_TRUE(b.until([&] { return b.hasRow(sid); })) << b.diagnostics();
    b.call({{"cmd", "open"}, {"session", sid}});
    ASSERT_TRUE(b.until([&] {
        for (const QJsonValue& row : rows(b))
            if (row.toObject().value("type").toInt() == 11 && row.toObject().value("text").toString().contains(QStringLiteral("邀请")))
                return true;
        return false;
    })) << QJsonDocument(rows(b)).toJson().toStdString() << b.diagnostics();

    // A adds 刘洋; the members already in are greyed and the server takes the new one.
    state = a.call({{"cmd", "picker.addMembers"}, {"group", QString::number(made)}});
    ASSERT_TRUE(state.value("open").toBool());
    EXPECT_EQ(state.value("title").toString(), QStringLiteral("添加成员"));
    ASSERT_TRUE(searchAndPick(a, QStringLiteral("liuyang"), QStringLiteral("20004")));
    a.call({{"cmd", "picker.ok"}});
    ASSERT_TRUE(a.until([&] { return server.im().group(made)->members.contains(20004); })) << a.diagnostics();

    // A writes a text and a picture in the group, then forwards each to B.
    const QString text = QStringLiteral("周五前交方案");
    ASSERT_TRUE(a.call({{"cmd", "input"}, {"text", text}}).value("ok").toBool());
    a.call({{"cmd", "send"}});
    ASSERT_TRUE(a.call({{"cmd", "input"}, {"image", writePicture()}}).value("ok").toBool());
    a.call({{"cmd", "send"}});
    qint64 textId = 0, pictureId = 0;
    ASSERT_TRUE(a.until([&] {
        for (const QJsonValue& v : rows(a)) {
            const QJsonObject row = v.toObject();
            if (!row.value("own").toBool() || row.value("server").toInteger() <= 0)
                continue;
            if (!row.value("images").toArray().isEmpty())
                pictureId = row.value("server").toInteger();
            else if (row.value("text").toString().contains(text))
                textId = row.value("server").toInteger();
        }
        return textId > 0 && pictureId > 0;
    })) << QJsonDocument(rows(a)).toJson().toStdString() << a.diagnostics();

    for (const qint64 id : {textId, pictureId}) {
        ASSERT_EQ(pickMenuItem(a, id, QStringLiteral("转发")), "picked");
        ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "picker.state"}}).value("open").toBool(); })) << a.diagnostics();
        EXPECT_EQ(a.call({{"cmd", "picker.state"}}).value("title").toString(), QStringLiteral("消息转发"));
        ASSERT_TRUE(searchAndPick(a, QStringLiteral("wangxiaoming"), QStringLiteral("20001")));
        if (id == textId && !dir.isEmpty()) {
            a.painted();
            EXPECT_TRUE(a.call({{"cmd", "picker.grab"}, {"path", dir + "/picker-forward.png"}}).value("ok").toBool());
        }
        a.call({{"cmd", "picker.ok"}});
        ASSERT_TRUE(a.until([&] { return !a.call({{"cmd", "picker.state"}}).value("open").toBool(); }));
    }

    // B's one-to-one chat with A shows both.
    b.call({{"cmd", "open"}, {"session", "20002"}});
    ASSERT_TRUE(b.until([&] {
        bool hasText = false, hasPicture = false;
        for (const QJsonValue& v : rows(b)) {
            const QJsonObject row = v.toObject();
            hasText = hasText || row.value("text").toString().contains(text);
            const QJsonArray images = row.value("images").toArray();
            hasPicture = hasPicture || (!images.isEmpty() && images.first().toObject().value("loaded").toBool()
                                        && !images.first().toObject().value("src").toString().contains("default_img"));
        }
        return hasText && hasPicture;
    })) << QJsonDocument(rows(b)).toJson().toStdString() << b.diagnostics();
    screenshot(b, QStringLiteral("picker-forwarded-b.png"));
}

} // namespace
} // namespace groups2_test
