/*
 * Drives the meeting controller through its whole life: creating, joining, entering the room,
 * inviting, being invited and leaving. The tests play the server and the engine: they fetch a
 * posted call by its path, run its success or failure, and call the room events by hand. Results
 * are read from the controller's models and windows and from the records of posted calls, engine
 * calls, bar actions and hints. Time passes only through the test clock, and work put off to the
 * event loop, such as closing windows, is seen only after drainMainQueue().
 */
#include "MeetingsFixture.h"

#include "core/NotificationCenter.h"
#include "meetings/MeetingTexts.h"
#include "meetings/VLConferenceMainWinCon.h"
#include "meetings/VLCreateConferenceWC.h"
#include "ui/VLTextPopoverManager.h"
#include "meetings/VLMeettingMsgWinCon.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "ui/VLWindowControllersManager.h"

#include <QLineEdit>
#include <QJsonArray>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace velune::test {
namespace {

namespace mt = meetingtexts;
using ControllerTest = MeetingsTest;

// Both a new meeting and an invitation into a running one go to this path; they differ by whether
// the request carries a meetingId.
const QString kCreate = QStringLiteral("velune/allow/multivideo/room/update.do");
const QString kToken = QStringLiteral("velune/allow/multivideo/room/token.do");
const QString kState = QStringLiteral("velune/allow/multivideo/room/state.do");
const QString kQuit = QStringLiteral("velune/allow/multivideo/room/quit.do");
const QString kInfo = QStringLiteral("velune/allow/video/room/info.do");

TEST_F(ControllerTest, LeavingStopsTheTimerQuitsExitsAndClosesTheWindowsAfterwards)
{
    joinRunningMeeting();
    ASSERT_TRUE(app().roomTimerRunning());
    ASSERT_TRUE(app().conferenceMainWin());
    // Guarded, because the window may be deleted while it closes; the checks below accept a window
    // that is either gone or hidden.
    QPointer<VLConferenceMainWinCon> window = app().conferenceMainWin();
    EXPECT_TRUE(window->isVisible());
    // Two more members are in the room: the quit call leaves the own entry out.
    app().onRemoteUserEnterRoom(QStringLiteral("20002-pc"));
    app().onRemoteUserEnterRoom(QStringLiteral("20003-ios"));
    engineCalls.clear();

    app().endAudioMeeting(QStringLiteral("0"));

    EXPECT_FALSE(app().meettingModel()) << "the model is gone when the call returns";
    EXPECT_FALSE(app().roomTimerRunning());
    // The whole list is compared, so the order counts as well: capture and audio stop before the
    // room is left, and the delegate is taken off last.
    EXPECT_EQ(engineCalls, (QStringList{"stopScreenCapture", "stopLocalAudio", "exitRoom", "setDelegate(null)"}));
    EXPECT_FALSE(rtc::RtcEngines::hasSharedInstance());
    const PostedCall* quit = lastCall(kQuit);
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->request.value("isDelRoom").toString(), QStringLiteral("0"));
    // The two members who entered above are counted and the user is not.
    EXPECT_EQ(quit->request.value("onlineNum").toInt(), 2);
    EXPECT_EQ(quit->request.value("uimid").toString(), QStringLiteral("20001-mac"));
    EXPECT_TRUE(window && window->isVisible()) << "the windows close on the next turn of the loop";
    drainMainQueue();
    EXPECT_TRUE(!window || !window->isVisible());
    EXPECT_FALSE(app().conferenceMainWin());
    EXPECT_FALSE(VLWindowControllersManager::instance().isContainWindowForKey(mt::kMeetingWindowKey));

    // Nothing runs any more: a second end does nothing at all.
    const auto before = posted.size();
    // "1" is the stronger choice, since it sends a quit even where no signature was taken; that
    // nothing is posted shows that the missing model alone stops the call.
    app().endAudioMeeting(QStringLiteral("1"));
    EXPECT_EQ(posted.size(), before);
}

