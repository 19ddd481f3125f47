/*
 * Checks how a picture in a chat message is added to the custom emoticons, and how a location in a
 * message opens a map page. A case puts a picture file in the image cache and its message in
 * ActionHost, then posts the page's script message to the controller, which reaches the handlers
 * set by installMessageViewActions. The network steps are closures in CustomEmoticonAdd::Services
 * that note their arguments and answer inside the call, so tips, requests and collected emoticons
 * can be compared right afterwards. Services, handlers and the emoticon list are shared beyond one
 * case, so SetUp fills or empties them and TearDown clears them.
 */
#include "MsgViewFixture.h"

#include "chat/emotion/GKCustomEmotionsModule.h"
#include "core/AppFolder.h"
#include "core/UtilTools.h"
#include "core/cloud/CloudTools.h"
#include "core/image/MTImageCache.h"
#include "model/ModelTexts.h"
#include "msgview/CustomEmoticonAdd.h"
#include "msgview/MessageViewsInstall.h"
#include "msgview/MsgViewTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>

using namespace velune;
using namespace velune::test;

namespace {

namespace mt = msgview::texts;

// Runs the page actions the client installs and keeps the tips and the opened links.
struct ActionHost : FakeHost {
    QList<MTMessageEntityPtr> stored;
    QStringList tips;
    void readMessageForId(quint64 id, const QString& session, MessageFound done) override
    {
        done(storedMessage(id, session));
    }
    // Returns the first message with that server id, or a null pointer when none has it. The
    // session is ignored, so ids must differ within a case.
    MTMessageEntityPtr storedMessage(quint64 id, const QString&) const
    {
        for (const auto& m : stored)
            if (m->messageServerID() == id)
                return m;
        return {};
    }
    void showTip(QWidget*, const QString& text) override { tips << text; }
    // Goes past FakeHost to ChatWebHost's own version, because here the installed handlers have to
    // run.
    void pageAction(VLChatWebController& view, const QString& action, const QVariant& data) override
    {
        ChatWebHost::pageAction(view, action, data);
    }
};

const QString kPlain = QStringLiteral("http://img.test");
// Has to be an address that UtilTools::isQiNiuEncryptURL accepts; the upload case asserts this
// before relying on it.
const QString kEncrypted = QStringLiteral("http://encimg.velune.example");

class CustomEmoticonTest : public MsgViewTest {
protected:
    void SetUp() override
    {
        MsgViewTest::SetUp();
        MsgViewServices::setHost(&actions);
        installMessageViewActions();
        // With an empty record source and the list cleared, an emoticon collected by an earlier
        // case cannot make a picture count as already added.
        GKCustomEmotionsModule::setRecordSource([] { return QList<GKEmotionCollecModel>(); });
        GKCustomEmotionsModule::removeEmotions();
        // The cached pictures are removed from disk and from memory, so a case finds just the
        // files it writes itself.
        QDir(MTImageCache::pathByType(0)).removeRecursively();
        MTImageCache::shareInstance().clearMemory();

        CustomEmoticonAdd::Services s;
        // An address missing from plainHost answers with nullopt, meaning that the plain host has
        // no such picture. For an encrypted picture this is what leads to an upload.
        s.fetchPlain = [this](const QString& url, std::function<void(std::optional<QByteArray>)> done) {
            fetched << url;
            done(plainHost.contains(url) ? std::optional<QByteArray>(plainHost.value(url)) : std::nullopt);
        };
        // The key has no leading slash, so it is joined to the host with one to give the link.
        s.uploadPlain = [this](const QString& path, const QString& key, std::function<void(std::optional<QString>)> done) {
            uploads << key;
            uploadedFrom << path;
            done(uploadWorks ? std::optional<QString>(kPlain + "/" + key) : std::nullopt);
        };
        // Three outcomes: a refusal with the back end's text, a failure without text when the
        // request did not get through, or success with a new id. The path is noted first, so the
        // first success gives "101".
        s.addOnServer = [this](const QString& path, std::function<void(const QString&)> success,
                               std::function<void(const std::optional<QString>&)> failure) {
            added << path;
            if (refusal)
                failure(*refusal);
            else if (requestFails)
                failure(std::nullopt);
            else
                success(QString::number(100 + added.size()));
        };
        s.userCenterId = [] { return QStringLiteral("u-7"); };
        s.httpBase = [] { return kPlain; };
        s.httpsBase = [] { return QStringLiteral("https://img.test"); };
        CustomEmoticonAdd::setServices(s);

        view = std::make_unique<VLChatWebController>(&sink);
        view->module = VLChatWebModule::initWithSession(session("2001", 40));
    }
    void TearDown() override
    {
        view.reset();
        // The closures capture this fixture, so they must be dropped before it is destroyed.
        CustomEmoticonAdd::setServices(std::nullopt);
        GKCustomEmotionsModule::removeEmotions();
        GKCustomEmotionsModule::setRecordSource(nullptr);
        MsgViewServices::setPageActionHandler(QStringLiteral("addCustomEmoji"), nullptr);
        MsgViewServices::setPageActionHandler(QStringLiteral("clickLookLocation"), nullptr);
        MsgViewTest::TearDown();
    }

