// Two clients on the hostile company, where every name, nickname, remark, greeting, group,
// notice, file name and message carries markup: 王晓明 (A) walks his windows, and each text
// another person wrote shows as typed; no widget lays it out, nothing fetches from the closed
// local port the markup points at, and a banner's body reaches the desktop escaped. With
// VELUNE_SCREENSHOT_DIR set, the main window and the group panel are saved there.

#include "E2EFixture.h"

#include "devserver/HostileTexts.h"
#include "support/FakeNotifications.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

using namespace velune::e2e;
using velune::devserver::kHostileText;
using velune::test::FakeNotifications;

namespace hostile_text {

QJsonObject findRow(const QJsonObject& node, const std::function<bool(const QJsonObject&)>& match)
{
    for (const QJsonValue& v : node.value("children").toArray()) {
        const QJsonObject child = v.toObject();
        if (match(child))
            return child;
        const QJsonObject found = findRow(child, match);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

// The processes under the roots (the clients and their page renderers).
QSet<qint64> processTree(const QList<qint64>& roots)
{
    QHash<qint64, qint64> parentOf;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (name) state ppid ...": the name may hold spaces, so read after its parenthesis.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            parentOf.insert(pid, fields.at(1).toLongLong());
    }
    QSet<qint64> tree(roots.begin(), roots.end());
    for (bool grew = true; grew;) {
        grew = false;
        for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it)
            if (tree.contains(it.value()) && !tree.contains(it.key())) {
                tree.insert(it.key());
                grew = true;
            }
    }
    return tree;
}

// Whether the local end of a loopback connection from this port belongs to one of the processes:
// other tests on the machine may knock on the same closed port.
bool connectedFrom(quint16 port, const QSet<qint64>& processes)
{
    QString inode;
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return true;
    const QString local = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const QByteArray& raw : table.readAll().split('\n')) {
        const QStringList f = QString::fromLatin1(raw).simplified().split(u' ');
        if (f.size() > 9 && f.at(1).endsWith(local) && f.at(2).endsWith(QStringLiteral(":0009")))
            inode = f.at(9);
    }
    if (inode.isEmpty())
        return true; // gone already: count it, as nothing proves it was someone else's
    const QString socket = QStringLiteral("socket:[%1]").arg(inode);
    for (const qint64 pid : processes)
        for (const QFileInfo& fd : QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryInfoList(QDir::System))
            if (fd.symLinkTarget().endsWith(socket))
                return true;
    return false;
}

class HostileTextTest : public TwoClientsFixture {
protected:
    void adjustSettings(QJsonObject& settings) override { settings.insert("hostileTexts", true); }

    // What A's windows show now, read as a person reads them; the step names the walk's place.
    void expectLiteral(Client& c, const char* step, bool expectTexts = true)
    {
        const QJsonObject scan = c.call({{"cmd", "literal.scan"}});
        const QJsonArray problems = scan.value("problems").toArray();
        EXPECT_TRUE(problems.isEmpty()) << step << ":\n" << QJsonDocument(problems).toJson().toStdString();
        if (expectTexts) {
            EXPECT_GT(scan.value("literal").toInt(), 0)
                << step << ": no text of another person shown; windows "
                << QJsonDocument(scan.value("windows").toArray()).toJson(QJsonDocument::Compact).toStdString();
        }
    }
    static bool pageShowsLiterally(Client& c)
    {
        // Message bodies and names show the tags as characters, and the page made no element of them.
        return c.js(QStringLiteral(
                        "(function(){var t=document.body.innerText;"
                        "var made=document.querySelectorAll('img[src^=\"http://127.0.0.1:9\"],a[href^=\"http://127.0.0.1:9\"]').length;"
                        "var bold=Array.prototype.filter.call(document.querySelectorAll('b,i'),function(e){"
                        "return e.textContent=='粗'||e.textContent=='斜'}).length;"
                        "return made==0&&bold==0&&t.indexOf('<b>粗</b><i>斜</i>')>=0;})()"))
            .toBool();
    }
};

