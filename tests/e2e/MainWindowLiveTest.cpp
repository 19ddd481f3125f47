// The main window around the chats: 李静 (A, 20002) shakes 王晓明's (B, 20001) window, B hears
// the new-message sound until he turns it off in his preferences, plays a voice message from
// her phone, and looks at her card in the contacts tab. A's robots come with her login and her
// group chat, and the contacts item asks which groups she runs. A desktop that wakes from
// sleep (the login manager's signal on a bus of the test's own) checks its connection at once;
// one that joins the pre-release Wi-Fi network (NetworkManager on such a bus) signs out, and
// NetworkManager's connectivity checks moving between full and limited keep it signed in. The
// file helper and the service accounts show their own pictures in the session list.

#include "E2EFixture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QtEndian>

#include <cmath>
#include <numbers>

using namespace velune::e2e;

namespace {

class MainWindowLiveTest : public TwoClientsFixture {
protected:
    static bool pageHasText(Client& c, const QString& text)
    {
        for (const QJsonValue& row : rows(c))
            if (row.toObject().value("text").toString().contains(text))
                return true;
        return false;
    }
};

// A second of a 440 Hz tone, 8 kHz mono, as a microphone would give it.
QByteArray toneWav()
{
    constexpr int rate = 8000;
    QByteArray pcm;
    for (int i = 0; i < rate; ++i) {
        const auto sample = qint16(9000 * std::sin(2 * std::numbers::pi * 440 * i / rate));
        char bytes[2];
        qToLittleEndian(sample, bytes);
        pcm.append(bytes, 2);
    }
    auto le32 = [](quint32 v) { QByteArray b(4, '\0'); qToLittleEndian(v, b.data()); return b; };
    auto le16 = [](quint16 v) { QByteArray b(2, '\0'); qToLittleEndian(v, b.data()); return b; };
    return "RIFF" + le32(quint32(36 + pcm.size())) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(1) + le32(rate) +
           le32(rate * 2) + le16(2) + le16(16) + "data" + le32(quint32(pcm.size())) + pcm;
}

// The voice body a phone sends: four bytes of seconds, then the Speex stream.
QByteArray voiceBody(const QString& folder)
{
    const QString wav = folder + QStringLiteral("/tone.wav");
    const QString spx = folder + QStringLiteral("/tone.spx");
    QFile out(wav);
    if (!out.open(QIODevice::WriteOnly) || out.write(toneWav()) < 0)
        return {};
    out.close();
    QProcess encode;
    encode.start(QStringLiteral("speexenc"), {wav, spx});
    if (!encode.waitForFinished(30000) || encode.exitCode() != 0)
        return {};
    QFile in(spx);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return QByteArray::fromHex("00000001") + in.readAll();
}

QString robotName(Client& c, const QString& imId)
{
    return c.call({{"cmd", "robots"}, {"imids", QJsonArray{imId}}}).value("names").toObject().value(imId).toString();
}

qint64 soundsPlayed(Client& c)
{
    return c.call({{"cmd", "mainwin"}}).value("sounds").toArray().size();
}

TEST_F(MainWindowLiveTest, AShakeTheMessageSoundAndAVoiceReachTheOtherDesktop)
{
    ClientPair pair(QStringLiteral("lijing"), QStringLiteral("wangxiaoming"));
    startAndSignIn(pair);
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;
    ASSERT_TRUE(b.call({{"cmd", "speakers.record"}}).value("ok").toBool());

    // A shakes B from their chat: B's window shakes, opens the chat and says who it was.
    a.call({{"cmd", "open"}, {"session", "20001"}});
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "pane"}}).value("page").toBool(); })) << a.diagnostics();
    ASSERT_TRUE(a.call({{"cmd", "mainwin.shake"}}).value("ok").toBool()) << a.diagnostics();
    ASSERT_TRUE(b.until([&] { return b.call({{"cmd", "mainwin"}}).value("shakes").toInt() == 1; })) << b.diagnostics();
    EXPECT_EQ(b.call({{"cmd", "pane"}}).value("session").toString(), QStringLiteral("20002"));
    EXPECT_TRUE(b.until([&] { return pageHasText(b, QStringLiteral("给你发送了一个窗口抖动")); }))
        << QJsonDocument(rows(b)).toJson().toStdString() << b.diagnostics();

    // While B looks elsewhere a new message plays the sound, until B turns it off.
    b.call({{"cmd", "elsewhere"}});
    const qint64 before = soundsPlayed(b);
    a.call({{"cmd", "input"}, {"text", "在吗"}});
    a.call({{"cmd", "send"}});
    ASSERT_TRUE(b.until([&] { return soundsPlayed(b) == before + 1; })) << b.diagnostics();
    EXPECT_EQ(b.call({{"cmd", "mainwin"}}).value("sounds").toArray().last().toString(), QStringLiteral("message.wav"));
    ASSERT_TRUE(b.call({{"cmd", "settings.open"}}).value("visible").toBool()) << b.diagnostics();
    ASSERT_FALSE(b.call({{"cmd", "mainwin.soundSwitch"}, {"on", false}}).value("on").toBool()) << b.diagnostics();
    b.call({{"cmd", "elsewhere"}});
    a.call({{"cmd", "input"}, {"text", "开会了"}});
    a.call({{"cmd", "send"}});
    ASSERT_TRUE(b.until([&] { return pageHasText(b, QStringLiteral("开会了")); })) << b.diagnostics();
    EXPECT_EQ(soundsPlayed(b), before + 1);

    // A voice message from A's phone plays on B's desktop: decoded samples reach the output.
    const QByteArray body = voiceBody(work.path());
    ASSERT_FALSE(body.isEmpty()) << "speexenc is needed for this test";
    auto phone = imClientOf(QStringLiteral("lijing"), pb::ClientType1);
    pb::IMMsgData voice = textMessage(20002, 20001, QString());
    voice.set_msgtype(pb::MsgTypeSingleAudio);
    voice.set_msgdata(body.toStdString());
    phone->send(3, 769, voice);
    ASSERT_TRUE(phone->next<pb::IMMsgDataAck>(3, 770, 5000));
    QString path;
    ASSERT_TRUE(b.until([&] {
        path = b.js(QStringLiteral("(function(){var n=document.querySelector('[data-action=\"voice\"]');"
                                   "return n ? n.getAttribute('data-path') : '';})()"))
                   .toString();
        return !path.isEmpty() && QFile::exists(path);
    })) << "voice row or decoded file missing: " << path.toStdString() << QJsonDocument(rows(b)).toJson().toStdString()
        << b.diagnostics();
    b.js(QStringLiteral("document.querySelector('[data-action=\"voice\"]').click()"));
    QJsonObject played;
    ASSERT_TRUE(b.until([&] {
        played = b.call({{"cmd", "mainwin"}}).value("voice").toObject();
        return played.value("starts").toInt() == 1;
    })) << b.diagnostics();
    // A second of 8 kHz 16-bit audio, give or take the codec's frame.
    EXPECT_GT(played.value("pcmBytes").toInteger(), 12000);
    EXPECT_EQ(played.value("sampleRate").toInt(), 8000);
    EXPECT_EQ(played.value("channels").toInt(), 1);
    EXPECT_TRUE(played.value("nonSilent").toBool());
    EXPECT_EQ(played.value("playing").toString(), path);
    phone->close();

    // A's card in B's contacts tab.
    b.call({{"cmd", "mainwin.front"}});
    b.call({{"cmd", "contacts.tab"}});
    ASSERT_TRUE(b.call({{"cmd", "contacts.click"}, {"imid", "20002"}}).value("ok").toBool()) << b.diagnostics();
    ASSERT_TRUE(b.until([&] { return b.call({{"cmd", "mainwin.pages"}}).value("user").toBool(); })) << b.diagnostics();
    screenshot(b, QStringLiteral("main-window-user-details.png"));
}

