// Leaving a group from its information panel while a meeting runs: the panel warns first, and
// once the group is left the meeting is left too. The group is web-managed, so leaving goes to
// the development back end's business host.

#include "chat/ChatServices.h"
#include "core/GKClientState.h"
#include "groups/MTGroupModule.h"
#include "groups/panel/GroupPanelTexts.h"
#include "groups/panel/VLGroupInfoCellBottom.h"
#include "groups/panel/VLGroupInfosViewC.h"
#include "login/VLUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "ui/Alerts.h"
#include "support/TestUtil.h"
#include "web/WebFixture.h"

#include <QPushButton>

namespace velune::test {
namespace {

namespace pt = paneltexts;

// Puts the panel between two scripted sides. The chat hooks report and end a meeting held in a
// plain string, and the alert answerer replies from a list, so a test sets both, clicks a way out,
// then compares the recorded questions, web calls and hook calls.
class PanelMeetingTest : public WebClientTest {
protected:
    void SetUp() override
    {
        WebClientTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so the rest must
        // be stopped here.
        if (HasFatalFailure())
            return;
        GKClientState::shareInstance().setUserID(QStringLiteral("1001"));
        ModelServices::setGroups(&MTGroupModule::shareInsatnce());
        QList<MTUserEntityPtr> roster;
        // User 1001 is the signed-in one; the three ids match the members that panelFor gives its
        // group.
        for (const QString id : {"1001", "1002", "1003"}) {
            auto u = MTUserEntity::create();
            u->setID(id);
            u->setRealName(QStringLiteral("成员") + id);
            roster << u;
        }
        VLUserModule::shareInstance().addMaintainOriginEntities(roster);
        record(WebHost::Business, QStringLiteral("velune/allow/group/mem/update.do"), memberCalls);
        record(WebHost::Business, QStringLiteral("velune/allow/group/admin/update.do"), adminCalls);
        record(WebHost::Business, QStringLiteral("velune/allow/group/info/del.do"), dismissCalls);
        ChatHooks& hooks = ChatServices::hooks();
        hooks.runningMeetingSessionId = [this] { return meeting; };
        hooks.leaveRunningMeeting = [this] {
            // The id is noted before it is cleared; the other way round the list would receive an
            // empty string. Clearing it also makes the next question about a running meeting
            // answer none.
            left << meeting;
            meeting.clear();
        };
        hooks.closeConferenceWindow = [this](const QString& groupId) { closed << groupId; };
        // Each question is answered with the next answer given, the last one again after that.
        Alerts::instance().setAnswerer([this](const AlertRequest& request) {
            // Title, text and buttons go into one string in the form that question() builds, so a
            // changed button fails a comparison just as a changed text does.
            asked << request.title + u'|' + request.text + u'|' + request.buttons.join(u',');
            // With no answers set the second button is pressed, which is Cancel in the questions
            // built by question(). With {first, second} the first question takes the first answer,
            // and the second one stays in the list for whatever is asked later.
            return answers.isEmpty() ? Alerts::kFirstButton + 1 : (answers.size() > 1 ? answers.takeFirst() : answers.first());
        });
    }
    void TearDown() override
    {
        // The answerer and the hooks capture this fixture but live in objects that outlast it, so
        // they are taken out before it is destroyed.
        Alerts::instance().setAnswerer({});
        ChatServices::resetHooks();
        // The store is a singleton, and group 71 would otherwise still be there for the next test.
        MTGroupModule::shareInsatnce().clearGroup();
        drainMainQueue();
        WebClientTest::TearDown();
    }

