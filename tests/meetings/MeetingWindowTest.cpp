// The meeting window, its tiles and rows, and the screen-share preview, driven through the
// meeting controller against the recording engine.

#include "MeetingsFixture.h"

#include "groups/picker/MemberPicker.h"
#include "meetings/MeetingTexts.h"
#include "meetings/TXCaptureSourceWindowController.h"
#include "meetings/TXRenderView.h"
#include "meetings/VLCapturePreviewWindowCon.h"
#include "meetings/VLConferenceListCell.h"
#include "meetings/VLConferenceMainController.h"
#include "meetings/VLConferenceMainItem.h"
#include "meetings/VLConferenceMainWinCon.h"
#include "ui/Alerts.h"
#include "ui/AvatarViews.h"
#include "ui/VLWindowControllersManager.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace velune::test {
namespace meeting_window_test {
namespace {

namespace mt = meetingtexts;

// Back-end paths that lastCall looks up: the first leaves or ends a meeting, the second removes an
// invited member.
const QString kQuit = QStringLiteral("velune/allow/multivideo/room/quit.do");
const QString kRemove = QStringLiteral("velune/allow/multivideo/room/rem.do");

// Runs a real meeting window on top of the recording engine. Tests feed it through the engine
// callbacks on app(), such as onRemoteUserEnterRoom, and through clicks, then read the widgets,
// the model, the recorded engine calls and the posted requests. Three members steer the
// surroundings: names feeds the user lookup, answer picks the button pressed on the next alert,
// and alerts collects what was asked.
class WindowTest : public MeetingsTest {
protected:
    void SetUp() override
    {
        MeetingsTest::SetUp();
        names = {{"20002", "李静"}, {"20003", "张伟"}};
        // The lookup reads names at the time of the call, so a test can rename a member in the
        // middle of a meeting and see the new name after a refresh.
        app().shell().userById = [this](const QString& imId) -> MTUserEntityPtr {
            // An id that is not in names gives null, which is how a test gets a member nobody
            // knows, such as 10077.
            if (!names.contains(imId))
                return nullptr;
            auto u = std::make_shared<MTUserEntity>();
            u->setID(imId);
            u->setRealName(names.value(imId));
            return u;
        };
        // Alerts are answered at once by this function, so no dialog waits for a person and the
        // request is kept for checking.
        Alerts::instance().setAnswerer([this](const AlertRequest& request) {
            alerts.append(request);
            const int at = int(request.buttons.indexOf(answer));
            // A label that the alert does not offer falls back to its last button. For the buttons
            // 退出会议 and 取消, the answer 退出会议 gives kFirstButton, while 取消 or an unknown label gives
            // kFirstButton + 1.
            return at < 0 ? Alerts::kFirstButton + int(request.buttons.size()) - 1 : Alerts::kFirstButton + at;
        });
    }
    void TearDown() override
    {
        // The answerer captures this fixture, so it has to go before the fixture does.
        Alerts::instance().setAnswerer({});
        // The permission hooks are reached through static functions and outlive a test. A
        // replacement left in place would carry its answer into the next test, and the one in the
        // microphone test refers to local variables that are gone by then.
        VLConferenceMainController::microphonePermission() = [](std::function<void(bool)> done) { done(true); };
        VLConferenceMainController::screenRecordingPermission() = [] { return true; };
        MeetingsTest::TearDown();
    }

    // Asked anew on each call, because a test may run several meetings in a row and each has its
    // own controller.
    VLConferenceMainController* content() { return app().conferenceController(); }
    // Dereferences the running meeting's model, so it may be used only while a meeting is on.
    // Tests that check for the end of a meeting ask app().meettingModel() instead.
    RTCMeettingModel& model() { return *app().meettingModel(); }
    // A meeting that 20002 started, joined by this client, with the members given in the room.
    void meetingWith(const QStringList& inRoom, const QJsonArray& invited = {QStringLiteral("20002"), QStringLiteral("20003")})
    {
        // Joining puts the own user in the room; the others then enter one after another through
        // the engine callback, so they pass through the model's placement rules.
        joinRunningMeeting(invited);
        for (const QString& uid : inRoom)
            app().onRemoteUserEnterRoom(uid);
        // A fatal assertion in a helper leaves only the helper. The calling test goes on, so a
        // failure here is usually the first of several.
        ASSERT_TRUE(content());
    }
    RecordingRtcEngine* engine() { return engines.isEmpty() ? nullptr : engines.last(); }
    // Finds a list row by the full uid. Rows without a model are skipped, and null means that no
    // row shows this uid.
    VLConferenceListCell* rowOf(const QString& uid)
    {
        for (auto* cell : content()->cells())
            if (cell->model() && cell->model()->uid == uid)
                return cell;
        return nullptr;
    }

