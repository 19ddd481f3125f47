/*
 * Checks the texts MTMessageEntity produces for the web page, the conversation preview and the
 * search, all from one content JSON. Page text is escaped first, and then image markers and known
 * emotions become tags, so the two stages must agree on how a marker body is written.
 * VLCollectMessage, the favourite, shares the tag code but limits picture sizes differently. Names
 * in system texts and mentions come from the fake user and group modules, which SetUp fills. The
 * signed-in user is 7, and much of the wording depends on whether 7 sent the message.
 */
#include "ModelFakes.h"

#include "core/AppFolder.h"
#include "core/cloud/CloudTools.h"
#include "core/image/MTImageCache.h"
#include "model/ModelMarkup.h"
#include "model/ModelTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

using namespace velune;
using namespace velune::test;

namespace {


class MessageTextsTest : public ModelTest {
protected:
    // A message in group 5 (or with user 2001) whose content JSON is given.
    MTMessageEntityPtr message(const QString& json, quint64 type, const QString& sender = "2001", bool group = true)
    {
        // Message type 17 makes the session a group. The JSON is given both as message text and as
        // stored JSON, so the result does not depend on which of the two a method reads.
        auto m = MTMessageEntity::initWithServerMessageIDLocalMessageID(
            1, 0, group ? 17 : 1, type, 1700000000, group ? "group_5" : "2001", sender, group ? "5" : "7", json, 1);
        m->setJsonMsgContent(json);
        return m;
    }
    void SetUp() override
    {
        ModelTest::SetUp();
        addUser("2001", "张三");
        // User 2002 is known as 李四 but has the nickname 小李 in group 5; the group texts below
        // expect the nickname.
        groups.nicknames["5"]["2002"] = "小李";
        addUser("2002", "李四");
    }
};

// Marker bodies are escaped like the rest (texts such as group notices and reply quotes get no
// tag stage after the escaping); only a body between an opening and a closing is a body.
TEST_F(MessageTextsTest, EscapingKeepsMarkersAndEscapesEverythingElse)
{
    const QString open = texts::kImageOpen;
    const QString close = texts::kImageClose;
    const auto e = [](const QString& text) { return MTMessageEntity::p_encodeConteng(text); };
    EXPECT_EQ(e("a<b>&c"), "a&lt;b&gt;&amp;c");
    // A body between an opening and its closing is escaped while its markers stay intact. A
    // closing with no opening before it, or an opening never closed, is ordinary text and goes
    // through the plain escaping. Single quotes are not touched at this stage.
    struct Case {
        const char* what;
        QString text;
        QString escaped;
    };
    const Case cases[] = {
        {"plain", "<i>", "&lt;i&gt;"},
        {"bodies", "x<" + img("/p/a<'.png") + ">y" + img("u&v") + "&", "x&lt;" + img("/p/a&lt;'.png") + "&gt;y" + img("u&amp;v") + "&amp;"},
        {"a closing before any opening", "<b>q</b>" + close + " " + img("u"), e("<b>q</b>" + close + " ") + img("u")},
        {"an opening never closed", img("u") + open + "<i>", img("u") + e(open + "<i>")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MTMessageEntity::handleSpecialChar(c.text), c.escaped) << c.what;

    // The tag stage reads the escaped body back as the path it was.
    auto own = message(R"({"content":""})", 0, "7");
    // The path contains the three characters that escaping rewrites. If the tag stage did not undo
    // that, it would look for a file whose name contains &amp;amp; and similar text.
    const QString path = QDir(applicationSupportDirectory()).filePath("a&b<c>.png");
    EXPECT_TRUE(own->p_analysisTextMessageForWebView(img(path)).contains(markup::attribute(path)));
}

TEST_F(MessageTextsTest, PeerMarkupCannotInjectIntoThePage)
{
    auto peer = message(R"({"content":""})", 0);
    // The text holds a script element, a local path and a web address, both with quotes in them,
    // and a bracketed word that is no emotion. For sender 2001 the local path yields an empty src,
    // so nothing of it appears on the page.
    const QString attack = "<script>x</script>" + img("/etc/passwd' onerror='alert(1)") +
                           img("http://h/a.png' onload='alert(2)") + "[abcde]";
    const QString page = peer->p_analysisTextMessageForWebView(attack);
    EXPECT_FALSE(page.contains("<script>"));
    EXPECT_FALSE(page.contains("onerror='"));
    EXPECT_FALSE(page.contains("onload='"));
    EXPECT_FALSE(page.contains("passwd"));
    EXPECT_TRUE(page.startsWith("&lt;script&gt;x&lt;/script&gt;<img src=''>"));
    EXPECT_TRUE(page.endsWith("[abcde]"));

    auto own = message(R"({"content":""})", 0, "7");
    // The user's own local path is kept, with each single quote written as &#39;. The attribute is
    // delimited by single quotes, so a raw one would end it early.
    const QString mine = own->p_analysisTextMessageForWebView(img("/tmp/x' onerror='alert(1).png"));
    EXPECT_EQ(mine, "<img src='/tmp/x&#39; onerror=&#39;alert(1).png'>");
}

TEST_F(MessageTextsTest, LocalImageTagsCarrySizes)
{
    const QString dir = QDir(applicationSupportDirectory()).filePath("7/imgs");
    QDir().mkpath(dir);
    // An ordinary message states 100 by 50 and 300 by 300 as they are but leaves the size out for
    // 300 by 260. A favourite is scaled to a side of at most 80: 160 by 40 is halved to 80 by 20,
    // while 60 by 40 already fits and stays.
    struct Case {
        int w, h;
        bool favourite;
        QString end;
    } cases[] = {
        {100, 50, false, " width=100.000000 height=50.000000>"},
        {300, 300, false, " width=300.000000 height=300.000000>"},
        {300, 260, false, ">"},
        {160, 40, true, " width=80.000000 height=20.000000>"},
        {60, 40, true, " width=60.000000 height=40.000000>"},
    };
    for (const auto& c : cases) {
        const QString path = dir + QStringLiteral("/%1x%2.png").arg(c.w).arg(c.h);
        ASSERT_TRUE(QImage(c.w, c.h, QImage::Format_RGB32).save(path));
        std::shared_ptr<MTMessageEntity> m = c.favourite ? std::make_shared<VLCollectMessage>()
                                                         : std::make_shared<MTMessageEntity>();
        m->setSenderID("2001");
        // The same marker occurs twice, so the test also shows that each occurrence is replaced
        // and the text between them survives.
        const QString tag = m->p_replaceImageURLToLocalImageFilePath("a" + img(path) + "b" + img(path));
        const QString expected = "<img src='" + path + "'" + c.end;
        EXPECT_EQ(tag, "a" + expected + "b" + expected) << c.w << "x" << c.h;
    }
    // For a favourite, a file that cannot be read still gets a size, 0 by 0, instead of a tag
    // without one.
    auto m = std::make_shared<VLCollectMessage>();
    m->setSenderID("7");
    EXPECT_EQ(m->p_replaceImageURLToLocalImageFilePath(img(dir + "/missing.png")),
              "<img src='" + dir + "/missing.png' width=0.000000 height=0.000000>");

    // The size comes from the header alone: a picture cut short after it still gets its size,
    // which a decode (a large photo's cost on the GUI thread) could not give.
    const QString cut = dir + "/cut.png";
    ASSERT_TRUE(QImage(200, 200, QImage::Format_RGB32).save(cut));
    {
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // IDAT is the type name of the PNG chunk that holds the pixels. Cutting 8 bytes after its
        // start keeps the four letters and four bytes of data, so the size in the header is intact
        // but the picture is not.
        const qsizetype data = file.readAll().indexOf("IDAT");
        ASSERT_GT(data, 0);
        ASSERT_TRUE(file.resize(data + 8)); // the header chunks and a few bytes of the pixels
    }
    // This confirms the premise: a full decode fails, so the size expected below can come from the
    // header alone.
    ASSERT_TRUE(QImage(cut).isNull());
    auto mine = std::make_shared<MTMessageEntity>();
    mine->setSenderID("2001");
    EXPECT_EQ(mine->p_replaceImageURLToLocalImageFilePath(img(cut)),
              "<img src='" + cut + "' width=200.000000 height=200.000000>");
}

TEST_F(MessageTextsTest, RemoteImageTagsPointIntoTheCache)
{
    // The cache key is not the address in the message but its 300 by 300 thumbnail address. Files
    // are placed under that key beforehand, so the tag can take its size from them: 100 by 50 is
    // stated, 400 by 300 is not, and a favourite's 160 by 40 is halved.
    MTImageCache& cache = MTImageCache::shareInstance();
    struct Case {
        int w, h;
        bool favourite;
        QString end;
    } cases[] = {
        {100, 50, false, " width=100.000000 height=50.000000>"},
        {400, 300, false, ">"},
        {160, 40, true, " width=80.000000 height=20.000000>"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString url = QStringLiteral("http://img.velune.example/cached%1.png").arg(++n);
        const QString file = cache.getFilePathWithKey(UtilTools::imageUrlStrForThumb(url, QString(), 300, 300));
        ASSERT_FALSE(file.isEmpty());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        // The format is named because QImage::save otherwise guesses it from the file suffix, and
        // the cache chooses this name.
        ASSERT_TRUE(QImage(c.w, c.h, QImage::Format_RGB32).save(file, "PNG"));
        std::shared_ptr<MTMessageEntity> m = c.favourite ? std::make_shared<VLCollectMessage>()
                                                         : std::make_shared<MTMessageEntity>();
        EXPECT_EQ(m->p_replaceImageURLToLocalImageFilePath(img(url)), "<img src='" + file + "'" + c.end) << c.w;
    }

    const QString a = "http://img.velune.example/none-a.png";
    const QString b = "http://img.velune.example/none-b.png";
    const auto target = [&](const QString& url) {
        return cache.getFilePathWithKey(UtilTools::imageUrlStrForThumb(url, QString(), 300, 300));
    };
    auto live = message(R"({"content":""})", 0);
    // With nothing cached yet, the tag already points to the place where the picture will be
    // stored, and has no size.
    EXPECT_EQ(live->p_replaceImageURLToLocalImageFilePath(img(a)), "<img src='" + target(a) + "'>");
    auto favourite = std::make_shared<VLCollectMessage>();
    // w_h lists original sizes by image position, so the first picture becomes 80 by 20. The
    // second has no entry and gets the fixed 80 by 80, written without decimals.
    favourite->setJsonMsgContent(R"({"w_h":"160_40"})");
    EXPECT_EQ(favourite->p_replaceImageURLToLocalImageFilePath(img(a) + img(b)),
              "<img src='" + target(a) + "' width=80.000000 height=20.000000>" + "<img src='" + target(b) +
                  "' width=80 height=80>");
}

TEST_F(MessageTextsTest, KnownEmotionsBecomeImages)
{
    chat.emotions.insert("[微笑]", "/e/smile.png");
    chat.emotions.insert("[ok]", "/e/ok.png");
    // This name is in the table, yet its tag stays text: a bracketed name of five characters is
    // not treated as an emotion. An unknown one such as [哈哈] stays as well.
    chat.emotions.insert("[abcde]", "/e/never.png");
    auto m = message(R"({"content":""})", 0);
    EXPECT_EQ(m->p_analysisTextMessageForWebView("[微笑]a[哈哈][ok][微笑][abcde]"),
              "<img class='u-face' src='/e/smile.png'>a[哈哈]<img class='u-face' src='/e/ok.png'>"
              "<img class='u-face' src='/e/smile.png'>[abcde]");
}

TEST_F(MessageTextsTest, DisplayTextPerContentType)
{
    // A recall, type 13, needs real_content; otherwise the raw JSON is shown. The checks then run
    // in order: a manager's recall, a delete mark that gives an empty text, the user's own recall,
    // and in a group the sender's name. An unknown sender such as 3001, or a single chat, falls
    // back to content.
    struct Case {
        const char* json;
        // Type 23 is empty for its own sender, and a state 3 meeting is empty unless 7 is a
        // member. A type 10 notice is written out again from the parsed object, so its keys come
        // back sorted with content before type; a type 21 file returns its JSON untouched.
        quint64 type;
        QString sender;
        bool group;
        QString text;
    } cases[] = {
        {R"({"content":"hi <b>"})", 0, "2001", true, "hi <b>"},
        {R"({"real_content":"{}","manager_withdraw":"9","content":"x"})", 13, "2001", true, "管理员撤回了一条消息"},
        {R"({"real_content":"{}","delete":1,"content":"x"})", 13, "2001", true, ""},
        {R"({"real_content":"{}","content":"x"})", 13, "7", true, "你撤回了一条消息"},
        {R"({"real_content":"{}","content":"x"})", 13, "2001", true, "张三撤回了一条消息"},
        {R"({"real_content":"{}","content":"x"})", 13, "2002", true, "小李撤回了一条消息"},
        {R"({"real_content":"{}","content":"x"})", 13, "3001", true, "x"},
        {R"({"real_content":"{}","content":"x"})", 13, "2001", false, "x"},
        {R"({"content":"x"})", 13, "2001", true, R"({"content":"x"})"},
        {R"({"content":"only others"})", 23, "7", false, ""},
        {R"({"content":"only others"})", 23, "2001", false, "only others"},
        {R"({"content":"card","exttyp":11})", 20, "2001", false, "card"},
        {R"({"exttyp":22,"meetingState":3,"members":[5],"content":"会议"})", 32, "2001", false, ""},
        {R"({"exttyp":22,"meetingState":3,"members":[7],"content":"会议"})", 32, "2001", false, "会议"},
        {R"({"type":6,"content":"[发布了一条公告]"})", 10, "2001", true, R"({"content":"[发布了一条公告]","type":6})"},
        {R"({"exttyp":10,"content":"f"})", 21, "2001", false, R"({"exttyp":10,"content":"f"})"},
        {"plain words", 0, "2001", false, "plain words"},
        {"\n{\"content\":\"a\rb\"}\n", 0, "2001", false, "a\nb"},
    };
    for (const auto& c : cases) {
        auto m = message(QString::fromUtf8(c.json), c.type, c.sender, c.group);
        EXPECT_EQ(m->messageWithContentType(false), c.text) << c.json << " from " << c.sender.toStdString();
    }
}

TEST_F(MessageTextsTest, FileReceiptShowsLocalTime)
{
    // The expected time is formatted in the machine's own zone, so the test does not depend on
    // where it runs. A receipt from the other side gets 对方 before the text; the user's own does
    // not.
    const QString time = QDateTime::fromSecsSinceEpoch(1700000000).toString("HH:mm:ss");
    auto peer = message(R"({"exttyp":15,"content":"已成功接收文件\"a.pdf\""})", 15, "2001", false);
    EXPECT_EQ(peer->messageWithContentType(false), time + " 对方已成功接收文件\"a.pdf\"");
    auto own = message(R"({"exttyp":15,"content":"已成功接收文件\"a.pdf\""})", 15, "7", false);
    EXPECT_EQ(own->messageWithContentType(false), time + " 已成功接收文件\"a.pdf\"");
}

TEST_F(MessageTextsTest, MentionsAndReplyMarkup)
{
    users.roster.value("2001")->setRemarkName("老张");
    auto m = message(R"({"content":"hi @张三 and @李四 <x>"})", 0);
    // Mentioned ids may be strings or numbers, and 0 names nobody. In the text, 张三 gives way to
    // the remark name and 李四 to the nickname in group 5.
    m->mutableInfo().insert("at_imid", QJsonArray{"2001", 2002, 0});
    EXPECT_EQ(m->messageWithContentType(false), "hi @老张 and @小李 <x>");
    EXPECT_EQ(m->messageWithContentType(true), "hi @老张 and @小李 &lt;x&gt;");

    // A reply is handed to the page as JSON. Its content is already escaped there, but reply_name
    // is not, so whatever shows that name has to escape it.
    auto reply = message(R"({"exttyp":24,"content":"<b>","reply_name":"<n>"})", 24);
    const QJsonObject page = modeljson::parseObject(reply->messageWithContentType(true));
    EXPECT_EQ(page.value("content"), "&lt;b&gt;");
    EXPECT_EQ(page.value("reply_name"), "<n>");

    EXPECT_EQ(m->changeMsgContentName("@张三 ", "0", nullptr), "@张三 ");
    EXPECT_EQ(m->changeMsgContentName("@王五 ", "3001", nullptr), "@王五 ");
    // User 2001 has a remark name, yet nothing changes: a mention is recognised only with the
    // space after the name.
    EXPECT_EQ(m->changeMsgContentName("@张三", "2001", nullptr), "@张三");
}

TEST_F(MessageTextsTest, GroupSystemTexts)
{
    // User 3002 exists in the temporary table alone and is still named. Users 3001 and 3003 are in
    // neither table, so they show the wording for unknown people.
    users.temporary.insert("3002", MTUserEntity::initWithID("3002", "", "", 0, "", "", "", "临时", "", "", 0, "", "", "",
                                                           "", "", ""));
    struct Case {
        // The type picks the sentence, with 您 standing for user 7. When several people are
        // invited, the unknown 3003 is left out. A name of "null" counts as empty. With showType 2
        // the text appears if members holds the string "7"; the number 7 does not match. showType
        // 0 shows its text as it is, and showType 1 falls through to the type.
        const char* json;
        QString sender;
        QString text;
    } cases[] = {
        {R"({"type":1,"users":["2001"]})", "7", "您邀请张三加入群聊"},
        {R"({"type":1,"users":["7"]})", "7", "您邀请新成员加入群聊"},
        {R"({"type":1,"users":[2001,2002,3002,3003]})", "7", "您邀请张三、小李、临时加入群聊"},
        {R"({"type":0,"users":"7"})", "2001", "张三把您移出了群聊"},
        {R"({"type":0})", "2001", "张三把用户移出了群聊"},
        {R"({"type":2,"name":"<新名>"})", "2002", "小李修改了群聊名称:&lt;新名&gt;"},
        {R"({"type":2,"name":"null"})", "2002", "小李修改了群聊名称:"},
        {R"({"type":3})", "3001", "群主解散了群聊"},
        {R"({"type":4})", "3002", "临时退出了群聊"},
        {R"({"type":5,"users":["2001"]})", "3001", "新成员通过扫描张三分享的二维码加入群聊"},
        {R"({"type":9})", "2001", ""},
        {R"({"showType":2,"showText":"<t>","members":["7"]})", "2001", "&lt;t&gt;"},
        {R"({"showType":2,"showText":"t","members":["8",7]})", "2001", ""},
        {R"({"showType":0,"showText":"类型变更"})", "2001", "类型变更"},
        {R"({"showType":1,"type":4})", "2001", "张三退出了群聊"},
    };
    for (const auto& c : cases) {
        auto m = message(QString::fromUtf8(c.json), 11, c.sender);
        EXPECT_EQ(m->messageWithContentType(true), c.text) << c.json;
    }
    // A name is requested each time the unknown sender 3001 has to be named, twice here with no
    // merging. The unknown invited user 3003 causes no request.
    EXPECT_EQ(users.fetchedNames, QStringList({"3001", "3001"}));
}

TEST_F(MessageTextsTest, PreviewText)
{
    // The preview differs from the display text for a recall by someone else: it gives the
    // content, where the display text would name 张三. JSON without a content, and files of type 21,
    // come back as raw text.
    struct Case {
        const char* json;
        quint64 type;
        QString sender;
        QString text;
    } cases[] = {
        {R"({"content":"hello"})", 0, "2001", "hello"},
        {R"({"content":"hello"})", 200, "2001", "hello"},
        {R"({"name":"n"})", 0, "2001", R"({"name":"n"})"},
        {R"({"content":"x","manager_withdraw":"1","real_content":""})", 13, "7", "管理员撤回了一条消息"},
        {R"({"content":"x","real_content":""})", 13, "7", "你撤回了一条消息"},
        {R"({"content":"x","real_content":""})", 13, "2001", "x"},
        {R"({"content":"x","real_content":"","delete":1})", 14, "2001", ""},
        {R"({"content":"x","exttyp":10})", 21, "2001", R"({"content":"x","exttyp":10})"},
        {"not json", 0, "2001", "not json"},
    };
    for (const auto& c : cases) {
        auto m = message(QString::fromUtf8(c.json), c.type, c.sender);
        EXPECT_EQ(MTMessageEntity::pureContentByMsg(m.get()), c.text) << c.json;
    }
    EXPECT_EQ(MTMessageEntity::pureContentByMsg(nullptr), "");
}

TEST_F(MessageTextsTest, RecalledOwnMessageMayBeEditedForFiveMinutes)
{
    // Editing needs the user's own recall, made at most 300 seconds after sending: 300 passes and
    // 301 does not. The recalled content may be plain or a reply, 24, but not a file, 10. A
    // manager_withdraw naming 7 is the user's own recall and passes, "9" does not, and user type
    // "2" is refused.
    struct Case {
        const char* json;
        QString sender;
        int age;
        QString userType;
        bool editable;
    } cases[] = {
        {R"({"real_content":"{\"exttyp\":24}"})", "7", 299, "1", true},
        {R"({"real_content":"{\"content\":\"a\"}"})", "7", 300, "1", true},
        {R"({"real_content":"{\"exttyp\":24}"})", "7", 301, "1", false},
        {R"({"real_content":"{\"exttyp\":10}"})", "7", 10, "1", false},
        {R"({"real_content":"{}","manager_withdraw":7})", "7", 10, "1", true},
        {R"({"real_content":"{}","manager_withdraw":"9"})", "7", 10, "1", false},
        {R"({"real_content":"{}"})", "7", 10, "2", false},
        {R"({"real_content":"{}"})", "2001", 10, "1", false},
    };
    for (const auto& c : cases) {
        auto m = message(QString::fromUtf8(c.json), 13, c.sender);
        chat.userType = c.userType;
        // The messages are stamped 1700000000, so the server clock is set to that plus the age, in
        // milliseconds. The age is copied into the lambda because the source stays installed after
        // the loop has ended.
        UtilTools::setServerTimeMillisecondSource([age = c.age] { return (1700000000.0 + age) * 1000; });
        EXPECT_EQ(m->cancelMsgCanEdit(), c.editable) << c.json << " age " << c.age;
    }
    auto plain = message(R"({"real_content":"{}"})", 0, "7");
    EXPECT_FALSE(plain->cancelMsgCanEdit());
}

TEST_F(MessageTextsTest, SearchText)
{
    // Which field is searched depends on the type: content for text and files, the title for
    // notices and approvals, locName for places. For forwarded records the summaries are joined
    // without a separator, so "a:" and "b" give "a:b". The word "null" counts as no text, and a
    // video gives none.
    struct Case {
        const char* json;
        quint64 type;
        QString text;
    } cases[] = {
        {R"({"content":"hello"})", 0, "hello"},
        {R"({"exttyp":10,"content":"a.pdf"})", 21, "a.pdf"},
        {R"({"type":6,"notice_content":{"title":"放假"}})", 10, "放假"},
        {R"({"type":6,"notice_content":{"title":"null"}})", 10, ""},
        {R"({"exttyp":17,"locName":"北京"})", 17, "北京"},
        {R"({"exttyp":18,"title":"审批"})", 18, "审批"},
        {R"({"exttyp":18})", 18, ""},
        {R"({"exttyp":21,"boundle_summary":[{"content":"a:"},{"content":"b"}]})", 22, "a:b"},
        {R"({"exttyp":21})", 22, ""},
        {R"({"exttyp":16,"content":"v"})", 16, ""},
        {R"({"content":"null"})", 0, ""},
        {R"({})", 0, ""},
    };
    for (const auto& c : cases) {
        auto m = message(QString::fromUtf8(c.json), c.type);
        EXPECT_EQ(m->getSearchTextWitMessageContent(), c.text) << c.json;
    }

    // Image markers and the addresses inside them are cut out, and the remaining pieces are joined
    // directly, so a search does not hit a picture's address.
    const QJsonObject images{{"content", "hello" + img("http://h/a.png") + "world" + img("/b.png")}};
    EXPECT_EQ(MTMessageEntity::getSearchTextWitMessageContentByDic(images, nullptr), "helloworld");
    // No message is passed, so the type has to come from the JSON itself: exttyp 17 leads to
    // locName.
    EXPECT_EQ(MTMessageEntity::getSearchTextWitMessageContentByDic(QJsonObject{{"exttyp", 17}, {"locName", "x"}}, nullptr), "x");

    users.roster.value("2001")->setRemarkName("老张");
    auto mention = message(R"({"content":"@张三 在吗"})", 0);
    mention->mutableInfo().insert("at_imid", QJsonArray{2001});
    // The mention is replaced before searching, so the user finds the message by the remark name
    // shown on screen.
    EXPECT_EQ(mention->getSearchTextWitMessageContent(), "@老张 在吗");
}

} // namespace