TEST_F(ControllerTest, QuitIsSentOnlyWithASignatureOrWhenEndingForAll)
{
    // The token request is left unanswered in both rounds, so there is never a signature. Leaving
    // with "0" then sends no quit, while "1", ending for all, sends it all the same.
    for (const char* argument : {"0", "1"}) {
        posted.clear();
        app().joinAudioMeeting(RTCMeettingModel::joinModel(roomInfo({"20002"}), session));
        ASSERT_TRUE(app().meettingModel());
        app().endAudioMeeting(QString::fromLatin1(argument));
        EXPECT_EQ(lastCall(kQuit) != nullptr, QByteArray(argument) == "1") << argument;
        // Lets the closing of this round finish before the next join, so that it cannot touch the
        // new meeting.
        drainMainQueue();
    }
}

TEST_F(ControllerTest, AFailedSignatureEndsTheJoinWithoutQuitting)
{
    app().joinAudioMeeting(RTCMeettingModel::joinModel(roomInfo({"20002"}), session));
    // Runs the failure handler of the waiting token request, as a broken connection would.
    lastCall(kToken)->failure(WebError{});
    EXPECT_FALSE(app().meettingModel());
    EXPECT_FALSE(lastCall(kQuit));
    EXPECT_TRUE(huds.contains(mt::kRequestFailed));
    EXPECT_TRUE(bar.log.contains(QStringLiteral("stopIndicator")));
}

TEST_F(ControllerTest, ASignatureThatCannotBeAskedEndsTheAttempt)
{
    // Without a user id no token request can be made, so no reply will ever come to end the
    // attempt; the controller has to end it itself.
    app().shell().userCenterId = [] { return QString(); };
    app().joinAudioMeeting(RTCMeettingModel::joinModel(roomInfo({"20002"}), session));
    EXPECT_FALSE(lastCall(kToken));
    EXPECT_FALSE(app().meettingModel()) << "the client must not stay in a meeting that never starts";
    EXPECT_EQ(bar.log, QStringList{"stopIndicator"});
}

TEST_F(ControllerTest, TheRoomStateIsReportedAtTheHeartbeatOrEachMinute)
{
    // A positive heartbeat is taken as seconds, so 30 gives 30,000 ms; 0 and -5 fall back to
    // 60,000 ms.
    for (const qint64 heartbeat : {30, 0, -5}) {
        posted.clear();
        QJsonObject info = roomInfo({"20002"});
        info.insert("heartbeat", heartbeat);
        app().joinAudioMeeting(RTCMeettingModel::joinModel(info, session));
        lastCall(kToken)->success(okReply({{"userSig", "s"}, {"appid", 1400000001}}));
        // A result of zero or more would be an odd thing to refuse: 5 counts as entered here and
        // starts the timer, while another test passes -1 as the refusal.
        app().onEnterRoom(5);
        const qint64 expectedMs = heartbeat > 0 ? heartbeat * 1000 : 60'000;
        EXPECT_EQ(app().roomTimerIntervalMs(), expectedMs) << heartbeat;
        EXPECT_EQ(paths().count("state.do"), 1) << "one report on entry";
        // One millisecond short of the interval there is still only the report made on entry; the
        // last millisecond brings the second. For 30 seconds that is 29,999 and then 1.
        clock.advance(expectedMs - 1);
        EXPECT_EQ(paths().count("state.do"), 1);
        clock.advance(1);
        EXPECT_EQ(paths().count("state.do"), 2);
        // Nobody else has entered, so the 1 is the user: the state report counts the own entry,
        // which the quit call leaves out.
        EXPECT_EQ(lastCall(kState)->request.value("onlineNum").toInt(), 1);
        // Ends the meeting so that the next heartbeat starts from a fresh join; joining the same
        // meeting while it runs would only show its window.
        app().endAudioMeeting(QStringLiteral("0"));
        drainMainQueue();
    }
}