    QHash<QString, QString> names;
    QList<AlertRequest> alerts;
    // Cancel is the default, so an alert that a test did not plan for does not end the meeting.
    QString answer = QStringLiteral("取消");
};

TEST_F(WindowTest, TilesFollowTheOnlineListOnTheGrid)
{
    // Both invited members enter and the own user is there already, which makes three tiles, the
    // count 3/3 and no invited rows left over.
    meetingWith({"20002-pc", "20003-ios"});
    const auto items = content()->items();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(content()->usersLab()->text(), QStringLiteral("参会人员（3/3）"));
    // 88-point items, 20 points apart and from the edges, in the on-line list's order.
    for (int i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->size(), QSize(88, 88));
        EXPECT_EQ(items[i]->model()->uid, model().onLineUserArray.at(i)->uid);
    }
    EXPECT_EQ(items[0]->pos(), QPoint(20, 20));
    EXPECT_EQ(items[1]->pos().y(), 20);
    // 88 for the tile plus the gap of 20.
    EXPECT_EQ(items[1]->pos().x() - items[0]->pos().x(), 108);
    // The list: the room first, then the invited.
    EXPECT_EQ(content()->cells().size(), 3);
}

TEST_F(WindowTest, NamesAreCutOnTilesAfterFourAndInTheListAfterEight)
{
    // The limits are inclusive. Four characters stay whole on a tile and a fifth brings the dots;
    // ABCDEFGH with eight stays whole in a row, and ABCDEFGHI becomes ABCDEFGH...
    struct Case {
        QString name, tile, row;
    } cases[] = {
        {"李静", "李静", "李静"},
        {"欧阳娜娜", "欧阳娜娜", "欧阳娜娜"},
        {"欧阳娜娜子", "欧阳娜娜...", "欧阳娜娜子"},
        {"ABCDEFGH", "ABCD...", "ABCDEFGH"},
        {"ABCDEFGHI", "ABCD...", "ABCDEFGH..."},
    };
    meetingWith({"20002-pc"});
    for (const Case& c : cases) {
        names["20002"] = c.name;
        // Changing the lookup does not touch the widgets by itself; the refresh makes tiles and
        // rows read the name again.
        content()->refreshData();
        VLConferenceMainItem* tile = content()->getItemByUserId("20002-pc");
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->nameBtn()->text(), c.tile) << c.name.toStdString();
        EXPECT_EQ(rowOf("20002-pc")->nameLab()->text(), c.row) << c.name.toStdString();
    }
    // The own tile shows 我 in place of a name.
    EXPECT_EQ(content()->getItemByUserId(RTCMeettingModel::ownKitUserId())->nameBtn()->text(), QStringLiteral("我"));
    // The preview's title keeps 8 characters whole.
    names["20002"] = "ABCDEFGH";
    EXPECT_EQ(app().previewTitleFor("20002-pc"), QStringLiteral("ABCDEFGH的屏幕分享"));
    names["20002"] = "ABCDEFGHI";
    EXPECT_EQ(app().previewTitleFor("20002-pc"), QStringLiteral("ABCDEFGH...的屏幕分享"));
}

TEST_F(WindowTest, MicrophoneMarkFollowsStateAndVolumes)
{
    meetingWith({"20002-pc"});
    VLConferenceMainItem* tile = content()->getItemByUserId("20002-pc");
    ASSERT_TRUE(tile);
    // State 1 is an audible member, 2 a muted one and 0 an invited one who is not in the room.
    ASSERT_EQ(tile->model()->state, 1);
    EXPECT_EQ(tile->muteImageName(), QStringLiteral("TRTCCellNotMuteNormal"));
    EXPECT_EQ(tile->muteBtn()->toolTip(), QStringLiteral("静音"));
    app().onUserVoiceVolume({{QStringLiteral("20002-pc"), 1}}, 1);
    EXPECT_EQ(tile->muteImageName(), QStringLiteral("TRTCCellSpeaking")) << "any volume above 0 lights it";
    EXPECT_EQ(tile->volume(), 1);
    // A report without the member is silence.
    app().onUserVoiceVolume({}, 0);
    EXPECT_EQ(tile->muteImageName(), QStringLiteral("TRTCCellNotMuteNormal"));
    // Leaves 40 as the stored volume, so that the check after muting can tell it from the ignored
    // 80.
    app().onUserVoiceVolume({{QStringLiteral("20002-pc"), 40}}, 40);

    // Muted for this listener: volumes are ignored and the stored one stays.
    tile->muteClickAction();
    EXPECT_EQ(tile->model()->state, 2);
    EXPECT_EQ(tile->muteImageName(), QStringLiteral("TRTCCellMuteSelected"));
    EXPECT_EQ(tile->muteBtn()->toolTip(), QStringLiteral("取消静音"));
    EXPECT_TRUE(engineCalls.contains("muteRemoteAudio(20002-pc,1)"));
    app().onUserVoiceVolume({{QStringLiteral("20002-pc"), 80}}, 80);
    // The member's own microphone going off must not replace the mark of a mute made by this
    // listener.
    app().onUserAudioAvailable(QStringLiteral("20002-pc"), false);
    EXPECT_EQ(tile->muteImageName(), QStringLiteral("TRTCCellMuteSelected"));
    EXPECT_EQ(tile->volume(), 40);
    // Twice returns to the first state.
    tile->muteClickAction();
    EXPECT_EQ(tile->model()->state, 1);
    EXPECT_TRUE(engineCalls.contains("muteRemoteAudio(20002-pc,0)"));
}

