/*
 * Checks how MTMessageEntity classifies content, picks a message's effective text, numbers local
 * messages, extracts image and video addresses, and turns voice bodies into cached files. A type
 * can come from the content JSON, from image markers in the text or from the message itself, and
 * the tests cover each source and which one wins. Meeting cases also depend on the signed-in user
 * held by GKClientState. Voice tests write below that user's cache folder and start decoding that
 * finishes later, so they call VoiceDecoder::waitForAll before they look at decoded files or end.
 */
#include "ModelFakes.h"

#include "support/TestUtil.h"
#include "core/AppFolder.h"
#include "core/image/MTImageCache.h"
#include "model/ModelTexts.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace velune;
using namespace velune::test;

namespace {

class MessageEntityTest : public ModelTest {};


TEST_F(MessageEntityTest, ContentTypeFromContentJson)
{
    // The signed-in user is 7.
    struct Case {
        // The keys are ranked. A real_content beats exttyp, giving 13, or 14 with a delete mark of
        // 1 or "1". A present exttyp then hides type even when it is null, an array or an unknown
        // number: exttyp 25 with type 6 gives 0, not 10. Numeric strings count as numbers. A voice
        // needs both path and length; path alone is plain text, 0.
        const char* json;
        // The conversation kind matters for two keys here: type 3 is a system text, 11, in a group
        // but 0 in a single chat, and exttyp 20 gives 31 in a group and 30 otherwise.
        bool group;
        // For a meeting, state 1 gives 32 and state 2 gives 0. State 3 gives 32 when members is
        // empty or holds the number 7, and 14 when it names others. The string "7" does not match,
        // so member ids are compared as numbers.
        quint64 type;
    } cases[] = {
        {R"({"type":3})", true, 11},
        {R"({"type":3})", false, 0},
        {R"({"type":"5"})", true, 11},
        {R"({"type":6})", false, 10},
        {R"({"type":-1})", true, 0},
        {R"({"type":7,"content":"x"})", true, 0},
        {R"({"exttyp":"20"})", true, 31},
        {R"({"exttyp":20})", false, 30},
        {R"({"exttyp":null,"content":"hi"})", true, 0},
        {R"({"exttyp":[1],"type":3})", true, 0},
        {R"({"exttyp":10})", false, 21},
        {R"({"exttyp":11})", false, 20},
        {R"({"exttyp":"12"})", false, 12},
        {R"({"exttyp":15})", false, 15},
        {R"({"exttyp":16})", false, 16},
        {R"({"exttyp":17})", false, 17},
        {R"({"exttyp":18})", false, 18},
        {R"({"exttyp":19})", false, 19},
        {R"({"exttyp":21})", false, 22},
        {R"({"exttyp":23})", false, 23},
        {R"({"exttyp":24})", false, 24},
        {R"({"exttyp":26})", false, 11},
        {R"({"exttyp":25,"type":6})", false, 0},
        {R"({"exttyp":22,"meetingState":3,"members":[5,6]})", false, 14},
        {R"({"exttyp":22,"meetingState":3,"members":[5,7]})", false, 32},
        {R"({"exttyp":22,"meetingState":3,"members":["7"]})", false, 14},
        {R"({"exttyp":22,"meetingState":3,"members":[]})", false, 32},
        {R"({"exttyp":22,"meetingState":2})", false, 0},
        {R"({"exttyp":22,"meetingState":1})", false, 32},
        {R"({"real_content":"x","delete":1})", false, 14},
        {R"({"real_content":"x","delete":"1"})", false, 14},
        {R"({"real_content":"x"})", false, 13},
        {R"({"real_content":"x","exttyp":10})", false, 13},
        {R"({"path":"/a.wav","length":3})", false, 2},
        {R"({"path":"/a.wav"})", false, 0},
        {R"({"content":"plain"})", false, 0},
        {R"(["a"])", false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MTMessageEntity::msgContentTypeByDic(modeljson::parse(c.json), c.group), c.type) << c.json;
    EXPECT_EQ(MTMessageEntity::msgContentTypeByDic(QJsonValue(), true), 0u);
}

TEST_F(MessageEntityTest, MeetingTypeFollowsTheSignedInUser)
{
    // User 7 is not among members 5 and 6, so the meeting is hidden as 14. Signing in as 5 changes
    // the answer for the same JSON, which shows the id is read at each call.
    const QJsonValue meeting = modeljson::parse(R"({"exttyp":22,"meetingState":3,"members":[5,6]})");
    EXPECT_EQ(MTMessageEntity::msgContentTypeByDic(meeting, false), 14u);
    GKClientState::shareInstance().setUserID("5");
    EXPECT_EQ(MTMessageEntity::msgContentTypeByDic(meeting, false), 32u);
}

TEST_F(MessageEntityTest, MarkerRule)
{
    const QString a = img("http://h/a.png");
    const QString b = img("/tmp/b.png");
    // One marker alone is an image, 1; a marker with anything else is image text, 200. Leading
    // whitespace is ignored but trailing whitespace counts as text, so a single space after the
    // marker turns 1 into 200. An opening without a closing is no marker.
    struct Case {
        QString text;
        quint64 type;
    } cases[] = {
        {a, 1},
        {a + " ", 200},
        {"\n " + a + "\n", 200},
        {"  \n" + a, 1},
        {a + b, 200},
        {"hi " + a, 200},
        {"no markers", 0},
        {texts::kImageOpen + "half", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MTMessageEntity::isImageTextTypeOrImageByContent(c.text), c.type) << c.text.toStdString();
        // The classification of the content JSON has to agree with the direct marker check, or the
        // same text would get two types.
        const QJsonObject content{{"content", c.text}};
        EXPECT_EQ(MTMessageEntity::msgContentTypeByDic(content, false), c.type) << c.text.toStdString();
    }
    // A bare JSON string is scanned for markers too, without a surrounding object.
    EXPECT_EQ(MTMessageEntity::msgContentTypeByDic(QJsonValue(a), false), 1u);
}

TEST_F(MessageEntityTest, TypeByMessagePrefersStoredThenAudioThenContent)
{
    // Message type 17 makes this a group session, and the stored content type 0 means that none is
    // set. The lookup therefore reads the content, first the message text and, once it is set, the
    // separate JSON.
    auto m = MTMessageEntity::initWithServerMessageIDLocalMessageID(1, 0, 17, 0, 0, "group_5", "7", "5",
                                                                    R"({"type":1})", 1);
    EXPECT_EQ(m->sessionType(), 2);
    EXPECT_EQ(MTMessageEntity::msgContentTypeByMsg(m.get()), 11u);
    m->setJsonMsgContent(R"({"exttyp":21})");
    EXPECT_EQ(MTMessageEntity::msgContentTypeByMsg(m.get()), 22u);
    m->setMsgContentType(24);
    EXPECT_EQ(MTMessageEntity::msgContentTypeByMsg(m.get()), 24u);
    // Type 18 marks a voice message, so the result is 2 although the content "x" says nothing
    // about audio.
    auto voice = MTMessageEntity::initWithServerMessageIDLocalMessageID(1, 0, 18, 0, 0, "group_5", "7", "5", "x", 1);
    EXPECT_EQ(MTMessageEntity::msgContentTypeByMsg(voice.get()), 2u);
    EXPECT_EQ(MTMessageEntity::msgContentTypeByMsg(nullptr), 0u);
}

TEST_F(MessageEntityTest, PartsConstructionAndContentFallback)
{
    auto m = MTMessageEntity::initWithServerMessageIDLocalMessageID(9, 1000000005, 1, 21, 1700000000, "2001", "7",
                                                                    "2001", "text", 0);
    EXPECT_EQ(m->sessionType(), 1);
    EXPECT_EQ(m->messageID(), 1000000005u);
    // The stored JSON stays null while jsonMsgContent answers with the message text. Use the
    // stored getter to tell a missing value from a fallback.
    EXPECT_TRUE(m->storedJsonMsgContent().isNull());
    EXPECT_EQ(m->jsonMsgContent(), "text");
    EXPECT_TRUE(m->info().isEmpty());
    m->setJsonMsgContent(R"({"content":"json"})");
    EXPECT_EQ(m->jsonMsgContent(), R"({"content":"json"})");
    EXPECT_EQ(MTMessageEntity::contentDicByMsg(m.get()).toObject().value("content"), "json");
}

TEST_F(MessageEntityTest, LocalIdsAreConsecutiveAndStayAboveStoredOnes)
{
    // Ids come from one shared counter, so the checks compare ids with each other instead of
    // expecting fixed numbers that would depend on which tests ran before.
    auto first = MTMessageEntity::initWithServerMessageIDType(0, 1, 0, 0, "1", "7", "1", "a", 0);
    auto second = MTMessageEntity::initWithServerMessageIDType(0, 1, 0, 0, "1", "7", "1", "b", 0);
    EXPECT_GT(first->messageID(), 1000000000u);
    EXPECT_EQ(second->messageID(), first->messageID() + 1);

    // If second has id N, raising to N+500 makes the next id N+501, and the one after it N+502.
    // Without this step a new local message could reuse the id of a stored one.
    MTMessageEntity::raiseLocalMessageIDsAbove(second->messageID() + 500);
    EXPECT_EQ(MTMessageEntity::nextLocalMessageID(), second->messageID() + 501);
    // A smaller stored id never moves the counter back.
    MTMessageEntity::raiseLocalMessageIDsAbove(5);
    EXPECT_EQ(MTMessageEntity::nextLocalMessageID(), second->messageID() + 502);
}

TEST_F(MessageEntityTest, ImagesOfContent)
{
    const QString text = "a" + img("http://h/1.png") + " b " + img("/local/2.png") + img("https://h/3.gif") + "c";
    EXPECT_EQ(MTMessageEntity::getAllImageFromContent(text),
              QStringList({"http://h/1.png", "/local/2.png", "https://h/3.gif"}));

    auto m = MTMessageEntity::initWithServerMessageIDLocalMessageID(1, 0, 1, 0, 0, "1", "7", "1", text, 1);
    // imageURL keeps the http and https addresses and drops the local path, whereas
    // getAllImageFromContent returns the three in text order.
    EXPECT_EQ(m->imageURL(), QStringList({"http://h/1.png", "https://h/3.gif"}));
    m->setJsonMsgContent(QString::fromUtf8(QJsonDocument(QJsonObject{{"content", img("http://j/x.png")}}).toJson()));
    EXPECT_EQ(m->imageURL(), QStringList({"http://j/x.png"}));
    // Once JSON is set it decides alone: a content that is not a string gives no images rather
    // than falling back to the message text, which still holds some.
    m->setJsonMsgContent(R"({"content":5})");
    EXPECT_TRUE(m->imageURL().isEmpty());
}

TEST_F(MessageEntityTest, VideoCoverOnTheEncipheredStore)
{
    // A frame address is returned unchanged when the stored type is 16, the scheme is not ftp and
    // the host equals encimg.velune.example in any letter case. A longer host that merely begins
    // with that name does not match. The last row has the right JSON but stored type 0, so it
    // gives null.
    struct Case {
        quint64 type;
        const char* json;
        QString frame;
    } cases[] = {
        {16, R"({"exttyp":16,"frame":"https://ENCIMG.velune.example/f.png"})", "https://ENCIMG.velune.example/f.png"},
        {16, R"({"exttyp":16,"frame":"http://img.velune.example/f.png"})", QString()},
        {16, R"({"exttyp":16,"frame":"ftp://encimg.velune.example/f.png"})", QString()},
        {16, R"({"exttyp":16,"frame":"http://encimg.velune.example.evil/f.png"})", QString()},
        {0, R"({"exttyp":16,"frame":"http://encimg.velune.example/f.png"})", QString()},
    };
    for (const auto& c : cases) {
        auto m = MTMessageEntity::initWithServerMessageIDLocalMessageID(1, 0, 1, c.type, 0, "1", "1", "7", c.json, 1);
        EXPECT_EQ(m->videoFrameEncryptURL(), c.frame) << c.json;
    }
}

TEST_F(MessageEntityTest, ImageSizesInTextOrder)
{
    QTemporaryDir dir;
    const QString wide = dir.filePath("wide.png");
    const QString tall = dir.filePath("tall.jpg");
    const QString junk = dir.filePath("junk.png");
    QImage(40, 10, QImage::Format_RGB32).save(wide);
    QImage(3, 90, QImage::Format_RGB32).save(tall);
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an image");
    f.close();
    // Junk and missing files still take a place as 0_0. Sizes are matched to images by position,
    // so leaving one out would shift the sizes after it.
    EXPECT_EQ(MTMessageEntity::getAllImageWHByPaths({wide, junk, tall, dir.filePath("missing")}),
              "40_10,0_0,3_90,0_0");
    EXPECT_EQ(MTMessageEntity::getAllImageWHByPaths({}), "");
}

TEST_F(MessageEntityTest, LocalImageEntersTheCacheAtTheAskedSize)
{
    QTemporaryDir dir;
    const QString big = dir.filePath("big.png");
    const QString small = dir.filePath("small.png");
    ASSERT_TRUE(QImage(600, 300, QImage::Format_RGB32).save(big));
    ASSERT_TRUE(QImage(100, 50, QImage::Format_RGB32).save(small));
    MTImageCache& cache = MTImageCache::shareInstance();

    // The size in the address is a box to fit, not a size to fill: 600 by 300 is scaled by 300/600
    // = 0.5 to 300 by 150. The complete address, query included, is the cache key.
    const QString thumbUrl = "http://img.velune.example/a.png?vlImgW=300&vlImgH=300";
    const QString path = MTMessageEntity::veluneDealImageForPath(big, thumbUrl);
    EXPECT_EQ(path, cache.getFilePathWithKey(thumbUrl));
    EXPECT_EQ(QImage(path).size(), QSize(300, 150));

    // At 100 by 50 the picture already fits the box, so its bytes are stored as they are; encoding
    // it again could change them.
    const QString plainUrl = "http://img.velune.example/b.png?vlImgW=300&vlImgH=300";
    const QString kept = MTMessageEntity::veluneDealImageForPath(small, plainUrl);
    QFile original(small), stored(kept);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), original.readAll());

    EXPECT_TRUE(MTMessageEntity::veluneDealImageForPath(QString(), thumbUrl).isNull());
}

TEST_F(MessageEntityTest, ModifyContentRewritesWorkingTextAndStores)
{
    auto m = MTMessageEntity::initWithServerMessageIDType(0, 1, 21, 0, "1", "7", "1",
                                                          R"({"file_name":"a.pdf","file_url":""})", 0);
    m->setJsonMsgContent(R"({"file_name":"a.pdf","file_url":""})");
    // Values and keys are paired by index. With two values for three keys the last key has no
    // partner and is not written. The working text changes, while the separately stored JSON keeps
    // the old empty file_url.
    m->modifyMessageContentObjects(QJsonArray{"http://f/a.pdf", 3}, {"file_url", "file_size", "unused"}, true);
    const QJsonObject now = modeljson::parseObject(m->messageContent());
    EXPECT_EQ(now.value("file_url"), "http://f/a.pdf");
    EXPECT_EQ(now.value("file_size"), 3);
    EXPECT_EQ(now.value("file_name"), "a.pdf");
    EXPECT_FALSE(now.contains("unused"));
    EXPECT_EQ(m->storedJsonMsgContent(), R"({"file_name":"a.pdf","file_url":""})");
    ASSERT_EQ(store.insertedMessages.size(), 1);
    EXPECT_EQ(store.insertedMessages.at(0), m);
}

class VoiceBodyTest : public ModelTest {
protected:
    QString cache() const { return QDir(applicationSupportDirectory()).filePath("7/VoiceCache"); }
};

TEST_F(VoiceBodyTest, HeaderGivesLengthAndPath)
{
    // The first four bytes are the length in seconds, high byte first. 0x3C is 60 and is accepted;
    // 0x3D is 61 and becomes 0, as does 0x8000000A. A body of four bytes or fewer has no audio, so
    // the length key is left out and the content is not classified as voice.
    struct Case {
        QByteArray body;
        std::optional<int> length;
    } cases[] = {
        {QByteArray::fromHex("0000003C") + "abc", 60},
        {QByteArray::fromHex("0000003D") + "abc", 0},
        {QByteArray::fromHex("000000") + "\x05" + "x", 5},
        {QByteArray::fromHex("8000000A") + "x", 0},
        {QByteArray::fromHex("0000003C"), std::nullopt},
        {QByteArray::fromHex("00"), std::nullopt},
        {QByteArray(), std::nullopt},
    };
    quint64 id = 100;
    for (const auto& c : cases) {
        // Each case gets its own id, and so its own file, so that decodes still running for
        // earlier cases do not share a path.
        const QJsonObject voice =
            modeljson::parseObject(MTMessageEntity::p_getMessageContentFromMsgData(c.body, ++id, "group_5"));
        EXPECT_EQ(voice.contains("length"), c.length.has_value()) << c.body.toHex().toStdString();
        if (c.length) {
            EXPECT_EQ(voice.value("length").toInt(), *c.length) << c.body.toHex().toStdString();
        }
        EXPECT_EQ(voice.value("path").toString(), cache() + QStringLiteral("/group_5-%1.wav").arg(id));
        EXPECT_EQ(MTMessageEntity::msgContentTypeByDic(voice, true), c.length ? 2u : 0u);
    }
    VoiceDecoder::waitForAll();
}

TEST_F(VoiceBodyTest, ShortBodyIsEmptyAudioAndNothingToDecode)
{
    for (const QByteArray& body : {QByteArray::fromHex("0000003C"), QByteArray("\x01\x02", 2)}) {
        const QJsonObject voice = modeljson::parseObject(MTMessageEntity::p_getMessageContentFromMsgData(body, 77, "9"));
        VoiceDecoder::waitForAll();
        QFile audio(cache() + "/9-77");
        ASSERT_TRUE(audio.exists());
        EXPECT_EQ(audio.size(), 0);
        EXPECT_FALSE(QFile::exists(voice.value("path").toString()));
        // Both bodies use id 77 and conversation 9. Without removing the file, the second pass
        // would find the first one's and prove nothing.
        audio.remove();
    }
}

TEST_F(VoiceBodyTest, SpeexAudioIsDecodedToWav)
{
    const QString encoder = QStandardPaths::findExecutable("speexenc");
    if (encoder.isEmpty() || QStandardPaths::findExecutable("speexdec").isEmpty())
        GTEST_SKIP() << "speex tools not installed";
    QTemporaryDir dir;
    // Half a second of 8 kHz, 16-bit mono silence with a tone, as raw PCM.
    QByteArray pcm;
    for (int i = 0; i < 4000; ++i) {
        // The sign flips after 20 samples, a period of 40, which at 8000 samples a second is a 200
        // Hz square wave; 4000 samples last half a second.
        const qint16 sample = static_cast<qint16>((i % 40) < 20 ? 3000 : -3000);
        pcm.append(reinterpret_cast<const char*>(&sample), 2);
    }
    QFile raw(dir.filePath("in.raw"));
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write(pcm);
    raw.close();
    QProcess enc;
    enc.start(encoder, {"--rate", "8000", "--le", "--16bit", dir.filePath("in.raw"), dir.filePath("in.spx")});
    ASSERT_TRUE(enc.waitForFinished(20000));
    QFile spx(dir.filePath("in.spx"));
    ASSERT_TRUE(spx.open(QIODevice::ReadOnly));
    // The header claims 2 seconds for half a second of sound, so the check below shows that the
    // length comes from the header and not from the audio.
    const QByteArray body = QByteArray::fromHex("00000002") + spx.readAll();

    // The id is 2 to the power 32. Cut to 32 bits it would be 0, and the file name checked at the
    // end would differ.
    const QJsonObject voice = modeljson::parseObject(MTMessageEntity::p_getMessageContentFromMsgData(body, 4294967296ull, "2001"));
    EXPECT_EQ(voice.value("length").toInt(), 2);
    VoiceDecoder::waitForAll();
    QFile wav(voice.value("path").toString());
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly)) << wav.fileName().toStdString();
    EXPECT_TRUE(wav.read(4) == "RIFF");
    EXPECT_TRUE(wav.fileName().endsWith("/2001-4294967296.wav"));
}

TEST_F(VoiceBodyTest, ConversationIdCannotLeaveTheCache)
{
    // The explicit size 6 is needed because the literal starts with zero bytes and would otherwise
    // be taken as empty. The conversation id holds path separators, yet the file must lie directly
    // in the cache folder.
    const QJsonObject voice =
        modeljson::parseObject(MTMessageEntity::p_getMessageContentFromMsgData(QByteArray("\0\0\0\1ab", 6), 1, "../../x"));
    VoiceDecoder::waitForAll();
    EXPECT_EQ(QFileInfo(voice.value("path").toString()).absolutePath(), cache());
}

} // namespace
