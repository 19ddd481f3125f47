// File messages between two whole clients: 李静 (A, 20002) sends a 5 MB file, a video, an
// over-long text (which goes as a PDF) and, as a peer could, a file with a hostile name;
// 王晓明 (B, 20001) receives, cancels, downloads, opens and plays them. With
// VELUNE_SCREENSHOT_DIR set, both pages and the video player are saved there. A large file goes
// across and is opened.

#include "E2EFixture.h"

#include "support/TestVideo.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace files_test {

using namespace velune::e2e;

namespace {

using FilesTest = TwoClientsFixture;

// The file and video messages a page shows, with their transfer fields.
const QString kFileRowsProbe = QStringLiteral(R"JS(
(function () {
  return Array.prototype.map.call(document.querySelectorAll('#messages > .msg, #messages > .notice'), function (n) {
    var r = n.__record || {};
    return {
      type: Number(r.MsgContentType), server: Number(r.ServerID) || 0, own: n.classList.contains('own'),
      text: n.textContent, name: String(r.file_name || ''), size: Number(r.file_size) || 0,
      state: String(r.file_state || ''), progress: Number(r.file_progress) || 0, fileId: String(r.file_unique || ''),
      video: String(r.video_state || ''), sendState: Number(r.SendState)
    };
  });
})()
)JS");

// Each call runs the probe again and returns a snapshot, so a row held in a variable never changes
// afterwards. Code that waits for a state has to call this anew on every poll. A result that is
// not an array reads as an empty one.
QJsonArray fileRows(Client& client) { return client.js(kFileRowsProbe).toArray(); }

QJsonObject rowWhere(Client& client, const std::function<bool(const QJsonObject&)>& match)
{
    // Rows come in page order and the first match wins, so a predicate that fits several messages
    // yields the topmost.
    for (const QJsonValue& v : fileRows(client))
        if (match(v.toObject()))
            return v.toObject();
    // An empty object means "not found". Missing keys then read as "" or 0, so a poll on a row
    // that is not there yet fails its condition and tries again.
    return {};
}

// Matching the type as well as the exact name keeps out other rows that mention the file, such as
// the receipt notice, which quotes the name in its text.
QJsonObject fileRow(Client& client, const QString& name)
{
    return rowWhere(client, [&](const QJsonObject& row) { return row.value("type").toInt() == 21 && row.value("name").toString() == name; });
}

// Clicks a message's bubble in the page as the user does.
QString click(Client& client, qint64 serverId)
{
    // The bubble is found through the record's server id, so the message needs its id before it
    // can be clicked. 'clicked' tells that the click was delivered, not that it had an effect;
    // callers wait for the effect themselves. Notices are not searched.
    return client
        .js(QStringLiteral("(function(id){var ns=document.querySelectorAll('#messages > .msg');"
                           "for(var i=0;i<ns.length;i++){var r=ns[i].__record;if(r&&Number(r.ServerID)===id){"
                           "ns[i].querySelector('.bubble').click();return 'clicked';}}return 'not shown';})(%1)")
                .arg(serverId))
        .toString();
}

// The digest is lowercase hex and is compared as a plain string with the one a client reports, so
// both sides must keep that form.
QString sha256(const QByteArray& data) { return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()); }

