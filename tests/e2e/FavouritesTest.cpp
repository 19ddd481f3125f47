// Favourites and chat records between whole clients: 王晓明 (B, 20001) saves a text and a
// picture of 李静 (A, 20002) from their chat, finds them on his favourites tab, newest first,
// and searches them; A forwards a chat record that 陈晨 (20005) sent her from his phone, and B
// opens it in the record window; a second desktop of B deletes a favourite after the question,
// and B's first desktop, signed in again, no longer lists it after its sync.

#include "E2EFixture.h"

namespace favourites_test {

using namespace velune::e2e;

namespace {

using FavouritesTest = TwoClientsFixture;

// The key must be in the list as a JSON string; a number with the same digits would not match. A
// state without the list counts as not shown.
bool shows(const QJsonObject& state, const QString& key) { return state.value("shown").toArray().contains(key); }

// A reply without a "result" array reads as no rows, so callers poll this until the expected
// number is there.
QJsonArray favouriteRows(Client& client) { return client.call({{"cmd", "fav.rows"}}).value("result").toArray(); }

// The favourites tab after a refresh that began now has ended.
bool openFavourites(Client& client)
{
    // The counter is read before the tab is opened, so a refresh that was already counted cannot
    // pass for the new one. If it stands at 3, the wait below needs at least 4, and also a page
    // that is there and no longer loading.
    const int before = client.call({{"cmd", "fav.state"}}).value("refreshes").toInt();
    if (!client.call({{"cmd", "fav.tab"}}).value("shown").toBool())
        return false;
    return client.until([&] {
        const QJsonObject s = client.call({{"cmd", "fav.state"}});
        return s.value("page").toBool() && s.value("refreshes").toInt() > before && !s.value("loading").toBool();
    });
}

TEST_F(FavouritesTest, SaveSearchForwardARecordAndDeleteOnAnotherDesktop)
{
    // The first name becomes a, the second b: 李静 writes and 王晓明 saves.
    ClientPair pair(QStringLiteral("lijing"), QStringLiteral("wangxiaoming"));
    startAndSignIn(pair);
    // A fatal assertion inside a helper returns only from that helper, so the test has to stop by
    // itself here.
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;
    const QString dir = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR");

    // A writes a text and a picture to B.
    const QString text = QStringLiteral("下周三评审季度预算");
    a.call({{"cmd", "open"}, {"session", "20001"}});
    // The chat page has to be up before anything is put into the input.
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "pane"}}).value("page").toBool(); })) << a.diagnostics();
    a.call({{"cmd", "input"}, {"text", text}});
    a.call({{"cmd", "send"}});
    a.call({{"cmd", "input"}, {"image", writePicture()}});
    a.call({{"cmd", "send"}});

    // B saves both from the chat page's menu.
    b.call({{"cmd", "open"}, {"session", "20002"}});
    // Zero means not seen yet. The ids live outside the polling lambda, so the text and the
    // picture may turn up in different rounds.
    qint64 textId = 0, pictureId = 0;
    ASSERT_TRUE(b.until([&] {
        for (const QJsonValue& v : rows(b)) {
            const QJsonObject row = v.toObject();
            // Skips B's own messages and those without a server id, as the menu below is opened by
            // that id.
            if (row.value("own").toBool() || row.value("server").toInteger() <= 0)
                continue;
            // Images are tested first, so a row with a picture is never taken for the text.
            if (!row.value("images").toArray().isEmpty())
                pictureId = row.value("server").toInteger();
            else if (row.value("text").toString().contains(text))
                textId = row.value("server").toInteger();
        }
        return textId > 0 && pictureId > 0;
    })) << QJsonDocument(rows(b)).toJson().toStdString() << b.diagnostics();
    // The order matters: the text is saved first and the picture second, and the indexes into the
    // saved list rely on it. Each round waits until the server holds one more entry than before,
    // from 0 to 1 and then from 1 to 2. The server lists B's favourites under "100001", while
    // chats address him as 20001.
    for (const qint64 id : {textId, pictureId}) {
        const int before = int(server.favourites().entries("100001").size());
        ASSERT_EQ(pickMenuItem(b, id, QStringLiteral("收藏")), "picked");
        ASSERT_TRUE(b.until([&] { return int(server.favourites().entries("100001").size()) == before + 1; }))
            << b.diagnostics();
        // The chat page says so.
        EXPECT_TRUE(b.until([&] { return b.call({{"cmd", "hud"}}).value("text").toString() == QStringLiteral("收藏成功"); }, 5000))
            << b.diagnostics();
    }
    const auto saved = server.favourites().entries("100001");
    ASSERT_EQ(saved.size(), 2);
    // The server keeps the entries in the order of saving, the reverse of what the tab shows.
    const QString textFavourite = saved[0].id, pictureFavourite = saved[1].id;

    // The favourites tab lists both, the one saved last first.
    ASSERT_TRUE(openFavourites(b)) << b.diagnostics();
    // Kept outside the lambda so that a failure prints the rows seen last.
    QJsonArray listed;
    ASSERT_TRUE(b.until([&] {
        listed = favouriteRows(b);
        return listed.size() == 2;
    })) << QJsonDocument(listed).toJson().toStdString() << b.diagnostics();
    EXPECT_EQ(listed[0].toObject().value("id").toString(), pictureFavourite);
    EXPECT_GE(listed[0].toObject().value("images").toInt(), 1);
    EXPECT_EQ(listed[1].toObject().value("id").toString(), textFavourite);
    EXPECT_TRUE(listed[1].toObject().value("text").toString().contains(text));
    QJsonObject state = b.call({{"cmd", "fav.state"}});
    EXPECT_TRUE(state.value("web").toBool());
    EXPECT_FALSE(state.value("noData").toBool());
    // The page starts at 66 without a search. While one is on it starts at 106, which is 40 lower,
    // and it must return to 66 afterwards.
    EXPECT_EQ(state.value("webTop").toInt(), 66);
    screenshot(b, QStringLiteral("favourites-tab.png"));

    // A word of the text finds it alone, with the count line.
    b.call({{"cmd", "fav.type"}, {"text", QStringLiteral("季度预算")}});
    // The id is checked along with the count, because a single row could also be the wrong
    // favourite.
    ASSERT_TRUE(b.until([&] {
        const QJsonArray hits = favouriteRows(b);
        return hits.size() == 1 && hits[0].toObject().value("id").toString() == textFavourite;
    })) << QJsonDocument(favouriteRows(b)).toJson().toStdString() << b.diagnostics();
    state = b.call({{"cmd", "fav.state"}});
    EXPECT_TRUE(state.value("search").toBool());
    EXPECT_EQ(state.value("count").toString(), QStringLiteral("找到 1 条相关记录"));
    EXPECT_EQ(state.value("webTop").toInt(), 106);
    EXPECT_FALSE(state.value("refreshEnabled").toBool());
    b.call({{"cmd", "fav.type"}, {"text", QStringLiteral("没有这个词")}});
    // A search without hits still has its count line, now with 0, and the tab reports that it has
    // no data.
    ASSERT_TRUE(b.until([&] { return b.call({{"cmd", "fav.state"}}).value("count").toString() == QStringLiteral("找到 0 条相关记录"); }));
    EXPECT_TRUE(b.call({{"cmd", "fav.state"}}).value("noData").toBool());
    // Leaving the search syncs and lists everything again.
    b.call({{"cmd", "fav.type"}, {"text", ""}});
    // All three conditions are needed: the search is over, the sync has ended, and both favourites
    // are back in the list.
    ASSERT_TRUE(b.until([&] {
        const QJsonObject s = b.call({{"cmd", "fav.state"}});
        return !s.value("search").toBool() && !s.value("loading").toBool() && favouriteRows(b).size() == 2;
    })) << b.diagnostics();
    EXPECT_EQ(b.call({{"cmd", "fav.state"}}).value("webTop").toInt(), 66);

    // 陈晨's phone sends A two messages and a chat record of them.
    auto phone = imClientOf(QStringLiteral("chenchen"), pb::ClientType1);
    // The server assigns the message ids, so they are gathered from the acknowledgements and then
    // used to build the record.
    QJsonArray ids;
    for (const QString& line : {QStringLiteral("合同已盖章"), QStringLiteral("明天寄出")}) {
        const QString json = QString::fromUtf8(QJsonDocument(QJsonObject{{"content", line}}).toJson(QJsonDocument::Compact));
        phone->send(3, 769, textMessage(20005, 20002, json));
        // Waiting for each acknowledgement before the next send keeps the ids in the order of the
        // messages, which the record window is later checked against.
        const auto ack = phone->next<pb::IMMsgDataAck>(3, 770, 5000);
        ASSERT_TRUE(ack);
        ids.append(qint64(ack->msgid()));
    }
    const QJsonObject record{{"exttyp", 21}, {"boundle_title", QStringLiteral("陈晨和李静")},
                             {"boundle_summary", QJsonArray{QStringLiteral("陈晨：合同已盖章"), QStringLiteral("陈晨：明天寄出")}},
                             {"boundle_msgid_list", ids}, {"boundle_session_id", 20002}, {"boundle_session_type", 1}};
    auto bundle = textMessage(20005, 20002, QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    // The same two ids are given in the content and again in the attached data, together with the
    // session they belong to.
    bundle.set_attachdata(QJsonDocument(QJsonObject{{"boundle_info", QJsonObject{{"session_id", 20002}, {"session_type", 1},
                                                                                  {"msg_id_list", ids}}}})
                              .toJson(QJsonDocument::Compact)
                              .toStdString());
    phone->send(3, 769, bundle);
    ASSERT_TRUE(phone->next<pb::IMMsgDataAck>(3, 770, 5000));
    phone->close();

    // A forwards the record to B.
    a.call({{"cmd", "open"}, {"session", "20005"}});
    qint64 recordId = 0;
    // The record reaches A as a row of type 22; its server id is what the menu needs.
    ASSERT_TRUE(a.until([&] {
        for (const QJsonValue& v : rows(a))
            if (v.toObject().value("type").toInt() == 22)
                recordId = v.toObject().value("server").toInteger();
        return recordId > 0;
    })) << QJsonDocument(rows(a)).toJson().toStdString() << a.diagnostics();
    ASSERT_EQ(pickMenuItem(a, recordId, QStringLiteral("转发")), "picked");
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "picker.state"}}).value("open").toBool(); })) << a.diagnostics();
    a.call({{"cmd", "picker.search"}, {"text", "wangxiaoming"}});
    // The pick must wait until the search has brought up 20001.
    ASSERT_TRUE(a.until([&] { return shows(a.call({{"cmd", "picker.state"}}), "20001"); }));
    ASSERT_TRUE(a.call({{"cmd", "picker.pick"}, {"key", "20001"}}).value("picked").toArray().contains("20001"));
    a.call({{"cmd", "picker.ok"}});
    // The closed picker shows only that the choice was taken; the arrival is checked on B's side.
    ASSERT_TRUE(a.until([&] { return !a.call({{"cmd", "picker.state"}}).value("open").toBool(); }));

    // B opens it from A's chat: the record window shows 陈晨's two messages.
    b.call({{"cmd", "open"}, {"session", "20002"}});
    // The id is looked up again in B's chat with A, since recordId belongs to the message in A's
    // chat with 陈晨.
    qint64 forwardedId = 0;
    ASSERT_TRUE(b.until([&] {
        for (const QJsonValue& v : rows(b))
            if (v.toObject().value("type").toInt() == 22)
                forwardedId = v.toObject().value("server").toInteger();
        return forwardedId > 0;
    })) << QJsonDocument(rows(b)).toJson().toStdString() << b.diagnostics();
    // The script finds the message by its server id, which replaces %1, and clicks the record card
    // in it. The returned word tells the failures apart: "not shown" means no such message on the
    // page, "no card" means the message has nothing to open.
    const QString click = b.js(QStringLiteral(R"JS(
(function (id) {
  var nodes = document.querySelectorAll('#messages > .msg');
  for (var i = 0; i < nodes.length; i++) {
    var r = nodes[i].__record;
    if (!r || Number(r.ServerID) !== id) continue;
    var card = nodes[i].querySelector('[data-action=record]');
    if (!card) return 'no card';
    card.click();
    return 'clicked';
  }
  return 'not shown';
})(%1)
)JS").arg(forwardedId)).toString();
    ASSERT_EQ(click, QStringLiteral("clicked"));
    ASSERT_TRUE(b.until([&] { return b.call({{"cmd", "record.state"}}).value("open").toBool(); })) << b.diagnostics();
    const QJsonObject window = b.call({{"cmd", "record.state"}});
    EXPECT_EQ(window.value("title").toString(), QStringLiteral("陈晨和李静"));
    EXPECT_EQ(window.value("messages").toInt(), 2);
    EXPECT_FALSE(window.value("searchShown").toBool());
    // The window can be open before its page has drawn the messages, so the rows are polled. Their
    // order must match the order of sending.
    ASSERT_TRUE(b.until([&] {
        const QJsonArray shown = b.call({{"cmd", "record.rows"}}).value("result").toArray();
        return shown.size() == 2 && shown[0].toObject().value("text").toString().contains(QStringLiteral("合同已盖章")) &&
               shown[1].toObject().value("text").toString().contains(QStringLiteral("明天寄出"));
    })) << QJsonDocument(b.call({{"cmd", "record.rows"}})).toJson().toStdString() << b.diagnostics();
    // The picture is taken only when the environment variable names a directory.
    if (!dir.isEmpty()) {
        b.painted();
        EXPECT_TRUE(b.call({{"cmd", "record.grab"}, {"path", dir + QStringLiteral("/record-window.png")}}).value("ok").toBool());
    }

    // B's second desktop (which pushes the first one out) lists both and deletes the text after
    // the question.
    VirtualDisplay displayB2;
    // The second desktop gets its own display and its own environment, because the first client is
    // still running. The display is declared before the client and so is destroyed after it.
    ASSERT_TRUE(displayB2.start());
    Client b2(QStringLiteral("B2 (wangxiaoming)"));
    ASSERT_TRUE(b2.start(environmentFor(QStringLiteral("b2"), displayB2))) << b2.diagnostics();
    signIn(b2, QStringLiteral("wangxiaoming"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(openFavourites(b2)) << b2.diagnostics();
    ASSERT_TRUE(b2.until([&] { return favouriteRows(b2).size() == 2; })) << b2.diagnostics();
    // Sent before the menu is used, because picking 删除 brings up the question. The first of its
    // buttons is 确定, so the deletion goes ahead.
    b2.call({{"cmd", "fav.answerFirst"}});
    QString picked;
    // The pick is repeated until the menu item is found; the check after it expects exactly one
    // question.
    ASSERT_TRUE(b2.until([&] {
        picked = b2.call({{"cmd", "fav.menu"}, {"favourite", textFavourite}, {"item", QStringLiteral("删除")}}).value("result").toString();
        return picked == QLatin1String("picked");
    })) << picked.toStdString() << QJsonDocument(favouriteRows(b2)).toJson().toStdString() << b2.diagnostics();
    EXPECT_EQ(b2.call({{"cmd", "fav.asked"}}).value("questions").toArray(),
              (QJsonArray{QStringLiteral("Velune|是否确定删除此项收藏？|确定,取消")}));
    ASSERT_TRUE(b2.until([&] { return favouriteRows(b2).size() == 1; })) << b2.diagnostics();
    EXPECT_EQ(favouriteRows(b2)[0].toObject().value("id").toString(), pictureFavourite);
    // The favourite must be gone from the server too, not just from this desktop's list, or the
    // first desktop could not learn of it.
    EXPECT_EQ(server.favourites().entries("100001").size(), 1);

    // B's first desktop signs in again and, after its sync, lists only the picture.
    ASSERT_TRUE(b.until([&] {
        const QJsonObject w = b.call({{"cmd", "loginWindow"}});
        return w.value("shown").toBool() && !w.value("sheets").toArray().isEmpty();
    })) << b.diagnostics();
    b.call({{"cmd", "loginWindow"}, {"dismiss", true}});
    signIn(b, QStringLiteral("wangxiaoming"));
    if (HasFatalFailure())
        return;
    // This waits for a new refresh, so the list of two that this desktop had before cannot be
    // mistaken for the result.
    ASSERT_TRUE(openFavourites(b)) << b.diagnostics();
    ASSERT_TRUE(b.until([&] {
        const QJsonArray left = favouriteRows(b);
        return left.size() == 1 && left[0].toObject().value("id").toString() == pictureFavourite;
    })) << QJsonDocument(favouriteRows(b)).toJson().toStdString() << b.diagnostics();
}

} // namespace
} // namespace favourites_test