TEST_F(WindowTest, AnInvitedEntryDoesNotToggleButStillReports)
{
    // The tile stands alone, without a controller, so its state and its callback are seen by
    // themselves.
    VLConferenceMainItem tile;
    int reported = 0;
    tile.muteClick = [&](const GKMTUserModelPtr& entry) { reported += entry ? 1 : 0; };
    tile.setModel(std::make_shared<GKMTUserModel>(QStringLiteral("20002"), 0));
    tile.muteClickAction();
    // There is nothing to mute for someone not in the room, so state 0 stays. The click is still
    // handed to the callback, once and with the entry.
    EXPECT_EQ(tile.model()->state, 0);
    EXPECT_EQ(reported, 1);
}

TEST_F(WindowTest, MobileMarksOnTilesAndRows)
{
    meetingWith({"20002-android", "20003-ios", "20002-pc"});
    // The mark follows the device part of the uid: android and ios get the phone, pc and the own
    // desktop entry do not. One table serves tiles and rows, so the two places cannot drift apart.
    for (const auto& [uid, mobile] : std::vector<std::pair<QString, bool>>{
             {"20002-android", true}, {"20003-ios", true}, {"20002-pc", false}, {RTCMeettingModel::ownKitUserId(), false}}) {
        VLConferenceMainItem* tile = content()->getItemByUserId(uid);
        ASSERT_TRUE(tile) << uid.toStdString();
        EXPECT_EQ(tile->nameImageName() == QLatin1String("TRTCCellPhoneWhite"), mobile) << uid.toStdString();
        VLConferenceListCell* row = nullptr;
        for (auto* cell : content()->cells())
            if (cell->model()->uid == uid)
                row = cell;
        ASSERT_TRUE(row) << uid.toStdString();
        EXPECT_EQ(!row->phoneImgV()->isHidden(), mobile) << uid.toStdString();
    }
}

// The badge's right margin depends on the remove button: 20 without it, 50 when the button takes
// the space beside it. That button shows only on an invited entry, and only while the own user is
// the initiator.
TEST_F(WindowTest, BadgesAndRemoveButtonsByStateAndInitiator)
{
    struct Case {
        const char* name;
        QString initiator;
        QString uid;
        qint32 state;
        QString badge; // empty: hidden
        int width, trailing;
        bool remove;
    } cases[] = {
        {"initiator in the room", "20002", "20002-pc", 1, "会议发起人", 60, 20, false},
        {"another member", "20002", "20003-pc", 2, "", 0, 20, false},
        {"invited, seen by the initiator", "20001", "20003", 0, "待加入", 36, 50, true},
        {"invited, seen by another", "20002", "20003", 0, "待加入", 36, 20, false},
    };
    // The cells below are made by hand, but they compare their uid with the initiator of the
    // running meeting, so a meeting has to exist.
    meetingWith({});
    for (const Case& c : cases) {
        model().initiatorID = c.initiator;
        // A new cell for each case, so nothing shown for the previous entry can carry over.
        VLConferenceListCell cell;
        cell.resize(220, VLConferenceListCell::kHeight);
        cell.setModel(std::make_shared<GKMTUserModel>(c.uid, c.state));
        EXPECT_EQ(!cell.waitLab()->isHidden(), !c.badge.isEmpty()) << c.name;
        if (!c.badge.isEmpty()) {
            EXPECT_EQ(cell.waitLab()->text(), c.badge) << c.name;
        }
        EXPECT_EQ(cell.badgeWidth(), c.width) << c.name;
        EXPECT_EQ(cell.badgeTrailing(), c.trailing) << c.name;
        EXPECT_EQ(!cell.removeBtn()->isHidden(), c.remove) << c.name;
    }
}

TEST_F(WindowTest, RemovingAnInviteeSpinsUntilTheListIsReloaded)
{
    meetingWith({});
    // Joining made 20002 the initiator. The own user has to take over before the refresh, since
    // the remove buttons are decided when the rows are filled.
    model().initiatorID = RTCMeettingModel::ownImId();
    content()->refreshData();
    // Row 0 is the own user; the invited 20002 and 20003 follow.
    VLConferenceListCell* row = content()->cells().at(1);
    ASSERT_EQ(row->model()->uid, QStringLiteral("20002"));
    ASSERT_FALSE(row->removeBtn()->isHidden());
    // The click alone only locks the button and starts the spinner. The row stays until the back
    // end has answered, and the lock prevents a second request in the meantime.
    row->removeBtn()->click();
    EXPECT_FALSE(row->removeBtn()->isEnabled());
    EXPECT_FALSE(row->prIndicat()->isHidden());
    ASSERT_TRUE(lastCall(kRemove));
    EXPECT_EQ(lastCall(kRemove)->request.value("oimid").toString(), QStringLiteral("20002"));
    // Plays the back end's answer. The three rows become two and 20003 moves up to position 1,
    // where the spinner and the disabled button of the removed member must not show.
    lastCall(kRemove)->success({{QStringLiteral("result"), QStringLiteral("true")}});
    ASSERT_EQ(content()->cells().size(), 2);
    EXPECT_EQ(content()->cells().at(1)->model()->uid, QStringLiteral("20003"));
    EXPECT_TRUE(content()->cells().at(1)->isEnabled());
    EXPECT_TRUE(content()->cells().at(1)->removeBtn()->isEnabled());
    EXPECT_TRUE(content()->cells().at(1)->prIndicat()->isHidden());
}

