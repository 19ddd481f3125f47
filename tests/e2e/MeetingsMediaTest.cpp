// A meeting with real media through the development back end's media server: 李静 (A) and
// 王晓明 (B) are in the room; A's test tone lights her tile on B's side until she mutes; A
// shares her display, B watches it in the preview (compared with a capture of A's display),
// and when A stops the preview closes with its message.

#include "E2EFixture.h"

#include <QImage>

namespace meetings_media_test {

using namespace velune::e2e;

namespace {

class MeetingsMediaTest : public TwoClientsFixture {
protected:
    void adjustSettings(QJsonObject& settings) override { settings.insert("mediaServer", true); }
    void SetUp() override
    {
        TwoClientsFixture::SetUp();
        if (HasFatalFailure())
            return;
        const QJsonValue url = server.placeholder(QStringLiteral("media.url"));
        if (!url.isString())
            GTEST_SKIP() << "the media server (Debian package janus) is not available";
        // The clients use the media server, each with a test tone for a microphone.
        QFile file(deploymentPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject all = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        setJsonPath(all, "meetings.mediaServer", url);
        setJsonPath(all, "meetings.testTone", true);
        QSaveFile out(deploymentPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(all).toJson());
        ASSERT_TRUE(out.commit());
    }
    // Both sign in and open their group; A starts a meeting with B, and B answers.
    void startMeeting(ClientPair& pair);
};

QJsonObject meeting(Client& client) { return client.call({{"cmd", "meeting.state"}}); }

QJsonObject tileOf(const QJsonObject& state, const QString& uid)
{
    for (const QJsonValue& tile : state.value("tiles").toArray())
        if (tile.toObject().value("uid").toString() == uid)
            return tile.toObject();
    return {};
}

void MeetingsMediaTest::startMeeting(ClientPair& pair)
{
    startAndSignIn(pair);
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;
    for (Client* client : {&a, &b}) {
        client->call({{"cmd", "open"}, {"session", "group_30002"}});
        ASSERT_TRUE(client->until([&] { return meeting(*client).value("roomButton").toBool(); })) << client->diagnostics();
    }
    a.call({{"cmd", "meeting.roomButton"}});
    a.call({{"cmd", "meeting.pick"}, {"ids", QJsonArray{"20001"}}});
    a.call({{"cmd", "meeting.begin"}});
    ASSERT_TRUE(b.until([&] { return meeting(b).value("invitation").toBool(); })) << b.diagnostics();
    b.call({{"cmd", "meeting.answer"}});
}

// Mean difference per channel (0 to 255) of two pictures of one size.
double meanDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    return sum / (3.0 * x.width() * x.height());
}

TEST_F(MeetingsMediaTest, VoiceLevelsAndAWatchedScreenShare)
{
    ClientPair pair(QStringLiteral("lijing"), QStringLiteral("wangxiaoming"));
    startMeeting(pair);
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;

    // Each hears of the other through the media server.
    const QString uidA = QStringLiteral("20002-mac"), uidB = QStringLiteral("20001-mac");
    ASSERT_TRUE(b.until([&] { return !tileOf(meeting(b), uidA).isEmpty(); }, 60000))
        << QJsonDocument(meeting(b)).toJson().toStdString() << b.diagnostics();
    ASSERT_TRUE(a.until([&] { return !tileOf(meeting(a), uidB).isEmpty(); }, 60000))
        << QJsonDocument(meeting(a)).toJson().toStdString() << a.diagnostics();
    EXPECT_EQ(meeting(b).value("countLine").toString(), QStringLiteral("参会人员（2/2）"));
    EXPECT_EQ(tileOf(meeting(b), uidA).value("name").toString(), QStringLiteral("李静"));
    if (const QString dir = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(b.call({{"cmd", "meeting.grab"}, {"window", "meeting"}, {"path", dir + "/meeting-window.png"}}).value("ok").toBool());
    }

    // A turns her microphone (the tone) on: B's tile for her shows a volume, and none once she mutes.
    QJsonObject s = a.call({{"cmd", "meeting.button"}, {"button", "mute"}});
    ASSERT_TRUE(a.until([&] { return tileOf(meeting(a), uidA).value("mark").toString() != "TRTCCellMuteSelected"; }));
    ASSERT_TRUE(b.until([&] { return tileOf(meeting(b), uidA).value("volume").toInt() > 0; }, 60000))
        << QJsonDocument(meeting(b)).toJson().toStdString() << b.diagnostics() << a.diagnostics();
    EXPECT_EQ(tileOf(meeting(b), uidA).value("mark").toString(), QStringLiteral("TRTCCellSpeaking"));
    a.call({{"cmd", "meeting.button"}, {"button", "mute"}});
    ASSERT_TRUE(b.until([&] { return tileOf(meeting(b), uidA).value("volume").toInt() == 0; }, 30000))
        << QJsonDocument(meeting(b)).toJson().toStdString();

    // A shares her display; B watches it.
    s = a.call({{"cmd", "meeting.button"}, {"button", "share"}});
    EXPECT_TRUE(s.value("sharing").toBool()) << QJsonDocument(s).toJson().toStdString();
    EXPECT_EQ(s.value("shareButton").toString(), QStringLiteral("关闭分享"));
    ASSERT_TRUE(b.until([&] { return tileOf(meeting(b), uidA).value("screenLabel").toBool(); }, 60000))
        << QJsonDocument(meeting(b)).toJson().toStdString() << a.diagnostics();
    EXPECT_EQ(meeting(b).value("presenter").toString(), uidA);
    s = b.call({{"cmd", "meeting.watch"}, {"uid", uidA}});
    EXPECT_TRUE(s.value("preview").toBool());
    EXPECT_EQ(s.value("previewTitle").toString(), QStringLiteral("李静的屏幕分享"));

    // What B sees is A's display: once A's screen holds still, a frame matches a capture of it.
    const QString framePath = work.filePath("frame.png"), screenPath = work.filePath("screen-a.png");
    double difference = 255;
    const bool matched = waitUntil(
        [&] {
            if (!a.call({{"cmd", "meeting.grabScreen"}, {"path", screenPath}}).value("ok").toBool())
                return false;
            if (!b.call({{"cmd", "meeting.frame"}, {"path", framePath}}).value("ok").toBool())
                return false;
            difference = meanDifference(QImage(framePath), QImage(screenPath));
            return difference < 8.0;
        },
        90000);
    EXPECT_TRUE(matched) << "mean difference " << difference << b.diagnostics();
    if (const QString dir = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(b.call({{"cmd", "meeting.grab"}, {"window", "preview"}, {"path", dir + "/meeting-screen-preview.png"}}).value("ok").toBool());
    }

    // A stops: B's preview closes with the message.
    s = a.call({{"cmd", "meeting.button"}, {"button", "share"}});
    EXPECT_FALSE(s.value("sharing").toBool());
    ASSERT_TRUE(b.until([&] {
        const QJsonObject m = meeting(b);
        return !m.value("preview").toBool() && m.value("presenter").toString().isEmpty() &&
               m.value("hud").toString() == QStringLiteral("屏幕分享已结束");
    }, 60000)) << QJsonDocument(meeting(b)).toJson().toStdString();

    // A ends the meeting for both.
    ASSERT_FALSE(tileOf(meeting(a), uidB).isEmpty()) << QJsonDocument(meeting(a)).toJson().toStdString();
    s = a.call({{"cmd", "meeting.hangUp"}, {"press", "结束会议"}});
    EXPECT_EQ(s.value("buttons").toArray(), (QJsonArray{"退出会议", "结束会议", "取消"})) << QJsonDocument(s).toJson().toStdString();
    for (Client* client : {&a, &b})
        ASSERT_TRUE(client->until([&] { return !meeting(*client).value("running").toBool(); })) << client->diagnostics();
}

TEST_F(MeetingsMediaTest, TheShareLabelOnAMembersTileStandsOnTheVeilNotOnHisInitial)
{
    ClientPair pair(QStringLiteral("lijing"), QStringLiteral("wangxiaoming"));
    startMeeting(pair);
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;
    const QString uidB = QStringLiteral("20001-mac");
    ASSERT_TRUE(a.until([&] { return !tileOf(meeting(a), uidB).isEmpty(); }, 60000))
        << QJsonDocument(meeting(a)).toJson().toStdString() << a.diagnostics();

    // B shares his display: on A's tile for him the label stands on the veil, not on his initial.
    b.call({{"cmd", "meeting.button"}, {"button", "share"}});
    ASSERT_TRUE(a.until([&] { return tileOf(meeting(a), uidB).value("screenLabel").toBool(); }, 60000))
        << QJsonDocument(meeting(a)).toJson().toStdString() << b.diagnostics();
    EXPECT_FALSE(tileOf(meeting(a), uidB).value("initial").toBool()) << QJsonDocument(meeting(a)).toJson().toStdString();
    if (const QString dir = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(a.call({{"cmd", "meeting.grab"}, {"window", "meeting"}, {"path", dir + "/meeting-window-share.png"}})
                        .value("ok").toBool());
    }

    a.call({{"cmd", "meeting.hangUp"}, {"press", "结束会议"}});
    for (Client* client : {&a, &b})
        ASSERT_TRUE(client->until([&] { return !meeting(*client).value("running").toBool(); })) << client->diagnostics();
}

TEST_F(MeetingsMediaTest, AMemberWhoHangsUpLeavesTheHostsListLongBeforeTheMediaServerWouldDropHim)
{
    ClientPair pair(QStringLiteral("lijing"), QStringLiteral("wangxiaoming"));
    startMeeting(pair);
    if (HasFatalFailure())
        return;
    Client& a = pair.a;
    Client& b = pair.b;
    const QString uidB = QStringLiteral("20001-mac");
    ASSERT_TRUE(a.until([&] { return !tileOf(meeting(a), uidB).isEmpty(); }, 60000))
        << QJsonDocument(meeting(a)).toJson().toStdString() << a.diagnostics();

    // B hangs up. The media server hears his leave, so A's list drops him within a heartbeat
    // (30 s), not after the server's own session timeout (60 s).
    QJsonObject s = b.call({{"cmd", "meeting.hangUp"}, {"press", "退出会议"}});
    ASSERT_TRUE(s.value("buttons").toArray().contains("退出会议")) << QJsonDocument(s).toJson().toStdString();
    ASSERT_TRUE(b.until([&] { return !meeting(b).value("running").toBool(); })) << b.diagnostics();
    EXPECT_TRUE(a.until([&] { return tileOf(meeting(a), uidB).isEmpty(); }, 30000))
        << QJsonDocument(meeting(a)).toJson().toStdString() << a.diagnostics();
    EXPECT_TRUE(meeting(a).value("countLine").toString().startsWith(QStringLiteral("参会人员（1/")))
        << meeting(a).value("countLine").toString().toStdString();
    EXPECT_TRUE(meeting(a).value("running").toBool()) << "the host's meeting goes on";

    // Alone now, she is asked only whether to leave.
    s = a.call({{"cmd", "meeting.hangUp"}, {"press", "退出会议"}});
    EXPECT_EQ(s.value("buttons").toArray(), (QJsonArray{"退出会议", "取消"})) << QJsonDocument(s).toJson().toStdString();
    ASSERT_TRUE(a.until([&] { return !meeting(a).value("running").toBool(); })) << a.diagnostics();
}

} // namespace
} // namespace meetings_media_test