    // A web-managed group (kind 3) of three, shown in a panel of its own.
    std::unique_ptr<VLGroupInfosViewC> panelFor(const QStringList& managers, const QString& creator)
    {
        auto g = MTGroupEntity::initWithGroupID(QStringLiteral("71"), 2, QStringLiteral("测试群"), QString(), creator, false,
                                                {"1001", "1002", "1003"}, 1);
        // Kind 3 is given here and not by the 2 passed above: the text holds the kind, an
        // underscore and the group id.
        g->setAvatar(QStringLiteral("{\"tax_gid\":\"3_71\"}"));
        auto extend = std::make_shared<VLGroupExtend>();
        extend->setManagerIds(managers);
        g->setGroupExtend(extend);
        MTGroupModule::shareInsatnce().addMaintainOriginEntities({g});
        auto panel = std::make_unique<VLGroupInfosViewC>();
        panel->setSession(MTSessionEntity::initWithOriginID(QStringLiteral("71"), 2));
        // The role follows from the list, so a case makes user 1001 a manager by naming it there.
        panel->setIsMananer(managers.contains(QStringLiteral("1001")));
        panel->setIsPrivacyGroup(0);
        // The panel gets the store's entity for 71, the same lookup the tests use to see whether
        // the group is gone.
        panel->setGroupEntity(MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(QStringLiteral("71")));
        // Comes last, once session, role and group are set on the panel.
        panel->reloadMembers();
        return panel;
    }
    static QString question(const QString& title, const QString& text)
    {
        return title + u'|' + text + u'|' + pt::kOk + u',' + pt::kCancel;
    }
    // True once no web call is in flight. The main queue is drained at each poll, since work
    // waiting there could finish a call or start the next one.
    bool settled()
    {
        return waitUntil([] {
            drainMainQueue();
            return GKHttpModule::liveCalls() == 0;
        });
    }

    // Session id of the running meeting, empty for none. The meeting of group 71 is "group_71", a
    // one-to-one meeting has the bare user id.
    QString meeting;
    QStringList left, closed, asked;
    // Buttons to press, in the order the questions come; the last entry is not used up.
    QList<int> answers;
    QList<SeenCall> memberCalls, adminCalls, dismissCalls;
};

TEST_F(PanelMeetingTest, QuittingDuringAMeetingWarnsThenLeavesTheMeetingOnceTheGroupIsLeft)
{
    meeting = QStringLiteral("group_71");
    // One entry serves both questions, the one about the meeting and the usual one.
    answers = {Alerts::kFirstButton};
    auto panel = panelFor({"1002"}, QStringLiteral("1002"));
    panel->quitButton()->click();
    ASSERT_TRUE(settled());
    EXPECT_EQ(asked, (QStringList{question(pt::kConfirmTitle, QStringLiteral("正在进行会议，") + pt::kSureQuit),
                                  question(pt::kConfirmTitle, pt::kSureQuit)}));
    ASSERT_EQ(memberCalls.size(), 1);
    // The meeting may be left a little after the last web call has ended, hence a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return !left.isEmpty(); }));
    EXPECT_EQ(left, QStringList{"group_71"});
    EXPECT_TRUE(closed.isEmpty()) << "leaving the meeting closes its windows itself";
    EXPECT_FALSE(MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(QStringLiteral("71")));
}

// Every way out asks about the meeting first, with its own question after the comma; saying no
// there leaves group and meeting alone.
TEST_F(PanelMeetingTest, EachWayOutAsksAboutTheMeetingAndNoKeepsGroupAndMeeting)
{
    struct Case {
        const char* what;
        QStringList managers;
        QString creator;
        // True leaves through the manager row of the settings section, false through the quit
        // button.
        bool managerRow;
        QString confirmTitle;
        QString confirmText;
    };
    const QList<Case> cases{
        {"a member quits", {"1002"}, "1002", false, pt::kConfirmTitle, pt::kSureQuit},
        {"the owner dismisses", {"1001", "1002"}, "1001", false, pt::kConfirmTitle, pt::kSureDismiss},
        {"a manager leaves", {"1001", "1002"}, "1002", true, pt::kConfirmTitle, pt::kSureQuit},
        {"the sole manager leaves", {"1001"}, "1002", true, pt::kTipTitle, pt::kSoleManager},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        meeting = QStringLiteral("group_71");
        auto panel = panelFor(c.managers, c.creator);
        ASSERT_TRUE(panel->settingsSection());
        // The same panel serves both rounds, as a refusal must leave it usable. The first round
        // expects one question, the second two.
        for (const int firstAnswer : {Alerts::kFirstButton + 1, Alerts::kFirstButton}) {
            asked.clear();
            // No to the meeting; or yes to it and no to the usual question.
            answers = {firstAnswer, Alerts::kFirstButton + 1};
            if (c.managerRow)
                panel->settingsSection()->clickManagerQuitGroup();
            else
                panel->quitButton()->click();
            drainMainQueue();
            // The meeting question keeps the ordinary title even for the sole manager, whose own
            // question comes under the tip title.
            QStringList expected{question(pt::kConfirmTitle, QStringLiteral("正在进行会议，") + c.confirmText)};
            if (firstAnswer == Alerts::kFirstButton)
                expected << question(c.confirmTitle, c.confirmText);
            EXPECT_EQ(asked, expected);
        }
        // Calls started by mistake get time to be recorded before the lists are checked for being
        // empty.
        ASSERT_TRUE(settled());
        EXPECT_TRUE(memberCalls.isEmpty() && adminCalls.isEmpty() && dismissCalls.isEmpty());
        EXPECT_EQ(meeting, QStringLiteral("group_71"));
        EXPECT_TRUE(left.isEmpty());
        EXPECT_TRUE(MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(QStringLiteral("71")));
    }
}

// A meeting of another chat has nothing to do with leaving this group: nobody is asked about it,
// it goes on, and only this group's meeting windows close.
TEST_F(PanelMeetingTest, LeavingAGroupLeavesAMeetingOfAnotherChatAlone)
{
    struct Case {
        const char* what;
        // None of the three values equals "group_71", the meeting that would belong to the group
        // being left.
        QString meeting;
        QStringList managers;
        QString creator;
        bool managerRow;
    };
    const QList<Case> cases{
        {"a member quits during another group's meeting", "group_30", {"1002"}, "1002", false},
        {"a manager leaves during a one-to-one meeting", "1002", {"1001", "1002"}, "1002", true},
        {"the owner dismisses during a meeting without a chat", "-", {"1001", "1002"}, "1001", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        meeting = c.meeting;
        // Questions and closed windows are counted per case. The list of left meetings is not
        // cleared, as it has to stay empty through all of them.
        asked.clear();
        closed.clear();
        answers = {Alerts::kFirstButton};
        auto panel = panelFor(c.managers, c.creator);
        ASSERT_TRUE(panel->settingsSection());
        if (c.managerRow)
            panel->settingsSection()->clickManagerQuitGroup();
        else
            panel->quitButton()->click();
        // Closing the group's windows is the sign that leaving went through, so the checks wait
        // for it.
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            return !closed.isEmpty();
        })) << "the group is left";
        ASSERT_EQ(asked.size(), 1);
        EXPECT_FALSE(asked.first().contains(QStringLiteral("正在进行会议"))) << asked.first().toStdString();
        EXPECT_EQ(closed, QStringList{"71"});
        EXPECT_TRUE(left.isEmpty());
        EXPECT_EQ(meeting, c.meeting);
        // Lets this case's calls end before its panel is destroyed and the next case puts group 71
        // back.
        ASSERT_TRUE(settled());
    }
}

