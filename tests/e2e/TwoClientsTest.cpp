// Chat between two whole clients: 李静 (A, 20002) writes to 王晓明 (B, 20001). With
// VELUNE_SCREENSHOT_DIR set, both windows are saved there at the end.

#include "E2EFixture.h"

using namespace velune::e2e;

namespace {

using TwoClientsTest = TwoClientsFixture;

TEST_F(TwoClientsTest, TextEmotionAndPictureArriveAreReadAndRecalledAndHistoryPages)
{
    seedHistory(30);
    if (HasFatalFailure())
        return;
    const quint32 unreadBefore = server.im().unreadCount(20001, 1, 20002);
    ASSERT_GE(unreadBefore, 30u);

    ClientPair pair(QStringLiteral("lijing"), QStringLiteral("wangxiaoming"));
    startAndSignIn(pair);
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;
    ASSERT_TRUE(b.until([&] { return b.unreadOf("20002") == qint64(unreadBefore); })) << b.diagnostics();

    // B looks at another window while A writes text, an emotion and a picture.
    b.call({{"cmd", "elsewhere"}});
    ASSERT_TRUE(b.until([&] { return !b.call({{"cmd", "active"}}).value("mainIsActive").toBool(); }));
    a.call({{"cmd", "open"}, {"session", "20001"}});
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "pane"}}).value("session").toString() == "20001"; }))
        << a.diagnostics();
    ASSERT_TRUE(a.until([&] { return !rows(a).isEmpty(); })) << "A's page draws the conversation";
    const QString text = QStringLiteral("下午三点评审，见 <b>白板</b>");
    const QJsonObject typed = a.call({{"cmd", "input"}, {"text", text}});
    ASSERT_TRUE(typed.value("ok").toBool()) << QJsonDocument(typed).toJson().toStdString() << a.diagnostics();
    a.call({{"cmd", "send"}});
    ASSERT_TRUE(a.call({{"cmd", "input"}, {"emotion", "bq3.png"}}).value("ok").toBool());
    a.call({{"cmd", "send"}});
    ASSERT_TRUE(a.call({{"cmd", "input"}, {"image", writePicture()}}).value("ok").toBool());
    a.call({{"cmd", "send"}});

    // B's list, badges and banners follow.
    ASSERT_TRUE(b.until([&] { return b.unreadOf("20002") == qint64(unreadBefore) + 3; }))
        << "unread " << b.unreadOf("20002") << " of " << unreadBefore << "\nA's page: "
        << QJsonDocument(rows(a)).toJson().toStdString() << a.diagnostics() << b.diagnostics();
    const QJsonObject recent = b.recent();
    EXPECT_EQ(recent.value("rows").toArray().first().toObject().value("id").toString(), "20002")
        << "the conversation moves to the top";
    qint64 total = 0;
    for (const QJsonValue& row : recent.value("rows").toArray())
        total += row.toObject().value("unread").toInteger();
    EXPECT_EQ(recent.value("leftBadge").toString().toStdString(), QString::number(total).toStdString());
    EXPECT_EQ(recent.value("trayBadge").toString(), recent.value("leftBadge").toString());
    ASSERT_TRUE(b.until([&] { return b.call({{"cmd", "banners"}}).value("banners").toArray().size() >= 3; }));
    const QJsonObject banner = b.call({{"cmd", "banners"}}).value("banners").toArray().first().toObject();
    EXPECT_EQ(banner.value("sessionId").toString(), "20002");
    EXPECT_EQ(banner.value("title").toString(), QStringLiteral("李静"));

    // B opens the chat: the three are drawn, and reading clears the unread count here and on the server.
    b.call({{"cmd", "open"}, {"session", "20002"}});
    QJsonArray shown;
    ASSERT_TRUE(b.until([&] {
        shown = rows(b);
        if (shown.size() < 3)
            return false;
        // The emotion and the picture load each in their own time.
        const QJsonArray emotion = shown.at(shown.size() - 2).toObject().value("images").toArray();
        const QJsonArray images = shown.last().toObject().value("images").toArray();
        return !emotion.isEmpty() && emotion.first().toObject().value("loaded").toBool() && !images.isEmpty() &&
               images.first().toObject().value("loaded").toBool() &&
               !images.first().toObject().value("src").toString().contains("default_img");
    })) << "B's page: " << QJsonDocument(shown).toJson().toStdString() << b.diagnostics();
    const QJsonObject textRow = shown.at(shown.size() - 3).toObject();
    const QJsonObject emotionRow = shown.at(shown.size() - 2).toObject();
    const QJsonObject pictureRow = shown.at(shown.size() - 1).toObject();
    EXPECT_TRUE(textRow.value("text").toString().contains(text)) << "markup in a message shows as text";
    EXPECT_FALSE(textRow.value("own").toBool());
    const QJsonArray emotionImages = emotionRow.value("images").toArray();
    ASSERT_EQ(emotionImages.size(), 1);
    EXPECT_TRUE(emotionImages.first().toObject().value("src").toString().contains("bq3")) << emotionImages.first().toObject().value("src").toString().toStdString();
    EXPECT_TRUE(emotionImages.first().toObject().value("loaded").toBool());
    const QString pictureSource = pictureRow.value("images").toArray().first().toObject().value("src").toString();
    // The picture came down from the cloud store into the image cache.
    EXPECT_TRUE(pictureSource.contains("/NewImageCache/")) << pictureSource.toStdString();
    EXPECT_EQ(b.js(QStringLiteral("Boolean(document.querySelector('#messages script, #messages b'))")).toBool(), false);

    ASSERT_TRUE(b.until([&] { return b.unreadOf("20002") == 0; })) << b.diagnostics();
    qint64 others = 0;
    const QJsonObject afterReading = b.recent();
    for (const QJsonValue& row : afterReading.value("rows").toArray())
        others += row.toObject().value("unread").toInteger();
    EXPECT_EQ(afterReading.value("leftBadge").toString().toStdString(), others ? QString::number(others).toStdString() : "");
    ASSERT_TRUE(waitUntil([&] { return server.im().unreadCount(20001, 1, 20002) == 0; }, kStepMs))
        << "the read acknowledgement reached the server";

    // A recalls the text through its page's menu; both pages show the recall.
    const qint64 recalled = textRow.value("server").toInteger();
    ASSERT_GT(recalled, 0);
    // The menu is found by the server id, which A's row takes from the send's acknowledgement,
    // a moment after the row itself is drawn.
    ASSERT_TRUE(a.until([&] {
        for (const QJsonValue& v : rows(a))
            if (v.toObject().value("own").toBool() && v.toObject().value("server").toInteger() == recalled)
                return true;
        return false;
    })) << "A's page: " << QJsonDocument(rows(a)).toJson().toStdString();
    // The newest message's menu, opened at its lower right, shows whole.
    ASSERT_TRUE(a.js(kNewestOwnMessageInSight).toBool());
    a.painted();
    EXPECT_EQ(a.js(kMenuOnNewestOwnMessage).toString(), QStringLiteral("inside"));
    screenshot(a, QStringLiteral("chat-menu-last-message.png"));
    // Still open when the picture was taken.
    EXPECT_TRUE(a.js(kOpenMenuItems).toArray().contains(QStringLiteral("撤回")))
        << QJsonDocument(a.js(kOpenMenuItems).toArray()).toJson().toStdString();
    a.js(QStringLiteral("removeRightMenu()"));
    ASSERT_EQ(pickMenuItem(a, recalled, QStringLiteral("撤回")), "picked");
    auto showsRecall = [&](Client& client) {
        for (const QJsonValue& v : rows(client)) {
            const QJsonObject row = v.toObject();
            if (row.value("server").toInteger() == recalled)
                return row.value("type").toInt() == 13 && !row.value("text").toString().contains(text);
        }
        return false;
    };
    EXPECT_TRUE(a.until([&] { return showsRecall(a); }))
        << "A's page: " << QJsonDocument(rows(a)).toJson().toStdString()
        << QJsonDocument(a.call({{"cmd", "pane"}})).toJson().toStdString() << a.diagnostics();
    EXPECT_TRUE(b.until([&] { return showsRecall(b); })) << "B's page: " << QJsonDocument(rows(b)).toJson().toStdString();
    screenshot(a, QStringLiteral("two-clients-a-sender.png"));
    screenshot(b, QStringLiteral("two-clients-b-receiver.png"));

    // Scrolling to the top of B's page loads the older history until the first message.
    const int before = int(rows(b).size());
    ASSERT_LT(before, 33) << "the first page holds only the newest messages";
    auto showsFirst = [&] {
        for (const QJsonValue& v : rows(b))
            if (v.toObject().value("body").toString() == QStringLiteral("旧消息 1"))
                return true;
        return false;
    };
    EXPECT_TRUE(b.until([&] {
        b.js(QStringLiteral("(function(){var l=document.getElementById('messages');l.scrollTop=0;"
                            "l.dispatchEvent(new Event('scroll'));return l.scrollTop;})()"));
        return showsFirst();
    })) << "B's page after paging: " << rows(b).size() << " rows";
    EXPECT_GT(rows(b).size(), before);
}