TEST_F(WindowTest, AReusedTileOrRowForgetsThePreviousMember)
{
    meetingWith({});
    model().initiatorID = RTCMeettingModel::ownImId();
    app().onRemoteUserEnterRoom("20003-pc");
    VLConferenceMainItem* tile = content()->getItemByUserId("20003-pc");
    ASSERT_TRUE(tile);
    ASSERT_EQ(tile->nameBtn()->text(), QStringLiteral("张伟"));
    // Kept across the change of members on purpose: the checks at the end read this same row after
    // it has been given to somebody else.
    VLConferenceListCell* row = content()->cells().at(1);
    ASSERT_EQ(row->nameLab()->text(), QStringLiteral("张伟"));
    // 张伟 leaves and somebody nobody knows takes his tile and his row.
    app().onRemoteUserLeaveRoom("20003-pc", 0);
    // No name can be found for 10077, so nothing overwrites the old text by itself; the tile and
    // the row have to clear it.
    app().onRemoteUserEnterRoom("10077-android");
    // Compares the pointers. Without reuse of the tile the name checks that follow would prove
    // nothing.
    ASSERT_EQ(content()->getItemByUserId("10077-android"), tile);
    EXPECT_NE(tile->nameBtn()->text(), QStringLiteral("张伟"));
    EXPECT_EQ(tile->nameImageName(), QStringLiteral("TRTCCellPhoneWhite"));
    ASSERT_EQ(row->model()->uid, QStringLiteral("10077-android"));
    EXPECT_NE(row->nameLab()->text(), QStringLiteral("张伟"));
}

TEST_F(WindowTest, HangUpSheetCases)
{
    // Ending for all is offered only to an initiator who is not alone, and only that choice sends
    // isDelRoom 1. An entry of another own device counts as company, so the last case gets the
    // plain question.
    struct Case {
        const char* name;
        QStringList others;
        bool initiator;
        QString text;
        QStringList buttons;
        QString press;
        QString quit; // empty: the meeting goes on
    } cases[] = {
        {"alone, even as initiator", {}, true, "会议室仅有你一人，退出后会议将结束，确认是否退出?", {"退出会议", "取消"}, "退出会议", "0"},
        {"initiator leaves", {"20002-pc"}, true, "您可选择结束当前会议或者退出会议", {"退出会议", "结束会议", "取消"}, "退出会议", "0"},
        {"initiator ends for all", {"20002-pc"}, true, "您可选择结束当前会议或者退出会议", {"退出会议", "结束会议", "取消"}, "结束会议", "1"},
        {"another member", {"20002-pc"}, false, "确定退出会议？", {"退出会议", "取消"}, "退出会议", "0"},
        {"cancel keeps the meeting", {"20002-pc"}, false, "确定退出会议？", {"退出会议", "取消"}, "取消", ""},
        {"own second device is not alone", {"20001-android"}, false, "确定退出会议？", {"退出会议", "取消"}, "退出会议", "0"},
    };
    for (const Case& c : cases) {
        meetingWith(c.others);
        if (c.initiator)
            model().initiatorID = RTCMeettingModel::ownImId();
        alerts.clear();
        // Earlier requests are dropped so that the quit request found below belongs to this case.
        posted.clear();
        answer = c.press;
        // The window's close button asks the same way.
        app().conferenceMainWin()->close();
        ASSERT_EQ(alerts.size(), 1) << c.name;
        EXPECT_EQ(alerts[0].title, QStringLiteral("温馨提示")) << c.name;
        EXPECT_EQ(alerts[0].text, c.text) << c.name;
        EXPECT_EQ(alerts[0].buttons, c.buttons) << c.name;
        if (c.quit.isEmpty()) {
            EXPECT_TRUE(app().meettingModel()) << c.name;
            EXPECT_TRUE(app().conferenceMainWin()->isVisible()) << c.name;
            // Cancelling leaves the meeting running, and it has to end here before the next case
            // joins another.
            app().endAudioMeeting("0");
        } else {
            EXPECT_FALSE(app().meettingModel()) << c.name;
            ASSERT_TRUE(lastCall(kQuit)) << c.name;
            EXPECT_EQ(lastCall(kQuit)->request.value("isDelRoom").toString(), c.quit) << c.name;
        }
        // Lets work queued by the ending finish before the next meeting starts.
        drainMainQueue();
    }
}

TEST_F(WindowTest, AddMembersStopsAtThirtyDistinctMembers)
{
    for (const int count : {29, 30}) {
        QJsonArray invited;
        // The ids run from 20002 to 20000 + count, which is count - 1 invited members. The own
        // user makes up the number: 28 + 1 = 29 still opens the picker, 29 + 1 = 30 does not.
        for (int i = 2; i <= count; ++i)
            invited.append(QString::number(20000 + i));
        // 20001-android and 20002-pc are further entries of members already counted, so they must
        // not push 29 over the limit.
        meetingWith({"20001-android", "20002-pc"}, invited);
        ASSERT_EQ(app().getAllMeetingImid().size(), count) << "the own user counts once";
        huds.clear();
        content()->addUserBtn()->click();
        if (count == 30) {
            EXPECT_EQ(huds, QStringList{"orange:参会成员已达30人"});
            EXPECT_FALSE(content()->addGroupWndController());
        } else {
            EXPECT_TRUE(huds.isEmpty()) << huds.join(u',').toStdString();
            EXPECT_TRUE(content()->addGroupWndController());
            if (auto* picker = content()->addGroupWndController())
                picker->pressCancelBtnOnAddChatGroup();
        }
        app().endAudioMeeting("0");
        drainMainQueue();
    }
}