TEST_F(HostileTextTest, EveryTextOfAnotherPersonShowsAsTyped)
{
    // Whatever would fetch the markup's picture or follow its link would knock here.
    QTcpServer closedPort;
    int knocks = 0;
    QList<qint64> clients;
    const bool listening = closedPort.listen(QHostAddress(QStringLiteral("127.0.0.1")), 9);
    QObject::connect(&closedPort, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = closedPort.nextPendingConnection()) {
            if (connectedFrom(s->peerPort(), processTree(clients)))
                ++knocks;
            s->abort();
            s->deleteLater();
        }
    });

    // B's desktop reads body markup; its banners are recorded there.
    FakeNotifications notifications({QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")});
    ASSERT_TRUE(notifications.startOn(sessionBusFor(QStringLiteral("b")), QStringLiteral("hostile-notifications")));
    qputenv("VELUNE_E2E_DESKTOP_BANNERS", "1");
    ClientPair pair(QStringLiteral("wangxiaoming"), QStringLiteral("lijing"));
    startAndSignIn(pair);
    qunsetenv("VELUNE_E2E_DESKTOP_BANNERS");
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;
    if (listening) {
        // The watch tells a knock of the watched processes from a neighbour's: this process knocks
        // once as a watched one and once as a neighbour.
        for (const bool watched : {true, false}) {
            clients = {watched ? QCoreApplication::applicationPid() : a.pid()};
            QTcpSocket knock;
            knock.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), 9);
            ASSERT_TRUE(knock.waitForConnected(5000));
            const int before = knocks;
            ASSERT_TRUE(a.until([&] { return knock.state() != QAbstractSocket::ConnectedState; })) << "the watch answers";
            EXPECT_EQ(knocks, before + (watched ? 1 : 0)) << (watched ? "watched" : "neighbour");
        }
        knocks = 0;
    }
    clients = {a.pid(), b.pid()};

    // The recent list: group names, people's names and the last messages.
    ASSERT_TRUE(a.until([&] { return a.hasRow(QStringLiteral("group_30002")); })) << a.diagnostics();
    expectLiteral(a, "recent list");
    screenshot(a, QStringLiteral("hostile-main-window.png"));

    // The chat pane and its page.
    a.call({{"cmd", "open"}, {"session", "group_30002"}});
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "pane"}}).value("page").toBool() && !rows(a).isEmpty(); }))
        << a.diagnostics();
    EXPECT_TRUE(a.until([&] { return pageShowsLiterally(a); })) << QJsonDocument(rows(a)).toJson().toStdString();
    expectLiteral(a, "chat pane");

    // The group panel with its tiles, and the member list beside the chat.
    ASSERT_TRUE(a.call({{"cmd", "panelOpen"}}).value("ok").toBool()) << a.diagnostics();
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "panel"}}).value("membersLoaded").toBool(); })) << a.diagnostics();
    expectLiteral(a, "group panel");
    screenshot(a, QStringLiteral("hostile-group-panel.png"));
    a.call({{"cmd", "panelClose"}});
    expectLiteral(a, "member list");

    // The group's notices and files.
    ASSERT_TRUE(a.call({{"cmd", "notices.open"}}).value("ok").toBool()) << a.diagnostics();
    EXPECT_TRUE(a.until([&] { return a.call({{"cmd", "notices.state"}}).value("rows").toArray().size() >= 2; }))
        << a.diagnostics();
    expectLiteral(a, "group notices");
    a.call({{"cmd", "notices.close"}});
    ASSERT_TRUE(a.call({{"cmd", "groupFilesButton"}}).value("shown").toBool()) << a.diagnostics();
    EXPECT_TRUE(a.until([&] { return a.call({{"cmd", "groupFiles"}}).value("rows").toArray().size() >= 2; }))
        << QJsonDocument(a.call({{"cmd", "groupFiles"}})).toJson().toStdString();
    expectLiteral(a, "group files");
    a.call({{"cmd", "groupFilesClose"}});

    // History hits of the chat.
    a.call({{"cmd", "openHistory"}});
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "history.state"}}).value("open").toBool(); })) << a.diagnostics();
    a.call({{"cmd", "history.type"}, {"text", QStringLiteral("粗")}});
    EXPECT_TRUE(a.until([&] { return !a.call({{"cmd", "history.state"}}).value("hits").toArray().isEmpty(); }))
        << QJsonDocument(a.call({{"cmd", "history.state"}})).toJson().toStdString();
    expectLiteral(a, "history hits");

    // The search pop-up over the recent list.
    a.call({{"cmd", "search.type"}, {"text", QStringLiteral("粗")}});
    EXPECT_TRUE(a.until([&] { return !a.call({{"cmd", "search.results"}}).value("groups").toArray().isEmpty(); }))
        << QJsonDocument(a.call({{"cmd", "search.results"}})).toJson().toStdString();
    expectLiteral(a, "search pop-up");
    a.call({{"cmd", "search.type"}, {"text", QString()}});

    // Contacts: the organisation tree, a colleague's card, and the request of 刘洋 with her greetings.
    a.call({{"cmd", "contacts.tab"}});
    ASSERT_TRUE(a.until([&] {
        return !findRow(a.call({{"cmd", "contacts.tree"}}), [](const QJsonObject& n) { return n.value("id").toString() == "1100"; })
                    .isEmpty();
    })) << a.diagnostics();
    a.call({{"cmd", "contacts.click"}, {"company", "880001"}});
    a.call({{"cmd", "contacts.click"}, {"dept", "1100"}});
    expectLiteral(a, "organisation tree");
    a.call({{"cmd", "contacts.click"}, {"imid", "20002"}, {"company", "880001"}});
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "contacts.card"}}).value("visible").toBool(); })) << a.diagnostics();
    expectLiteral(a, "user card");
    ASSERT_TRUE(a.until([&] {
        return !findRow(a.call({{"cmd", "contacts.tree"}}), [](const QJsonObject& n) {
                    return n.value("imid").toString() == "20004" && n.value("state").toInt() == 3;
                }).isEmpty();
    })) << "the request is listed under the new friends\n" << a.diagnostics();
    a.call({{"cmd", "contacts.click"}, {"top", "1"}});
    a.call({{"cmd", "contacts.click"}, {"imid", "20004"}});
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "contacts.card"}}).value("verify").toBool(); })) << a.diagnostics();
    expectLiteral(a, "friend request card");

    // The message manager.
    ASSERT_TRUE(a.call({{"cmd", "review.menu"}}).value("visible").toBool()) << a.diagnostics();
    EXPECT_TRUE(a.until([&] { return !a.call({{"cmd", "review.state"}}).value("contacts").toArray().isEmpty(); }))
        << a.diagnostics();
    expectLiteral(a, "message manager");

    // A colleague's message while B looks elsewhere: the banner's body reaches B's desktop escaped.
    b.call({{"cmd", "elsewhere"}});
    ASSERT_TRUE(b.until([&] { return !b.call({{"cmd", "active"}}).value("mainIsActive").toBool(); }));
    a.call({{"cmd", "open"}, {"session", "20002"}});
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "pane"}}).value("session").toString() == "20002"; })) << a.diagnostics();
    a.call({{"cmd", "input"}, {"text", QStringLiteral("看这里") + kHostileText}});
    a.call({{"cmd", "send"}});
    ASSERT_TRUE(b.until([&] { return !notifications.shown().isEmpty(); })) << b.diagnostics();
    const FakeNotifications::Shown banner = notifications.shown().last();
    EXPECT_TRUE(banner.body.contains(QStringLiteral("&lt;b&gt;粗&lt;/b&gt;&lt;i&gt;斜&lt;/i&gt;")))
        << banner.body.toStdString();
    EXPECT_FALSE(banner.body.contains(QStringLiteral("<b>"))) << banner.body.toStdString();
    EXPECT_TRUE(banner.summary.contains(QStringLiteral("<b>粗</b>"))) << "the summary is plain: " << banner.summary.toStdString();

    expectLiteral(a, "the end, tray menu included", false);
    if (listening)
        EXPECT_EQ(knocks, 0) << "something fetched from 127.0.0.1:9";
    else
        std::cerr << "127.0.0.1:9 could not be watched (no permission to listen there)\n";
}

} // namespace hostile_text
