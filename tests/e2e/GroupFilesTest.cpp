// Group files between two whole clients: 李静 (A, 20002) owns 客户端攻坚组 (30002) and makes
// a folder there with a report in it; 王晓明 (B, 20001), also a manager of the group, finds the
// report by search, downloads it while the transfer list and the badge follow, then renames
// and deletes it. With VELUNE_SCREENSHOT_DIR set, the window and the transfer list are saved.

#include "E2EFixture.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace group_files_test {

using namespace velune::e2e;

namespace {

using GroupFilesTest = TwoClientsFixture;

QJsonObject filesOf(Client& c) { return c.call({{"cmd", "groupFiles"}}); }
std::string dump(const QJsonObject& o) { return QJsonDocument(o).toJson().toStdString(); }

QJsonObject rowNamed(const QJsonObject& state, const QString& name)
{
    for (const QJsonValue& v : state.value("rows").toArray())
        if (v.toObject().value("name").toString() == name)
            return v.toObject();
    return {};
}

QJsonObject transferNamed(Client& c, const QString& name, bool reopen = false)
{
    const QJsonObject list = c.call({{"cmd", "groupFilesTransfers"}, {"reopen", reopen}});
    for (const QJsonValue& v : list.value("rows").toArray())
        if (v.toObject().value("name").toString() == name)
            return v.toObject();
    return {};
}

// The back end's entry of that name in the group.
velune::devserver::GroupFiles::Entry entryNamed(velune::devserver::DevServer& server, const QString& name)
{
    for (const auto& e : server.groupFiles().entries(QStringLiteral("group_30002")))
        if (e.name == name)
            return e;
    return {};
}

QByteArray sha256(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256); }

void openFilesWindow(Client& c)
{
    // The button opens the window only for a group the client knows; right after signing in
    // the group may still be on its way from the server.
    ASSERT_TRUE(c.until([&] { return c.call({{"cmd", "group"}, {"group", "30002"}}).value("known").toBool(); }))
        << c.diagnostics();
    c.call({{"cmd", "open"}, {"session", "group_30002"}});
    ASSERT_TRUE(c.until([&] { return c.call({{"cmd", "groupFilesButton"}}).value("shown").toBool(); })) << c.diagnostics();
    ASSERT_TRUE(c.until([&] { return filesOf(c).value("visible").toBool(); })) << c.diagnostics();
}