TEST_F(WindowTest, SoundToggleKeepsSingleMutes)
{
    meetingWith({"20002-pc", "20003-pc"});
    // 20003 is muted singly before the sound goes off, to show that this choice survives the
    // toggle.
    content()->getItemByUserId("20003-pc")->muteClickAction(); // muted one by one
    engineCalls.clear();
    huds.clear();
    content()->voiceBtn()->click();
    EXPECT_TRUE(model().muteAll);
    EXPECT_EQ(engineCalls, QStringList{"muteAllRemoteAudio(1)"});
    EXPECT_EQ(content()->imageOf(content()->voiceBtn()), QStringLiteral("TRTCBtnVoiceCloseHover"));
    // Unmuting a tile while the sound is off only changes the tile.
    VLConferenceMainItem* muted = content()->getItemByUserId("20003-pc");
    // With the sound off, unmuting must not reach the engine, or this one member would be heard.
    // Muting again does send its call, which is why the expected list holds one muteRemoteAudio
    // and not two.
    muted->muteClickAction();
    EXPECT_EQ(muted->model()->state, 1);
    muted->muteClickAction();
    EXPECT_EQ(engineCalls, (QStringList{"muteAllRemoteAudio(1)", "muteRemoteAudio(20003-pc,1)"}));
    engineCalls.clear();
    content()->voiceBtn()->click();
    EXPECT_FALSE(model().muteAll);
    // Sound returns member by member: 20002-pc is unmuted, 20003-pc stays muted because its tile
    // is in state 2, and the own entry gets no call.
    EXPECT_EQ(engineCalls, QStringList{"muteRemoteAudio(20002-pc,0)"}) << engineCalls.join(u';').toStdString();
    EXPECT_EQ(huds, (QStringList{"orange:声音已关闭", "orange:声音已开启"}));
    EXPECT_EQ(content()->imageOf(content()->voiceBtn()), QStringLiteral("TRTCBtnVoiceNormal"));
}

TEST_F(WindowTest, MicrophoneButtonAsksOnUnmuteOnly)
{
    meetingWith({"20002-pc"});
    VLConferenceMainItem* own = content()->getItemByUserId(RTCMeettingModel::ownKitUserId());
    // The own user joins muted. The button's text names what a click will do, so it reads 取消静音 in
    // this state.
    ASSERT_EQ(own->model()->state, 2);
    EXPECT_EQ(content()->muteBtn()->text(), QStringLiteral("取消静音"));
    int asked = 0;
    bool grant = false;
    // The hook counts the questions and answers with whatever grant holds at that moment, so one
    // hook serves the refusal and the consent.
    VLConferenceMainController::microphonePermission() = [&](std::function<void(bool)> done) {
        ++asked;
        done(grant);
    };
    content()->muteBtn()->click();
    // The result of the question is handled on the main queue, so it has to be drained before the
    // state is checked.
    drainMainQueue();
    EXPECT_EQ(asked, 1);
    // A refusal leaves the user muted, shows the alert and never starts the microphone.
    EXPECT_EQ(own->model()->state, 2);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, QStringLiteral("请打开麦克风权限"));
    EXPECT_FALSE(engineCalls.contains("startLocalAudio"));

    grant = true;
    huds.clear();
    content()->muteBtn()->click();
    drainMainQueue();
    EXPECT_EQ(own->model()->state, 1);
    EXPECT_EQ(content()->muteBtn()->text(), QStringLiteral("静音"));
    EXPECT_EQ(content()->imageOf(content()->muteBtn()), QStringLiteral("TRTCBtnMuteNormal"));
    EXPECT_TRUE(engineCalls.contains("startLocalAudio"));
    EXPECT_EQ(huds, QStringList{"orange:麦克风已开启"});

    // Muting asks nothing; neither does the own tile's mark.
    engineCalls.clear();
    content()->muteBtn()->click();
    EXPECT_EQ(own->model()->state, 2);
    // Still 2, one for the refused click and one for the granted click; the click that muted added
    // none.
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(engineCalls.contains("stopLocalAudio"));
    // The tile's mark unmutes directly, and the button at the bottom has to follow the state it
    // did not change itself.
    own->muteClickAction();
    EXPECT_EQ(own->model()->state, 1);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(content()->muteBtn()->text(), QStringLiteral("静音"));
}