TEST_F(MainWindowLiveTest, RobotsComeWithTheLoginAndTheGroupChatAndTheContactsItemAsksForTheOwnGroups)
{
    SingleClient one(QStringLiteral("lijing"));
    startAndSignIn(one);
    if (HasFatalFailure())
        return;
    Client& a = one.a;

    // The company's service account with the login; the group's own when its chat opens.
    ASSERT_TRUE(a.until([&] { return robotName(a, QStringLiteral("50001")) == QStringLiteral("青澜通知"); })) << a.diagnostics();
    EXPECT_TRUE(robotName(a, QStringLiteral("50002")).isEmpty());
    a.call({{"cmd", "open"}, {"session", "group_30002"}});
    ASSERT_TRUE(a.until([&] { return robotName(a, QStringLiteral("50002")) == QStringLiteral("构建机器人"); })) << a.diagnostics();

    // "@" lists the members; the contacts item closes the list and asks which groups A runs.
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "pane"}}).value("page").toBool(); })) << a.diagnostics();
    EXPECT_FALSE(a.call({{"cmd", "mainwin.managedGroups"}}).value("asked").toBool());
    ASSERT_TRUE(a.until([&] { return !rows(a).isEmpty(); })) << "the page draws the conversation";
    a.call({{"cmd", "input"}, {"text", "@"}});
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "mainwin.mentionList"}}).value("shown").toBool(); })) << a.diagnostics();
    // Each member once, and the list inside the window: the composer is at the window's bottom,
    // so the list opens above the caret.
    QJsonObject list;
    ASSERT_TRUE(a.until([&] {
        list = a.call({{"cmd", "mainwin.mentionList"}});
        return list.value("names").toArray().size() > 1;
    })) << QJsonDocument(list).toJson().toStdString();
    QStringList names;
    for (const QJsonValue& v : list.value("names").toArray())
        names << v.toString();
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size()) << names.join(u',').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("王晓明"))) << names.join(u',').toStdString();
    const auto rect = [](const QJsonValue& v) {
        const QJsonArray g = v.toArray();
        return QRect(g[0].toInt(), g[1].toInt(), g[2].toInt(), g[3].toInt());
    };
    EXPECT_TRUE(rect(list.value("window")).contains(rect(list.value("frame")))) << QJsonDocument(list).toJson().toStdString();
    if (const QString dir = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(dir);
        a.painted();
        EXPECT_TRUE(a.call({{"cmd", "mainwin.grabArea"}, {"path", dir + QStringLiteral("/chat-mention-picker.png")}})
                        .value("ok")
                        .toBool());
    }
    a.call({{"cmd", "contacts.tab"}});
    EXPECT_FALSE(a.call({{"cmd", "mainwin.mentionList"}}).value("shown").toBool());
    ASSERT_TRUE(a.until([&] {
        const QJsonObject managed = a.call({{"cmd", "mainwin.managedGroups"}});
        return managed.value("ids").toArray() == QJsonArray{QStringLiteral("group_30002")};
    })) << a.diagnostics();
}