    // A picture message whose picture the cache holds with that many bytes.
    QString picture(quint64 serverId, const QString& url, qint64 bytes, quint64 type = 1)
    {
        const QString path = MTImageCache::shareInstance().getFilePathWithKey(url);
        // SetUp removed the cache directory, so it has to be made again before the file can be
        // written.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
        f.close();
        // The address stands between the image marks in the message's text; that is where a
        // picture file is matched to its message.
        auto m = text(serverId, texts::kImageOpen + url + texts::kImageClose);
        m->setMsgContentType(type);
        actions.stored << m;
        return path;
    }
    // Posts what the page would send: the local path as an encoded file address, and the server id
    // as a bare JSON number.
    void add(const QString& fileSrc, quint64 serverId)
    {
        view->userContentControllerDidReceiveScriptMessage(
            "veluneMacJS", QVariantMap{{"body", "addCustomEmoji"},
                                       {"data", QStringLiteral(R"({"fileSrc":"%1","messageServerId":%2})")
                                                    .arg(QString::fromUtf8(QUrl::fromLocalFile(fileSrc).toEncoded()))
                                                    .arg(serverId)}});
    }
    void post(const QString& location)
    {
        view->userContentControllerDidReceiveScriptMessage("veluneMacJS",
                                                           QVariantMap{{"body", "clickLookLocation"}, {"data", location}});
    }
    // The addresses of the collected emoticons, which are paths without a host, such as
    // "/IM/MAC/202612/same.png".
    static QStringList collectedPaths()
    {
        QStringList out;
        for (const auto& e : GKCustomEmotionsModule::shareInstance().getAllEmotions())
            out << e.url;
        return out;
    }