TEST_F(GroupFilesTest, AUploadsIntoANewFolderAndBFindsDownloadsRenamesAndDeletes)
{
    server.accounts().setManagers(30002, {20002, 20001});
    const QString report = QStringLiteral("第三季度报告.pdf");
    QByteArray content(3 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
    const QString local = work.filePath(report);
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    ClientPair pair(QStringLiteral("lijing"), QStringLiteral("wangxiaoming"));
    startAndSignIn(pair);
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;

    // A opens the window from the chat's head bar and makes a folder.
    openFilesWindow(a);
    if (HasFatalFailure())
        return;
    QJsonObject state;
    ASSERT_TRUE(a.until([&] { return (state = filesOf(a)).value("manager").toBool(); })) << dump(state);
    EXPECT_EQ(state.value("level").toString(), QStringLiteral("全部文件"));
    EXPECT_TRUE(state.value("title").toString().startsWith(QStringLiteral("群文件-"))) << dump(state);
    const QJsonObject made = a.call({{"cmd", "groupFilesNewFolder"}, {"name", QStringLiteral("季度资料")}});
    EXPECT_EQ(made.value("proposed").toString(), QStringLiteral("新建文件夹"));
    EXPECT_TRUE(made.value("closed").toBool()) << dump(made);
    ASSERT_TRUE(a.until([&] { return rowNamed(filesOf(a), QStringLiteral("季度资料")).value("folder").toBool(); }))
        << dump(filesOf(a));

    // Into the folder, and the report goes up.
    a.call({{"cmd", "groupFilesOpenRow"}, {"name", QStringLiteral("季度资料")}});
    ASSERT_TRUE(a.until([&] { return filesOf(a).value("level").toString() == QStringLiteral("季度资料"); }));
    EXPECT_TRUE(filesOf(a).value("back").toBool());
    a.call({{"cmd", "groupFilesUpload"}, {"path", local}});
    ASSERT_TRUE(a.until([&] { return !rowNamed(filesOf(a), report).isEmpty(); }, 30000)) << dump(filesOf(a)) << a.diagnostics();
    const auto uploaded = entryNamed(server, report);
    EXPECT_EQ(uploaded.parent, entryNamed(server, QStringLiteral("季度资料")).id) << "inside the new folder";
    EXPECT_NE(uploaded.parent, 0);
    EXPECT_EQ(uploaded.level, 2);
    EXPECT_EQ(uploaded.size, content.size());
    EXPECT_EQ(uploaded.creator, 20002u);

    // B finds it by searching the whole group.
    openFilesWindow(b);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(b.until([&] { return filesOf(b).value("manager").toBool(); })) << dump(filesOf(b));
    b.call({{"cmd", "groupFilesSearch"}, {"text", QStringLiteral("季度报告")}});
    ASSERT_TRUE(b.until([&] { return !rowNamed(filesOf(b), report).isEmpty(); })) << dump(filesOf(b));
    state = filesOf(b);
    EXPECT_EQ(state.value("level").toString(), QStringLiteral("\"季度报告\"的搜索结果"));
    EXPECT_EQ(state.value("rows").toArray().size(), 1) << "the folder's name does not match";
    QJsonObject row = rowNamed(state, report);
    EXPECT_TRUE(row.value("highlighted").toBool()) << dump(row);
    EXPECT_EQ(row.value("down").toString(), QStringLiteral("GroupFileBtnDownloadNormal"));
    EXPECT_EQ(row.value("author").toString(), QStringLiteral("李静"));

    // The download waits on the store: the badge counts it and the list shows it running.
    server.cloud().setDownloadsPaused(true);
    b.call({{"cmd", "groupFilesDownload"}, {"name", report}});
    ASSERT_TRUE(b.until([&] { return filesOf(b).value("badge").toInt() == 1; })) << dump(filesOf(b));
    QJsonObject transfer;
    ASSERT_TRUE(b.until([&] { return (transfer = transferNamed(b, report)).value("state").toString() == QStringLiteral("下载中"); }))
        << dump(transfer);
    EXPECT_GE(transfer.value("progress").toInt(), 0) << "the progress bar shows";
    EXPECT_TRUE(transfer.value("size").toString().contains(u'/')) << dump(transfer);
    if (!qEnvironmentVariable("VELUNE_SCREENSHOT_DIR").isEmpty()) {
        EXPECT_TRUE(b.call({{"cmd", "groupFilesGrab"}, {"transfers", true},
                            {"path", qEnvironmentVariable("VELUNE_SCREENSHOT_DIR") + "/group-file-transfers.png"}})
                        .value("ok").toBool());
    }
    server.cloud().setDownloadsPaused(false);
    ASSERT_TRUE(b.until([&] { return transferNamed(b, report).value("state").toString() == QStringLiteral("下载完成"); }, 30000))
        << dump(transferNamed(b, report)) << b.diagnostics();
    EXPECT_EQ(transferNamed(b, report).value("progress").toInt(), -1);
    ASSERT_TRUE(b.until([&] { return filesOf(b).value("badge").toInt() == -1; }));
    ASSERT_TRUE(b.until([&] { return rowNamed(filesOf(b), report).value("down").toString() == "GroupFileBtnShowFinder"; }));
    const QString saved = b.call({{"cmd", "groupFilesDownloaded"}, {"url", row.value("url").toString()}}).value("path").toString();
    QFile savedFile(saved);
    ASSERT_TRUE(savedFile.open(QIODevice::ReadOnly)) << saved.toStdString();
    EXPECT_EQ(sha256(savedFile.readAll()), sha256(content)) << "deciphered to the original";
    EXPECT_TRUE(saved.endsWith(QStringLiteral("/Downloads/") + report)) << saved.toStdString();
    if (!qEnvironmentVariable("VELUNE_SCREENSHOT_DIR").isEmpty()) {
        EXPECT_TRUE(b.call({{"cmd", "groupFilesGrab"},
                            {"path", qEnvironmentVariable("VELUNE_SCREENSHOT_DIR") + "/group-files-window.png"}})
                        .value("ok").toBool());
    }

    // B renames it (the name before the extension comes selected) and then deletes it.
    const QString renamed = QStringLiteral("第三季度报告-终版.pdf");
    const QJsonObject rename = b.call({{"cmd", "groupFilesOperate"}, {"name", report}, {"action", "rename"}, {"to", renamed}});
    EXPECT_EQ(rename.value("selected").toString(), QStringLiteral("第三季度报告")) << dump(rename);
    ASSERT_TRUE(b.until([&] { return !rowNamed(filesOf(b), renamed).isEmpty(); })) << dump(filesOf(b));
    EXPECT_EQ(entryNamed(server, renamed).id, uploaded.id);
    b.call({{"cmd", "groupFilesOperate"}, {"name", renamed}, {"action", "delete"}});
    ASSERT_TRUE(b.until([&] { return rowNamed(filesOf(b), renamed).value("deleted").toBool(); })) << dump(filesOf(b));
    EXPECT_FALSE(rowNamed(filesOf(b), renamed).value("more").toBool());
    EXPECT_EQ(entryNamed(server, renamed).state, 1);

    // A lists the folder again: the report is gone for everybody.
    a.call({{"cmd", "groupFilesBack"}});
    ASSERT_TRUE(a.until([&] {
        const QJsonObject root = filesOf(a);
        return root.value("level").toString() == QStringLiteral("全部文件") && !rowNamed(root, QStringLiteral("季度资料")).isEmpty();
    })) << dump(filesOf(a));
    EXPECT_FALSE(filesOf(a).value("back").toBool());
    a.call({{"cmd", "groupFilesOpenRow"}, {"name", QStringLiteral("季度资料")}});
    ASSERT_TRUE(a.until([&] { return filesOf(a).value("noData").toBool(); })) << dump(filesOf(a));

    // A closes the window, which goes with its close, and then logs out: the logout's
    // close-all finds nothing of it left behind.
    ASSERT_TRUE(a.call({{"cmd", "groupFilesClose"}}).value("ok").toBool()) << a.diagnostics();
    ASSERT_TRUE(a.until([&] { return !filesOf(a).value("open").toBool(); })) << dump(filesOf(a));
    ASSERT_TRUE(a.call({{"cmd", "settings.open"}, {"pane", "通用"}}).value("ok").toBool()) << a.diagnostics();
    ASSERT_TRUE(a.call({{"cmd", "settings.logout"}}).value("ok").toBool()) << a.diagnostics();
    ASSERT_TRUE(a.call({{"cmd", "alert.click"}, {"button", "确定"}}).value("ok").toBool()) << a.diagnostics();
    EXPECT_TRUE(a.until([&] { return a.call({{"cmd", "settings.windowState"}}).value("loginShown").toBool(); }))
        << a.diagnostics();
}

} // namespace
} // namespace group_files_test