// The steps build on one another: B's rows are captured once, and their ids then drive the cancel,
// the downloads, the preview and the player. The cancel has to come before the full download,
// because it checks that the final path is still empty.
TEST_F(FilesTest, FilesVideosAndALongTextGoAcrossAreDownloadedOpenedAndPlayed)
{
    ClientPair pair(QStringLiteral("lijing"), QStringLiteral("wangxiaoming"));
    startAndOpenChats(pair, QStringLiteral("20001"), QStringLiteral("20002"));
    // A failed ASSERT inside a helper returns from that helper alone, so the test has to stop
    // itself here, or it would go on with clients that did not start.
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;
    EXPECT_TRUE(a.call({{"cmd", "files.toolbar"}}).value("fileButton").toBool()) << "the file button shows";

    // A: a 5 MB file through the file button's road, a video as a phone sends it, a long text.
    QByteArray big(5 * 1024 * 1024, Qt::Uninitialized);
    // The fixed seed gives the same bytes on each run. fillRange counts 32-bit words: 5,242,880 /
    // 4 = 1,310,720. The size must stay a multiple of 4, or the last bytes would be left
    // uninitialized.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(big.data()), big.size() / 4);
    const QString bigPath = work.filePath(QStringLiteral("季度数据.bin"));
    {
        // The inner scope closes the file, which flushes it, before A is told to read it by path.
        QFile out(bigPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(big);
    }
    a.call({{"cmd", "files.send"}, {"path", bigPath}});
    const QString videoPath = work.filePath(QStringLiteral("clip.avi"));
    ASSERT_TRUE(velune::test::writeTestVideo(videoPath, 160, 120, 12));
    // The "3" given as timelen is what B's row and receive window are later expected to show as
    // "3s".
    const QJsonObject video = a.call({{"cmd", "files.sendVideo"}, {"path", videoPath}, {"timelen", "3"}}, 60000);
    ASSERT_TRUE(video.value("ok").toBool()) << QJsonDocument(video).toJson().toStdString() << a.diagnostics();
    // The 1600 characters have to stay above the client's limit for a plain message; below it
    // there would be no sheet and no PDF row to wait for.
    const QJsonObject longText = a.call({{"cmd", "files.longText"}, {"text", QString(1600, QChar(u'长'))}});
    EXPECT_EQ(longText.value("sheet").toString(), QStringLiteral("发送消息内容超长，将转为PDF文件发送"));
    EXPECT_TRUE(longText.value("input").toString().isEmpty()) << "the text went as a file";
    // A file named by a peer to climb out of the download folder.
    ASSERT_TRUE(server.cloud().put(QStringLiteral("general"), QStringLiteral("IM/hostile.txt"), "payload"));
    // The bytes are already in the cloud, so the message just describes them: size "7" is the
    // length of "payload". The file id is chosen here so that B's record can be looked up by it
    // later.
    const QJsonObject hostile = a.call({{"cmd", "files.sendCrafted"}, {"name", "../../../../.bashrc"}, {"size", "7"},
                                        {"fileId", "hostile-file-id-new"},
                                        {"url", server.cloud().downloadUrl(QStringLiteral("general"), QStringLiteral("IM/hostile.txt"))}});
    ASSERT_TRUE(hostile.value("ok").toBool()) << a.diagnostics();

    const QString pdfName = QStringLiteral("[超长消息]pdfForMac.pdf");
    QJsonObject sentBig;
    // Both conditions are needed: "uploaded" speaks for the transfer, and a server id above 0 for
    // the message, since the probe gives 0 while there is none. The last poll leaves its row in
    // sentBig for the size check.
    ASSERT_TRUE(a.until([&] {
        sentBig = fileRow(a, QStringLiteral("季度数据.bin"));
        return sentBig.value("state").toString() == "uploaded" && sentBig.value("server").toInteger() > 0 &&
               fileRow(a, pdfName).value("server").toInteger() > 0;
    })) << QJsonDocument(fileRows(a)).toJson().toStdString() << a.diagnostics();
    EXPECT_EQ(sentBig.value("size").toInteger(), big.size());

    // B sees all four with their sizes.
    QJsonObject bigRow, pdfRow, hostileRow, videoRow;
    // All four rows are assigned in the same poll, so none is empty once the wait succeeds. Their
    // ids stay usable further down, but state and progress must be read afresh.
    ASSERT_TRUE(b.until([&] {
        bigRow = fileRow(b, QStringLiteral("季度数据.bin"));
        pdfRow = fileRow(b, pdfName);
        hostileRow = fileRow(b, QStringLiteral("../../../../.bashrc"));
        // The first row of type 16 is enough, as this test sends a single video.
        videoRow = rowWhere(b, [](const QJsonObject& row) { return row.value("type").toInt() == 16; });
        return !bigRow.isEmpty() && !pdfRow.isEmpty() && !hostileRow.isEmpty() && !videoRow.isEmpty();
    })) << QJsonDocument(fileRows(b)).toJson().toStdString() << b.diagnostics();
    EXPECT_EQ(bigRow.value("size").toInteger(), big.size());
    // The label counts in units of 1024: 5,242,880 / 1024 / 1024 = 5.0. With units of 1000 it
    // would read 5.2.
    EXPECT_TRUE(bigRow.value("text").toString().contains(QStringLiteral("5.0 MB"))) << bigRow.value("text").toString().toStdString();
    // The message alone must not start a download; B's file waits for the user.
    EXPECT_EQ(bigRow.value("state").toString(), "notDown");
    EXPECT_TRUE(videoRow.value("text").toString().contains("3s"));
    const QString bigId = bigRow.value("fileId").toString();

    // A download cancelled at once leaves nothing at the final path.
    const QJsonObject before = b.call({{"cmd", "files.record"}, {"fileId", bigId}, {"session", "20002"}});
    const QString finalPath = before.value("downloads").toString() + QStringLiteral("/季度数据.bin");
    // Start and cancel travel in one call, so the cancel follows directly. Two separate calls
    // would give the transfer more time to finish first.
    b.call({{"cmd", "files.operate"},
            {"steps", QJsonArray{QJsonObject{{"state", "down"}, {"messageServerId", bigRow.value("server")}, {"file_unique", bigId}},
                                 QJsonObject{{"state", "cancelDown"}, {"file_unique", bigId}}}}});
    // The path is checked after the page reports the cancel; an earlier look could miss a file
    // still being put there.
    ASSERT_TRUE(b.until([&] { return fileRow(b, QStringLiteral("季度数据.bin")).value("state").toString() == "cancelDown"; }))
        << QJsonDocument(fileRows(b)).toJson().toStdString();
    EXPECT_FALSE(b.call({{"cmd", "files.exists"}, {"path", finalPath}}).value("exists").toBool());

    // A click downloads it: the page reaches 100 %, the bytes are A's, and A's page gets the receipt.
    ASSERT_EQ(click(b, bigRow.value("server").toInteger()), "clicked");
    // Progress is counted in bytes, not percent, so the full value is the file's size, 5,242,880.
    // Both fields come from one snapshot.
    ASSERT_TRUE(b.until([&] {
        const QJsonObject row = fileRow(b, QStringLiteral("季度数据.bin"));
        return row.value("state").toString() == "downed" && row.value("progress").toInteger() == big.size();
    })) << QJsonDocument(fileRows(b)).toJson().toStdString() << b.diagnostics();
    const QJsonObject got = b.call({{"cmd", "files.record"}, {"fileId", bigId}, {"session", "20002"}});
    EXPECT_EQ(got.value("path").toString(), finalPath);
    EXPECT_EQ(got.value("sha256").toString(), sha256(big));
    // The receipt is a row of type 15 on A's page, which fileRow would pass over, so it is found
    // by its text.
    EXPECT_TRUE(a.until([&] {
        return !rowWhere(a, [](const QJsonObject& row) {
                    return row.value("type").toInt() == 15 &&
                           row.value("text").toString().contains(QStringLiteral("已成功接收文件\"季度数据.bin\""));
                }).isEmpty();
    })) << QJsonDocument(fileRows(a)).toJson().toStdString() << a.diagnostics();

    // The hostile name lands inside B's download folder.
    ASSERT_EQ(click(b, hostileRow.value("server").toInteger()), "clicked");
    // The page keeps the name as it was sent, so the row is still found by the full string; the
    // name on disk is checked separately through the record.
    ASSERT_TRUE(b.until([&] { return fileRow(b, QStringLiteral("../../../../.bashrc")).value("state").toString() == "downed"; }));
    const QJsonObject hostileRecord =
        b.call({{"cmd", "files.record"}, {"fileId", "hostile-file-id-new"}, {"session", "20002"}});
    // absolutePath drops the file name, so equality means the file lies directly in the download
    // folder. A saved path still holding "../" would give a different string.
    EXPECT_EQ(QFileInfo(hostileRecord.value("path").toString()).absolutePath(), hostileRecord.value("downloads").toString())
        << hostileRecord.value("path").toString().toStdString();
    EXPECT_EQ(hostileRecord.value("sha256").toString(), sha256("payload"));

    // The PDF opens in B's own preview.
    ASSERT_EQ(click(b, pdfRow.value("server").toInteger()), "clicked");
    ASSERT_TRUE(b.until([&] { return fileRow(b, pdfName).value("state").toString() == "downed"; })) << b.diagnostics();
    // The same click does two things: on a file not yet downloaded it fetches, on a downloaded one
    // it opens. Hence the wait for "downed" between the two clicks.
    ASSERT_EQ(click(b, pdfRow.value("server").toInteger()), "clicked");
    QJsonObject preview;
    ASSERT_TRUE(b.until([&] {
        preview = b.call({{"cmd", "files.preview"}});
        return preview.value("visible").toBool();
    })) << QJsonDocument(preview).toJson().toStdString() << b.diagnostics();
    EXPECT_EQ(preview.value("kind").toString(), "pdf");
    // At least one page shows that the document was loaded, beyond the window merely being
    // visible.
    EXPECT_GE(preview.value("pages").toInt(), 1);

    const QString dir = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR");
    // Does nothing unless the screenshot folder is set. It uses EXPECT, so a picture that cannot
    // be saved is reported without ending the test.
    auto grab = [&](const char* window, const QString& name) {
        if (dir.isEmpty())
            return;
        b.painted();
        EXPECT_TRUE(b.call({{"cmd", "files.grab"}, {"window", window}, {"path", dir + u'/' + name}}).value("ok").toBool())
                << window;
    };
    grab("preview", QStringLiteral("files-pdf-preview.png"));

    // The video: the receive window fetches it, then a click plays it in the player.
    const qint64 videoId = videoRow.value("server").toInteger();
    // A video step is marked with "video" and names the message by its server id, with no
    // file_unique. The flag asks for the receive window, whose button then starts the fetch.
    b.call({{"cmd", "files.operate"},
            {"steps", QJsonArray{QJsonObject{{"video", true}, {"state", "down"}, {"messageServerId", videoId},
                                             {"needShowDownFileWindow", true}}}}});
    QJsonObject receive = b.call({{"cmd", "files.receive"}});
    ASSERT_TRUE(receive.value("visible").toBool()) << b.diagnostics();
    EXPECT_EQ(receive.value("button").toString(), QStringLiteral("接收视频"));
    // For a video the window's size field carries the duration rather than a byte count.
    EXPECT_EQ(receive.value("size").toString(), "3s");
    grab("receive", QStringLiteral("files-receive-window.png"));
    // With "click" the command presses the window's button; without it, it just reads the window.
    b.call({{"cmd", "files.receive"}, {"click", true}});
    EXPECT_TRUE(b.until([&] { return b.call({{"cmd", "files.receive"}}).value("button").toString() == QStringLiteral("打开视频"); }))
        << QJsonDocument(b.call({{"cmd", "files.receive"}})).toJson().toStdString();
    // The page has its own state for videos, read from "video" and not "state". It is awaited
    // apart from the window's button, because the next click goes to the page's row.
    ASSERT_TRUE(b.until([&] {
        return rowWhere(b, [&](const QJsonObject& row) { return row.value("server").toInteger() == videoId; })
                   .value("video").toString() == "downed";
    })) << QJsonDocument(fileRows(b)).toJson().toStdString() << b.diagnostics();
    ASSERT_EQ(click(b, videoId), "clicked");
    QJsonObject player;
    // A frame count above 0 tells a playing video from a player window that merely opened.
    EXPECT_TRUE(b.until([&] {
        player = b.call({{"cmd", "files.player"}});
        return player.value("visible").toBool() && player.value("frames").toInt() > 0;
    }, 30000)) << QJsonDocument(player).toJson().toStdString() << b.diagnostics();
    EXPECT_EQ(player.value("title").toString(), QStringLiteral("视频播放"));
    // The player must use the downloaded copy, not the cloud address.
    EXPECT_TRUE(player.value("source").toString().startsWith("file://"));

    screenshot(a, QStringLiteral("files-a-sender.png"));
    grab("player", QStringLiteral("files-video-player.png"));
    b.call({{"cmd", "files.closeWindows"}});
    // This is read once without polling, so the player has to be hidden by the time closeWindows
    // returns.
    EXPECT_FALSE(b.call({{"cmd", "files.player"}}).value("visible").toBool());
    screenshot(b, QStringLiteral("files-b-receiver.png"));
}

// A large file: A's send streams it from disk and the back end spools it, B downloads it whole
// and opens it. The size keeps the run to seconds; the benchmark
// moves files at the send limit.
TEST_F(FilesTest, ALargeFileGoesAcrossAndBOpensIt)
{
    ClientPair pair(QStringLiteral("lijing"), QStringLiteral("wangxiaoming"));
    startAndOpenChats(pair, QStringLiteral("20001"), QStringLiteral("20002"));
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;

    const QString name = QStringLiteral("全年报表.bin");
    const QString path = work.filePath(name);
    // The size must be a multiple of the 4,000,000-byte chunk, since the loop writes whole chunks:
    // 48,000,000 makes 12. With 50,000,000 it would write 13 chunks, 52,000,000 bytes, and the
    // size checks would fail.
    constexpr qint64 kSize = 48'000'000;
    QCryptographicHash digest(QCryptographicHash::Sha256);
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        QByteArray chunk(4'000'000, Qt::Uninitialized);
        // One generator serves all chunks, so each gets new bytes. Created inside the loop, it
        // would repeat the same chunk twelve times, and the digest could miss chunks arriving in
        // the wrong order.
        QRandomGenerator random(48);
        for (qint64 left = kSize; left > 0; left -= chunk.size()) {
            random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
            // The digest grows with each chunk as it is written, so the whole file is never held
            // in memory here.
            digest.addData(chunk);
            ASSERT_EQ(out.write(chunk), chunk.size());
        }
    }
    const QString expected = QString::fromLatin1(digest.result().toHex());
    a.call({{"cmd", "files.send"}, {"path", path}});
    ASSERT_TRUE(a.until([&] {
        const QJsonObject row = fileRow(a, name);
        return row.value("state").toString() == "uploaded" && row.value("server").toInteger() > 0;
    }, 120000)) << QJsonDocument(fileRows(a)).toJson().toStdString() << a.diagnostics();

    QJsonObject row;
    // The lambda assigns the row and tests it in one expression; the row found is kept for its ids
    // below.
    ASSERT_TRUE(b.until([&] { return !(row = fileRow(b, name)).isEmpty(); }))
        << QJsonDocument(fileRows(b)).toJson().toStdString() << b.diagnostics();
    EXPECT_EQ(row.value("size").toInteger(), kSize);
    EXPECT_EQ(row.value("state").toString(), "notDown");
    ASSERT_EQ(click(b, row.value("server").toInteger()), "clicked");
    // The polled row gets its own variable, so the ids in the outer row stay as first read.
    ASSERT_TRUE(b.until([&] {
        const QJsonObject now = fileRow(b, name);
        return now.value("state").toString() == "downed" && now.value("progress").toInteger() == kSize;
    }, 120000)) << QJsonDocument(fileRows(b)).toJson().toStdString() << b.diagnostics();
    const QJsonObject got = b.call({{"cmd", "files.record"}, {"fileId", row.value("fileId")}, {"session", "20002"}}, 60000);
    EXPECT_EQ(got.value("sha256").toString(), expected);

    // A click on the downloaded file opens it where it lies: a file without a preview is shown
    // in its folder, through the desktop's handler.
    const QFileInfo saved(got.value("path").toString());
    EXPECT_EQ(saved.fileName(), name);
    // The expected address is that of the folder, not the file, as absolutePath leaves out the
    // name.
    const QString opened = QUrl::fromLocalFile(saved.absolutePath()).toString();
    ASSERT_EQ(click(b, row.value("server").toInteger()), "clicked");
    // The list may hold other addresses too, so the test asks whether the folder is among them.
    EXPECT_TRUE(b.until([&] { return b.call({{"cmd", "files.opened"}}).value("urls").toArray().contains(opened); }))
        << QJsonDocument(b.call({{"cmd", "files.opened"}})).toJson().toStdString();
}

