// The meeting bar of a group chat: what the room information shows, joining from it, and
// the meeting-room button's checks before the meetings take over.

#include "ChatPaneFixture.h"

#include "chat/ChatTexts.h"
#include "core/NotificationCenter.h"
#include "ui/VLTextPopoverManager.h"

#include <QJsonArray>
#include <QProgressBar>

#include <functional>

namespace chat_meeting_bar_test {

using namespace velune;
using namespace velune::test;

namespace {

class ChatMeetingBarTest : public ChatPaneTest {
protected:
    void SetUp() override
    {
        ChatPaneTest::SetUp();
        group = addGroup(QStringLiteral("30002"), QStringLiteral("客户端攻坚组"));
        ChatServices::hooks().toolbarFeature = [](const QString&) { return true; };
        ChatServices::hooks().requestRoomInfo = [this](const QString& sessionId, auto done) {
            asked << sessionId;
            if (holdAnswers)
                held << done;
            else
                done(reply);
        };
        ChatServices::hooks().joinAnnouncedMeeting = [this](QWidget*, const MTSessionEntityPtr&, const QJsonObject& info) {
            joined << info.value("meetingId").toString();
        };
        ChatServices::hooks().openMeetingRoom = [this](QWidget*, const MTGroupEntityPtr& g, const MTSessionEntityPtr&, bool announced) {
            opened << QStringLiteral("%1:%2").arg(g->ID()).arg(announced);
        };
        open(MTSessionEntity::initWithOriginID(QStringLiteral("30002"), 2));
    }
    static QJsonObject meeting(const QJsonArray& others, const QString& id = QStringLiteral("m1"))
    {
        return {{"result", "true"},
                {"data", QJsonObject{{"roomType", "1"}, {"otherids", others}, {"meetingId", id}, {"meetingName", "周会"}}}};
    }
    bool barShown() const { return !pane->conferenceBgView()->isHidden(); }

    MTGroupEntityPtr group;
    std::optional<QJsonObject> reply;
    bool holdAnswers = false;
    QList<std::function<void(std::optional<QJsonObject>)>> held;
    QStringList asked, joined, opened;
};

TEST_F(ChatMeetingBarTest, TheRoomInformationShowsKeepsOrHidesTheBar)
{
    EXPECT_TRUE(visible(QStringLiteral("conferenceRoomButton")));
    reply = meeting({"1002", ""});
    pane->checkConferenceStatus();
    EXPECT_EQ(asked, QStringList{"group_30002"});
    EXPECT_TRUE(barShown());
    EXPECT_EQ(pane->meettingTitle()->text(), QStringLiteral("周会"));
    ASSERT_TRUE(pane->meettingMTemp());

    // A meeting without members leaves the bar with its old meeting.
    reply = meeting({}, "m2");
    pane->checkConferenceStatus();
    EXPECT_TRUE(barShown());
    EXPECT_EQ(pane->meettingMTemp()->value("meetingId").toString(), QStringLiteral("m1"));

    for (const std::optional<QJsonObject>& refusal : {std::optional<QJsonObject>(QJsonObject{{"result", "false"}}),
                                                      std::optional<QJsonObject>()}) {
        reply = meeting({"1002"});
        pane->checkConferenceStatus();
        reply = refusal;
        pane->checkConferenceStatus();
        EXPECT_FALSE(barShown());
        EXPECT_FALSE(pane->meettingMTemp());
    }
}

// The end of the meeting hides the bar while an answer about the room is on its way: the answer
// tells of the meeting before its end and must not bring the bar back.
TEST_F(ChatMeetingBarTest, AnAnswerAskedBeforeTheMeetingEndedDoesNotBringTheBarBack)
{
    holdAnswers = true;
    pane->checkConferenceStatus();
    ASSERT_EQ(held.size(), 1);
    pane->hideConferenceBar();
    held.takeFirst()(meeting({"1002"}));
    EXPECT_FALSE(barShown());

    // A room asked about after the end is a new meeting: its answer shows it.
    pane->checkConferenceStatus();
    ASSERT_EQ(held.size(), 1);
    held.takeFirst()(meeting({"1002"}, "m2"));
    EXPECT_TRUE(barShown());
    EXPECT_EQ(pane->meettingMTemp()->value("meetingId").toString(), QStringLiteral("m2"));
}

TEST_F(ChatMeetingBarTest, JoiningSpinsUntilTheMeetingsStopIt)
{
    pane->clickJoinConference();
    EXPECT_TRUE(joined.isEmpty()) << "nothing is announced";

    reply = meeting({"1002"});
    pane->checkConferenceStatus();
    group->setIsGroupBlock(true);
    pane->clickJoinConference();
    EXPECT_TRUE(joined.isEmpty()) << "a blocked group only shows its hint";
    EXPECT_TRUE(pane->prIndicator()->isHidden());

    group->setIsGroupBlock(false);
    pane->joinConferenceBtn()->click();
    EXPECT_EQ(joined, QStringList{"m1"});
    EXPECT_FALSE(pane->prIndicator()->isHidden());
    EXPECT_FALSE(pane->joinConferenceBtn()->isEnabled());
    pane->stopIndicator();
    EXPECT_TRUE(pane->prIndicator()->isHidden());
    EXPECT_TRUE(pane->joinConferenceBtn()->isEnabled());
}

TEST_F(ChatMeetingBarTest, TheMeetingRoomButtonChecksOnlineAndAnnouncedMeetings)
{
    // Only the state the button reads changes. The link's upkeep, there once a case of this
    // process signed in, would take the offline client to a re-login, and a client back online
    // without a packet from the server for a dead link.
    auto& state = GKClientState::shareInstance();
    state.setUseStateWithoutObserver(GKClientState::UserOffline);
    pane->toolbarButton(QStringLiteral("conferenceRoomButton"))->click();
    EXPECT_TRUE(opened.isEmpty());
    drainMainQueue();
    EXPECT_EQ(VLTextPopoverManager::instance().popText()->text(), ChatTexts::offlineTip);

    state.setUseStateWithoutObserver(GKClientState::UserOnline);
    pane->toolbarButton(QStringLiteral("conferenceRoomButton"))->click();
    reply = meeting({"1002"});
    pane->checkConferenceStatus();
    pane->toolbarButton(QStringLiteral("conferenceRoomButton"))->click();
    EXPECT_EQ(opened, (QStringList{"30002:0", "30002:1"}));
}

// Right after signing in a group chat can open before the group itself has come from the
// server: the button follows once the group arrives.
TEST_F(ChatMeetingBarTest, TheMeetingRoomButtonShowsWhenTheGroupArrivesAfterTheChatOpened)
{
    open(MTSessionEntity::initWithOriginID(QStringLiteral("30009"), 2));
    EXPECT_FALSE(visible(QStringLiteral("conferenceRoomButton"))) << "no group known yet";
    addGroup(QStringLiteral("30009"), QStringLiteral("新来的群"));
    NotificationCenter::defaultCenter().post(ChatTexts::kNotificationAddressBookRefresh);
    drainMainQueue();
    EXPECT_TRUE(visible(QStringLiteral("conferenceRoomButton")));

    // A group of a kind without meetings takes the button away again.
    addGroup(QStringLiteral("30009"), QStringLiteral("新来的群"), 1);
    NotificationCenter::defaultCenter().post(ChatTexts::kNotificationAddressBookRefresh);
    drainMainQueue();
    EXPECT_FALSE(visible(QStringLiteral("conferenceRoomButton")));
}

} // namespace
} // namespace chat_meeting_bar_test
