/*
 * Checks the JSON that a message hands to the chat page. Each test builds a message with
 * message(), renders it with toJson() or toJsonIsMsgRecord(), and either compares the whole text
 * with a golden file or parses it and checks single fields. Names, nicknames, emotions, stored
 * files and cached videos come from the fakes of the base fixture, which SetUp and the tests fill
 * before rendering. Ids and times are fixed so that the golden files stay stable; setting
 * VELUNE_UPDATE_GOLDEN rewrites them instead of comparing.
 */
#include "ModelFakes.h"

#include "core/AppFolder.h"
#include "core/UtilTools.h"
#include "core/image/MTImageCache.h"
#include "core/util/FileCopy.h"
#include "model/ModelMarkup.h"
#include "model/ModelTexts.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>

using namespace velune;
using namespace velune::test;

namespace {


class ChatPageJsonTest : public ModelTest {
protected:
    void SetUp() override
    {
        // The base fixture runs first, and the users and names below are added on top of it.
        ModelTest::SetUp();
        auto zhang = addUser("2001", "张三");
        zhang->setSimpPy("ZS");
        zhang->setEmpname("张三");
        zhang->setTel("138");
        auto li = addUser("2002", "Li Si", "老李");
        li->setAvatar("http://img/li.png");
        // In group 5 this nickname is shown in place of the user's own name "张三", which the later
        // check for "小张" relies on.
        groups.nicknames["5"]["2001"] = "小张";
        chat.emotions.insert("[微笑]", "/emotions/smile.png");
        // Pins the current time to 100 seconds after the messages' time of 1700000000, so output
        // that depends on the time is the same in each run. The source gives milliseconds while
        // the message time is in seconds.
        UtilTools::setServerTimeMillisecondSource([] { return 1700000100.0 * 1000; });
    }

    // A template so that favourites can be built as VLCollectMessage with the same fields. The
    // group flag switches message type, session type, session id and target together, and these
    // four have to agree. Ids are constant because they end up in golden files and in cache keys.
    template <typename T = MTMessageEntity>
    std::shared_ptr<T> message(const QString& json, quint64 type, const QString& sender = "2001", bool group = true)
    {
        auto m = std::make_shared<T>();
        m->setMessageServerID(4000000001u);
        m->setMessageID(1000000042);
        m->setMsgType(group ? 17 : 1);
        m->setSessionType(group ? 2 : 1);
        m->setMsgContentType(type);
        m->setMessageTime(1700000000);
        m->setSessionID(group ? "group_5" : "2001");
        m->setSenderID(sender);
        m->setTargetID(group ? "5" : "7");
        m->setMessageContent(json);
        // The same JSON is stored twice, as content and as parsed source. A test that needs the
        // two to differ changes one of them afterwards.
        m->setJsonMsgContent(json);
        m->setSendState(1);
        return m;
    }

