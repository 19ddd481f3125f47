// Clearing a chat's history from its pane, with the chat web view as the pane's message list.

#include "MsgViewFixture.h"

#include "chat/ChatServices.h"
#include "chat/pane/GKChattingViewController.h"
#include "chat/input/GKChattingViewModule.h"
#include "msgview/VLChatMessageView.h"
#include "support/TestUtil.h"
#include "ui/Alerts.h"

using namespace velune;
using namespace velune::test;

namespace {

// Message view factory, hooks and alert answerer are process-wide, so SetUp installs them after
// the base fixture is ready and TearDown takes them back before the base goes.
class PaneClearHistoryTest : public MsgViewTest {
protected:
    void SetUp() override
    {
        MsgViewTest::SetUp();
        ChatServices::resetHooks();
        ChatServices::setMessageViewFactory([](QWidget* parent) { return std::make_unique<VLChatMessageView>(parent); });
        // An alert raised while clearing is answered at once with its first button, so no test
        // waits for a user.
        Alerts::instance().setAnswerer([](const AlertRequest&) { return Alerts::kFirstButton; });
    }
    void TearDown() override
    {
        Alerts::instance().setAnswerer({});
        ChatServices::setMessageViewFactory({});
        ChatServices::resetHooks();
        // Runs what the panes left on the main queue while the base fixture still stands.
        drainMainQueue();
        MsgViewTest::TearDown();
    }
};

TEST_F(PaneClearHistoryTest, ClearingTheHistoryStopsTheVoiceItPlays)
{
    const struct {
        const char* what;
        QString playing;
        QStringList stopped;
    } cases[] = {
        {"a voice message plays", QStringLiteral("/voice/a.wav"), {QStringLiteral("/voice/a.wav")}},
        {"nothing plays", QString(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases share the host, so the first case's stopped path must not count for the
        // second.
        host.stopped.clear();
        auto pane = GKChattingViewController::create();
        pane->setModule(GKChattingViewModule::initWithSession(session("2001")));
        auto* list = dynamic_cast<VLChatMessageView*>(pane->wkWebView());
        ASSERT_TRUE(list);
        // Playback is faked by the path alone; an empty path means nothing plays, and then no stop
        // may be asked for.
        list->webView()->controller().playingAudioPath = c.playing;
        pane->clickClearMessage();
        EXPECT_EQ(host.stopped, c.stopped);
        EXPECT_FALSE(list->isPlayingAudio());
        pane.reset();
        drainMainQueue();
    }
}

} // namespace
