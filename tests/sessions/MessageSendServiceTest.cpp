/*
 * Sends through the sender installed in SessionServices instead of calling the manager directly.
 * The service wraps the fixture's manager, so a text, a send without a session and a group mute
 * all pass through it, and their results come back through the callbacks.
 */
#include "SendManagerFixture.h"

#include "core/text/RichText.h"
#include "sessions/GKMessageSendManagerService.h"

using namespace velune;
using namespace velune::test;

namespace {

using MessageSendServiceTest = SendManagerServerTest;

// The hub and the session module reach the send manager through the installed sender.
TEST_F(MessageSendServiceTest, TheInstalledSenderSendsThroughTheManager)
{
    GKMessageSendManagerService service(&manager);
    SessionServices::setSender(&service);
    auto& lijing = watcher("lijing");

    // Both are set from callbacks that run later, hence the waits before they are read.
    int successes = 0;
    std::optional<ImError> failed;
    auto m = SessionServices::sender().sendMessage(
        RichText(QStringLiteral("经由会话")), session("20002", 1), {}, {}, [&](const MTMessageEntityPtr&) { ++successes; },
        [&](const MTMessageEntityPtr&, const ImError& e) { failed = e; });
    const auto body = nextMessage(lijing);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->value("content").toString(), "经由会话");
    ASSERT_TRUE(waitUntil([&] { return successes > 0; }, 10000));
    EXPECT_GT(m->messageServerID(), 0u);

    // Failures arrive as the request layer's errors.
    SessionServices::sender().sendMessage(RichText(QStringLiteral("x")), nullptr, {}, {}, {},
                                          [&](const MTMessageEntityPtr&, const ImError& e) { failed = e; });
    ASSERT_TRUE(waitUntil([&] { return failed.has_value(); }));
    EXPECT_FALSE(failed->domain.isEmpty());

    bool muted = false;
    SessionServices::sender().p_sendGroupShieldWithSessionID("group_30002", true, [&](bool ok) { muted = ok; });
    EXPECT_TRUE(waitUntil([&] { return muted; }, 10000));
    // service is a local, so its address is taken out again at the end of the body.
    SessionServices::setSender(nullptr);
}

} // namespace
