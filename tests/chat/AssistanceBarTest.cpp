// The one-to-one chat's remote-assistance bar mirrors the assistance session with that chat's
// peer, forwards accept and refuse/cancel/end, and the toolbar's menu starts a session.

#include "ChatPaneFixture.h"

#include "chat/ChatTexts.h"

#include <QMenu>

namespace assistance_bar_test {

using namespace velune;
using namespace velune::test;

namespace {

// The session is played by the test: it sets peer and state by hand, and the overrides only log
// into calls. Accepting or cancelling therefore never changes the state by itself, and the pane
// hears of a new state only when the test calls updateRemoteControlView().
class FakeAssistance : public ChatAssistance {
public:
    QString peerId() const override { return peer; }
    quint64 controlType() const override { return state; }
    void inviteToControlWithImid(const QString& id) override { calls << "invite " + id; }
    void requestToControlWithImid(const QString& id) override { calls << "request " + id; }
    void acceptInvitOrAssistance() override { calls << "accept"; }
    void cancleInviteOrRequest() override { calls << "cancel"; }
    QString peer;
    quint64 state = 0;
    QStringList calls;
};

class AssistanceBarTest : public ChatPaneTest {
protected:
    void SetUp() override
    {
        ChatPaneTest::SetUp();
        ChatServices::setAssistance(&assistance);
    }
    void TearDown() override
    {
        // The service is handed the address of a fixture member, so it is withdrawn before the
        // fixture and that member are destroyed.
        ChatServices::setAssistance(nullptr);
        ChatPaneTest::TearDown();
    }
    FakeAssistance assistance;
};

// One pane runs through all the states, so each update must overwrite the buttons and title left
// by the one before.
TEST_F(AssistanceBarTest, TheBarShowsEachStateOfTheSessionWithThePeer)
{
    auto& p = openSingle();
    assistance.peer = "1001";
    struct Case {
        quint64 state;
        bool bar, accept;
        QString cancel, title;
    };
    // The last row matters beyond the loop: state 4 leaves the cancel button at remoteRefuse, and
    // the idle check further down expects exactly that text to survive.
    const Case cases[] = {
        {1, true, false, ChatTexts::remoteCancel, ChatTexts::remoteInviting},
        {3, true, true, ChatTexts::remoteRefuse, ChatTexts::remoteInvited.arg("王晓明")},
        {5, true, false, ChatTexts::remoteEnd, QStringLiteral("远控正在进行中，点击 \"结束\" 停止远控")},
        {2, true, false, ChatTexts::remoteCancel, ChatTexts::remoteRequesting},
        {4, true, true, ChatTexts::remoteRefuse, ChatTexts::remoteRequested.arg("王晓明")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.state);
        assistance.state = k.state;
        p.updateRemoteControlView();
        // isHidden() reads the widget's own hidden flag, so the check does not depend on the
        // pane's window being on screen, as isVisible() would.
        EXPECT_EQ(!p.remoteControlBgView()->isHidden(), k.bar);
        EXPECT_EQ(!p.remoteControlTrue()->isHidden(), k.accept);
        if (k.accept) {
            EXPECT_EQ(p.remoteControlTrue()->text(), ChatTexts::remoteAccept);
        }
        EXPECT_FALSE(p.remoteControlCancel()->isHidden());
        EXPECT_EQ(p.remoteControlCancel()->text(), k.cancel);
        EXPECT_EQ(p.remoteControlTitle()->text(), k.title);
        EXPECT_EQ(p.remoteControlBarVisible(), k.bar);
    }
    // Idle hides the bar and leaves the titles as they were; another value changes nothing.
    assistance.state = 0;
    p.updateRemoteControlView();
    EXPECT_TRUE(p.remoteControlBgView()->isHidden());
    EXPECT_EQ(p.remoteControlCancel()->text(), ChatTexts::remoteRefuse);
    // State 5 brings the bar back after idle has hidden it; only then can the unknown value 9 be
    // seen to leave both the bar and its "end" button untouched.
    assistance.state = 5;
    p.updateRemoteControlView();
    assistance.state = 9;
    p.updateRemoteControlView();
    EXPECT_FALSE(p.remoteControlBgView()->isHidden());
    EXPECT_EQ(p.remoteControlCancel()->text(), ChatTexts::remoteEnd);
}

TEST_F(AssistanceBarTest, AnotherPeersSessionLeavesTheBarAlone)
{
    auto& p = openSingle();
    assistance.peer = "1001";
    assistance.state = 3;
    p.updateRemoteControlView();
    ASSERT_FALSE(p.remoteControlBgView()->isHidden());
    // State 0 would hide the bar if it belonged to this chat's peer, so a bar that stays shows
    // that the peer is compared first.
    assistance.peer = "1003";
    assistance.state = 0;
    p.updateRemoteControlView();
    EXPECT_FALSE(p.remoteControlBgView()->isHidden());
    // Opening the chat draws the bar from the session.
    assistance.peer = "1001";
    assistance.state = 4;
    // No updateRemoteControlView() follows here, so the bar must come from opening the chat. State
    // 4 has another title than the earlier state 3, which tells a fresh drawing from a leftover
    // one.
    auto& q = openSingle();
    EXPECT_FALSE(q.remoteControlBgView()->isHidden());
    EXPECT_EQ(q.remoteControlTitle()->text(), ChatTexts::remoteRequested.arg("王晓明"));
}

TEST_F(AssistanceBarTest, TheButtonsAndTheMenuReachTheAssistance)
{
    auto& p = openSingle();
    assistance.peer = "1001";
    assistance.state = 3;
    p.updateRemoteControlView();
    p.remoteControlTrue()->click();
    p.remoteControlCancel()->click();
    // The fake still reports state 3 at this point, so the hiding comes from the click itself and
    // not from a change in the session.
    EXPECT_TRUE(p.remoteControlBgView()->isHidden()) << "hidden at once";
    p.inviteRemote();
    p.reqControlPc();
    EXPECT_EQ(assistance.calls, (QStringList{"accept", "cancel", "invite 1001", "request 1001"}));

    // The hook grants every toolbar feature and is set before the chat is opened again, so the
    // remote-control button can be there to click.
    ChatServices::hooks().toolbarFeature = [](const QString&) { return true; };
    auto& q = openSingle();
    q.toolbarButton("remoteControlButton")->click();
    auto* menu = q.findChild<QMenu*>("remoteControlMenu");
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), ChatTexts::inviteRemote);
    EXPECT_EQ(menu->actions()[1]->text(), ChatTexts::reqControlPc);
    menu->actions()[1]->trigger();
    // The four earlier calls are still in the list, so only the newest entry is compared.
    EXPECT_EQ(assistance.calls.last(), "request 1001");
    menu->close();
}

} // namespace
} // namespace assistance_bar_test