TEST_F(TwoClientsTest, TwoPicturesInOneDropArriveEachOnce)
{
    ClientPair pair(QStringLiteral("lijing"), QStringLiteral("wangxiaoming"));
    startAndOpenChats(pair, QStringLiteral("20001"), QString(), ChatReady::Session);
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;

    const QList<QSize> sizes{{120, 80}, {64, 96}};
    QJsonArray paths;
    for (int i = 0; i < sizes.size(); ++i) {
        QImage image(sizes[i], QImage::Format_RGB32);
        image.fill(i ? QColor(0x2e, 0x9d, 0x5b) : QColor(0xd5, 0x3a, 0x3a));
        const QString path = work.filePath(QStringLiteral("drop-%1.png").arg(i));
        ASSERT_TRUE(image.save(path, "PNG"));
        paths.append(path);
    }
    const QJsonObject dropped = a.call({{"cmd", "pageDrop"}, {"paths", paths}});
    ASSERT_TRUE(dropped.value("accepted").toBool()) << a.diagnostics();

    // B's page: the pictures from A, with the size each shows once loaded.
    const QString probe = QStringLiteral(R"JS(
(function () {
  return Array.prototype.filter.call(document.querySelectorAll('#messages > .msg:not(.own)'), function (n) {
    return n.querySelector('.bubble img');
  }).map(function (n) {
    var i = n.querySelector('.bubble img');
    return { src: i.getAttribute('src') || '', content: String((n.__record || {}).MessageContent || ''),
             w: i.complete ? i.naturalWidth : 0, h: i.complete ? i.naturalHeight : 0 };
  });
})()
)JS");
    b.call({{"cmd", "open"}, {"session", "20002"}});
    QJsonArray pictures;
    const auto bothLoaded = [&] {
        pictures = b.js(probe).toArray();
        if (pictures.size() < 2)
            return false;
        for (const QJsonValue& p : pictures)
            if (p.toObject().value("w").toInt() == 0 || p.toObject().value("src").toString().contains("default_img"))
                return false;
        return true;
    };
    ASSERT_TRUE(b.until(bothLoaded)) << QJsonDocument(pictures).toJson().toStdString() << b.diagnostics();
    ASSERT_EQ(pictures.size(), 2) << QJsonDocument(pictures).toJson().toStdString();
    QList<QSize> shown;
    for (const QJsonValue& p : pictures)
        shown << QSize(p.toObject().value("w").toInt(), p.toObject().value("h").toInt());
    EXPECT_TRUE(shown.contains(sizes[0]) && shown.contains(sizes[1]))
        << shown[0].width() << "x" << shown[0].height() << ", " << shown[1].width() << "x" << shown[1].height();
    EXPECT_NE(pictures[0].toObject().value("content").toString(), pictures[1].toObject().value("content").toString());
    screenshot(b, QStringLiteral("chat-two-pictures-one-drop.png"));
}


