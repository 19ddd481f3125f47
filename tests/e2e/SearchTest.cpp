// Search through a whole client: 王晓明 (B) finds 李静 and her groups from the session list's
// search field by typing pinyin, opens her chat from the results, and finds an old message of
// hers: the hit opens the history window at that message, the window pages back, and its own
// search finds the same message. With VELUNE_SCREENSHOT_DIR set, the window with the search
// popover and the history window are saved there.

#include "E2EFixture.h"

#include <QRegularExpression>

using namespace velune::e2e;

namespace {

using SearchTest = TwoClientsFixture;

QStringList namesOf(const QJsonArray& rows)
{
    QStringList names;
    for (const QJsonValue& v : rows)
        names << v.toObject().value("name").toString();
    return names;
}

TEST_F(SearchTest, PinyinFindsPeopleAndGroupsAndAnOldMessageOpensWhereItWas)
{
    seedHistory(20);
    if (HasFatalFailure())
        return;
    VirtualDisplay displayB;
    ASSERT_TRUE(displayB.start()) << "Xvfb is needed for this test";
    Client b(QStringLiteral("B (wangxiaoming)"));
    ASSERT_TRUE(b.start(environmentFor(QStringLiteral("b"), displayB))) << b.diagnostics();
    signIn(b, QStringLiteral("wangxiaoming"));
    if (HasFatalFailure())
        return;

    // "li" finds 李静 by her pinyin, and the groups she is in.
    QJsonObject results;
    ASSERT_TRUE(b.until([&] {
        b.call({{"cmd", "search.type"}, {"text", "li"}});
        if (!b.until([&] {
                results = b.call({{"cmd", "search.results"}});
                return results.value("shown").toBool() && results.value("key").toString() == "li" &&
                       !results.value("searching").toBool();
            }, 5000))
            return false;
        return (namesOf(results.value("friends").toArray()) + namesOf(results.value("workers").toArray()))
                   .contains(QStringLiteral("李静")) &&
               !results.value("groups").toArray().isEmpty();
    })) << QJsonDocument(results).toJson().toStdString() << b.diagnostics();
    const QStringList groups = namesOf(results.value("groups").toArray());
    EXPECT_TRUE(groups.contains(QStringLiteral("客户端攻坚组"))) << groups.join(", ").toStdString();
    EXPECT_TRUE(groups.contains(QStringLiteral("青澜全员群"))) << groups.join(", ").toStdString();
    EXPECT_GT(results.value("height").toInt(), 148);
    screenshot(b, QStringLiteral("search-popover.png"));

    // Choosing her opens the chat and empties the field; she is his friend.
    const qsizetype asFriend = namesOf(results.value("friends").toArray()).indexOf(QStringLiteral("李静"));
    const QString section = asFriend >= 0 ? QStringLiteral("好友") : QStringLiteral("同事");
    const qsizetype index = asFriend >= 0 ? asFriend : namesOf(results.value("workers").toArray()).indexOf(QStringLiteral("李静"));
    const int row = b.call({{"cmd", "search.rowOf"}, {"section", section}, {"index", int(index)}}).value("row").toInt();
    b.call({{"cmd", "search.pick"}, {"row", row}});
    ASSERT_TRUE(b.until([&] { return b.call({{"cmd", "pane"}}).value("session").toString() == "20002"; }))
        << b.diagnostics();
    EXPECT_TRUE(b.until([&] {
        const QJsonObject now = b.call({{"cmd", "search.results"}});
        return now.value("text").toString().isEmpty() && !now.value("shown").toBool();
    }));

    // An older message on her chat page (the window pages back from it through what is stored),
    // searched for by its words.
    QJsonArray shown;
    ASSERT_TRUE(b.until([&] {
        shown = rows(b);
        return shown.size() >= 15;
    })) << QJsonDocument(shown).toJson().toStdString() << b.diagnostics();
    const QJsonObject oldest = shown.at(5).toObject();
    const qint64 oldId = oldest.value("server").toInteger();
    const QString oldText = QRegularExpression(QStringLiteral("旧消息 \\d+")).match(oldest.value("text").toString()).captured();
    ASSERT_FALSE(oldText.isEmpty()) << oldest.value("text").toString().toStdString();
    QJsonArray history;
    ASSERT_TRUE(b.until([&] {
        b.call({{"cmd", "search.type"}, {"text", oldText}});
        if (!b.until([&] {
                results = b.call({{"cmd", "search.results"}});
                return results.value("shown").toBool() && results.value("key").toString() == oldText &&
                       !results.value("searching").toBool();
            }, 5000))
            return false;
        history = results.value("history").toArray();
        return !history.isEmpty();
    })) << QJsonDocument(results).toJson().toStdString() << b.diagnostics();
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0].toObject().value("session").toString(), "20002");
    EXPECT_EQ(history[0].toObject().value("count").toInt(), 1);
    EXPECT_EQ(history[0].toObject().value("server").toInteger(), oldId);

    // Opening the hit shows that message, marked, in the history window; the pop-up closes.
    const int hitRow = b.call({{"cmd", "search.rowOf"}, {"section", QStringLiteral("聊天记录")}, {"index", 0}}).value("row").toInt();
    b.call({{"cmd", "search.pick"}, {"row", hitRow}});
    QJsonObject window;
    ASSERT_TRUE(b.until([&] {
        window = b.call({{"cmd", "history.state"}});
        return window.value("open").toBool() && window.value("location").toInteger() == oldId;
    })) << QJsonDocument(window).toJson().toStdString() << b.diagnostics();
    EXPECT_EQ(window.value("title").toString(), QStringLiteral("李静"));
    const QString located = QStringLiteral("(function(){var n=document.querySelector('#messages > .msg.located');"
                                           "return n && n.__record ? Number(n.__record.ServerID) : 0;})()");
    ASSERT_TRUE(b.until([&] {
        return b.call({{"cmd", "history.js"}, {"script", located}}).value("result").toInteger() == oldId;
    })) << QJsonDocument(b.call({{"cmd", "history.js"}, {"script", kRowsProbe}})).toJson().toStdString() << b.diagnostics();
    EXPECT_FALSE(b.call({{"cmd", "search.results"}}).value("shown").toBool());

    // Scrolling up pages back to messages older than the hit.
    auto oldestOnPage = [&] {
        const QJsonArray onPage = b.call({{"cmd", "history.js"}, {"script", kRowsProbe}}).value("result").toArray();
        return onPage.isEmpty() ? qint64(0) : onPage.first().toObject().value("server").toInteger();
    };
    ASSERT_TRUE(b.until([&] {
        b.call({{"cmd", "history.scrollTop"}});
        const qint64 first = oldestOnPage();
        return first > 0 && first < oldId;
    })) << QJsonDocument(b.call({{"cmd", "history.js"}, {"script", kRowsProbe}})).toJson().toStdString() << b.diagnostics();

    // The window's own search finds the same message and locates it again.
    b.call({{"cmd", "history.type"}, {"text", oldText}});
    ASSERT_TRUE(b.until([&] {
        window = b.call({{"cmd", "history.state"}});
        return window.value("view").toString() == "search" && !window.value("hits").toArray().isEmpty();
    })) << QJsonDocument(window).toJson().toStdString() << b.diagnostics();
    const QJsonArray hits = window.value("hits").toArray();
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].toObject().value("server").toInteger(), oldId);
    EXPECT_TRUE(window.value("count").toString().contains(QStringLiteral("条相关记录")));
    if (!qEnvironmentVariable("VELUNE_SCREENSHOT_DIR").isEmpty()) {
        b.painted();
        b.call({{"cmd", "history.grab"}, {"path", qEnvironmentVariable("VELUNE_SCREENSHOT_DIR") + "/history-window-search.png"}});
    }
    b.call({{"cmd", "history.click"}, {"row", 0}});
    ASSERT_TRUE(b.until([&] {
        window = b.call({{"cmd", "history.state"}});
        return window.value("view").toString() == "located" &&
               b.call({{"cmd", "history.js"}, {"script", located}}).value("result").toInteger() == oldId;
    })) << QJsonDocument(window).toJson().toStdString() << b.diagnostics();
    EXPECT_EQ(window.value("field").toString(), oldText) << "the search text stays";
    if (!qEnvironmentVariable("VELUNE_SCREENSHOT_DIR").isEmpty()) {
        b.painted();
        EXPECT_TRUE(b.call({{"cmd", "history.grab"}, {"path", qEnvironmentVariable("VELUNE_SCREENSHOT_DIR") + "/history-window.png"}})
                        .value("ok").toBool());
    }
}

