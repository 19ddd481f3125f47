// Group notices between two whole clients: 李静 (A, 20002) owns 客户端攻坚组 (30002), which has a
// pinned notice and an older long one; 王晓明 (B, 20001) is a member. A publishes a notice with
// two attachments; B sees the announcement in the chat, opens it from the page, finds the pinned
// notice first and the new one unfolded, and downloads an attachment. With
// VELUNE_SCREENSHOT_DIR set, the composer and the notices window are saved there.

#include "E2EFixture.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace notices_test {

using namespace velune::e2e;

namespace {

using NoticesTest = TwoClientsFixture;

std::string dump(const QJsonObject& o) { return QJsonDocument(o).toJson().toStdString(); }
QJsonObject stateOf(Client& c) { return c.call({{"cmd", "notices.state"}}); }

// Gives the first row with this title, or an empty object when there is none. Callers wait on
// isEmpty(), or read a key straight away: on an empty object value("open").toBool() is false, so a
// poll simply goes on until the row exists.
QJsonObject rowTitled(const QJsonObject& state, const QString& title)
{
    for (const QJsonValue& row : state.value("rows").toArray())
        if (row.toObject().value("title").toString() == title)
            return row.toObject();
    return {};
}

// One notice is followed through both clients and the back end: A composes and publishes it, the
// server's own list is checked, B reaches it through the announcement in the chat, and the file B
// downloads is compared by hash with the bytes A attached. Each stage needs the one before it, so
// the waits are mostly ASSERTs.
TEST_F(NoticesTest, APublishedNoticeWithAttachmentsReachesAMemberWhoDownloadsOne)
{
    ClientPair pair(QStringLiteral("lijing"), QStringLiteral("wangxiaoming"));
    startAndSignIn(pair);
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;
    const QString dir = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR");

    // A opens the group's notices from the chat's head bar: the owner may publish.
    a.call({{"cmd", "open"}, {"session", "group_30002"}});
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "pane"}}).value("page").toBool(); })) << a.diagnostics();
    // The open command itself is repeated on each poll until it reports ok.
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "notices.open"}}).value("ok").toBool(); })) << a.diagnostics();
    QJsonObject state;
    // The assignment inside the condition keeps the last polled state for the failure message. Two
    // rows are the notices there before publishing; the counts of 3 further down build on that.
    ASSERT_TRUE(a.until([&] { return (state = stateOf(a)).value("create").toBool() && state.value("rows").toArray().size() == 2; }))
        << dump(state) << a.diagnostics();
    EXPECT_TRUE(state.value("title").toString().startsWith(QStringLiteral("群公告-"))) << dump(state);
    const QJsonObject seededPin = state.value("rows").toArray().first().toObject();
    EXPECT_TRUE(seededPin.value("pinned").toBool());
    EXPECT_DOUBLE_EQ(seededPin.value("height").toDouble(), 45) << "a pinned notice starts folded";
    EXPECT_TRUE(state.value("rows").toArray().at(1).toObject().value("manage").toBool()) << "the owner's buttons";

    // Two attachments, uploaded as soon as they are chosen.
    QByteArray report(300 * 1024, Qt::Uninitialized);
    // A fixed seed gives the same bytes on every run. 300 * 1024 is 307200 bytes, or 76800 whole
    // quint32 values, so no byte of the uninitialized array is left unfilled.
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32*>(report.data()), report.size() / 4);
    const QString reportPath = work.filePath(QStringLiteral("发布清单.bin"));
    const QString notesPath = work.filePath(QStringLiteral("notes.txt"));
    // Each QFile goes out of scope at the end of its turn, which flushes and closes it, so both
    // files are complete on disk before the composer is given their paths.
    for (const auto& [path, data] : {std::pair{reportPath, report}, std::pair{notesPath, QByteArray("上线前检查数据库备份。\n")}}) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(data);
    }
    const QString title = QStringLiteral("三期版本上线安排");
    const QString text = QStringLiteral("本周五晚上九点上线三期版本，附件是发布清单和检查说明，请相关同事提前阅读。");
    ASSERT_TRUE(a.call({{"cmd", "notices.compose"}, {"title", title}, {"text", text}, {"paths", QJsonArray{reportPath, notesPath}}})
                    .value("ok").toBool()) << a.diagnostics();
    QJsonObject composer;
    // Publishing waits until both uploads report success, since the stored notice is expected to
    // carry both files.
    ASSERT_TRUE(a.until([&] {
        composer = a.call({{"cmd", "notices.composer"}});
        const QJsonArray files = composer.value("attachments").toArray();
        return files.size() == 2 && files.at(0).toObject().value("state") == "success" &&
               files.at(1).toObject().value("state") == "success";
    })) << dump(composer) << a.diagnostics();
    EXPECT_TRUE(composer.value("publish").toBool());
    EXPECT_TRUE(composer.value("attach").toBool()) << "three more may come";
    EXPECT_TRUE(composer.value("attachments").toArray().first().toObject().value("delete").toBool());
    if (!dir.isEmpty()) {
        a.painted();
        EXPECT_TRUE(a.call({{"cmd", "notices.grab"}, {"window", "composer"}, {"path", dir + QStringLiteral("/group-notices-composer.png")}})
                        .value("ok").toBool());
    }

    // Publishing closes the sheet; the back end keeps the notice with both files.
    const QJsonObject published = a.call({{"cmd", "notices.publish"}});
    // This reads the reply to the publish command itself, without polling: the sheet has to be
    // gone by then. The back end's list is polled.
    EXPECT_FALSE(published.value("composer").toBool()) << dump(published);
    ASSERT_TRUE(waitUntil([&] { return server.notices().listed(30002).size() == 3; }, kStepMs)) << a.diagnostics();
    const auto stored = server.notices().listed(30002);
    // The notice is looked up by title, so the check does not depend on the order of the server's
    // list. The iterator points into the local stored, which has to outlive it.
    const auto mine = std::find_if(stored.begin(), stored.end(), [&](const auto& n) { return n.title == title; });
    // An ASSERT, because mine is dereferenced next; the size check after it guards at(0) in the
    // same way.
    ASSERT_NE(mine, stored.end());
    ASSERT_EQ(mine->files.size(), 2);
    EXPECT_EQ(mine->files.at(0).name, QStringLiteral("发布清单.bin"));
    EXPECT_EQ(mine->files.at(0).size, report.size());
    EXPECT_TRUE(mine->files.at(0).url.contains(QStringLiteral("MAC/IM/ATTACH/"))) << mine->files.at(0).url.toStdString();
    EXPECT_TRUE(a.until([&] { return !rowTitled(stateOf(a), title).isEmpty(); })) << dump(stateOf(a));

    // B's chat shows the announcement; a click on it opens the notices at that notice.
    b.call({{"cmd", "open"}, {"session", "group_30002"}});
    ASSERT_TRUE(b.until([&] { return b.call({{"cmd", "pane"}}).value("page").toBool(); })) << b.diagnostics();
    // 0 stands for not found yet. The loop has no break, so if several rows match, the last one's
    // server id is kept.
    qint64 announcement = 0;
    ASSERT_TRUE(b.until([&] {
        for (const QJsonValue& row : rows(b))
            if (row.toObject().value("type").toInt() == 10 && row.toObject().value("text").toString().contains(title))
                announcement = row.toObject().value("server").toInteger();
        return announcement > 0;
    })) << QJsonDocument(rows(b)).toJson().toStdString() << b.diagnostics();
    // The id is put into the script as a bare number and ServerID goes through Number(), because
    // === would not match a string with a number. The returned word tells the failures apart: 'not
    // shown' when no message has the id, 'no card' when the message has nothing to click.
    const QString clicked =
        b.js(QStringLiteral("(function(id){var ns=document.querySelectorAll('#messages > .msg');"
                            "for(var i=0;i<ns.length;i++){var r=ns[i].__record;if(r&&Number(r.ServerID)===id){"
                            "var card=ns[i].querySelector('[data-action=notice]');if(!card)return 'no card';card.click();return 'clicked';}}"
                            "return 'not shown';})(%1)")
                 .arg(announcement))
            .toString();
    ASSERT_EQ(clicked, "clicked");
    QJsonObject seen;
    // Both conditions matter: the window must be up and the clicked notice itself unfolded, not
    // just listed.
    ASSERT_TRUE(b.until([&] {
        seen = stateOf(b);
        return seen.value("shown").toBool() && rowTitled(seen, title).value("open").toBool();
    })) << dump(seen) << b.diagnostics();
    EXPECT_EQ(seen.value("group").toString(), "group_30002");
    EXPECT_FALSE(seen.value("create").toBool()) << "a member publishes nothing";
    const QJsonArray shown = seen.value("rows").toArray();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_TRUE(shown.at(0).toObject().value("pinned").toBool()) << "pins come first";
    EXPECT_TRUE(shown.at(0).toObject().value("pinnedMark").toBool());
    EXPECT_FALSE(shown.at(1).toObject().value("pinned").toBool());
    const QJsonObject opened = rowTitled(seen, title);
    EXPECT_FALSE(opened.value("manage").toBool());
    EXPECT_TRUE(opened.value("author").toString().startsWith(QStringLiteral("李静 发表于 "))) << dump(opened);
    EXPECT_EQ(opened.value("attachments").toArray(), (QJsonArray{QStringLiteral("发布清单.bin"), QStringLiteral("notes.txt")}));
    const QJsonObject rules = rowTitled(seen, QStringLiteral("代码评审约定"));
    EXPECT_TRUE(rules.value("foldButton").toBool()) << dump(rules);
    EXPECT_DOUBLE_EQ(rules.value("height").toDouble(), 231) << "a long notice starts folded";

    // B downloads the report into Downloads: the same bytes.
    int row = 0;
    // The download command takes a row number, so the title is turned into its index in the list
    // last read. The title is sure to be there, as the wait above needed its row to be open.
    for (; row < shown.size(); ++row)
        if (shown.at(row).toObject().value("title").toString() == title)
            break;
    // Attachment 0 is the report, the order checked just above.
    const QJsonObject asked = b.call({{"cmd", "notices.download"}, {"row", row}, {"attachment", 0}});
    EXPECT_EQ(asked.value("question").toString(), QStringLiteral("确定要下载'发布清单.bin'？"));
    const QString expected = QString::fromLatin1(QCryptographicHash::hash(report, QCryptographicHash::Sha256).toHex());
    QJsonObject downloads;
    // Polling on the hash, not on the file's presence, means a file still being written merely
    // fails that turn and is read again.
    EXPECT_TRUE(b.until([&] {
        downloads = b.call({{"cmd", "notices.downloads"}}).value("files").toObject();
        return downloads.value(QStringLiteral("发布清单.bin")).toString() == expected;
    })) << dump(downloads) << b.diagnostics();

    if (!dir.isEmpty()) {
        b.painted();
        EXPECT_TRUE(b.call({{"cmd", "notices.grab"}, {"window", "list"}, {"path", dir + QStringLiteral("/group-notices-window.png")}})
                        .value("ok").toBool());
    }
    b.call({{"cmd", "notices.close"}});
    EXPECT_FALSE(stateOf(b).value("shown").toBool());
}

} // namespace
} // namespace notices_test