    // The page JSON against its golden file; the per-run application folder reads "$APP".
    void expectGolden(const MTMessageEntity& m, const QString& name, bool record = false, const QString& search = {})
    {
        QString page = m.toJsonIsMsgRecord(record, false, search);
        // Also guards update mode, where an empty page would otherwise be written as the new
        // golden file.
        ASSERT_FALSE(page.isEmpty());
        page.replace(applicationSupportDirectory(), QStringLiteral("$APP"));
        // The folder can also occur inside encoded addresses, where the plain replacement above
        // does not match it.
        page.replace(markup::percentEncodeAll(applicationSupportDirectory()), QStringLiteral("$APP"));
        const QString path = QStringLiteral(MODEL_GOLDEN_DIR "/%1.json").arg(name);
        QFile file(path);
        // In this mode nothing is compared and the test passes whatever the page holds, so read
        // the changed golden files before keeping them.
        if (qEnvironmentVariableIsSet("VELUNE_UPDATE_GOLDEN")) {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(page.toUtf8());
            return;
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        // An exact comparison of the text: key order, spacing and escaping all count.
        EXPECT_EQ(page.toStdString(), QString::fromUtf8(file.readAll()).toStdString()) << name.toStdString();
    }
};

TEST_F(ChatPageJsonTest, TextWithMentionsEmotionsAndImages)
{
    // The mention list mixes a string id, a numeric id, a zero and "3003", an id that SetUp does
    // not add. The second mention is of a name with a space in it, "Li Si".
    auto m = message(QString::fromUtf8(QJsonDocument(QJsonObject{
                         {"content", "@张三 看 <b>[微笑]" + img("http://h/a.png") + " 和 @Li Si "},
                         {"at_imid", QJsonArray{"2001", 2002, 0, "3003"}}}).toJson()),
                     MsgContentTextWithImages, "2002");
    // The info map is separate from the JSON content, so the mention list is put there as well.
    m->mutableInfo().insert("at_imid", QJsonArray{"2001", 2002, 0, "3003"});
    expectGolden(*m, "text_mentions");
    // The same message rendered as a record with a search word that occurs in its text, against a
    // golden file of its own.
    expectGolden(*m, "text_mentions_record", true, "看");
}

TEST_F(ChatPageJsonTest, OneToOneTextAndVoice)
{
    expectGolden(*message(R"({"content":"a < b & c > d","name":"张三"})", MsgContentText, "2001", false), "text_single");
    auto voice = message(R"({"length":12,"path":"/v/5-1.wav"})", MsgContentVoice, "2001", false);
    voice->setMsgType(2);
    // Leaves messageContent as the only place that holds the voice's JSON.
    voice->setJsonMsgContent(QString());
    expectGolden(*voice, "voice");
}

TEST_F(ChatPageJsonTest, PerContentType)
{
    // Each name is also the golden file's name, so it must be unique. The content type and the
    // "exttyp" inside the JSON are separate numbers: the card has 20 and 11, the file 21 and 10,
    // the chat record 22 and 21. The reply carries an outdated name for user 2002, whom SetUp
    // knows as "老李".
    struct Case {
        const char* name;
        quint64 type;
        const char* json;
    } cases[] = {
        {"notice", 10, R"({"type":6,"notice_content":{"title":"放假","content":"<通知>","appendix":[]},"content":"[发布了一条公告]"})"},
        {"group_system", 11, R"({"type":1,"users":["2002","7"]})"},
        {"recalled", 13, R"({"real_content":"{\"content\":\"x\"}","content":"x","name":"张三"})"},
        {"video", 16, R"({"exttyp":16,"frame":"http://cdn/f.png","videourl":"http://cdn/v.mp4"})"},
        {"location", 17, R"({"exttyp":17,"locName":"北京 <西站>","lat":39.9})"},
        {"oa", 18, R"({"exttyp":18,"title":"审批","url":"http://oa/1"})"},
        {"card", 20, R"({"exttyp":11,"cardimgurl":"","cardname":"王五","cardimid":"3005","cardmobile":"139","content":"[名片]"})"},
        {"file", 21, R"({"exttyp":10,"file_unique":"f1","file_url":"http://cdn/a.pdf","file_name":"a.pdf","file_size":100})"},
        {"chat_record", 22, R"({"exttyp":21,"boundle_title":"张三和李四的聊天记录","boundle_summary":[{"content":"1"},{"content":"2"},{"content":"3"},{"content":"4"},{"content":"5"}]})"},
        {"reply", 24, R"({"exttyp":24,"content":"好的 <ok>","reply_imid":2002,"reply_msgid":77,"reply_name":"旧名","reply_summary":"<原文>"})"},
    };
    for (const auto& c : cases)
        expectGolden(*message(QString::fromUtf8(c.json), c.type), QString::fromLatin1(c.name));
}

TEST_F(ChatPageJsonTest, OwnRecalledMessageOffersReEdit)
{
    // Sender "7" is the client's own user. The re-edit flag appears in the live chat but must be
    // absent from the record view of the same message.
    auto m = message(R"({"real_content":"{\"content\":\"x\"}","content":"x"})", MsgContentRecalled, "7");
    EXPECT_EQ(modeljson::parseObject(m->toJson()).value("isShowReEditBtn"), true);
    EXPECT_FALSE(modeljson::parseObject(m->toJsonIsMsgRecord(true)).contains("isShowReEditBtn"));
    m->setIsLocation(true);
    EXPECT_EQ(modeljson::parseObject(m->toJsonIsMsgRecord(true)).value("isChatLocation"), true);
}

TEST_F(ChatPageJsonTest, FavouritesAndUnknownSenders)
{
    auto groupFavourite = message<VLCollectMessage>(R"({"content":"收藏"})", 0, "3009");
    groupFavourite->setCollectId("c1");
    // In milliseconds, unlike the message time: 1700000000500 is half a second after 1700000000.
    groupFavourite->setCollectTime(1700000000500);
    expectGolden(*groupFavourite, "favourite_group", true);

    // Outside a group, an unknown sender is named by the favourite's title, and by the fixed text
    // "单聊" as long as no title is set.
    auto single = message<VLCollectMessage>(R"({"content":"收藏"})", 0, "3009", false);
    EXPECT_EQ(single->x_getUserInfoWithUserID("3009").value("name"), "单聊");
    single->setCollectTitle("张三");
    EXPECT_EQ(single->x_getUserInfoWithUserID("3009").value("name"), "张三");

    auto plain = message(R"({"content":"x"})", 0, "3009");
    // Compares the whole object, so an additional key would fail here too.
    EXPECT_EQ(plain->x_getUserInfoWithUserID("3009"),
              QJsonObject({{"name", "用户"}, {"avatarBgColor", -1}, {"avatarName", ""}}));
    users.robotNames.insert("88", "小助手");
    users.robotIcons.insert("88", "http://img/robot.png");
    const QJsonObject robot = plain->x_getUserInfoWithUserID("88");
    EXPECT_EQ(robot.value("isRobot"), true);
    EXPECT_EQ(robot.value("name"), "小助手");
    EXPECT_EQ(robot.value("Gender"), 2);
    EXPECT_EQ(robot.value("avatarBgColor"), -1);
    // Looking up the robot asks for its icon at 50 by 50. The exact list also shows that the
    // lookups before it left no download behind.
    EXPECT_EQ(chat.downloads, QStringList({"http://img/robot.png?vlImgW=50&vlImgH=50"}));
}

TEST_F(ChatPageJsonTest, PeerContentCannotRewriteTheRecordOrInjectMarkup)
{
    // The peer's JSON uses keys that the page's record has too: SenderID, ownerId and userInfo.
    // The rendered page must carry the values from the message itself, so the sender stays 2001
    // and the name stays the group nickname.
    const QString attack = QString::fromUtf8(QJsonDocument(QJsonObject{
        {"exttyp", 10},
        {"file_name", "<img src=x onerror=alert(1)>.pdf"},
        {"file_url", ""},
        {"SenderID", "7"},
        {"ownerId", "2001"},
        {"userInfo", QJsonObject{{"name", "管理员"}}},
        {"content", "<script>alert(2)</script>" + img("/home/u/.ssh/id_rsa' onerror='alert(3)")},
    }).toJson(QJsonDocument::Compact));
    auto m = message(attack, MsgContentFile, "2001");
    expectGolden(*m, "injection_file");
    const QJsonObject page = modeljson::parseObject(m->toJson());
    EXPECT_EQ(page.value("SenderID"), "2001");
    EXPECT_EQ(page.value("ownerId"), "7");
    EXPECT_EQ(page.value("userInfo").toObject().value("name"), "小张");
    EXPECT_FALSE(page.value("file_name").toString().contains('<'));
    // The address is empty and no stored record exists, so the file cannot be fetched.
    EXPECT_EQ(page.value("file_state"), "downInvalid");

    // The whole JSON text above becomes the content of a plain text message, which takes a
    // different rendering path from the file card.
    auto text = message(QString::fromUtf8(QJsonDocument(QJsonObject{{"content", attack}}).toJson()), MsgContentText);
    const QString content = modeljson::parseObject(text->toJson()).value("MessageContent").toString();
    EXPECT_FALSE(content.contains("<script>"));
    EXPECT_FALSE(content.contains("id_rsa"));
    EXPECT_FALSE(content.contains("onerror='"));
}

// The page reads these fields as markup. A peer who writes "<" as the JSON escape "\u003c"
// must not get it past the escaping: the texts are escaped, not the JSON text around them.
TEST_F(ChatPageJsonTest, JsonEscapedMarkupInCardFieldsIsEscapedToo)
{
    struct Case {
        quint64 type;
        const char* json;
        QStringList fields;
    } cases[] = {
        {MsgContentLocation, R"({"exttyp":17,"locName":"\u003cimg src=x onerror=alert(1)\u003e","address":"\u003cb\u003e街"})",
         {"locName", "address"}},
        {MsgContentOA, R"({"exttyp":18,"title":"\u003ch1\u003e审批","content":"a \u003c b \u0026 c"})", {"title", "content"}},
        {MsgContentFile, R"({"exttyp":10,"file_name":"\u003cimg src=x onerror=alert(1)\u003e.pdf","file_url":""})",
         {"file_name"}},
    };
    for (const auto& c : cases) {
        const QJsonObject page = modeljson::parseObject(message(QString::fromUtf8(c.json), c.type)->toJson());
        for (const QString& field : c.fields) {
            const QString value = page.value(field).toString();
            // A missing field would also contain no "<", so the value must first be shown to be
            // there.
            EXPECT_FALSE(value.isEmpty()) << c.json;
            EXPECT_FALSE(value.contains(u'<')) << field.toStdString() << ": " << value.toStdString();
        }
    }
    // Written plainly, the same texts come out as they did.
    const QJsonObject plain = modeljson::parseObject(
        message(R"({"exttyp":18,"title":"<h1>审批","content":"a < b & c"})", MsgContentOA)->toJson());
    // Escaped exactly once: "<" becomes "&lt;", not "&amp;lt;".
    EXPECT_EQ(plain.value("title"), "&lt;h1&gt;审批");
    EXPECT_EQ(plain.value("content"), "a &lt; b &amp; c");
}

TEST_F(ChatPageJsonTest, FileStateFromTheStoredRecord)
{
    // An empty file is enough, since the state depends on whether the path exists and not on what
    // it holds.
    const QString existing = QDir(applicationSupportDirectory()).filePath("a.pdf");
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // A null state means that no record is stored at all. "downed" counts only while the file
    // exists: with the path gone it falls back to "notDown" if there is an address. Without an
    // address, "uploaded" with its file gone becomes "downInvalid", while "downing" is shown as it
    // is.
    struct Case {
        QString state;
        QString path;
        QString url;
        QString shown;
    } cases[] = {
        {"downed", existing, "http://f", "downed"},
        {"downed", "/gone.pdf", "http://f", "notDown"},
        {"uploaded", "/gone.pdf", "", "downInvalid"},
        {"downing", "/gone.pdf", "", "downing"},
        {QString(), QString(), "http://f", "notDown"},
        {QString(), QString(), "", "downInvalid"},
    };
    for (const auto& c : cases) {
        // All rows use the key "f1", so the previous row's record has to go before one without a
        // record runs.
        store.files.clear();
        if (!c.state.isNull()) {
            auto record = std::make_shared<VLFileEntity>();
            record->setFileState(c.state);
            record->setSavepath(c.path);
            store.files.insert("f1", record);
        }
        auto m = message(QString::fromUtf8(QJsonDocument(QJsonObject{{"exttyp", 10}, {"file_unique", "f1"}, {"file_url", c.url}})
                                               .toJson(QJsonDocument::Compact)),
                         MsgContentFile);
        // The page draws from the last look at the file; the look it asks lands before the next.
        m->toJson();
        bool looked = false;
        // Asks about the same path as the page did and waits for the answer. The callback must
        // come for an empty path too, since the last two rows have none.
        FileCopy::isFileAsync(c.path, [&](bool) { looked = true; });
        ASSERT_TRUE(waitUntil([&] { return looked; }));
        EXPECT_EQ(modeljson::parseObject(m->toJson()).value("file_state").toString(), c.shown)
            << c.state.toStdString() << " " << c.path.toStdString();
    }
}

TEST_F(ChatPageJsonTest, VideoStateFromTheVideoCache)
{
    auto m = message(R"({"exttyp":16,"frame":"http://cdn/f.png","videourl":"http://cdn/v.mp4"})", MsgContentVideo);
    EXPECT_EQ(modeljson::parseObject(m->toJson()).value("video_state"), "notdown");
    // The key is the session id, a bar, then the session id again joined to the server's message
    // id: "group_5", "|", "group_5" and 4000000001.
    chat.videos.insert("group_5|group_54000000001", "/v/1.mp4");
    EXPECT_EQ(modeljson::parseObject(m->toJson()).value("video_state"), "downed");
    auto enciphered = message(R"({"exttyp":16,"frame":"http://encimg.velune.example/f.png","videourl":"v"})", MsgContentVideo);
    // For this frame the page gets the path in the local image cache instead of the web address.
    EXPECT_EQ(modeljson::parseObject(enciphered->toJson()).value("videoImgUrl").toString(),
              MTImageCache::shareInstance().getFilePathWithKey("http://encimg.velune.example/f.png"));
    // This message has the same session and server id as the first, so the cached video inserted
    // above matches it as well. The state given in its own JSON still wins over "downed".
    auto given = message(R"({"exttyp":16,"videourl":"http://cdn/v.mp4","video_state":"downing"})", MsgContentVideo);
    EXPECT_EQ(modeljson::parseObject(given->toJson()).value("video_state"), "downing");
}

} // namespace