// The search reads the stored messages. A message that reaches a signed-in client is stored as
// it arrives, so it is found while its chat has never been opened here.
TEST_F(SearchTest, AMessageThatArrivedIsFoundWithoutItsChatEverBeingOpened)
{
    VirtualDisplay displayB;
    ASSERT_TRUE(displayB.start()) << "Xvfb is needed for this test";
    Client b(QStringLiteral("B (wangxiaoming)"));
    ASSERT_TRUE(b.start(environmentFor(QStringLiteral("b"), displayB))) << b.diagnostics();
    signIn(b, QStringLiteral("wangxiaoming"));
    if (HasFatalFailure())
        return;
    const qint64 before = b.unreadOnceListed(QStringLiteral("20002"));
    // 李静 writes from her phone, once to him and once to their group.
    auto phone = imClientOf(QStringLiteral("lijing"), pb::ClientType1);
    const auto body = [](const QString& text) {
        return QString::fromUtf8(QJsonDocument(QJsonObject{{"content", text}}).toJson(QJsonDocument::Compact));
    };
    phone->send(3, 769, textMessage(20002, 20001, body(QStringLiteral("新版原型已上传"))));
    ASSERT_TRUE(phone->next<pb::IMMsgDataAck>(3, 770, 5000));
    phone->send(3, 769, textMessage(20002, 30002, body(QStringLiteral("原型评审改到周五")), true));
    ASSERT_TRUE(phone->next<pb::IMMsgDataAck>(3, 770, 5000));
    ASSERT_TRUE(b.until([&] { return b.unreadOf(QStringLiteral("20002")) == before + 1; }))
        << "unread " << b.unreadOf(QStringLiteral("20002")) << " from " << before << b.diagnostics();

    QJsonObject results;
    QJsonArray history;
    ASSERT_TRUE(b.until([&] {
        b.call({{"cmd", "search.type"}, {"text", QStringLiteral("原型")}});
        if (!b.until([&] {
                results = b.call({{"cmd", "search.results"}});
                return results.value("shown").toBool() && results.value("key").toString() == QStringLiteral("原型") &&
                       !results.value("searching").toBool();
            }, 5000))
            return false;
        history = results.value("history").toArray();
        return history.size() >= 2;
    })) << QJsonDocument(results).toJson().toStdString() << b.diagnostics();
    QStringList sessions;
    for (const QJsonValue& hit : history)
        sessions << hit.toObject().value("session").toString();
    EXPECT_TRUE(sessions.contains(QStringLiteral("20002"))) << sessions.join(", ").toStdString();
    EXPECT_TRUE(sessions.contains(QStringLiteral("group_30002"))) << sessions.join(", ").toStdString();
}

} // namespace