// The clip is put into the bucket before the clients start and A is handed just its address, so
// what B plays has to come from that bucket.
TEST_F(FilesTest, AVideoOnTheCustomerBucketDownloadsAndPlays)
{
    // The customer bucket's host refuses addresses without a valid signature.
    const QString videoPath = work.filePath(QStringLiteral("kf-clip.avi"));
    ASSERT_TRUE(velune::test::writeTestVideo(videoPath, 160, 120, 12));
    QFile videoFile(videoPath);
    ASSERT_TRUE(videoFile.open(QIODevice::ReadOnly));
    const QString key = QStringLiteral("IM/MAC/202612/kf-clip.avi");
    ASSERT_TRUE(server.cloud().put(QStringLiteral("customerService"), key, videoFile.readAll()));
    const QString url = server.cloud().downloadUrl(QStringLiteral("customerService"), key);

    ClientPair pair(QStringLiteral("lijing"), QStringLiteral("wangxiaoming"));
    startAndOpenChats(pair, QStringLiteral("20001"), QStringLiteral("20002"));
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;
    const QJsonObject sent = a.call({{"cmd", "files.sendVideoUrl"}, {"url", url}, {"timelen", "3"}});
    const qint64 videoId = sent.value("server").toInteger();
    // A reply without a server id reads as 0 and stops the test here. The id identifies the video
    // in each later lookup on B.
    ASSERT_GT(videoId, 0) << QJsonDocument(sent).toJson().toStdString() << a.diagnostics();
    ASSERT_TRUE(b.until([&] {
        return !rowWhere(b, [&](const QJsonObject& row) { return row.value("server").toInteger() == videoId; }).isEmpty();
    })) << QJsonDocument(fileRows(b)).toJson().toStdString() << b.diagnostics();

    // This comes after the wait above because the step refers to the message by id, and B must
    // have received it first.
    b.call({{"cmd", "files.operate"},
            {"steps", QJsonArray{QJsonObject{{"video", true}, {"state", "down"}, {"messageServerId", videoId},
                                             {"needShowDownFileWindow", true}}}}});
    ASSERT_TRUE(b.call({{"cmd", "files.receive"}}).value("visible").toBool()) << b.diagnostics();
    b.call({{"cmd", "files.receive"}, {"click", true}});
    // The button's label is not checked here; the page's own video state decides when the click
    // can play the clip.
    ASSERT_TRUE(b.until([&] {
        return rowWhere(b, [&](const QJsonObject& row) { return row.value("server").toInteger() == videoId; })
                   .value("video").toString() == "downed";
    })) << QJsonDocument(fileRows(b)).toJson().toStdString() << b.diagnostics();
    ASSERT_EQ(click(b, videoId), "clicked");
    QJsonObject player;
    EXPECT_TRUE(b.until([&] {
        player = b.call({{"cmd", "files.player"}});
        return player.value("visible").toBool() && player.value("frames").toInt() > 0;
    }, 30000)) << QJsonDocument(player).toJson().toStdString() << b.diagnostics();
    b.call({{"cmd", "files.closeWindows"}});
}

} // namespace
} // namespace files_test