// A private message bus of the test's own, which the client is pointed at.
// The login manager's side of the bus.
class FakeLoginManager {
public:
    bool start() { return m_bus.start(QStringLiteral("org.freedesktop.login1")); }
    QString address() const { return m_bus.address(); }
    bool prepareForSleep(bool sleeping)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        return m_bus.bus().send(signal);
    }

private:
    PrivateBus m_bus{QStringLiteral("fake-logind")};
};

// NetworkManager with one Wi-Fi device, joined to the network named (none when empty).
class FakeNetworkManager : public QDBusVirtualObject {
public:
    static inline const QString kRoot = QStringLiteral("/org/freedesktop/NetworkManager");
    static inline const QString kDevicePath = kRoot + QStringLiteral("/Devices/1");
    static inline const QString kPointPath = kRoot + QStringLiteral("/AccessPoint/1");

    bool start()
    {
        return m_bus.start(QStringLiteral("org.freedesktop.NetworkManager")) &&
               m_bus.bus().registerVirtualObject(kRoot, this, QDBusConnection::SubPath);
    }
    QString address() const { return m_bus.address(); }
    // NetworkManager's overall state and connectivity change, and it says so.
    bool setConnectivity(quint32 state, quint32 connectivity)
    {
        m_state = state;
        m_connectivity = connectivity;
        QDBusMessage signal = QDBusMessage::createSignal(kRoot, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        signal << QStringLiteral("org.freedesktop.NetworkManager") << properties() << QStringList();
        return m_bus.bus().send(signal);
    }
    // Joins another network and says so, as NetworkManager does.
    bool join(const QString& ssid)
    {
        m_ssid = ssid;
        QDBusMessage signal = QDBusMessage::createSignal(kRoot, QStringLiteral("org.freedesktop.NetworkManager"),
                                                         QStringLiteral("StateChanged"));
        signal << 70u;
        return m_bus.bus().send(signal);
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QDBusMessage reply;
        if (message.path() == kRoot && message.member() == QLatin1String("GetAll")) {
            reply = message.createReply(QVariant::fromValue(properties()));
        } else if (message.path() == kRoot && message.member() == QLatin1String("GetDevices")) {
            reply = message.createReply(QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kDevicePath)}));
        } else if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
                   message.member() == QLatin1String("Get")) {
            const QString name = message.arguments().value(1).toString();
            QVariant value;
            if (message.path() == kDevicePath && name == QLatin1String("DeviceType"))
                value = QVariant::fromValue(2u);
            else if (message.path() == kDevicePath && name == QLatin1String("ActiveAccessPoint"))
                value = QVariant::fromValue(QDBusObjectPath(m_ssid.isEmpty() ? QStringLiteral("/") : kPointPath));
            else if (message.path() == kPointPath && name == QLatin1String("Ssid"))
                value = m_ssid.toUtf8();
            else
                return false;
            reply = message.createReply(QVariant::fromValue(QDBusVariant(value)));
        } else {
            return false;
        }
        return connection.send(reply);
    }
    QString introspect(const QString&) const override { return QString(); }

