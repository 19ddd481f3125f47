// A picture of a chat saved as a custom emoticon: 李静 (A) sends a picture to 王晓明 (B), who
// saves it from the chat page's menu; it shows in B's emotion picker, and on another desktop of
// B's after its sign-in sync.

#include "E2EFixture.h"

using namespace velune::e2e;

namespace {

using CustomEmoticonsTest = TwoClientsFixture;

// Right-clicks the last picture on the page and picks the menu item.
QString pickPictureMenuItem(Client& client, const QString& item)
{
    return client
        .js(QStringLiteral(R"JS(
(function (label) {
  var pictures = document.querySelectorAll('#messages > .msg .bubble img:not(.u-face)');
  if (!pictures.length) return 'no picture';
  var img = pictures[pictures.length - 1];
  var box = img.getBoundingClientRect();
  img.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true,
    clientX: box.left + 4, clientY: box.top + 4 }));
  var items = document.querySelectorAll('.menu .menu-item');
  for (var k = 0; k < items.length; k++)
    if (items[k].textContent === label) { items[k].click(); return 'picked'; }
  return 'no such item';
})('%1')
)JS")
                 .arg(item))
        .toString();
}

QStringList stringsOf(const QJsonValue& value)
{
    QStringList out;
    for (const QJsonValue& v : value.toArray())
        out << v.toString();
    return out;
}

TEST_F(CustomEmoticonsTest, APictureSavedFromTheChatShowsInThePickerHereAndOnAnotherDesktopAfterItsSync)
{
    ClientPair pair(QStringLiteral("lijing"), QStringLiteral("wangxiaoming"));
    startAndOpenChats(pair, QStringLiteral("20001"), QString(), ChatReady::Session);
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;
    ASSERT_TRUE(a.call({{"cmd", "input"}, {"image", writePicture()}}).value("ok").toBool()) << a.diagnostics();
    a.call({{"cmd", "send"}});

    b.call({{"cmd", "open"}, {"session", "20002"}});
    ASSERT_TRUE(b.until([&] {
        const QJsonArray shown = rows(b);
        if (shown.isEmpty())
            return false;
        const QJsonArray images = shown.last().toObject().value("images").toArray();
        return !images.isEmpty() && images.first().toObject().value("loaded").toBool() &&
               !images.first().toObject().value("src").toString().contains("default_img");
    })) << QJsonDocument(rows(b)).toJson().toStdString() << b.diagnostics();
    ASSERT_TRUE(stringsOf(b.call({{"cmd", "emoticons"}}).value("paths")).isEmpty());

    ASSERT_EQ(pickPictureMenuItem(b, QStringLiteral("添加表情")), "picked");
    QStringList collected;
    ASSERT_TRUE(b.until([&] {
        collected = stringsOf(b.call({{"cmd", "emoticons"}}).value("paths"));
        return !collected.isEmpty();
    })) << b.diagnostics();
    ASSERT_EQ(collected.size(), 1);
    EXPECT_TRUE(collected.first().startsWith("/")) << collected.first().toStdString();
    EXPECT_TRUE(b.until([&] { return b.call({{"cmd", "hud"}}).value("text").toString() == QStringLiteral("添加成功"); }, 5000));

    // The picker's collected page shows it.
    const QJsonObject picker = b.call({{"cmd", "emoticons.picker"}});
    ASSERT_EQ(picker.value("selected").toInt(), 1) << QJsonDocument(picker).toJson().toStdString();
    EXPECT_EQ(stringsOf(picker.value("urlKeys")), collected);
    if (const QString dir = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(dir);
        b.painted();
        EXPECT_TRUE(b.call({{"cmd", "emoticons.grab"}, {"path", dir + "/emotion-picker-collected.png"}}).value("ok").toBool());
    }

    // The same picture again is refused here, before anything goes to the back end.
    b.call({{"cmd", "js"}, {"script", "document.body.click()"}});
    ASSERT_EQ(pickPictureMenuItem(b, QStringLiteral("添加表情")), "picked");
    EXPECT_TRUE(b.until([&] { return b.call({{"cmd", "hud"}}).value("text").toString() == QStringLiteral("该表情已存在"); }, 5000));
    EXPECT_EQ(stringsOf(b.call({{"cmd", "emoticons"}}).value("paths")), collected);

    // Another desktop of B's gets it with the sync at its sign-in.
    VirtualDisplay display;
    ASSERT_TRUE(display.start());
    Client other(QStringLiteral("B2 (wangxiaoming)"));
    ASSERT_TRUE(other.start(environmentFor(QStringLiteral("b2"), display))) << other.diagnostics();
    signIn(other, QStringLiteral("wangxiaoming"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(other.until([&] { return stringsOf(other.call({{"cmd", "emoticons"}}).value("paths")) == collected; }))
        << other.diagnostics();
    other.call({{"cmd", "open"}, {"session", "20002"}});
    ASSERT_TRUE(other.until([&] { return other.call({{"cmd", "pane"}}).value("session").toString() == "20002"; }));
    EXPECT_EQ(stringsOf(other.call({{"cmd", "emoticons.picker"}}).value("urlKeys")), collected);
}

} // namespace
