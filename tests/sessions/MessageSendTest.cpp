/*
 * Sends messages through the manager to a test server and checks both ends: the body the receiving
 * user gets, and the message object and callbacks the sender is left with. sendMessage returns a
 * message at once, while uploads, the request and its result follow later, so the tests wait for
 * the outcome before they count reports. Pictures are uploaded before their message goes out, and
 * the local paths in its text give way to URLs. Failed uploads, resends, forwards and sends that
 * cannot start are covered as well.
 */
#include "SendManagerFixture.h"

#include "upload/GKImageUploader.h"

#include "core/image/MTImageCache.h"
#include "im/GKTimeManager.h"

#include <QUrl>

using namespace velune;
using namespace velune::test;

namespace {

using MessageSend = SendManagerServerTest;

// Turns a picture's URL into its cloud key by dropping the slash that starts the path: the path
// /IM/a.png gives IM/a.png.
QString keyOf(const QString& url)
{
    return QUrl(url).path().mid(1);
}

// Trimming differs at the two ends: the leading line break and spaces go, while at the end the
// line break goes and the space before it stays.
TEST_F(MessageSend, TextReachesThePeerTrimmedUnderItsServerId)
{
    auto& lijing = watcher("lijing");
    SendOutcome single;
    auto m = manager.sendMessage(MessageInput::fromText("\n  你好 \n"), session("20002", 1), single.onSuccess(),
                                 single.onFailure());
    // The message comes back while the send is still under way: state 0 and no server id, which is
    // filled in once the server has answered.
    EXPECT_EQ(m->sendState(), 0u);
    EXPECT_EQ(m->messageServerID(), 0u);
    pb::IMMsgData pushed;
    const auto body = nextMessage(lijing, &pushed);
    ASSERT_TRUE(body);
    // The whole object is compared, so a group_name in a one-to-one body would fail here.
    EXPECT_EQ(*body, (QJsonObject{{"content", "你好 "}, {"name", "王晓明"}}));
    EXPECT_EQ(pushed.fromuserid(), kXiaoming);
    ASSERT_TRUE(wait(single));
    drainMainQueue();
    EXPECT_EQ(single.successes, 1);
    EXPECT_EQ(single.failures, 0);
    EXPECT_EQ(m->messageServerID(), pushed.msgid());
    EXPECT_GT(m->messageServerID(), 0u);

    // In a group the body names the group.
    SendOutcome group;
    // Session type 2 makes this a group message, which changes the message type to 17 and adds
    // group_name to the body.
    auto g = manager.sendMessage(MessageInput::fromText("大家好"), session("30002", 2), group.onSuccess(), group.onFailure());
    EXPECT_EQ(g->msgType(), 17);
    const auto groupBody = nextMessage(lijing);
    ASSERT_TRUE(groupBody);
    EXPECT_EQ(groupBody->value("group_name").toString(), "客户端攻坚组");
    ASSERT_TRUE(wait(group));
    EXPECT_EQ(group.successes, 1);
}

TEST_F(MessageSend, TwoImagesOfOneMessageUploadBeforeItIsSent)
{
    auto& lijing = watcher("lijing");
    // The two sizes differ, so a swapped order would show in w_h, which lists them in the order of
    // the markers.
    const QString a = writeImage("pictures/a.png", 8, 6);
    const QString b = writeImage("pictures/b.png", 5, 4);
    SendOutcome outcome;
    auto m = manager.sendMessage(MessageInput::fromText("看" + imageMarker(a) + "和" + imageMarker(b)),
                                 session("20002", 1), outcome.onSuccess(), outcome.onFailure());
    // Returned at once, in flight, with the images already in the image cache.
    EXPECT_EQ(m->sendState(), 0u);
    EXPECT_EQ(m->info().value("w_h").toString(), "8_6,5_4");
    // At this point the markers still name local files; the URLs take their place in the body that
    // is sent.
    const QStringList local = MTMessageEntity::getAllImageFromContent(m->messageContent());
    ASSERT_EQ(local.size(), 2);
    const QString stamp = QFileInfo(local[0]).fileName();
    for (const QString& path : local)
        EXPECT_TRUE(QFileInfo::exists(path));

    const auto body = nextMessage(lijing);
    ASSERT_TRUE(body);
    const QStringList urls = MTMessageEntity::getAllImageFromContent(body->value("content").toString());
    ASSERT_EQ(urls.size(), 2);
    for (const QString& url : urls) {
        EXPECT_TRUE(url.startsWith("http://")) << url.toStdString();
        EXPECT_TRUE(server.cloud().contains("general", keyOf(url))) << url.toStdString();
        // The sender's own copy is found in the cache under the URL.
        EXPECT_TRUE(QFileInfo::exists(MTImageCache::shareInstance().getFilePathWithKey(url)));
    }
    // Both names carry the same millisecond stamp and differ in the index that follows it.
    const QString first = QFileInfo(keyOf(urls[0])).completeBaseName();
    const QString second = QFileInfo(keyOf(urls[1])).completeBaseName();
    // Names ending in 50 and 51, for example, are both cut to the same stem ending in 5, which
    // leaves 0 and 1 as the indexes.
    EXPECT_EQ(first.chopped(1), second.chopped(1));
    EXPECT_EQ(first.right(1), "0");
    EXPECT_EQ(second.right(1), "1");
    EXPECT_EQ(body->value("w_h").toString(), "8_6,5_4");
    EXPECT_EQ(body->value("content").toString(), "看" + imageMarker(urls[0]) + "和" + imageMarker(urls[1]));

    ASSERT_TRUE(wait(outcome));
    drainMainQueue();
    EXPECT_EQ(outcome.successes, 1);
    // After the send the sender's message carries the URLs too, no longer the local paths.
    EXPECT_EQ(m->messageContent(), body->value("content").toString());
    Q_UNUSED(stamp);
}

// Each message has one picture, at index 0, so with the clock frozen a name made of the time stamp
// and that index alone would be the same for both. One upload would then replace the other in the
// cloud and in the image cache.
TEST_F(MessageSend, PicturesSentInOneMillisecondKeepTheirOwnNamesAndCloudKeys)
{
    // A drop of several pictures sends one message for each, well inside one millisecond.
    auto& lijing = watcher("lijing");
    // Server time stands still (upload tokens are dated by it, so it stays the server's).
    const double frozen = UtilTools::serverTimeMillisecond();
    UtilTools::setServerTimeMillisecondSource([frozen] { return frozen; });
    // A destructor puts the real clock back even when an ASSERT leaves the test early.
    struct Restore {
        ~Restore()
        {
            UtilTools::setServerTimeMillisecondSource(
                [] { return GKTimeManager::instance().getcheckTimeWithServiceTimeMillisecond(); });
        }
    } restore;
    // The size serves as each picture's identity: 7_5 and 3_9 show which message a body belongs
    // to, whatever the order of arrival.
    const QList<QSize> sizes{{7, 5}, {3, 9}};
    SendOutcome outcomes[2];
    QList<MTMessageEntityPtr> sent;
    for (int i = 0; i < 2; ++i) {
        const QString path = writeImage(QStringLiteral("drop/%1.png").arg(i), sizes[i].width(), sizes[i].height());
        // The loop does not wait for the first outcome before it starts the second send.
        sent << manager.sendOneImageMessageByPath(path, session("20002", 1), outcomes[i].onSuccess(),
                                                  outcomes[i].onFailure());
        ASSERT_TRUE(sent.last());
    }
    // The two may arrive in either order; each names its picture's size.
    QHash<QString, QString> urlBySize;
    for (int i = 0; i < 2; ++i) {
        const auto body = nextMessage(lijing);
        ASSERT_TRUE(body);
        const QStringList found = MTMessageEntity::getAllImageFromContent(body->value("content").toString());
        ASSERT_EQ(found.size(), 1);
        urlBySize.insert(body->value("w_h").toString(), found.first());
    }
    QStringList urls;
    for (const QSize& size : sizes) {
        // A size that never arrived gives an empty URL, which the assertion below catches before
        // it is used as a key.
        const QString url = urlBySize.value(QStringLiteral("%1_%2").arg(size.width()).arg(size.height()));
        SCOPED_TRACE(url.toStdString());
        ASSERT_FALSE(url.isEmpty());
        EXPECT_TRUE(server.cloud().contains("general", keyOf(url)));
        // The sender's own copy under each URL is that message's picture.
        EXPECT_EQ(QImage(MTImageCache::shareInstance().getFilePathWithKey(url)).size(), size);
        urls << url;
    }
    EXPECT_NE(urls[0], urls[1]);
    for (const SendOutcome& o : outcomes)
        EXPECT_TRUE(wait(o));
    drainMainQueue();
    EXPECT_EQ(outcomes[0].successes + outcomes[1].successes, 2);
}

// Each message has two pictures, and at least one upload fails. However many fail, the sender gets
// a single report with the upload's own code, the message ends in state 2, and no server id is
// assigned.
TEST_F(MessageSend, AFailedUploadReportsOnceAndSendsNothing)
{
    auto& lijing = watcher("lijing");
    struct Case {
        const char* name;
        bool badToken;
        bool missingFile;
        int code;
    };
    const Case cases[] = {
        {"bad token", true, false, 401},
        {"missing file", false, true, -6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again in every round, so the bad token of the first case does not carry over to the
        // second.
        useClientSettings(c.badToken ? QStringLiteral("not-the-secret") : QStringLiteral("sk-general"));
        const QString a = writeImage(QStringLiteral("pictures/%1-a.png").arg(c.name), 3, 3);
        // With a bad token both files exist, so the token is the cause; in the other case b is a
        // path that was never written.
        const QString b = c.missingFile ? dir.filePath("nowhere/b.png") : writeImage(QStringLiteral("pictures/%1-b.png").arg(c.name), 3, 3);
        SendOutcome outcome;
        auto m = manager.sendMessage(MessageInput::fromText(imageMarker(a) + imageMarker(b)), session("20002", 1),
                                     outcome.onSuccess(), outcome.onFailure());
        // The first report already ends this wait, while the message's other upload may still be
        // running.
        ASSERT_TRUE(wait(outcome));
        // Every upload of the message ends.
        ASSERT_TRUE(waitUntil([&] { return !manager.imageUpload().isUploading(); }, 15000));
        drainMainQueue();
        EXPECT_EQ(outcome.failures, 1);
        EXPECT_EQ(outcome.successes, 0);
        EXPECT_EQ(outcome.error.source, MessageSendError::Upload);
        EXPECT_EQ(outcome.error.code, c.code);
        EXPECT_EQ(m->sendState(), 2u);
        EXPECT_EQ(m->messageServerID(), 0u);
    }
    // Checked after both rounds, so a request sent late by either case is noticed as well.
    EXPECT_TRUE(nothingSent(lijing, 3, 769));
    EXPECT_TRUE(QFileInfo::exists(UtilTools::uploadErrorLogPath()));
}

// The failed message mixes a picture that already has a cloud URL with one that is still a local
// file. The first marker must stay as it is, and the second must be replaced by a new URL.
TEST_F(MessageSend, TheUsersResendKeepsUploadedImagesAndUploadsTheRest)
{
    auto& lijing = watcher("lijing");
    const QString uploaded = "http://" + server.cloud().mediaHost("general") + "/IM/MAC/202603/done.png";
    const QString local = writeImage("pictures/again.png", 2, 2);
    auto failed = MTMessageEntity::initWithServerMessageIDType(0, 1, 0, 5, "20002", "20001", "20002",
                                                               imageMarker(uploaded) + "再试" + imageMarker(local), 2);
    failed->setSessionType(1);
    // Sizes travel with the resend through info: the test writes no file for the uploaded picture,
    // so its 1_1 can come from nowhere else.
    failed->mutableInfo().insert("w_h", "1_1,2_2");
    SendOutcome outcome;
    auto again = manager.sendByMsgEntity(failed, session("20002", 1), outcome.onSuccess(), outcome.onFailure());
    // A resend works on a new message object, which starts at state 0 while the failed one keeps
    // its content.
    ASSERT_NE(again, failed);
    EXPECT_EQ(again->sendState(), 0u);
    EXPECT_EQ(again->info(), failed->info());
    const auto body = nextMessage(lijing);
    ASSERT_TRUE(body);
    const QStringList urls = MTMessageEntity::getAllImageFromContent(body->value("content").toString());
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[0], uploaded);
    EXPECT_NE(urls[1], local);
    EXPECT_TRUE(server.cloud().contains("general", keyOf(urls[1])));
    EXPECT_EQ(body->value("w_h").toString(), "1_1,2_2");
    ASSERT_TRUE(wait(outcome));
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(failed->messageContent(), imageMarker(uploaded) + "再试" + imageMarker(local)); // the old one is untouched
}

// A forward rewrites the parts of the body that depend on sender and target, and keeps the rest.
// For a chat record it also builds an attachment from the boundle keys.
TEST_F(MessageSend, ForwardedMessagesKeepTheirKeysAndChatRecordsTravelWithTheirAttachment)
{
    auto& lijing = watcher("lijing");
    // name and group_name hold stale values on purpose, so the checks can tell whether they were
    // replaced.
    const QString record = compactJson({{"boundle_msgid_list", QJsonArray{"7", "9"}},
                                        {"boundle_session_id", "20003"},
                                        {"boundle_session_type", "1"},
                                        {"title", "聊天记录"},
                                        {"group_name", "旧群"},
                                        {"name", "别人"}});
    auto chat = MTMessageEntity::initWithServerMessageIDType(0, 17, MsgContentChatRecord, 5, "group_30002", "20001",
                                                             "30002", record, 0);
    SendOutcome outcome;
    manager.p_sendForwardMsg(chat, session("30002", 2), outcome.onSuccess(), outcome.onFailure());
    pb::IMMsgData pushed;
    const auto body = nextMessage(lijing, &pushed);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->value("name").toString(), "王晓明");
    EXPECT_EQ(body->value("group_name").toString(), "客户端攻坚组");
    EXPECT_EQ(body->value("title").toString(), "聊天记录");
    EXPECT_EQ(chat->messageContent(), chat->jsonMsgContent());
    const QJsonObject attach = jsonObject(QString::fromStdString(pushed.attachdata()));
    // The ids change type on the way: the record holds "20003" and "1" as strings, the attachment
    // has them as numbers, and the message ids stay strings.
    EXPECT_EQ(attach, (QJsonObject{{"boundle_info", QJsonObject{{"session_id", 20003},
                                                                 {"session_type", 1},
                                                                 {"msg_id_list", QJsonArray{"7", "9"}}}}}));
    ASSERT_TRUE(wait(outcome));
    EXPECT_EQ(outcome.successes, 1);