TEST_F(WindowTest, OwnShareTakesTheFirstWholeScreen)
{
    meetingWith({"20002-pc"});
    // The first number tells the kinds apart: 0 is a window, 1 a whole screen. The window comes
    // first in the list, so taking simply the first source would fail.
    rtc::TRTCScreenCaptureSourceInfo window{0, "w1", "editor", {}, {}}, first{1, "s1", "screen 1", {}, {}},
        second{1, "s2", "screen 2", {}, {}};
    engine()->sources = {window, first, second};
    engineCalls.clear();
    content()->screenShareBtn()->click();
    EXPECT_EQ(engineCalls, (QStringList{"getScreenCaptureSources(1x1,1x1)", "selectScreenCaptureTarget(s1,1,1,0)", "startScreenCapture"}));
    ASSERT_TRUE(model().source);
    EXPECT_EQ(model().source->sourceId, QStringLiteral("s1"));
    // The button and the own tile's label both follow the source kept in the model.
    EXPECT_EQ(content()->screenShareBtn()->text(), QStringLiteral("关闭分享"));
    VLConferenceMainItem* own = content()->getItemByUserId(RTCMeettingModel::ownKitUserId());
    EXPECT_FALSE(own->screenBtn()->isHidden());
    EXPECT_EQ(own->screenBtn()->text(), QStringLiteral("屏幕分享中"));

    // The engine refuses: alert, button back, share over. Other codes change nothing.
    app().onError(-1, "other", {});
    // Only the refusal code ends the share; -1 leaves the source in place.
    EXPECT_TRUE(model().source);
    app().onError(mt::kScreenShareRefused, "busy", {});
    EXPECT_FALSE(model().source);
    EXPECT_EQ(content()->screenShareBtn()->text(), QStringLiteral("屏幕分享"));
    EXPECT_TRUE(own->screenBtn()->isHidden());
    // The state is reset at once, the alert is queued. Model and buttons are therefore already
    // right when the question appears.
    EXPECT_TRUE(alerts.isEmpty()) << "the alert waits for the next turn";
    drainMainQueue();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, mt::kShareRefusedTitle);
    EXPECT_EQ(alerts[0].text, mt::kShareRefusedText);
}

// The permission is checked first. While another member shares, a missing permission still brings
// its alert, and once it is granted the click ends silently at the other share.
TEST_F(WindowTest, ShareButtonChecksPermissionThenAnotherSharer)
{
    meetingWith({"20002-pc"});
    engine()->sources = {{1, "s1", "screen", {}, {}}};
    app().onUserSubStreamAvailable("20002-pc", true);
    EXPECT_EQ(content()->imageOf(content()->screenShareBtn()), QStringLiteral("TRTCBtnScreenShareDisable"));
    // Without the hover area the button gives no sign of being usable while it is blocked.
    EXPECT_FALSE(content()->screenShareHoverArea());
    VLConferenceMainController::screenRecordingPermission() = [] { return false; };
    engineCalls.clear();
    content()->screenShareBtn()->click();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, QStringLiteral("请打开屏幕录制权限"));
    VLConferenceMainController::screenRecordingPermission() = [] { return true; };
    content()->screenShareBtn()->click();
    // Still the one alert from the click before.
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_TRUE(engineCalls.isEmpty()) << "blocked while another member shares";
    // Hovering the blocked button changes nothing.
    content()->mouseEntered(content()->screenShareBtn());
    EXPECT_EQ(content()->imageOf(content()->screenShareBtn()), QStringLiteral("TRTCBtnScreenShareDisable"));
}

TEST_F(WindowTest, WatchingAnotherMembersShare)
{
    names["20002"] = "李静";
    meetingWith({"20002-pc"});
    app().onUserSubStreamAvailable("20002-pc", true);
    EXPECT_EQ(model().presentingScreenCaptureUid, QStringLiteral("20002-pc"));
    VLConferenceMainItem* tile = content()->getItemByUserId("20002-pc");
    ASSERT_FALSE(tile->screenBtn()->isHidden());
    EXPECT_EQ(tile->screenBtn()->text(), QStringLiteral("屏幕分享中\n点击观看"));
    // The own tile's label does nothing.
    content()->getItemByUserId(RTCMeettingModel::ownKitUserId())->screenClickAction();
    EXPECT_FALSE(app().captureWinCon());

    engineCalls.clear();
    tile->screenBtn()->click();
    // A guarded pointer turns null when the window is deleted, so the later checks can tell a
    // hidden window from a destroyed one.
    QPointer<VLCapturePreviewWindowCon> preview = app().captureWinCon();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->titleLabel()->text(), QStringLiteral("李静的屏幕分享"));
    EXPECT_EQ(engineCalls, (QStringList{"startRemoteSubStreamView(20002-pc)", "setRemoteSubStreamViewFillMode(20002-pc,1)"}));
    // The engine must draw into the preview's content view, not into the window around it.
    EXPECT_EQ(engine()->lastView, preview->capturePreview()->contentView());

    // Closed by hand: the drawing stops; the next click reuses the window.
    engineCalls.clear();
    preview->close();
    EXPECT_EQ(engineCalls, QStringList{"stopRemoteSubStreamView(20002-pc)"});
    tile->screenBtn()->click();
    // Same window object, so closing by hand hides it and does not replace it.
    EXPECT_EQ(app().captureWinCon(), preview.data());
    // Anything the close left in the queue runs now and must not take away the window that was
    // opened again.
    drainMainQueue();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isVisible());

    // The share ends: the preview closes with the message, the button is free again.
    engineCalls.clear();
    huds.clear();
    app().onUserSubStreamAvailable("20002-pc", false);
    EXPECT_TRUE(model().presentingScreenCaptureUid.isEmpty());
    ASSERT_TRUE(preview);
    EXPECT_FALSE(preview->isVisible());
    // One stop call only: the end of the share and the closing of the window it causes must not
    // both send it.
    EXPECT_EQ(engineCalls, QStringList{"stopRemoteSubStreamView(20002-pc)"});
    EXPECT_EQ(huds, QStringList{"orange:" + mt::kShareEnded});
    EXPECT_TRUE(tile->screenBtn()->isHidden());
    EXPECT_EQ(content()->imageOf(content()->screenShareBtn()), QStringLiteral("TRTCBtnScreenShareNormal"));
    EXPECT_TRUE(content()->screenShareHoverArea());

    // The meeting's end drops the preview.
    app().endAudioMeeting("0");
    drainMainQueue();
    EXPECT_FALSE(app().captureWinCon());
}