TEST_F(ControllerTest, EnteringTheRoomStartsVolumesAndTheSpeedTestAndARefusalEndsTheMeeting)
{
    joinRunningMeeting();
    EXPECT_TRUE(engineCalls.contains("enableAudioVolumeEvaluation(300)"));
    EXPECT_TRUE(engineCalls.contains("startSpeedTest(1400000001,20001-mac,sig)"));
    app().endAudioMeeting("0");
    drainMainQueue();

    app().joinAudioMeeting(RTCMeettingModel::joinModel(roomInfo({"20002"}), session));
    lastCall(kToken)->success(okReply({{"userSig", "s"}, {"appid", 1}}));
    // A negative result is a refusal. The token had been answered before it, so the end goes
    // through the quit call as well, unlike a failed signature.
    app().onEnterRoom(-1);
    EXPECT_FALSE(app().meettingModel());
    EXPECT_TRUE(huds.contains(mt::kEnterRoomFailed));
    EXPECT_TRUE(lastCall(kQuit)) << "the signature had been taken";
}

TEST_F(ControllerTest, JoiningTheRunningMeetingOnlyBringsItsWindowBack)
{
    joinRunningMeeting();
    app().conferenceMainWin()->hide();
    bar.log.clear();
    const auto before = posted.size();
    // Guarded, so the checks after the event loop has turned can tell a surviving window from one
    // that was deleted and made anew.
    QPointer<VLConferenceMainWinCon> window = app().conferenceMainWin();
    // The room information names the same meeting again, so no request may be posted; the only
    // trace in the bar is its spinner being stopped.
    app().joinAudioMeeting(RTCMeettingModel::joinModel(roomInfo({"20002"}), session));
    EXPECT_TRUE(app().conferenceMainWin()->isVisible());
    EXPECT_EQ(posted.size(), before);
    EXPECT_EQ(bar.log, QStringList{"stopIndicator"});
    // Brought back, and registered again: it outlives the next turns of the event loop.
    drainMainQueue();
    ASSERT_TRUE(window);
    EXPECT_EQ(app().conferenceMainWin(), window.data());
    EXPECT_TRUE(window->isVisible());

    // The meeting-room button of the chat does the same.
    window->hide();
    // No room data is handed over; the session alone is enough to find the running meeting.
    app().openMeetingRoom(nullptr, nullptr, session, false);
    drainMainQueue();
    ASSERT_TRUE(window);
    EXPECT_EQ(app().conferenceMainWin(), window.data());
    EXPECT_TRUE(window->isVisible());

    // A different meeting id is turned down with a hint, and the running model keeps its own id.
    app().joinAudioMeeting(RTCMeettingModel::joinModel(roomInfo({"20002"}, "other"), session));
    EXPECT_TRUE(huds.contains(mt::kAlreadyInMeeting));
    EXPECT_EQ(app().meettingModel()->meetingId, QStringLiteral("m1"));
}

TEST_F(ControllerTest, CreatingAMeetingBuildsTheModelAndAReplyWithoutDataStopsTheSpinner)
{
    auto* window = new VLCreateConferenceWC;
    app().setCreateConferenceWC(window);
    // The request is made directly and not through the begin button, so the spinner is started by
    // hand to give the reply something to stop.
    window->indicatorStartAnimate();
    // The member with the empty id must drop out, or the joined list would read "20002,,20003".
    app().requestRoomIdBySession(session, {user("20002"), user(""), user("20003")}, QStringLiteral("周会"), true);
    PostedCall* create = lastCall(kCreate);
    ASSERT_TRUE(create);
    EXPECT_EQ(create->request.value("otherids").toString(), QStringLiteral("20002,20003"));
    EXPECT_EQ(create->request.value("meetingName").toString(), QStringLiteral("周会"));
    EXPECT_FALSE(create->request.contains("meetingId"));
    // Reports success but carries no data, so there is no meeting id to build a model from; the
    // controls must come back for another try.
    create->success({{"result", "true"}});
    EXPECT_FALSE(app().meettingModel());
    // Asks whether the spinner would show within its window, so the answer does not depend on the
    // window being on the screen.
    EXPECT_FALSE(window->beginIndicator()->isVisibleTo(window));
    EXPECT_TRUE(window->beginBtn()->isEnabled());
    EXPECT_TRUE(huds.contains("orange:" + mt::kCreateNoData));

    app().requestRoomIdBySession(session, {user("20002")}, QStringLiteral("周会"), true);
    // The heartbeat arrives as text here and must still become the number 45 in the model.
    lastCall(kCreate)->success(okReply({{"meetingId", "m9"}, {"heartbeat", "45"}}));
    const auto& model = app().meettingModel();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->initiatorID, QStringLiteral("20001"));
    EXPECT_EQ(model->heartbeat, 45);
    // The creator is put in front of the invited members, although the request lists only the
    // others.
    EXPECT_EQ(model->allMeetingImids(), (QStringList{"20001", "20002"}));
    EXPECT_TRUE(lastCall(kToken));
    delete window;
}

