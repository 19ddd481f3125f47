// The assistance session between clients joined by a double of the IM bus: both roads
// through a session, every way out, the consent each start command needs, a busy user
// refusing a third, mutual invitations, and the bytes on the wire.

#include "AssistBus.h"

#include "remote/assist/AssistTexts.h"
#include "remote/assist/RemoteViewLauncher.h"
#include "remote/viewer/VncViewerLauncher.h"
#include "support/FakeClock.h"
#include "support/TestUtil.h"
#include "ui/Alerts.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace assist_signalling_test {

using namespace velune;
using namespace velune::assist;
using namespace velune::assist::test;
namespace T = velune::assist::texts;

namespace {

// In most tests A starts a session with B, and C is the third party. All three controllers run in
// this process, and nothing reaches another side until the bus is flushed.
class AssistSignallingTest : public ::testing::Test {
protected:
    AssistSignallingTest() : a(bus.add("1001")), b(bus.add("1002")), c(bus.add("1003"))
    {
        for (Side* s : {&a, &b, &c}) {
            // Everybody knows everybody. Only 1002 has a remark, so notices about B say "小王" while
            // those about A and C use the real name.
            s->know("1001", "李静");
            s->know("1002", "王晓明", "小王");
            s->know("1003", "张伟");
        }
        // Notices are kept only for peers with an open pane, so a test that expects one needs the
        // peer listed here.
        a.panes = {"1002", "1003"};
        b.panes = {"1001", "1003"};
        c.panes = {"1002"};
    }
    // Lets the prompt delay pass and carries the commands.
    void settle()
    {
        // In the first round an invitation arrives and, once the delay has passed, its question
        // shows. Later rounds carry the replies, and the flush after the loop takes along whatever
        // the last clock step caused to be sent.
        for (int i = 0; i < 3; ++i) {
            bus.flush();
            clock.advance(VLVncXpcClientManage::kPromptDelayMs);
        }
        bus.flush();
    }
    // The sharer's tunnel is up: the start response goes out.
    void tunnelUp(Side& sharer, const QString& host = "127.0.0.1", int port = 40123)
    {
        // A reference to the live model: the address written here is what the next call reads and
        // puts into the start response.
        auto& m = sharer.controller.controlModel();
        m.serviceHost = host;
        m.servicePort = port;
        m.passWord = "k3Jt9QzP";
        sharer.controller.sendRemoteControlStartInfo();
        settle();
    }
    void answerPrompt(Side& side, int response)
    {
        // A failed ASSERT leaves this helper only, not the test that called it.
        ASSERT_FALSE(side.prompts.empty());
        // Taken out of the list before it is answered, so the answer may raise a new prompt
        // without disturbing this one. In these tests 1000 is the first button, accept.
        Prompt p = side.prompts.front();
        side.prompts.pop_front();
        p.done(response);
        settle();
    }