    ActionHost actions;
    std::unique_ptr<VLChatWebController> view;
    QHash<QString, QByteArray> plainHost;
    // In order: addresses asked of the plain host, upload keys, local files uploaded from, and
    // paths sent to the back end.
    QStringList fetched, uploads, uploadedFrom, added;
    bool uploadWorks = true, requestFails = false;
    std::optional<QString> refusal;
};

TEST_F(CustomEmoticonTest, SizeLimitIsTwoMillionBytesAndIsCheckedBeforeAnyRequest)
{
    struct Case {
        qint64 bytes;
        bool accepted;
    };
    quint64 id = 100;
    // The limit itself is accepted: 2,000,000 bytes pass and one byte more is refused.
    for (const Case& c : {Case{2'000'000, true}, Case{2'000'001, false}, Case{1, true}}) {
        SCOPED_TRACE(c.bytes);
        actions.tips.clear();
        fetched.clear();
        added.clear();
        GKCustomEmotionsModule::removeEmotions();
        // The byte count is part of the name, so the three pictures have different addresses and
        // cache files.
        const QString url = kPlain + QStringLiteral("/IM/MAC/202612/p%1.png").arg(c.bytes);
        ++id;
        add(picture(id, url, c.bytes), id);
        if (c.accepted) {
            EXPECT_EQ(added, QStringList{QStringLiteral("/IM/MAC/202612/p%1.png").arg(c.bytes)});
            EXPECT_EQ(actions.tips, QStringList{mt::kEmoticonAdded});
        } else {
            // The cached file's size is enough to refuse it, so not even the plain host is asked.
            EXPECT_TRUE(fetched.isEmpty());
            EXPECT_TRUE(added.isEmpty());
            EXPECT_EQ(actions.tips, QStringList{mt::kEmoticonTooBig});
        }
    }
    // The plain host's copy is held to the same limit.
    actions.tips.clear();
    added.clear();
    const QString url = kPlain + "/IM/MAC/202612/big.png";
    // The cached file has 10 bytes and would pass; it is the plain host's 2,000,001 bytes that
    // cause the refusal.
    plainHost.insert(url, QByteArray(2'000'001, 'y'));
    add(picture(11, url, 10), 11);
    EXPECT_TRUE(added.isEmpty());
    EXPECT_EQ(actions.tips, QStringList{mt::kEmoticonTooBig});
}

TEST_F(CustomEmoticonTest, TheSamePictureTwiceIsRefusedTheSecondTimeWithoutARequest)
{
    const QString url = kPlain + "/IM/MAC/202612/same.png";
    const QString path = picture(12, url, 500);
    add(path, 12);
    // The first attempt must have succeeded, or the refusal of the second would prove nothing.
    ASSERT_EQ(collectedPaths(), QStringList{"/IM/MAC/202612/same.png"});
    fetched.clear();
    added.clear();
    actions.tips.clear();
    add(path, 12);
    EXPECT_EQ(actions.tips, QStringList{mt::kEmoticonExists});
    EXPECT_TRUE(fetched.isEmpty());
    EXPECT_TRUE(added.isEmpty());
    EXPECT_EQ(collectedPaths().size(), 1);
}

TEST_F(CustomEmoticonTest, AnEncryptedPictureIsUploadedOnceToThePlainHostAndAddedWithItsPlainPath)
{
    const QString url = kEncrypted + "/IM/MAC/202612/secret.png";
    ASSERT_TRUE(UtilTools::isQiNiuEncryptURL(QUrl(url)));
    const QString path = picture(13, url, 800);
    add(path, 13);
    // The plain host is asked first, at the same path as the encrypted address.
    EXPECT_EQ(fetched, QStringList{kPlain + "/IM/MAC/202612/secret.png"});
    EXPECT_EQ(uploads, QStringList{"IM/MAC/202612/secret.png"});
    // The upload reads the cached file; nothing is downloaded again from the encrypted host.
    EXPECT_EQ(uploadedFrom, QStringList{path});
    EXPECT_EQ(added, QStringList{"/IM/MAC/202612/secret.png"});
    EXPECT_EQ(collectedPaths(), QStringList{"/IM/MAC/202612/secret.png"});

    // Already on the plain host: no upload.
    uploads.clear();
    const QString second = kEncrypted + "/IM/MAC/202612/known.png";
    // The plain host now has the picture, so its path can be added without an upload.
    plainHost.insert(kPlain + "/IM/MAC/202612/known.png", "tiny");
    add(picture(14, second, 10), 14);
    EXPECT_TRUE(uploads.isEmpty());
    EXPECT_EQ(added.last(), "/IM/MAC/202612/known.png");

    // A failed upload adds nothing.
    uploadWorks = false;
    actions.tips.clear();
    add(picture(15, kEncrypted + "/IM/MAC/202612/lost.png", 10), 15);
    EXPECT_EQ(actions.tips, QStringList{mt::kEmoticonCannotCollect});
    // Still the two from before, secret.png and known.png: the back end is not asked once the
    // upload has failed.
    EXPECT_EQ(added.size(), 2);
}

TEST_F(CustomEmoticonTest, PicturesThatCannotBeCollectedAndTheBackEndsAnswers)
{
    // A picture file that is gone.
    add(applicationSupportDirectory() + "/NewImageCache/none.png", 20);
    // takeLast removes the tip it checks, so a later step that gives no tip cannot pass on an old
    // one.
    EXPECT_EQ(actions.tips.takeLast(), mt::kEmoticonImageMissing);
    // A recalled message.
    const QString recalled = picture(21, kPlain + "/IM/MAC/202612/r.png", 10, 13);
    add(recalled, 21);
    EXPECT_EQ(actions.tips.takeLast(), mt::kEmoticonRecalled);
    // A picture of another host that the plain host does not have.
    add(picture(22, "http://elsewhere.example/a.png", 10), 22);
    EXPECT_EQ(actions.tips.takeLast(), mt::kEmoticonCannotCollect);
    // A file of no picture of the message.
    const QString other = applicationSupportDirectory() + "/NewImageCache/other.png";
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    // Message 23 has a picture of its own, and other.png exists on disk. The refusal therefore
    // comes from the two not matching, not from a missing file.
    picture(23, kPlain + "/IM/MAC/202612/mine.png", 10);
    add(other, 23);
    EXPECT_EQ(actions.tips.takeLast(), mt::kEmoticonCannotCollect);
    EXPECT_TRUE(added.isEmpty());

    // The back end refuses with its message, or cannot be reached; nothing is collected then.
    refusal = QStringLiteral("表情数量已达上限");
    add(picture(24, kPlain + "/IM/MAC/202612/s.png", 10), 24);
    EXPECT_EQ(actions.tips.takeLast(), *refusal);
    // addOnServer looks at refusal before requestFails, so it must be emptied for the failed
    // request to be played.
    refusal.reset();
    requestFails = true;
    add(picture(25, kPlain + "/IM/MAC/202612/t.png", 10), 25);
    EXPECT_EQ(actions.tips.takeLast(), mt::kRequestFailed);
    EXPECT_TRUE(collectedPaths().isEmpty());
}

TEST_F(CustomEmoticonTest, LocationsOpenTheMapPageAtTheirCoordinates)
{
    // The latitude is a string and the longitude a number; both forms have to be read.
    post(QStringLiteral(R"({"locName":"北京站","locInfo":"毛家湾胡同甲13号","latitude":"39.902","longitude":116.427})"));
    ASSERT_EQ(actions.opened.size(), 1);
    const QUrl url = actions.opened.first();
    EXPECT_EQ(url.scheme(), "https");
    const QUrlQuery query(url);
    // Coordinates are written with six decimals, so 39.902 becomes 39.902000 in the query and in
    // the fragment alike.
    EXPECT_EQ(query.queryItemValue("mlat"), "39.902000");
    EXPECT_EQ(query.queryItemValue("mlon"), "116.427000");
    EXPECT_EQ(url.fragment(), "map=17/39.902000/116.427000");
    // Missing or impossible coordinates open nothing.
    for (const char* bad : {R"({"locName":"x"})", R"({"latitude":"abc","longitude":1})", R"({"latitude":91,"longitude":1})",
                            R"({"latitude":1,"longitude":-180.5})"}) {
        post(QString::fromUtf8(bad));
        // The count stays at the one page opened above. The four inputs lack coordinates, hold
        // text that is no number, or lie outside 90 degrees of latitude or 180 of longitude.
        EXPECT_EQ(actions.opened.size(), 1) << bad;
    }
}

} // namespace
