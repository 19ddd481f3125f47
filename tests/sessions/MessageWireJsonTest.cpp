#include "SendManagerFixture.h"

#include "core/image/MTImageCache.h"
#include "core/util/GKPathHelp.h"
#include "core/text/RichText.h"
#include "sessions/MessageSendTexts.h"

using namespace velune;
using namespace velune::test;

namespace {

using WireJson = SendManagerUnitTest;

TEST_F(WireJson, EachContentTypeGetsItsKeys)
{
    struct Case {
        const char* name;
        quint64 contentType;
        QString content;
        qint32 sessionType;
        QString origin;
        bool encrypt;
        QJsonObject info;
        QJsonObject expected; // the whole body; "" stands for "any value present"
    };
    const QString image = imageMarker("http://media/a.png");
    const Case cases[] = {
        {"plain text, one-to-one", 0, "你好", 1, "20002", false, {}, {{"content", "你好"}, {"name", "王晓明"}}},
        {"plain text in a group", 0, "你好", 2, "30001", false, {},
         {{"content", "你好"}, {"name", "王晓明"}, {"group_name", "青澜全员群"}}},
        {"the default group name", 0, "hi", 2, "30009", false, {},
         {{"content", "hi"}, {"name", "王晓明"}, {"group_name", "群聊"}}},
        {"an unknown group has no name", 0, "hi", 2, "39999", false, {}, {{"content", "hi"}, {"name", "王晓明"}}},
        {"mentions and image sizes", 0, "@李静 看" + image, 1, "20002", false,
         {{"at_imid", QJsonArray{20002, 0}}, {"w_h", "10_20"}},
         {{"content", "@李静 看" + image}, {"name", "王晓明"}, {"at_imid", QJsonArray{20002, 0}}, {"w_h", "10_20"}}},
        {"an image with cloud encryption", 0, image, 1, "20002", true, {},
         {{"content", image}, {"name", "王晓明"}, {"src_id", "100001"}}},
        {"plain text with cloud encryption", 0, "hi", 1, "20002", true, {}, {{"content", "hi"}, {"name", "王晓明"}}},
        {"a reply keeps the pane's keys", 24,
         R"({"content":"好的","exttyp":"24","reply_name":"李静","reply_imid":"20002","reply_msgid":"5","reply_summary":"明天?","name":"old"})",
         1, "20002", false, {{"w_h", "1_2"}},
         {{"content", "好的"}, {"exttyp", "24"}, {"reply_name", "李静"}, {"reply_imid", "20002"}, {"reply_msgid", "5"},
          {"reply_summary", "明天?"}, {"name", "王晓明"}, {"w_h", "1_2"}}},
        {"a group event gets a name when it has none", 11, R"({"type":3})", 2, "30001", false, {},
         {{"type", 3}, {"name", "王晓明"}, {"group_name", "青澜全员群"}}},
        {"a group event keeps its name", 11, R"({"type":3,"name":"x"})", 1, "20002", false, {},
         {{"type", 3}, {"name", "x"}}},
        {"a file with cloud encryption", 21, R"({"file_name":"a.pdf"})", 1, "20002", true, {},
         {{"file_name", "a.pdf"}, {"src_id", "100001"}}},
        {"a video without encryption passes through", 16, R"({"videourl":"http://v"})", 1, "20002", false, {},
         {{"videourl", "http://v"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UtilTools::setUserTypeSource([] { return QStringLiteral("1"); });
        UtilTools::setQiNiuEncryptSwitch(c.encrypt ? QStringLiteral("1") : QStringLiteral("0"));
        auto m = message(c.contentType, c.content, c.sessionType);
        m->setInfo(c.info);
        const auto s = session(c.origin, c.sessionType);
        manager.handleMsgJsonContentByMsg(m, s);
        EXPECT_EQ(jsonObject(m->jsonMsgContent()), c.expected) << m->jsonMsgContent().toStdString();
        EXPECT_EQ(m->info().contains("src_id"), c.expected.contains("src_id"));
        // Every send builds the body again; the second build must not change it.
        const QString first = m->jsonMsgContent();
        manager.handleMsgJsonContentByMsg(m, s);
        EXPECT_EQ(m->jsonMsgContent(), first);
    }

    // A content that is no JSON object of another type travels as it is.
    auto odd = message(17, "not json");
    manager.handleMsgJsonContentByMsg(odd, session("20002", 1));
    EXPECT_EQ(odd->jsonMsgContent(), "not json");
}

TEST_F(WireJson, OwnNameFallsBackToEmployeeNameThenMobileAndNeverNull)
{
    auto& u = UserData::instance();
    const struct {
        QString real, emp, mobile, expected;
    } cases[] = {
        {"王晓明", "晓明", "138", "王晓明"},
        {"", "晓明", "138", "晓明"},
        {"null", "", "138", "138"},
        {"", "", "null", ""},
    };
    for (const auto& c : cases) {
        u.cRealName = c.real;
        u.empName = c.emp;
        u.cMobile = c.mobile;
        EXPECT_EQ(GKMessageSendManager::ownDisplayName(), c.expected) << c.real.toStdString();
    }
}

TEST_F(WireJson, TextIsTrimmedOfLineBreaksAtBothEndsThenOfBlanksAtTheStart)
{
    const std::pair<QString, QString> cases[] = {
        {"\n\nhello\n", "hello"},
        {"\r\n  hi  \n", "hi  "},           // trailing blanks stay
        {"  \nnext", "\nnext"},              // blanks then a break: the break stays
        {"\t text", "text"},
        {"a\n\nb", "a\n\nb"},
        {"\n \n", ""},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(GKMessageSendManager::trimmedMessageText(in), out) << in.toStdString();
}

TEST_F(WireJson, MentionsTravelUnderRealNamesAndOnlyWhileTheyStandInTheText)
{
    const QVariantMap people{
        {"user_20002", QVariantMap{{"nick", "静静"}, {"name", "李静"}}},
        {"user_20003", QVariantMap{{"nick", ""}, {"name", "张伟"}}},
        {"user_20004", QVariantMap{{"nick", ""}, {"name", "刘洋"}}}, // deleted from the input
        {"-1", QVariantMap{}},                                     // everyone, even when deleted
    };
    const auto result = GKMessageSendManager::atImidsByText("@静静 @张伟 看这里 @静静 好", people);
    EXPECT_EQ(result.text, "@李静 @张伟 看这里 @李静 好");
    QList<qint64> ids = result.atImids;
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<qint64>{0, 20002, 20003}));

    // "@名" without the blank after it is not a mention.
    EXPECT_TRUE(GKMessageSendManager::atImidsByText("@张伟", {{"user_20003", QVariantMap{{"name", "张伟"}}}})
                    .atImids.isEmpty());
}

TEST_F(WireJson, ATextMessageWithMentionsBuildsItsEntityAtOnce)
{
    const QVariantMap people{{"user_20002", QVariantMap{{"nick", "静静"}, {"name", "李静"}}}, {"-1", QVariantMap{}}};
    SendOutcome outcome;
    // No session: nothing goes out and the failure comes once, after the call returned.
    auto m = manager.sendMessage(MessageInput::fromText("\n@静静 明天见\n"), nullptr, people, std::nullopt,
                                 outcome.onSuccess(), outcome.onFailure());
    ASSERT_TRUE(m);
    EXPECT_EQ(outcome.failures, 0);
    EXPECT_EQ(m->messageContent(), "\n@李静 明天见\n");
    EXPECT_EQ(m->msgContentType(), 0u);
    EXPECT_EQ(m->senderID(), "20001");
    EXPECT_EQ(m->messageTime(), quint64(nowMs / 1000));
    EXPECT_EQ(m->messageServerID(), 0u);
    EXPECT_EQ(m->sendState(), 2u);
    QJsonArray ids = m->info().value("at_imid").toArray();
    EXPECT_EQ(ids.size(), 2);
    EXPECT_TRUE(ids.contains(20002) && ids.contains(0));
    ASSERT_TRUE(waitUntil([&] { return outcome.done(); }));
    drainMainQueue();
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.successes, 0);
    EXPECT_EQ(outcome.error.source, MessageSendError::Session);
    EXPECT_EQ(outcome.message, m);
}

TEST_F(WireJson, AReplyGoesOutAsContentType24WithThePanesKeys)
{
    const QJsonObject reply{{"exttyp", "24"}, {"reply_name", "李静"}, {"reply_imid", "20002"},
                            {"reply_msgid", "9"}, {"reply_summary", "几点?"}};
    auto m = manager.sendMessage(MessageInput::fromText("三点"), session("20002", 1), {}, reply, {}, {});
    EXPECT_EQ(m->msgContentType(), 24u);
    EXPECT_EQ(m->msgType(), 1);
    QJsonObject content = reply;
    content.insert("content", "三点");
    EXPECT_EQ(jsonObject(m->messageContent()), content);
    drainMainQueue();
}

TEST_F(WireJson, ImagesArePlacedInTheCacheUnderTheirFutureUrls)
{
    // Only pictures the client wrote itself for a message (pasted data, captures, in its own
    // image folder) move; the user's files are copied, wherever they are, /tmp included.
    qputenv("TMPDIR", dir.filePath("tmp").toUtf8());
    QDir().mkpath(dir.filePath("tmp"));
    const QString ownFolder = QDir(GKPathHelp::imageCachePath()).absolutePath();
    const struct {
        QString path;
        bool moves;
    } cases[] = {
        {writeImage("pictures/photo.png", 4, 3), false},
        {writeImage("tmp/drop.png", 4, 3), false},
        {writeImage("pictures/screenCapture_1.png", 4, 3), false},
        {writeImage(QDir(dir.path()).relativeFilePath(ownFolder + "/screenCapture_1772440215000.png"), 4, 3), true},
    };
    const QString stamp = QStringLiteral("20001_%1").arg(qint64(nowMs));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].path.toStdString());
        const auto placed = manager.p_moveImageFileFromOriginPath(cases[i].path, i);
        ASSERT_TRUE(placed);
        EXPECT_EQ(placed->fileName, stamp + QString::number(i) + ".png");
        EXPECT_EQ(placed->path, MTImageCache::shareInstance().getFilePathWithKey(UtilTools::qiNiuUrlByName(placed->fileName)));
        EXPECT_TRUE(QFileInfo::exists(placed->path));
        EXPECT_EQ(QFileInfo::exists(cases[i].path), !cases[i].moves);
    }

    EXPECT_FALSE(manager.p_moveImageFileFromOriginPath(QString(), 0));
    // A file that cannot be placed goes up from where it is (and then fails its upload).
    const auto missing = manager.p_moveImageFileFromOriginPath(dir.filePath("gone.png"), 0);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->path, dir.filePath("gone.png"));
    qunsetenv("TMPDIR");
}

} // namespace

namespace {

TEST(MessageInputTest, TheChatInputBecomesMarkersAndCodes)
{
    RichText content(QStringLiteral("看"));
    TextRun emotion;
    emotion.kind = TextRun::Kind::Emotion;
    emotion.emotionText = QStringLiteral("[微笑]");
    content.append(RichText::attachment(emotion));
    TextRun local;
    local.kind = TextRun::Kind::Image;
    local.imagePath = QStringLiteral("/home/u/a.png");
    content.append(RichText::attachment(local));
    TextRun remote;
    remote.kind = TextRun::Kind::Image;
    remote.imagePath = QStringLiteral("/cache/b.png");
    remote.realImageURL = QStringLiteral("http://media/b.png");
    content.append(RichText::attachment(remote));
    content.append(RichText(QStringLiteral("完")));

    const MessageInput input = MessageInput::fromRichText(content);
    EXPECT_EQ(input.text, "看[微笑]" + imageMarker("/home/u/a.png") + imageMarker("http://media/b.png") + "完");
    EXPECT_EQ(input.filePaths, QStringList{"/home/u/a.png"});
}

} // namespace