    // Declared before the bus, so the fake time is in place when the controllers are created and
    // outlives them.
    velune::test::FakeClock clock;
    AssistBus bus;
    // References into the bus, which must therefore be declared above them: the constructor fills
    // them from bus.add().
    Side& a;
    Side& b;
    Side& c;
};

TEST_F(AssistSignallingTest, CommandsCarryTheirGoldenBytes)
{
    // The whole text is compared, so the order of the keys, the spacing and the plain integers are
    // pinned down along with the values.
    EXPECT_EQ(VLRemoteControlCommand::commandText(kInviteControl, QString()),
              QStringLiteral(R"({"cmd_id":262145,"content":"","service_id":4})"));
    EXPECT_EQ(VLRemoteControlCommand::commandText(kShutdown, QString()),
              QStringLiteral(R"({"cmd_id":262156,"content":"","service_id":4})"));
    const QString content = VLRemoteControlCommand::startResponseContent("relay-host", 5001, "k3Jt9QzP");
    EXPECT_EQ(content, QStringLiteral(R"({"host":"relay-host","port":5001,"pwd":"k3Jt9QzP"})"));
    // The content is JSON text inside a JSON string, so its quotes appear escaped in the outer
    // command.
    EXPECT_EQ(VLRemoteControlCommand::commandText(kStartResponse, content),
              QStringLiteral(R"({"cmd_id":262154,"content":"{\"host\":\"relay-host\",\"port\":5001,\"pwd\":\"k3Jt9QzP\"}","service_id":4})"));
    // Text that needs escaping stays inside its string, on both levels.
    const QString odd = VLRemoteControlCommand::startResponseContent(R"(h"o\st)", 1, R"(p"w)");
    // The host holds a quote and a backslash and the password a quote. Parsing each level must
    // give back exactly what was put in, which joining the strings by hand would not.
    const QJsonObject inner = QJsonDocument::fromJson(odd.toUtf8()).object();
    EXPECT_EQ(inner.value("host").toString(), QStringLiteral(R"(h"o\st)"));
    EXPECT_EQ(inner.value("pwd").toString(), QStringLiteral(R"(p"w)"));
    const QJsonObject outer =
        QJsonDocument::fromJson(VLRemoteControlCommand::commandText(kStartResponse, odd).toUtf8()).object();
    EXPECT_EQ(outer.value("content").toString(), odd);
}

TEST_F(AssistSignallingTest, AnInvitationLeadsToSharingOnOneSideAndViewingOnTheOther)
{
    a.controller.inviteToControlWithImid("1002");
    // The inviter's state, notice and bar change at once, before the command has been delivered.
    EXPECT_EQ(a.state(), 1u);
    EXPECT_EQ(a.role(), 2);
    EXPECT_EQ(a.notices["1002"].last(), T::kInviting.arg("小王"));
    EXPECT_EQ(a.bars["1002"], 1);
    settle();
    EXPECT_EQ(b.state(), 3u);
    EXPECT_EQ(b.role(), 1);
    EXPECT_EQ(b.activated, QStringList{"1001"});
    // B's front chat is another: a modal question.
    ASSERT_EQ(b.prompts.size(), 1u);
    EXPECT_EQ(b.prompts.front().title, T::kPromptTitle);
    EXPECT_EQ(b.prompts.front().text, T::kPromptInvite.arg("李静"));
    EXPECT_EQ(b.prompts.front().buttons, (QStringList{T::kAccept, T::kRefuse}));

    answerPrompt(b, 1000);
    // Accepting an invitation sends two commands in this order: the answer, then the start request
    // that makes A share. B is the viewer, and the viewer is the one who asks for the start.
    EXPECT_EQ(bus.sentIds("1002"), (QList<qint64>{kAcceptInvite, kStartRequest}));
    EXPECT_EQ(b.state(), 3u); // until the start response
    EXPECT_EQ(b.notices["1001"].last(), T::kYouAcceptedInvite.arg("李静"));
    // The sharer counts as running from the start request on, while the viewer waits in state 3
    // for the address.
    EXPECT_EQ(a.state(), 5u);
    EXPECT_EQ(a.calls, QStringList{"share"});
    EXPECT_EQ(a.notices["1002"].last(), T::kStartingService.arg("小王"));

    tunnelUp(a);
    EXPECT_EQ(b.state(), 5u);
    // The full list is compared, so it also shows that the viewer was opened once and nothing was
    // closed so far.
    EXPECT_EQ(b.calls, (QStringList{"activate 1001", "view"}));
    EXPECT_EQ(b.controller.controlModel().serviceHost, "127.0.0.1");
    EXPECT_EQ(b.controller.controlModel().servicePort, 40123);
    EXPECT_EQ(b.controller.controlModel().passWord, "k3Jt9QzP");
    EXPECT_EQ(b.notices["1001"].last(), T::kControlling.arg("李静"));
    EXPECT_EQ(b.bars["1001"], 5);

    // B ends: the command goes, the viewer closes, then the state and the notice.
    b.controller.cancleInviteOrRequest();
    settle();
    // The same call withdraws or refuses before a session runs; in state 5 it sends the shutdown
    // instead.
    EXPECT_EQ(bus.sentIds("1002").last(), kShutdown);
    EXPECT_EQ(b.calls.last(), "close view");
    // The one who ended reads that they did; the other that the peer did.
    EXPECT_EQ(b.notices["1001"].last(), T::kYouEnded.arg("李静"));
    // 0 and not -1: the bar was last redrawn when the state was already idle but the peer still
    // set. Had the peer been forgotten first, redrawBar() would have stored -1.
    EXPECT_EQ(b.bars["1001"], 0);
    EXPECT_TRUE(b.peer().isNull());
    EXPECT_EQ(b.role(), 0);
    EXPECT_EQ(a.state(), 0u);
    EXPECT_EQ(a.calls.last(), "stop sharing");
    EXPECT_EQ(a.notices["1002"].last(), T::kEnded.arg("小王"));
    EXPECT_TRUE(a.peer().isNull());
}

TEST_F(AssistSignallingTest, ARequestAcceptedFromTheBarLeadsTheAskerToView)
{
    // With A's chat in front of B, the request must show in the bar instead of raising a prompt.
    b.frontChat = "1001";
    a.controller.requestToControlWithImid("1002");
    EXPECT_EQ(a.notices["1002"].last(), T::kRequesting.arg("小王"));
    settle();
    EXPECT_EQ(b.state(), 4u);
    EXPECT_EQ(b.role(), 2);
    // The peer's chat is in front: its bar asks, no alert.
    EXPECT_TRUE(b.prompts.empty());
    EXPECT_EQ(b.bars["1001"], 4);

    b.controller.acceptInvitOrAssistance();
    EXPECT_EQ(b.notices["1001"].last(), T::kYouAcceptedRequest.arg("李静"));
    // Accepting alone does not start anything: B stays in state 4 until A's start request arrives.
    EXPECT_EQ(b.state(), 4u);
    settle();
    EXPECT_EQ(a.notices["1002"].last(), T::kPeerAcceptedRequest.arg("小王"));
    // On this road the asker is the viewer, so A sends the start request itself once B's
    // acceptance has reached it.
    EXPECT_EQ(bus.sentIds("1001"), (QList<qint64>{kRequestControl, kStartRequest}));
    // A still lacks the address, so it stays in state 2 although B is already sharing.
    EXPECT_EQ(a.state(), 2u);
    EXPECT_EQ(b.state(), 5u);
    EXPECT_EQ(b.calls, (QStringList{"activate 1001", "share"}));
    tunnelUp(b);
    EXPECT_EQ(a.state(), 5u);
    EXPECT_EQ(a.calls, QStringList{"view"});

    // The viewer's window closes: the session ends on both sides.
    a.controller.userCloseRemoteView();
    settle();
    EXPECT_EQ(bus.sentIds("1001").last(), kShutdown);
    EXPECT_EQ(a.state(), 0u);
    EXPECT_EQ(b.state(), 0u);
    EXPECT_EQ(b.calls.last(), "stop sharing");
    EXPECT_EQ(a.notices["1002"].last(), T::kYouEnded.arg("小王"));
    EXPECT_EQ(b.notices["1001"].last(), T::kEnded.arg("李静"));
    // A window closing after the end tells nobody.
    const auto sent = bus.sent.size();
    a.controller.userCloseRemoteView();
    // No flush is needed for this check, because a command is added to sent the moment a side
    // sends it.
    EXPECT_EQ(bus.sent.size(), sent);
}

TEST_F(AssistSignallingTest, WithdrawingOrRefusingSendsTheCommandOfTheStateAndTellsBothSides)
{
    // One row for each way out before a session runs. The call is the same in all four; the
    // command and both notices must follow from the state of the side that makes it.
    struct Case {
        const char* name;
        bool aInvites;       // else A asks
        bool aCancels;       // else B refuses
        qint64 command;
        QString ownText;     // on the side that cancels, %1 the other
        QString peerText;    // on the other side
    };
    const Case cases[] = {
        {"own invitation withdrawn", true, true, kCancelInvite, T::kYouCancelledInvite, T::kPeerCancelledInvite},
        {"own request withdrawn", false, true, kCancelRequest, T::kYouCancelledRequest, T::kPeerCancelledRequest},
        {"invitation refused", true, false, kRejectInvite, T::kYouRefusedInvite, T::kPeerRefusedInvite},
        {"request refused", false, false, kRejectRequest, T::kYouRefusedRequest, T::kPeerRefusedRequest},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        bus.sent.clear();
        if (k.aInvites)
            a.controller.inviteToControlWithImid("1002");
        else
            a.controller.requestToControlWithImid("1002");
        settle();
        // B's question is still open here. Clearing it keeps prompts from piling up from one case
        // to the next.
        b.prompts.clear();
        Side& canceller = k.aCancels ? a : b;
        Side& other = k.aCancels ? b : a;
        canceller.controller.cancleInviteOrRequest();
        settle();
        EXPECT_EQ(bus.sentIds(canceller.id).last(), k.command);
        // Each side fills in the name it has for the other: for a withdrawn invitation A reads
        // about "小王" and B about "李静".
        EXPECT_EQ(canceller.notices[other.id].last(), k.ownText.arg(canceller.controller.getUserNameWithImid(other.id)));
        EXPECT_EQ(other.notices[canceller.id].last(), k.peerText.arg(other.controller.getUserNameWithImid(canceller.id)));
        // Both sides must be idle again, which is also what the next case starts from.
        for (Side* s : {&a, &b}) {
            EXPECT_EQ(s->state(), 0u);
            EXPECT_TRUE(s->peer().isNull());
            EXPECT_EQ(s->role(), 0);
        }
    }
    // Idle: nothing sent, nothing shown.
    bus.sent.clear();
    const auto shown = a.notices["1002"].size();
    a.controller.cancleInviteOrRequest();
    EXPECT_TRUE(bus.sent.isEmpty());
    EXPECT_EQ(a.notices["1002"].size(), shown);
}

TEST_F(AssistSignallingTest, AStartCommandActsOnlyWhereTheUserAgreed)
{
    // Each case puts B somewhere, then A sends a start command B never agreed to.
    struct Case {
        const char* name;
        std::function<void()> setUp;
        qint32 command;
        quint64 bStateAfter;
    };
    // A complete, well-formed address, so a start response is ignored for lack of consent and not
    // because its content is bad.
    const QString response = VLRemoteControlCommand::startResponseContent("127.0.0.1", 5900, "x");
    // A start request concerns a side that agreed to share, and a start response one whose request
    // was accepted or who accepted an invitation. Each row breaks one of these conditions, and B
    // must stay in the state its setup led to.
    const Case cases[] = {
        {"start request to an idle user", [] {}, kStartRequest, 0},
        {"start request while B asked to view A", [&] { b.controller.requestToControlWithImid("1001"); }, kStartRequest, 2},
        {"start request to a request B has not accepted",
         [&] { bus.inject("1001", "1002", kRequestControl); }, kStartRequest, 4},
        {"start request to an invitation B received",
         [&] { bus.inject("1001", "1002", kInviteControl); }, kStartRequest, 3},
        {"start response before A accepted B's request",
         [&] { b.controller.requestToControlWithImid("1001"); }, kStartResponse, 2},
        {"start response to an invitation B has not accepted",
         [&] { bus.inject("1001", "1002", kInviteControl); }, kStartResponse, 3},
        {"request accepted that B never made", [&] { bus.inject("1001", "1002", kRequestControl); }, kAcceptRequest, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        b.calls.clear();
        k.setUp();
        settle();
        b.prompts.clear();
        // Counted after the setup, so a request B made itself is not mistaken for an answer to the
        // start command.
        const auto sentBefore = bus.sentIds("1002").size();
        bus.inject("1001", "1002", k.command, k.command == kStartResponse ? response : QString());
        settle();
        EXPECT_EQ(b.state(), k.bStateAfter);
        EXPECT_FALSE(b.calls.contains("share"));
        EXPECT_FALSE(b.calls.contains("view"));
        EXPECT_EQ(bus.sentIds("1002").size(), sentBefore) << "B answered";
        // Where B made a request, A's controller received it and holds a session too; after
        // injected commands it is idle and its call does nothing. Ending both brings every case
        // back to idle.
        b.controller.cancleInviteOrRequest();
        a.controller.cancleInviteOrRequest();
        settle();
    }
}

TEST_F(AssistSignallingTest, ABusyUserRefusesAThirdWithoutAWordAndKeepsTheSession)
{
    a.controller.inviteToControlWithImid("1002");
    settle();
    answerPrompt(b, 1000);
    // B has accepted but has no start response yet. Being busy does not depend on a running
    // session.
    ASSERT_EQ(b.state(), 3u);
    // A copy, compared after C's attempts, to show that B's chats were left without a new line.
    const auto bNotices = b.notices;
    for (qint32 command : {kInviteControl, kRequestControl}) {
        // A default model makes C idle without sending a command, so each attempt starts afresh.
        c.controller.controlModel() = {};
        if (command == kInviteControl)
            c.controller.inviteToControlWithImid("1002");
        else
            c.controller.requestToControlWithImid("1002");
        settle();
        // The refusal matches what C sent: an invitation gets kRejectInvite, a request
        // kRejectRequest.
        EXPECT_EQ(bus.sentIds("1002").last(), command == kInviteControl ? kRejectInvite : kRejectRequest);
        EXPECT_EQ(c.state(), 0u);
        EXPECT_EQ(c.notices.value("1002").last(),
                  (command == kInviteControl ? T::kPeerRefusedInvite : T::kPeerRefusedRequest).arg("小王"));
    }
    EXPECT_EQ(b.state(), 3u);
    EXPECT_EQ(b.peer(), "1001");
    EXPECT_EQ(b.notices, bNotices);
    EXPECT_TRUE(b.prompts.empty());
    // Starting a second session while one exists names the current peer in the other's chat.
    b.controller.inviteToControlWithImid("1003");
    EXPECT_EQ(b.notices["1003"].last(), T::kBusy.arg("李静"));
    // The attempt to invite C leaves the session with A as it was.
    EXPECT_EQ(b.peer(), "1001");
}

TEST_F(AssistSignallingTest, UsersWhoInviteEachOtherAtOnceAreBothAsked)
{
    a.controller.inviteToControlWithImid("1002");
    b.controller.inviteToControlWithImid("1001");
    // Both invitations are still queued here, so each side has already invited when the other's
    // arrives.
    settle();
    for (Side* s : {&a, &b}) {
        // Both move from state 1 to 3 and from sharing to viewing: each is now the invited one,
        // and the first to accept decides who shares.
        EXPECT_EQ(s->state(), 3u);
        EXPECT_EQ(s->role(), 1);
        EXPECT_EQ(s->prompts.size(), 1u);
    }
    // A repeated invitation from the peer asks again.
    bus.inject("1001", "1002", kInviteControl);
    settle();
    EXPECT_EQ(b.state(), 3u);
    // The first question is still unanswered, and the second is added to it.
    EXPECT_EQ(b.prompts.size(), 2u);
}

TEST_F(AssistSignallingTest, StrangersAndOthersThanThePeerAreNotHeard)
{
    bus.inject("1009", "1002", kInviteControl); // known to nobody
    settle();
    EXPECT_EQ(b.state(), 0u);
    // B does not even refuse, so an unknown sender gets no sign that B is there.
    EXPECT_TRUE(bus.sentIds("1002").isEmpty());

    a.controller.inviteToControlWithImid("1002");
    settle();
    // B knows 1003, so these commands pass the check for strangers and must be stopped because
    // 1003 is not the peer. Invitations and requests are left out, since a busy user answers those
    // with a refusal.
    for (qint32 command : {kRejectInvite, kCancelInvite, kShutdown, kStartRequest, kStartResponse}) {
        bus.inject("1003", "1002", command);
        settle();
        EXPECT_EQ(b.state(), 3u) << command;
    }
    EXPECT_EQ(b.peer(), "1001");
}

TEST_F(AssistSignallingTest, ARefusalReachingARunningSessionEndsItOnBothRoles)
{
    for (const bool sharerGetsIt : {true, false}) {
        SCOPED_TRACE(sharerGetsIt ? "sharer" : "viewer");
        a.controller.inviteToControlWithImid("1002");
        settle();
        answerPrompt(b, 1000);
        tunnelUp(a);
        ASSERT_EQ(a.state(), 5u);
        ASSERT_EQ(b.state(), 5u);
        Side& target = sharerGetsIt ? a : b;
        // Sent under the name of the target's real peer, since a command from anyone else would be
        // ignored.
        bus.inject(sharerGetsIt ? "1002" : "1001", target.id, kRejectInvite);
        settle();
        EXPECT_EQ(target.state(), 0u);
        EXPECT_EQ(target.calls.last(), sharerGetsIt ? "stop sharing" : "close view");
        // The injected refusal ended the target alone, and its peer may still be in state 5. Both
        // are ended so that the next round can invite again.
        a.controller.cancleInviteOrRequest();
        b.controller.cancleInviteOrRequest();
        settle();
    }
}

TEST_F(AssistSignallingTest, ATunnelFailureEndsTheSessionWithTheNetworkNotice)
{
    a.controller.inviteToControlWithImid("1002");
    settle();
    answerPrompt(b, 1000);
    ASSERT_EQ(a.state(), 5u);
    a.controller.startProxyTaskFailSysCancle();
    // Checked before anything is delivered: the side whose tunnel failed ends at once, without
    // waiting for the peer.
    EXPECT_EQ(a.state(), 0u);
    EXPECT_EQ(a.calls.last(), "stop sharing");
    EXPECT_EQ(a.notices["1002"].last(), T::kNetworkError.arg("小王"));
    settle();
    // B was still waiting in state 3 for the address; it must learn of the end instead of waiting
    // on.
    EXPECT_EQ(b.state(), 0u);
    // Late: the tunnel that comes up now announces nothing.
    const auto sent = bus.sent.size();
    a.controller.sendRemoteControlStartInfo();
    EXPECT_EQ(bus.sent.size(), sent);
}

TEST_F(AssistSignallingTest, LateQuestionsAndAnswersAreVoid)
{
    a.controller.inviteToControlWithImid("1002");
    // Delivers the invitation without moving the clock, so B has it but its question is still held
    // back by the prompt delay.
    bus.flush();
    // Withdrawn before B's question showed: it never shows.
    a.controller.cancleInviteOrRequest();
    settle();
    EXPECT_TRUE(b.prompts.empty());
    EXPECT_EQ(b.state(), 0u);

    // Answered after the session it asked about ended: nothing happens to the next one.
    a.controller.inviteToControlWithImid("1002");
    settle();
    ASSERT_EQ(b.prompts.size(), 1u);
    // The copy keeps the callback of the first session usable after the prompt has left the list.
    Prompt stale = b.prompts.front();
    b.prompts.clear();
    a.controller.cancleInviteOrRequest();
    settle();
    // A request this time, so that the second session puts B in state 4 and cannot be confused
    // with the first, which had it in 3.
    a.controller.requestToControlWithImid("1002");
    settle();
    b.prompts.clear();
    stale.done(1001);
    settle();
    // Had the old answer counted, it would have refused the new request and taken both sides back
    // to 0.
    EXPECT_EQ(b.state(), 4u);
    EXPECT_EQ(a.state(), 2u);
}

TEST_F(AssistSignallingTest, ANoticeWithoutAnOpenPaneIsLostButThePeerIsForgotten)
{
    // B's refusal still reaches A; only the place to show it is gone. The state, peer and role
    // must be reset regardless.
    a.panes.clear();
    a.controller.inviteToControlWithImid("1002");
    settle();
    b.controller.cancleInviteOrRequest();
    settle();
    EXPECT_TRUE(a.notices.isEmpty());
    EXPECT_EQ(a.state(), 0u);
    EXPECT_TRUE(a.peer().isNull());
    EXPECT_EQ(a.role(), 0);
}

TEST_F(AssistSignallingTest, NamesPreferTheRemarkAndAreEmptyForStrangers)
{
    EXPECT_EQ(a.controller.getUserNameWithImid("1002"), "小王");
    EXPECT_EQ(a.controller.getUserNameWithImid("1003"), "张伟");
    // A stranger gives an empty name, not the id.
    EXPECT_EQ(a.controller.getUserNameWithImid("1009"), "");
}

TEST_F(AssistSignallingTest, AStartResponseWithoutItsMembersStillOpensTheViewer)
{
    b.controller.requestToControlWithImid("1001");
    settle();
    a.controller.acceptInvitOrAssistance();
    settle();
    ASSERT_EQ(a.state(), 5u);
    // Comes from the peer and in the right state, so it is accepted. The text holds no JSON
    // object, which leaves an empty host and port 0, and the viewer is opened with those.
    bus.inject("1001", "1002", kStartResponse, "not json");
    settle();
    EXPECT_EQ(b.state(), 5u);
    EXPECT_EQ(b.controller.controlModel().serviceHost, "");
    EXPECT_EQ(b.controller.controlModel().servicePort, 0);
    EXPECT_EQ(b.calls.last(), "view");
}

TEST_F(AssistSignallingTest, AViewerThatNeverConnectsEndsTheSessionOnBothSides)
{
    // B views A's screen through the application's own viewer; the address A sends cannot be
    // reached. After the viewer's error, nothing of the session is left on either side: no
    // state 5 waiting for someone to press end, no screen still shared.
    QStringList alerts;
    // Answers every alert at once, so none waits for a user. The lambda refers to the local list,
    // so it has to be removed before the test returns.
    Alerts::instance().setAnswerer([&](const AlertRequest& r) {
        alerts << r.text;
        return Alerts::kFirstButton;
    });
    // Listening on port 0 lets the system pick a free port. Closing the server again leaves a port
    // with no listener, so a connection to it is refused quickly.
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
    const int refused = gone.serverPort();
    gone.close();
    // Replaces the recording viewer, so B really tries to connect. B's calls would no longer show
    // any viewing.
    b.controller.setViewer(std::make_unique<RemoteViewLauncher>(b.controller));
    a.controller.inviteToControlWithImid("1002");
    settle();
    answerPrompt(b, 1000);
    ASSERT_EQ(a.state(), 5u);
    tunnelUp(a, "127.0.0.1", refused);
    ASSERT_EQ(b.state(), 5u);
    // The connection fails in real time, which the fake clock does not move. The bus is flushed on
    // each try because B's shutdown is sent during the wait and A can end only once it is
    // delivered.
    EXPECT_TRUE(velune::test::waitUntil([&] {
        bus.flush();
        return b.state() == 0u && a.state() == 0u;
    }, 10000)) << "states " << a.state() << ", " << b.state();
    // One failed connection must give one alert, not one for the error and another for the closing
    // window.
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(bus.sentIds("1002").last(), kShutdown);
    EXPECT_EQ(a.calls.last(), "stop sharing");
    // The viewer's side closed its window after the error: it ended the session.
    EXPECT_EQ(b.notices["1001"].last(), T::kYouEnded.arg("李静"));
    EXPECT_EQ(a.notices["1002"].last(), T::kEnded.arg("小王"));
    // Lets work still waiting in the main queue run first, so that viewers on their way out are
    // not counted as open.
    velune::test::drainMainQueue();
    EXPECT_TRUE(vnc::openVncViewers().isEmpty());
    Alerts::instance().setAnswerer(nullptr);
}

} // namespace
} // namespace assist_signalling_test