    // A plain text forwarded to one person loses the group name it had.
    auto text = MTMessageEntity::initWithServerMessageIDType(0, 1, 0, 5, "20003", "20001", "20003", "\n转发的话\n", 0);
    // The stored JSON has a group name although the target is one person, so the forward has to
    // remove the key and not just overwrite it.
    text->setJsonMsgContent(compactJson({{"content", "转发的话"}, {"group_name", "旧群"}, {"name", "别人"}}));
    SendOutcome second;
    manager.p_sendForwardMsg(text, session("20002", 1), second.onSuccess(), second.onFailure());
    const auto textBody = nextMessage(lijing);
    ASSERT_TRUE(textBody);
    EXPECT_EQ(*textBody, (QJsonObject{{"content", "转发的话"}, {"name", "王晓明"}}));
    // The message's own text keeps its line breaks; the body was sent without them.
    EXPECT_EQ(text->messageContent(), "\n转发的话\n");
    ASSERT_TRUE(wait(second));
}

// Neither send can start, yet both follow the usual contract: the call returns a message, and the
// failure comes later through the callback, once.
TEST_F(MessageSend, WithoutNetworkOrSessionAMessageFailsOnceAtOnce)
{
    SendOutcome noSession;
    auto orphan = manager.sendMessage(MessageInput::fromText("x"), nullptr, noSession.onSuccess(), noSession.onFailure());
    EXPECT_EQ(noSession.failures, 0); // never from inside the call
    ASSERT_TRUE(wait(noSession));
    EXPECT_EQ(orphan->sendState(), 2u);
    EXPECT_EQ(noSession.error.source, MessageSendError::Session);

    // The client state is a shared instance, so WiFi is set again below once the offline send has
    // been reported.
    GKClientState::shareInstance().setNetworkState(GKClientState::NetworkNone);
    SendOutcome offline;
    auto m = manager.sendMessage(MessageInput::fromText("y"), session("20002", 1), offline.onSuccess(), offline.onFailure());
    EXPECT_EQ(offline.failures, 0);
    ASSERT_TRUE(wait(offline));
    drainMainQueue();
    GKClientState::shareInstance().setNetworkState(GKClientState::NetworkWiFi);
    EXPECT_EQ(offline.failures, 1);
    EXPECT_EQ(offline.error.code, 1004);
    // Unlike a send that timed out, this one is left with no sequence number to reuse.
    EXPECT_FALSE(m->msgSeqNo()); // no second attempt was made
    // Counted again here, so a second report for the first message during the offline send would
    // be seen.
    EXPECT_EQ(noSession.failures, 1);
}

} // namespace