// Begin with nobody invited asks for participants and keeps the title the user typed.
TEST_F(ControllerTest, BeginningWithNobodyInvitedKeepsTheTitle)
{
    VLCreateConferenceWC window;
    window.conferenceNameTF()->setText(QStringLiteral("周会"));
    window.clickBeginBtn();
    drainMainQueue();
    // Read after the queue has run, so the hint may be shown on a later turn than the click.
    EXPECT_EQ(VLTextPopoverManager::instance().popText()->text(), mt::kChooseParticipants);
    EXPECT_EQ(window.conferenceNameTF()->text(), QStringLiteral("周会"));
    EXPECT_FALSE(lastCall(kCreate));
}

TEST_F(ControllerTest, InvitingIntoTheRunningMeetingSendsTheInvitation)
{
    joinRunningMeeting({"20002"});
    // The title is empty and the last argument is false, where creating passes true. The request
    // takes both the id and the title from the running meeting.
    app().requestRoomIdBySession(session, {user("20003"), user("20004")}, QString(), false);
    PostedCall* invite = lastCall(kCreate);
    EXPECT_EQ(invite->request.value("meetingId").toString(), QStringLiteral("m1"));
    EXPECT_EQ(invite->request.value("meetingName").toString(), QStringLiteral("周会"));
    invite->success(okReply({{"meetingId", "m1"}}));
    // The chat message goes out only once the server has accepted the invitation, and there is one
    // for both invitees together.
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(sent.first().toUtf8()).object();
    EXPECT_EQ(body.value("exttyp").toString(), QStringLiteral("22"));
    EXPECT_EQ(body.value("meetingState").toString(), QStringLiteral("2"));
    // The ids are sent as text, the form in which a receiver accepts them for state 2; for state 0
    // it wants numbers, as the table of meeting messages below shows.
    EXPECT_EQ(body.value("members").toArray(), (QJsonArray{"20003", "20004"}));
    EXPECT_EQ(body.value("content").toString(), QStringLiteral("@用户03 @用户04 请加入会议"));
    EXPECT_EQ(body.value("name").toString(), QStringLiteral("王晓明"));
    EXPECT_TRUE(app().getAllMeetingImid().contains("20004"));

    // A late invite reply after the meeting ended changes nothing.
    app().requestRoomIdBySession(session, {user("20005")}, QString(), false);
    // The invite request is still open when the meeting ends. Its handler then runs without a
    // model and must neither send a message nor bring the meeting back.
    app().endAudioMeeting("0");
    lastCall(kCreate)->success(okReply({{"meetingId", "m1"}}));
    EXPECT_EQ(sent.size(), 1);
    drainMainQueue();
}

TEST_F(ControllerTest, ClosingAGroupsWindowsLeavesTheMeetingWindow)
{
    joinRunningMeeting();
    auto* window = new VLCreateConferenceWC;
    auto group = std::make_shared<MTGroupEntity>();
    group->setID("30002");
    // The create window is tied to the group, which is how the controller knows that closing group
    // 30002 concerns it.
    window->setGroupEntity(group);
    app().setCreateConferenceWC(window);
    window->show();
    app().closeConferenceWindow(QStringLiteral("30002"));
    EXPECT_FALSE(app().createConferenceWC());
    EXPECT_TRUE(app().conferenceMainWin() && app().conferenceMainWin()->isVisible());
    EXPECT_TRUE(bar.log.contains("hideConferenceBar"));
}