// The label and the avatar's initial share the middle of the tile, so exactly one of them may
// show. The sequence on, off, on also checks that the initial comes back and can be hidden a
// second time.
TEST_F(WindowTest, AShareLabelTakesThePlaceOfTheAvatarsInitialNotTheSpotAboveIt)
{
    meetingWith({"20002-pc"});
    VLConferenceMainItem* tile = content()->getItemByUserId("20002-pc");
    ASSERT_TRUE(tile);
    QLabel* initial = tile->iconImgV()->defaultNameLabel();
    ASSERT_EQ(initial->text(), QStringLiteral("静"));
    // isVisibleTo asks whether the label would show if the tile did, so the answer does not depend
    // on the window being on screen.
    EXPECT_TRUE(initial->isVisibleTo(tile));
    for (const bool sharing : {true, false, true}) {
        app().onUserSubStreamAvailable("20002-pc", sharing);
        tile = content()->getItemByUserId("20002-pc");
        ASSERT_TRUE(tile);
        initial = tile->iconImgV()->defaultNameLabel();
        EXPECT_EQ(tile->screenBtn()->isVisibleTo(tile), sharing);
        // Never both: whatever shows in the middle of the tile shows alone.
        EXPECT_NE(initial->isVisibleTo(tile), sharing) << "sharing " << sharing;
        EXPECT_EQ(initial->text(), QStringLiteral("静"));
    }
}

TEST_F(WindowTest, TheOwnTilesBorderRunsRoundTheTileNotRoundItsInitial)
{
    // Gives the own user a real name, so that the avatar has an initial whose surroundings can be
    // checked.
    app().shell().ownUser = [] {
        auto u = std::make_shared<MTUserEntity>();
        u->setID(RTCMeettingModel::ownImId());
        u->setRealName(QStringLiteral("李静"));
        return u;
    };
    meetingWith({"20002-pc"});
    VLConferenceMainItem* own = content()->getItemByUserId(RTCMeettingModel::ownKitUserId());
    ASSERT_TRUE(own);
    ASSERT_TRUE(own->iconImgV()->defaultNameLabel()->isVisibleTo(own));
    ASSERT_FALSE(own->iconImgV()->defaultNameLabel()->text().isEmpty());
    // A loose range instead of one exact colour, so blended pixels at the rounded edge can still
    // count: 255, 150, 0 matches, while 255, 255, 255 does not.
    const auto orange = [](QRgb c) { return qRed(c) > 200 && qGreen(c) > 100 && qGreen(c) < 200 && qBlue(c) < 80; };
    const QImage drawn = own->grab().toImage();
    // Checks the method itself. If the avatar's own colour fell into the range, the count of inner
    // pixels would say nothing about the border.
    ASSERT_FALSE(orange(drawn.pixel(drawn.width() / 2, drawn.height() / 4))) << "an avatar colour of its own";
    int atEdge = 0, inside = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            if (!orange(drawn.pixel(x, y)))
                continue;
            // Distance to the nearest of the four edges. A pixel at x = 2, y = 40 has distance 2
            // and counts as frame; one at 30, 40 has 30 and counts as inside.
            const int edge = std::min({x, y, drawn.width() - 1 - x, drawn.height() - 1 - y});
            (edge < 4 ? atEdge : inside)++;
        }
    EXPECT_GT(atEdge, 0) << "the own tile is framed";
    EXPECT_EQ(inside, 0) << "nothing inside the tile is framed";
    // Another member's tile has no frame.
    const QImage other = content()->getItemByUserId("20002-pc")->grab().toImage();
    int framed = 0;
    for (int y = 0; y < other.height(); ++y)
        for (int x = 0; x < other.width(); ++x)
            framed += orange(other.pixel(x, y));
    EXPECT_EQ(framed, 0);
}

TEST_F(WindowTest, ClosingTheMeetingWindowsClosesTheSharedScreenToo)
{
    meetingWith({"20002-pc"});
    app().onUserSubStreamAvailable("20002-pc", true);
    content()->getItemByUserId("20002-pc")->screenBtn()->click();
    // Guarded pointers to both windows, taken while they are open, show later that the objects
    // were really deleted.
    QPointer<VLCapturePreviewWindowCon> preview = app().captureWinCon();
    ASSERT_TRUE(preview);
    ASSERT_TRUE(preview->isVisible());
    QPointer<VLConferenceMainWinCon> meeting = app().conferenceMainWin();

    // As at logout: every meeting window goes, the shared screen's with them, and nothing
    // draws into it any more.
    engineCalls.clear();
    app().closeConferenceWindow(QString());
    // The controller lets go of its windows at once, before the queue has run.
    EXPECT_FALSE(app().captureWinCon());
    EXPECT_FALSE(app().conferenceMainWin());
    EXPECT_TRUE(engineCalls.contains("stopRemoteSubStreamView(20002-pc)")) << engineCalls.join(", ").toStdString();
    // Deletion happens on the queue, so the guarded pointers are checked only afterwards. The key
    // must be free in the window manager as well.
    drainMainQueue();
    EXPECT_FALSE(preview);
    EXPECT_FALSE(meeting);
    EXPECT_FALSE(VLWindowControllersManager::instance().windowForKey(mt::kPreviewWindowKey));
}