private:
    QVariantMap properties() const
    {
        return {{QStringLiteral("State"), QVariant::fromValue(m_state)},
                {QStringLiteral("Connectivity"), QVariant::fromValue(m_connectivity)}};
    }

    PrivateBus m_bus{QStringLiteral("fake-networkmanager")};
    QString m_ssid = QStringLiteral("qinglan-office");
    quint32 m_state = 70;       // connected, global
    quint32 m_connectivity = 4; // full
};

TEST_F(MainWindowLiveTest, TheFileHelperAndTheServiceAccountsShowTheirPictures)
{
    SingleClient one(QStringLiteral("lijing"));
    startAndSignIn(one);
    if (HasFatalFailure())
        return;
    Client& a = one.a;
    const struct {
        quint32 id;
        QString text;
        QString avatar;
    } senders[] = {
        {10, QStringLiteral("您有一条新的审批待处理"), QStringLiteral("notifyspzs")},
        {16, QStringLiteral("客户拜访记录已更新"), QStringLiteral("commonIconCRM")},
        {21, QStringLiteral("周五下午三点全员例会"), QStringLiteral("notifyoasp")},
        {49, QStringLiteral("访客已到前台"), QStringLiteral("AppList_iconDoorCollection")},
        {velune::devserver::ImServer::kFileHelper, QStringLiteral("季度报表.xlsx"), QStringLiteral("Chat_FileHelper_icon")},
    };
    for (const auto& sender : senders)
        ASSERT_GT(server.im().sendServiceMessage(sender.id, 20002, QJsonObject{{"content", sender.text}}), 0u);
    QJsonArray shown;
    ASSERT_TRUE(a.until([&] {
        shown = a.call({{"cmd", "recent"}}).value("rows").toArray();
        int found = 0;
        for (const auto& sender : senders)
            for (const QJsonValue& row : shown)
                if (row.toObject().value("id").toString() == QString::number(sender.id) &&
                    row.toObject().value("avatar").toString() == sender.avatar)
                    ++found;
        return found == int(std::size(senders));
    })) << QJsonDocument(shown).toJson().toStdString() << a.diagnostics();
    a.call({{"cmd", "open"}, {"session", QString::number(velune::devserver::ImServer::kFileHelper)}});
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "pane"}}).value("page").toBool(); })) << a.diagnostics();
    screenshot(a, QStringLiteral("session-list-file-helper-and-service-accounts.png"));
    const QJsonArray missing = a.call({{"cmd", "images.missing"}}).value("names").toArray();
    EXPECT_TRUE(missing.isEmpty()) << QJsonDocument(missing).toJson().toStdString();
}

TEST_F(MainWindowLiveTest, JoiningThePreReleaseWifiWhileSignedInLogsOut)
{
    FakeNetworkManager network;
    ASSERT_TRUE(network.start()) << "dbus-daemon is needed for this test";
    SingleClient one(QStringLiteral("lijing"));
    QProcessEnvironment env;
    env.insert(QStringLiteral("VELUNE_NETWORKMANAGER_BUS"), network.address());
    startAndSignIn(one, env);
    if (HasFatalFailure())
        return;
    Client& a = one.a;
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "mainwin"}}).value("wifi").toString() == "qinglan-office"; }))
        << a.diagnostics();

    // Another ordinary network changes nothing.
    ASSERT_TRUE(network.join(QStringLiteral("qinglan-guest")));
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "mainwin"}}).value("wifi").toString() == "qinglan-guest"; }))
        << a.diagnostics();
    EXPECT_TRUE(a.call({{"cmd", "status"}}).value("main").toBool());

    // The pre-release network: the user signs in again.
    ASSERT_TRUE(network.join(QStringLiteral("velune-prerelease")));
    QJsonObject login;
    EXPECT_TRUE(a.until([&] {
        login = a.call({{"cmd", "loginWindow"}});
        return login.value("shown").toBool() && !login.value("sheets").toArray().isEmpty();
    })) << a.diagnostics();
    EXPECT_TRUE(login.value("sheets").toArray().first().toString().contains(QStringLiteral("预发布环境")))
        << QJsonDocument(login).toJson().toStdString();
    EXPECT_FALSE(a.call({{"cmd", "status"}}).value("main").toBool());
}