// The user is no longer in a group (removed by others, or the group was dissolved): its meeting
// is left; news of another group, or another change of this one, leaves the meeting running.
TEST_F(ControllerTest, LosingTheMeetingsGroupLeavesTheMeeting)
{
    // Posts a group change as the rest of the program would. An empty type leaves the key out
    // altogether, which is a different case from an unknown value such as "close".
    const auto changed = [](const QString& originId, const QString& type) {
        QVariantMap info{{QStringLiteral("object"), QVariant::fromValue(MTSessionEntity::initWithOriginID(originId, 2))}};
        if (!type.isEmpty())
            info.insert(QStringLiteral("type"), type);
        NotificationCenter::defaultCenter().post(QStringLiteral("kNotificationMessageGroupChange"), nullptr, info);
    };
    for (const QString& type : {QStringLiteral("outGroup"), QStringLiteral("dissmissGroup")}) {
        SCOPED_TRACE(type.toStdString());
        joinRunningMeeting();
        // Three changes that must not end the meeting come first: another group with the right
        // type, then this group with no type and with another type. Only the group and the type
        // together end it.
        changed(QStringLiteral("30003"), type);
        changed(QStringLiteral("30002"), QString());
        changed(QStringLiteral("30002"), QStringLiteral("close"));
        EXPECT_TRUE(app().meettingModel());
        changed(QStringLiteral("30002"), type);
        // Checked without draining the queue: the model goes within the notification itself, and
        // only the window waits for the next turn.
        EXPECT_FALSE(app().meettingModel());
        const PostedCall* quit = lastCall(kQuit);
        ASSERT_TRUE(quit);
        EXPECT_EQ(quit->request.value("isDelRoom").toString(), QStringLiteral("0"));
        drainMainQueue();
        EXPECT_FALSE(app().conferenceMainWin());
        // Otherwise the second round could find the quit call of the first and pass without one of
        // its own.
        posted.clear();
    }
}

// ---- the invitation

TEST_F(ControllerTest, AnUnansweredInvitationIsWithdrawnAfterAMinute)
{
    // Asks for the room information on behalf of the inviter 20002; the invitation window appears
    // only when the reply arrives.
    app().refreshRoomInfo(kGroupSession, "20002");
    lastCall(kInfo)->success(okReply(roomInfo({"20002", "20001"})));
    QPointer<VLMeettingMsgWinCon> window = app().meettingMsgWin();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window->senderNameTextField()->text(), mt::kInviterFormat.arg("用户02"));
    EXPECT_EQ(window->meettingName()->text(), QStringLiteral("周会"));
    ASSERT_TRUE(app().tempModel());
    // The limit is exact: at 59,999 ms the window still stands, and one more millisecond takes
    // away the window and the offer together.
    clock.advance(59'999);
    EXPECT_TRUE(window->isVisible());
    clock.advance(1);
    EXPECT_TRUE(!window || !window->isVisible());
    EXPECT_FALSE(app().tempModel());
    EXPECT_FALSE(app().meettingMsgWin());
}