// A message in the chat B has open is read only while B sees it: on the messages tab of the
// key main window. Otherwise it stays unread at B and on the server, until B comes back.
TEST_F(TwoClientsTest, OpenChatIsReadOnlyWhileTheMessagesTabIsSeen)
{
    ClientPair pair(QStringLiteral("lijing"), QStringLiteral("wangxiaoming"));
    startAndOpenChats(pair, QStringLiteral("20001"), QStringLiteral("20002"), ChatReady::Session);
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;
    auto shown = [&](const QString& text) {
        for (const QJsonValue& row : rows(b))
            if (row.toObject().value("text").toString().contains(text))
                return true;
        return false;
    };
    // Seen on the messages tab of the key window, a message is read at once.
    ASSERT_TRUE(b.until([&] { return b.js(QStringLiteral("Boolean(document.getElementById('messages'))")).toBool(); }))
        << b.diagnostics();
    ASSERT_TRUE(b.until([&] { return b.call({{"cmd", "active"}}).value("mainIsActive").toBool(); }));
    ASSERT_TRUE(a.call({{"cmd", "input"}, {"text", "看得到的消息"}}).value("ok").toBool()) << a.diagnostics();
    a.call({{"cmd", "send"}});
    ASSERT_TRUE(b.until([&] { return shown(QStringLiteral("看得到的消息")); })) << b.diagnostics();
    EXPECT_TRUE(b.until([&] { return b.unreadOf("20002") == 0; })) << b.diagnostics();
    ASSERT_TRUE(waitUntil([&] { return server.im().unreadCount(20001, 1, 20002) == 0; }, kStepMs));
    const struct {
        const char* away;
        QJsonObject leave, back;
    } cases[] = {
        {"another window is key", {{"cmd", "elsewhere"}}, {{"cmd", "mainwin.front"}}},
        {"the contacts tab is shown", {{"cmd", "mainwin.tab"}, {"index", 1}}, {{"cmd", "mainwin.tab"}, {"index", 0}}},
        {"the favourites tab is shown", {{"cmd", "mainwin.tab"}, {"index", 2}}, {{"cmd", "mainwin.tab"}, {"index", 0}}},
    };
    int sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.away);
        b.call(c.leave);
        if (c.leave.value("cmd") == "elsewhere") {
            // The other window of the client is the key window of the active application.
            QJsonObject active;
            ASSERT_TRUE(b.until([&] {
                active = b.call({{"cmd", "active"}});
                return active.value("activeTitle").toString() == "elsewhere" && active.value("appActive").toBool();
            })) << QJsonDocument(active).toJson().toStdString();
        }
        const QString text = QStringLiteral("没看到的消息 %1").arg(++sent);
        ASSERT_TRUE(a.call({{"cmd", "input"}, {"text", text}}).value("ok").toBool()) << a.diagnostics();
        a.call({{"cmd", "send"}});
        // The chat page takes the message, but nobody has read it.
        ASSERT_TRUE(b.until([&] { return shown(text); })) << QJsonDocument(rows(b)).toJson().toStdString() << b.diagnostics();
        EXPECT_EQ(b.unreadOf("20002"), 1) << "B's badge";
        EXPECT_EQ(server.im().unreadCount(20001, 1, 20002), 1u) << "A is not told it was read";
        EXPECT_FALSE(b.recent().value("leftBadge").toString().isEmpty());

        // Back on the messages tab of the key window: what is shown is read.
        b.call(c.back);
        EXPECT_TRUE(b.until([&] { return b.unreadOf("20002") == 0; })) << b.diagnostics();
        EXPECT_TRUE(waitUntil([&] { return server.im().unreadCount(20001, 1, 20002) == 0; }, kStepMs));
    }
}

} // namespace