// A manager's way out: the administrator update, the quit, then the meeting. Without a meeting
// the group's meeting windows are closed instead, and nobody is asked about one.
TEST_F(PanelMeetingTest, AManagerLeavingEndsTheMeetingAfterTheAdminUpdateAndWithoutOneClosesTheGroupsWindows)
{
    meeting = QStringLiteral("group_71");
    answers = {Alerts::kFirstButton};
    // With 1002 also a manager, user 1001 is not the sole one and gets the plain quit question.
    auto panel = panelFor({"1001", "1002"}, QStringLiteral("1002"));
    ASSERT_TRUE(panel->settingsSection());
    panel->settingsSection()->clickManagerQuitGroup();
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return !left.isEmpty();
    }));
    EXPECT_EQ(adminCalls.size(), 1);
    EXPECT_EQ(memberCalls.size(), 1);
    EXPECT_EQ(left, QStringList{"group_71"});
    ASSERT_TRUE(settled());

    asked.clear();
    // The hook emptied the meeting id in the first half, so this second departure runs without a
    // meeting. The group is put back with user 1001 as an ordinary member.
    auto member = panelFor({"1002"}, QStringLiteral("1002"));
    member->quitButton()->click();
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return !closed.isEmpty();
    }));
    EXPECT_EQ(asked, QStringList{question(pt::kConfirmTitle, pt::kSureQuit)});
    // The list was not cleared in between, so a single entry also shows that the first half closed
    // no windows.
    EXPECT_EQ(closed, QStringList{"71"});
    // Still the one entry from the first half: no meeting was left the second time.
    EXPECT_EQ(left, QStringList{"group_71"});
}

} // namespace
} // namespace velune::test