TEST_F(ControllerTest, AnsweringAfter59SecondsJoinsAndTheWaitNeverFires)
{
    app().refreshRoomInfo(kGroupSession, "20002");
    lastCall(kInfo)->success(okReply(roomInfo({"20002", "20001"})));
    QPointer<VLMeettingMsgWinCon> window = app().meettingMsgWin();
    clock.advance(59'000);
    window->connectionBtn()->click();
    EXPECT_TRUE(app().meettingModel());
    EXPECT_FALSE(app().tempModel());
    EXPECT_TRUE(lastCall(kToken));
    // 59,000 + 120,000 ms lies far past the minute, so a wait left running after the answer would
    // have fired by now.
    clock.advance(120'000);
    EXPECT_TRUE(app().meettingModel()) << "the wait did not withdraw the joined meeting";
    EXPECT_FALSE(window && window->isVisible());
}

TEST_F(ControllerTest, AnUnknownInviterClosesTheWindowAtOnceAndASecondInvitationRestartsTheWait)
{
    // 999 is an id without a known user, so there is no inviter to name in the window.
    app().refreshRoomInfo(kGroupSession, "999");
    lastCall(kInfo)->success(okReply(roomInfo({"20001"})));
    EXPECT_FALSE(app().meettingMsgWin());
    EXPECT_TRUE(app().tempModel()) << "the offer stays with the controller";

    app().refreshRoomInfo(kGroupSession, "20002");
    lastCall(kInfo)->success(okReply(roomInfo({"20001"})));
    // The second invitation comes 40 seconds into the first wait. After 40 more, 80 seconds have
    // passed since the first but only 40 since the second, so the window must still stand; the
    // last 20 complete the new minute.
    clock.advance(40'000);
    QPointer<VLMeettingMsgWinCon> window = app().meettingMsgWin();
    app().refreshRoomInfo(kGroupSession, "20003");
    lastCall(kInfo)->success(okReply(roomInfo({"20001"})));
    drainMainQueue(); // the second invitation reuses the window, which stays
    ASSERT_TRUE(window);
    EXPECT_EQ(app().meettingMsgWin(), window.data());
    clock.advance(40'000);
    ASSERT_TRUE(app().meettingMsgWin());
    EXPECT_TRUE(app().meettingMsgWin()->isVisible());
    clock.advance(20'000);
    EXPECT_FALSE(app().meettingMsgWin());
}

TEST_F(ControllerTest, IgnoringDropsTheOffer)
{
    app().refreshRoomInfo(kGroupSession, "20002");
    lastCall(kInfo)->success(okReply(roomInfo({"20001"})));
    // Declining needs no reply from the server: the offer is dropped within the click and no
    // meeting takes its place.
    app().meettingMsgWin()->hangupBtn()->click();
    EXPECT_FALSE(app().tempModel());
    EXPECT_FALSE(app().meettingModel());
}

// ---- meeting messages

MTMessageEntityPtr meetingMessage(const QString& sender, int state, const QJsonArray& members, const QJsonValue& exttyp = "22")
{
    // The state is written as text, while the members and exttyp keep the JSON type the caller
    // gives. The tests rely on this, as 20001 and "20001" are treated differently.
    const QJsonObject body{{"exttyp", exttyp}, {"meetingState", QString::number(state)}, {"members", members},
                           {"meetingId", "m1"}, {"content", "x"}};
    return MTMessageEntity::initWithServerMessageIDType(5, 17, 32, 1, "group_30002", sender, "group_30002",
                                                        QString::fromUtf8(QJsonDocument(body).toJson()), 1);
}

TEST_F(ControllerTest, MeetingMessagesActByStateShownMutedAndSender)
{
    // Each row gives one message and the two effects it may have, independent of each other. The
    // bar is checked for states 0, 2 and 3 if the group is shown, muted or not. The offer needs an
    // unmuted group, another sender and the user among the members; state 0 asks for the id as a
    // number, while state 2 takes text as well.
    struct Case {
        const char* name;
        int state;
        bool shown;
        bool muted;
        QString sender;
        QJsonArray members;
        bool expectCheck;
        bool expectOffer; // the room information asked with the sender
    } cases[] = {
        {"0 offers a listed member", 0, true, false, "20002", {20001}, true, true},
        {"0 listed only as text", 0, true, false, "20002", {"20001"}, true, false},
        {"0 in a muted group", 0, true, true, "20002", {20001}, true, false},
        {"0 of the own user", 0, false, false, "20001", {20001}, false, false},
        {"0 not shown still offers", 0, false, false, "20002", {20001}, false, true},
        {"2 listed as text offers", 2, true, false, "20002", {"20001"}, true, true},
        {"2 muted refreshes the bar only", 2, true, true, "20002", {20001}, true, false},
        {"2 not listed", 2, false, false, "20002", {20003}, false, false},
        {"3 refreshes the shown bar", 3, true, false, "20002", {20001}, true, false},
        {"1 hides, never asks", 1, true, false, "20002", {20001}, false, false},
        {"4 is nothing", 4, true, false, "20002", {20001}, false, false},
    };
    for (const auto& c : cases) {
        posted.clear();
        bar.log.clear();
        // The same controller serves all rows, so the records, the shown group and the muted list
        // are set anew each time; nothing carries over from the row before.
        paneShown = c.shown;
        muted = c.muted ? QStringList{kGroupSession} : QStringList{};
        app().n_receiveMessageNotification(meetingMessage(c.sender, c.state, c.members));
        drainMainQueue();
        EXPECT_EQ(bar.log.contains("checkConferenceStatus"), c.expectCheck) << c.name;
        const PostedCall* info = lastCall(kInfo);
        EXPECT_EQ(info != nullptr, c.expectOffer) << c.name;
        if (c.state == 1 && c.shown) {
            // Compared as a whole and in order: the bar is hidden before its stored meeting is
            // cleared, and no status check may slip in between.
            EXPECT_EQ(bar.log, (QStringList{"hideConferenceBar", "setMeettingMTemp(null)"})) << c.name;
        }
    }
}

TEST_F(ControllerTest, MeetingMessagesOfTheRunningMeeting)
{
    joinRunningMeeting();
    posted.clear();
    // The number and the text 22 both mark a meeting message; other groups are not this one.
    app().n_receiveMessageNotification(meetingMessage("20002", 2, {20001}, 22));
    ASSERT_TRUE(lastCall(kInfo));
    EXPECT_EQ(lastCall(kInfo)->request.value("sessionid").toString(), QString(kGroupSession));
    lastCall(kInfo)->success(okReply(roomInfo({"20002", "20004"})));
    // The reply is merged into the running meeting: 20004 is added, 20002 is not doubled, and the
    // user stays although the reply does not list 20001.
    EXPECT_EQ(app().getAllMeetingImid(), (QStringList{"20001", "20002", "20004"}));
    EXPECT_FALSE(app().meettingMsgWin()) << "no offer while in a meeting";

    // State 1 needs no member list; coming from the meeting's own group it is enough to end it.
    // The quit carries "0", since the user only leaves.
    app().n_receiveMessageNotification(meetingMessage("20002", 1, {}));
    EXPECT_FALSE(app().meettingModel()) << "the end of the group's meeting ends ours";
    EXPECT_TRUE(lastCall(kQuit));
    EXPECT_EQ(lastCall(kQuit)->request.value("isDelRoom").toString(), QStringLiteral("0"));
    drainMainQueue();
    EXPECT_FALSE(app().conferenceMainWin());
}

TEST_F(ControllerTest, StateThreeWithdrawsTheOfferOnlyForANumberedMember)
{
    app().refreshRoomInfo(kGroupSession, "20002");
    lastCall(kInfo)->success(okReply(roomInfo({"20001"})));
    ASSERT_TRUE(app().meettingMsgWin());
    // The same withdrawal is sent twice and differs only in the type of the id, first text and
    // then a number, so the type alone decides.
    app().n_receiveMessageNotification(meetingMessage("20002", 3, {"20001"}));
    drainMainQueue();
    EXPECT_TRUE(app().meettingMsgWin()) << "listed as text keeps the window";
    app().n_receiveMessageNotification(meetingMessage("20002", 3, {20001}));
    drainMainQueue();
    EXPECT_FALSE(app().meettingMsgWin());
}

TEST_F(ControllerTest, NonMeetingMessagesAreIgnored)
{
    app().n_receiveMessageNotification(meetingMessage("20002", 0, {20001}, 21));
    app().n_receiveMessageNotification(meetingMessage("20002", 0, {20001}, QJsonValue::Null));
    // The content would count as an offer in a group, with type 22, state 0 and a numbered member;
    // only the conversation, between two users, rules it out.
    auto single = MTMessageEntity::initWithServerMessageIDType(5, 1, 32, 1, "20002", "20002", "20001",
                                                               R"({"exttyp":"22","meetingState":"0","members":[20001]})", 1);
    app().n_receiveMessageNotification(single);
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_TRUE(bar.log.isEmpty());
}

} // namespace
} // namespace velune::test