TEST_F(WindowTest, ShareEndWithoutPreviewShowsOnlyTheMessage)
{
    meetingWith({"20002-pc"});
    app().onUserSubStreamAvailable("20002-pc", true);
    engineCalls.clear();
    app().onUserSubStreamAvailable("20002-pc", false);
    EXPECT_FALSE(app().captureWinCon());
    // No preview was opened, so nothing was being drawn and no stop call may be sent.
    EXPECT_TRUE(engineCalls.isEmpty());
    EXPECT_EQ(huds.last(), "orange:" + mt::kShareEnded);
}

TEST_F(WindowTest, CountLineCountsMembersOnceAcrossDevices)
{
    meetingWith({"20001-android", "20002-pc"}, {"20002", "20003", "20004", "20005"});
    // In the room are 20001 with two devices and 20002, which is 2 members. Together with the
    // invited 20003, 20004 and 20005 that makes 5.
    EXPECT_EQ(content()->usersLab()->text(), QStringLiteral("参会人员（2/5）"));
}

TEST(SourcePickerTest, SplitsScreensFromWindowsAndReportsTheChoice)
{
    // No meeting is needed here; the picker gets an engine of its own with screens and windows
    // mixed, to show that both kinds keep their order when split.
    auto engine = std::make_shared<RecordingRtcEngine>();
    engine->sources = {{0, "w1", "editor", {}, {}}, {1, "s1", "screen 1", {}, {}}, {0, "w2", "terminal", {}, {}}, {1, "s2", "screen 2", {}, {}}};
    TXCaptureSourceWindowController picker(engine);
    EXPECT_EQ(engine->calls(), QStringList{"getScreenCaptureSources(300x300,128x128)"});
    ASSERT_EQ(picker.screenList().size(), 2);
    ASSERT_EQ(picker.windowList().size(), 2);
    EXPECT_EQ(picker.header(0)->text(), QStringLiteral("Screen"));
    EXPECT_EQ(picker.header(1)->text(), QStringLiteral("Window"));
    EXPECT_EQ(picker.section(1)->item(1)->text(), QStringLiteral("terminal"));
    // Choosing before a listener is set must do nothing, and the choice is not delivered later
    // either.
    picker.select(1, 0); // nobody listens yet
    QStringList chosen;
    picker.setOnSelectSource([&](const std::optional<rtc::TRTCScreenCaptureSourceInfo>& source) {
        chosen << (source ? source->sourceId : QStringLiteral("none"));
    });
    picker.select(0, 1);
    picker.select(1, 0);
    // Position 5 does not exist among two windows, so nothing is reported. Ending the share does
    // report, with an empty source that reads "none" below.
    picker.select(1, 5);
    picker.endScreenShare();
    EXPECT_EQ(chosen, (QStringList{"s2", "w1", "none"}));
    // An engine that is gone offers nothing.
    engine.reset();
    picker.reload();
    EXPECT_TRUE(picker.screenList().isEmpty());
}

TEST(RenderViewTest, ToolbarStepsThroughStatesAndRemovesTheLastMatch)
{
    TXRenderView view;
    view.resize(300, 200);
    QList<std::pair<QVariant, unsigned>> calls;
    auto record = [&](const QVariant& context, unsigned index) { calls.append({context, index}); };
    // An item with two titles is a switch. A click moves to the next title and reports its index
    // along with the context: first 1, then back to 0.
    view.addToolbarItemWithTitles({"开", "关"}, {}, record, 7);
    view.addTextToolbarItem("x", record);
    view.addTextToolbarItem("开", record);
    ASSERT_EQ(view.items().size(), 3);
    // Buttons are 22 wide and sit against the right edge, so three of them take 66 and start at
    // 234.
    EXPECT_EQ(view.toolbar()->geometry(), QRect(300 - 66, 0, 66, 22));
    view.clickItem(0);
    view.clickItem(0);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].first.toInt(), 7);
    EXPECT_EQ(calls[0].second, 1u);
    EXPECT_EQ(calls[1].second, 0u);
    // Both the first and the third item show 开 now, the first because two clicks brought it back.
    // The later one is removed, and the switch stays.
    view.removeToolbarWithTitle("开");
    ASSERT_EQ(view.items().size(), 2);
    EXPECT_EQ(view.items().at(1).titles, QStringList{"x"});
    EXPECT_EQ(view.toolbar()->width(), 44);
    // Values above 1 are held at 1.
    view.setVolume(2.0f);
    EXPECT_FLOAT_EQ(view.volume(), 1.0f);
    EXPECT_EQ(view.contentView()->geometry(), view.rect());
}

} // namespace
} // namespace meeting_window_test
} // namespace velune::test
