// Group meetings across three clients: 李静 starts a meeting from the create window with
// 王晓明 and 张伟, he answers the invitation, her invitation runs out on the meetings' clock
// and she joins from the chat's meeting bar, and when 李静 ends it every window closes.

#include "E2EFixture.h"

namespace meetings_test {

using namespace velune::e2e;

namespace {

using MeetingsTest = TwoClientsFixture;

constexpr quint32 kGroup = 30002;

QJsonObject meeting(Client& client) { return client.call({{"cmd", "meeting.state"}}); }

TEST_F(MeetingsTest, StartAnswerWithdrawJoinFromTheBarAndEnd)
{
    VirtualDisplay displayA, displayB, displayC;
    ASSERT_TRUE(displayA.start() && displayB.start() && displayC.start()) << "Xvfb is needed for this test";
    Client a(QStringLiteral("A (lijing)")), b(QStringLiteral("B (wangxiaoming)")), c(QStringLiteral("C (zhangwei)"));
    ASSERT_TRUE(a.start(environmentFor(QStringLiteral("a"), displayA))) << a.diagnostics();
    ASSERT_TRUE(b.start(environmentFor(QStringLiteral("b"), displayB))) << b.diagnostics();
    ASSERT_TRUE(c.start(environmentFor(QStringLiteral("c"), displayC))) << c.diagnostics();
    signIn(a, QStringLiteral("lijing"));
    signIn(b, QStringLiteral("wangxiaoming"));
    signIn(c, QStringLiteral("zhangwei"));
    if (HasFatalFailure())
        return;
    for (Client* client : {&a, &b, &c}) {
        client->call({{"cmd", "open"}, {"session", "group_30002"}});
        ASSERT_TRUE(client->until([&] { return meeting(*client).value("roomButton").toBool(); })) << client->diagnostics();
    }

    // 李静 opens the create window from the chat and picks the two participants.
    QJsonObject s = a.call({{"cmd", "meeting.roomButton"}});
    ASSERT_TRUE(s.value("create").toBool()) << a.diagnostics();
    EXPECT_EQ(s.value("createName").toString(), QStringLiteral("李静发起的会议"));
    EXPECT_EQ(s.value("participants").toString(), QStringLiteral("邀请参会人"));
    s = a.call({{"cmd", "meeting.pick"}, {"ids", QJsonArray{"20001", "20003"}}});
    EXPECT_EQ(s.value("participants").toString(), QStringLiteral("王晓明，张伟")) << a.diagnostics();
    if (const QString dir = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(a.call({{"cmd", "meeting.grab"}, {"window", "create"}, {"path", dir + "/meeting-create-window.png"}})
                        .value("ok").toBool());
    }
    a.call({{"cmd", "meeting.begin"}});
    ASSERT_TRUE(a.until([&] {
        const QJsonObject m = meeting(a);
        return m.value("running").toBool() && m.value("signed").toBool() && m.value("meetingWindow").toBool() &&
               !m.value("create").toBool();
    })) << QJsonDocument(meeting(a)).toJson().toStdString() << a.diagnostics();
    EXPECT_EQ(meeting(a).value("initiator").toString(), QStringLiteral("20002"));

    // Both invitees are offered the meeting by 李静.
    for (Client* client : {&b, &c})
        ASSERT_TRUE(client->until([&] { return meeting(*client).value("invitation").toBool(); }))
            << QJsonDocument(meeting(*client)).toJson().toStdString() << client->diagnostics();
    s = meeting(b);
    EXPECT_EQ(s.value("inviter").toString(), QStringLiteral("李静邀请你加入会议"));
    EXPECT_EQ(s.value("invitationName").toString(), QStringLiteral("李静发起的会议"));
    if (const QString dir = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(b.call({{"cmd", "meeting.grab"}, {"window", "invitation"}, {"path", dir + "/meeting-invitation-window.png"}})
                        .value("ok").toBool());
    }

    // 王晓明 answers: both are in the room at the back end.
    b.call({{"cmd", "meeting.answer"}});
    ASSERT_TRUE(b.until([&] {
        const QJsonObject m = meeting(b);
        return m.value("running").toBool() && m.value("signed").toBool() && !m.value("invitation").toBool();
    })) << QJsonDocument(meeting(b)).toJson().toStdString() << b.diagnostics();
    ASSERT_TRUE(waitUntil([&] {
        const auto room = server.meetings().room(kGroup);
        return room && room->joined.contains(20002) && room->joined.contains(20001);
    }));
    EXPECT_EQ(server.meetings().room(kGroup)->meetingId, meeting(b).value("meetingId").toString());

    // His chat shows the meeting bar.
    ASSERT_TRUE(b.until([&] { return meeting(b).value("bar").toBool(); })) << b.diagnostics();
    EXPECT_EQ(meeting(b).value("barTitle").toString(), QStringLiteral("李静发起的会议"));
    if (const QString dir = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(b.call({{"cmd", "meeting.grabMain"}, {"path", dir + "/meeting-bar.png"}}).value("ok").toBool());
    }

    // 张伟 does not answer: a minute later on the meetings' clock the offer is withdrawn.
    s = c.call({{"cmd", "meeting.advance"}, {"ms", 59000}});
    EXPECT_TRUE(s.value("invitation").toBool());
    s = c.call({{"cmd", "meeting.advance"}, {"ms", 1000}});
    EXPECT_FALSE(s.value("invitation").toBool());
    EXPECT_FALSE(s.value("offer").toBool());
    EXPECT_FALSE(s.value("running").toBool());

    // She joins from the bar of her chat.
    ASSERT_TRUE(c.until([&] { return meeting(c).value("bar").toBool(); })) << c.diagnostics();
    c.call({{"cmd", "meeting.joinBar"}});
    ASSERT_TRUE(c.until([&] {
        const QJsonObject m = meeting(c);
        return m.value("running").toBool() && m.value("signed").toBool() && !m.value("barBusy").toBool();
    })) << QJsonDocument(meeting(c)).toJson().toStdString() << c.diagnostics();
    ASSERT_TRUE(waitUntil([&] {
        const auto room = server.meetings().room(kGroup);
        return room && room->joined.contains(20003);
    }));

    // Her meeting window shows the three in the room once the engine has told her of them.
    s = a.call({{"cmd", "meeting.entered"}, {"uids", QJsonArray{"20001-mac", "20003-mac"}}});
    ASSERT_EQ(s.value("tiles").toArray().size(), 3) << QJsonDocument(s).toJson().toStdString();
    EXPECT_EQ(s.value("countLine").toString(), QStringLiteral("参会人员（3/3）"));
    EXPECT_EQ(s.value("windowTitle").toString(), QStringLiteral("李静发起的会议"));
    EXPECT_EQ(s.value("tiles").toArray().at(0).toObject().value("name").toString(), QStringLiteral("我"));

    // 张伟 presses the bar again while in the meeting: that only brings her window back. The
    // window stays through the client's next turns (its deferred deletes included), and its
    // hang-up takes her out of the room.
    ASSERT_TRUE(c.call({{"cmd", "meeting.joinBar"}}).value("ok").toBool()) << c.diagnostics();
    for (int turn = 0; turn < 3; ++turn) {
        s = meeting(c);
        ASSERT_TRUE(s.value("running").toBool() && s.value("meetingWindow").toBool())
            << "turn " << turn << ": " << QJsonDocument(s).toJson().toStdString() << c.diagnostics();
    }
    s = c.call({{"cmd", "meeting.hangUp"}, {"press", "退出会议"}});
    ASSERT_TRUE(s.value("ok").toBool()) << c.diagnostics();
    EXPECT_TRUE(s.value("buttons").toArray().contains("退出会议")) << QJsonDocument(s).toJson().toStdString();
    ASSERT_TRUE(c.until([&] {
        const QJsonObject m = meeting(c);
        return !m.value("running").toBool() && m.value("openWindows").toInt() == 0;
    })) << QJsonDocument(meeting(c)).toJson().toStdString() << c.diagnostics();
    ASSERT_TRUE(waitUntil([&] {
        const auto room = server.meetings().room(kGroup);
        return room && !room->joined.contains(20003);
    }));

    // 李静 ends the meeting for everybody: every meeting window closes and the bars go.
    s = a.call({{"cmd", "meeting.hangUp"}, {"press", "结束会议"}});
    EXPECT_EQ(s.value("buttons").toArray(), (QJsonArray{"退出会议", "结束会议", "取消"}));
    ASSERT_TRUE(waitUntil([&] { return !server.meetings().room(kGroup); }));
    for (Client* client : {&a, &b, &c})
        ASSERT_TRUE(client->until([&] {
            const QJsonObject m = meeting(*client);
            return !m.value("running").toBool() && m.value("openWindows").toInt() == 0 && !m.value("bar").toBool();
        })) << QJsonDocument(meeting(*client)).toJson().toStdString() << client->diagnostics();
}

// 王晓明 is in 李静's meeting of the group and leaves the group: he is warned about the meeting,
// his meeting ends (the back end sees him leave the room), and 李静's member list drops him.
TEST_F(MeetingsTest, LeavingTheGroupDuringItsMeetingEndsTheMeeting)
{
    VirtualDisplay displayA, displayB;
    ASSERT_TRUE(displayA.start() && displayB.start()) << "Xvfb is needed for this test";
    Client a(QStringLiteral("A (lijing)")), b(QStringLiteral("B (wangxiaoming)"));
    ASSERT_TRUE(a.start(environmentFor(QStringLiteral("a"), displayA))) << a.diagnostics();
    ASSERT_TRUE(b.start(environmentFor(QStringLiteral("b"), displayB))) << b.diagnostics();
    signIn(a, QStringLiteral("lijing"));
    signIn(b, QStringLiteral("wangxiaoming"));
    if (HasFatalFailure())
        return;
    for (Client* client : {&a, &b}) {
        client->call({{"cmd", "open"}, {"session", "group_30002"}});
        ASSERT_TRUE(client->until([&] { return meeting(*client).value("roomButton").toBool(); })) << client->diagnostics();
    }
    ASSERT_TRUE(a.call({{"cmd", "meeting.roomButton"}}).value("create").toBool()) << a.diagnostics();
    a.call({{"cmd", "meeting.pick"}, {"ids", QJsonArray{"20001"}}});
    a.call({{"cmd", "meeting.begin"}});
    ASSERT_TRUE(b.until([&] { return meeting(b).value("invitation").toBool(); })) << b.diagnostics();
    b.call({{"cmd", "meeting.answer"}});
    ASSERT_TRUE(waitUntil([&] {
        const auto room = server.meetings().room(kGroup);
        return room && room->joined.contains(20001) && room->joined.contains(20002);
    })) << b.diagnostics();
    ASSERT_TRUE(b.until([&] { return meeting(b).value("running").toBool(); }));
    const auto memberIds = [](Client& c) {
        QStringList ids;
        for (const QJsonValue& id : c.call({{"cmd", "memberList"}}).value("ids").toArray())
            ids << id.toString();
        return ids;
    };
    ASSERT_TRUE(a.until([&] { return memberIds(a).contains("20001"); })) << a.diagnostics();

    ASSERT_TRUE(b.until([&] {
        b.call({{"cmd", "panelOpen"}});
        return b.call({{"cmd", "panel"}}).value("shown").toBool();
    })) << b.diagnostics();
    const QJsonObject quit = b.call({{"cmd", "panelQuit"}});
    ASSERT_TRUE(quit.value("ok").toBool()) << b.diagnostics();
    EXPECT_EQ(quit.value("asked").toArray(),
              (QJsonArray{QStringLiteral("正在进行会议，您确定要退出该群聊吗？"), QStringLiteral("您确定要退出该群聊吗？")}));

    ASSERT_TRUE(b.until([&] {
        const QJsonObject m = meeting(b);
        return !m.value("running").toBool() && m.value("openWindows").toInt() == 0;
    })) << QJsonDocument(meeting(b)).toJson().toStdString() << b.diagnostics();
    ASSERT_TRUE(waitUntil([&] {
        const auto room = server.meetings().room(kGroup);
        return room && !room->joined.contains(20001) && room->joined.contains(20002);
    })) << "the back end sees him leave the room";
    EXPECT_TRUE(a.until([&] { return !memberIds(a).isEmpty() && !memberIds(a).contains("20001"); }))
        << QJsonDocument(a.call({{"cmd", "memberList"}})).toJson().toStdString();
    EXPECT_TRUE(meeting(a).value("running").toBool()) << "the others stay in the meeting";
}

} // namespace
} // namespace meetings_test