TEST_F(MainWindowLiveTest, ConnectivityChecksMovingBetweenFullAndLimitedKeepTheUserSignedIn)
{
    FakeNetworkManager network;
    ASSERT_TRUE(network.start()) << "dbus-daemon is needed for this test";
    SingleClient one(QStringLiteral("lijing"));
    QProcessEnvironment env;
    // The platform's network information reads NetworkManager on the system bus.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), network.address());
    env.insert(QStringLiteral("VELUNE_NETWORKMANAGER_BUS"), network.address());
    startAndSignIn(one, env);
    if (HasFatalFailure())
        return;
    Client& a = one.a;
    auto main = [&a] { return a.call({{"cmd", "mainwin"}}); };
    ASSERT_TRUE(a.until([&] { return main().value("userState").toInt() == 0; })) << a.diagnostics();
    const QJsonObject before = main();
    const int reports = before.value("reachabilityReports").toInt();
    const int logins = server.im().acceptedLogins(20002);

    // Limited (a portal or a failed check: "connected, site"), then full again.
    ASSERT_TRUE(network.setConnectivity(60, 3));
    ASSERT_TRUE(a.until([&] { return main().value("reachabilityReports").toInt() >= reports + 1; }))
        << "the client does not hear NetworkManager" << a.diagnostics();
    ASSERT_TRUE(network.setConnectivity(70, 4));
    ASSERT_TRUE(a.until([&] { return main().value("reachabilityReports").toInt() >= reports + 2; })) << a.diagnostics();
    const QJsonObject after = main();
    EXPECT_EQ(after.value("userState").toInt(), 0);
    EXPECT_EQ(after.value("userStateChanges").toInt(), before.value("userStateChanges").toInt())
        << "the flap took the user offline";
    EXPECT_EQ(server.im().acceptedLogins(20002), logins);
    EXPECT_TRUE(a.call({{"cmd", "status"}}).value("main").toBool());

    // A real loss and return of the network is a re-login.
    ASSERT_TRUE(network.setConnectivity(20, 1));
    EXPECT_TRUE(a.until([&] { return main().value("networkState").toInt() == 3; })) << a.diagnostics();
    ASSERT_TRUE(network.setConnectivity(70, 4));
    EXPECT_TRUE(a.until([&] { return server.im().acceptedLogins(20002) > logins; }, 15000)) << a.diagnostics();
    EXPECT_TRUE(a.until([&] { return main().value("userState").toInt() == 0; }, 15000)) << a.diagnostics();
}

TEST_F(MainWindowLiveTest, WakingFromSleepRechecksTheConnectionAtOnce)
{
    FakeLoginManager logind;
    ASSERT_TRUE(logind.start()) << "dbus-daemon is needed for this test";
    SingleClient one(QStringLiteral("lijing"));
    QProcessEnvironment env;
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), logind.address());
    env.insert(QStringLiteral("VELUNE_LOGIND_BUS"), QStringLiteral("session"));
    startAndSignIn(one, env);
    if (HasFatalFailure())
        return;
    Client& a = one.a;
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "mainwin"}}).value("userState").toInt() == 0; }));
    // Any packet during the sleep counts as a live link, so the login's replies must be over first.
    QElapsedTimer quiet;
    quint64 bytesOut = server.im().bytesOut();
    quiet.start();
    ASSERT_TRUE(a.until([&] {
        if (server.im().bytesOut() != bytesOut) {
            bytesOut = server.im().bytesOut();
            quiet.restart();
        }
        return quiet.elapsed() >= 1500;
    }, 30000)) << "the IM link never went quiet after the login";

    ASSERT_TRUE(logind.prepareForSleep(true));
    ASSERT_TRUE(a.until([&] { return a.call({{"cmd", "mainwin"}}).value("sleeping").toBool(); })) << a.diagnostics();
    const int heartbeats = server.im().heartbeats();
    const int logins = server.im().acceptedLogins(20002);

    // On wake a heartbeat goes out at once, and the link that had nothing to say during the
    // sleep is logged in again, well before the 30 s heartbeat would have noticed.
    ASSERT_TRUE(logind.prepareForSleep(false));
    EXPECT_TRUE(a.until([&] { return server.im().heartbeats() > heartbeats; }, 10000)) << a.diagnostics();
    EXPECT_TRUE(a.until([&] { return server.im().acceptedLogins(20002) > logins; }, 15000)) << a.diagnostics();
    EXPECT_FALSE(a.call({{"cmd", "mainwin"}}).value("sleeping").toBool());
    EXPECT_TRUE(a.until([&] { return a.call({{"cmd", "mainwin"}}).value("userState").toInt() == 0; })) << a.diagnostics();
}

} // namespace
