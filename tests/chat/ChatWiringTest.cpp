/*
 * Runs the sessions hub, the shell's pane lookup and the shared pane cache against a recording
 * sender and a session store that the test controls. The hub test follows a message from its text
 * to the sender and back through the completion, then stores and reads one input history entry.
 * The pane tests create a pane through the shell, find it again by session id and watch how often
 * its page reloads. The cache outlives a test, so both empty it first and remove their pane at the
 * end. Local objects installed through a static setter are taken out before they go out of scope.
 */
#include "ChatPaneFixture.h"

#include "chat/SessionsChatHub.h"
#include "chat/cache/GKChattingWindowManager.h"
#include "chat/input/RichTextBridge.h"
#include "chat/pane/ChatShellPanes.h"
#include "chat/pane/PlaceholderMessageView.h"
#include "sessions/MTMessageModule.h"
#include "sessions/SessionServices.h"
#include "shell/main/ShellSessions.h"

namespace chat_wiring_test {

using namespace velune;
using namespace velune::test;

namespace {

// The sender behind the message hub, answering at once.
struct RecordingSender : MessageSendService {
    QList<RichText> contents;
    // Success is called before this returns, so the hub's completion has already run when its own
    // sendMessage returns and the test needs no wait. The server id is set first, so the receiver
    // gets a message that has one.
    MTMessageEntityPtr sendMessage(const RichText& content, const MTSessionEntityPtr&, const QVariantMap&,
                                   const QVariantMap&, Success success, Failure) override
    {
        contents << content;
        auto m = MTMessageEntity::initWithServerMessageIDType(0, 1, 0, 0, "1001", "7", "1001", content.string(), 0);
        m->setMessageServerID(55);
        if (success)
            success(m);
        return m;
    }
};

using ChatWiringTest = ChatPaneTest;

TEST_F(ChatWiringTest, TheSessionsHubSendsTheMessageTextAndKeepsTheInputHistory)
{
    RecordingSender sender;
    SessionServices::setSender(&sender);
    SessionsChatHub real;
    const QString picture = writeImage(QStringLiteral("p.png"), 10, 10);
    OutgoingText out;
    out.text = QStringLiteral("hi[微笑]") + UtilTools::composeImageMarker(picture);
    out.filePaths = {picture};
    // Starts as an error, so the check for no error passes only if the completion overwrote it.
    std::optional<ImError> error = ImError::networkDown();
    int done = 0;
    const auto m = real.sendMessage(out, QStringLiteral("1001"), {}, {}, [&](const MTMessageEntityPtr&, const std::optional<ImError>& e) {
        ++done;
        error = e;
    });
    ASSERT_EQ(sender.contents.size(), 1);
    EXPECT_EQ(sender.contents[0].string(), out.text);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(error);
    EXPECT_TRUE(m);

    // The history keeps text, emotions and pictures.
    ContentBuilder b;
    b.text(QStringLiteral("a")).attach(emotion(QStringLiteral("[ok]"))).attach(InputAttachments::imageWithPath(picture));
    real.addInputHistory(QTextDocumentFragment(&b.doc), QStringLiteral("1001"));
    const auto entry = real.getInputHistoryForSessionID(QStringLiteral("1001"), 0);
    ASSERT_TRUE(entry);
    QTextDocument back;
    // A fragment is inserted into an empty document so that the same getString reads both sides of
    // the comparison.
    QTextCursor(&back).insertFragment(*entry);
    EXPECT_EQ(InputText::getString(back), InputText::getString(b.doc));
    EXPECT_FALSE(real.getInputHistoryForSessionID(QStringLiteral("1001"), 1));
    SessionServices::setSender(nullptr);
}

TEST_F(ChatWiringTest, TheShellMakesFindsAndDropsPanesThroughTheCache)
{
    auto& cache = GKChattingWindowManager::instance();
    cache.removeAllChattingController();
    ChatShellPanes panes;
    auto session = MTSessionEntity::initWithOriginID(QStringLiteral("1001"), 1);
    QWidget* made = panes.createPaneForSession(session);
    ASSERT_TRUE(made);
    // Opening looks up by session id and creates nothing: 1001 gives the pane made above, 1002
    // gives null.
    EXPECT_EQ(panes.openChattingWindowForSessionID(QStringLiteral("1001")), made);
    EXPECT_EQ(panes.openChattingWindowForSessionID(QStringLiteral("1002")), nullptr);
    auto* pane = static_cast<GKChattingViewController*>(made);
    EXPECT_EQ(pane->chattingHeadViewController()->nametextField()->text(), QStringLiteral("王晓明"));
    EXPECT_EQ(static_cast<PlaceholderMessageView*>(pane->wkWebView())->reloadCount(), 1) << "a new pane loads its page";
    pane->inputView()->insertPlainText(QStringLiteral("草稿"));
    // The draft comes from the open pane's input; nothing was sent or closed before it is read.
    EXPECT_EQ(panes.draftForSessionID(QStringLiteral("1001")).string(), QStringLiteral("草稿"));
    EXPECT_TRUE(panes.draftForSessionID(QStringLiteral("1002")).isEmpty());
    panes.removeChattingWindowForSessionID(QStringLiteral("1001"));
    EXPECT_EQ(cache.count(), 0);
    drainMainQueue();
}

// A cached pane that comes back reloads only when its page is empty or shows less than the
// stored session has; only then does its session take the stored newest id.
TEST_F(ChatWiringTest, ACachedPaneReloadsOnlyWhenItsPageIsEmptyOrBehindTheSession)
{
    struct StoredSessions : ShellSessions {
        MTSessionEntityPtr stored;
        // Ignores the id and returns whatever the current case stored.
        MTSessionEntityPtr getSessionBySessionID(const QString&) const override { return stored; }
    } sessions;
    ShellSessions::setInstance(&sessions);
    GKChattingWindowManager::instance().removeAllChattingController();
    ChatShellPanes panes;
    auto* pane = static_cast<GKChattingViewController*>(panes.createPaneForSession(MTSessionEntity::initWithOriginID(QStringLiteral("1001"), 1)));
    ASSERT_TRUE(pane);
    auto* view = static_cast<PlaceholderMessageView*>(pane->wkWebView());
    auto shown = MTMessageEntity::initWithServerMessageIDType(20, 1, 0, 0, "1001", "1001", "7", QStringLiteral("最新"), 0);
    shown->setMessageServerID(20);

    struct Case {
        const char* what;
        quint64 firstMessageID;
        qint64 storedLast;
        bool reloads;
        qint64 paneLast; // the pane's session's newest id afterwards
    };
    // The page shows messages up to 20. The largest quint64 as first id counts as an empty page
    // and reloads although the stored id is also 20. With first id 5, a stored 20 is not beyond
    // the page and the session keeps 7, while a stored 25 is, so the pane reloads and takes 25.
    for (const Case& c : {Case{"empty page", quint64(-1), 20, true, 20}, Case{"up to date", 5, 20, false, 7},
                          Case{"behind", 5, 25, true, 25}}) {
        SCOPED_TRACE(c.what);
        // A reload empties the page, so each case starts with the newest message shown.
        view->p_addMessagesOnWebView({shown}, false);
        ASSERT_EQ(view->maxMsgServerIdOfChat(), 20u);
        // 7 differs from both stored ids, so the value left afterwards tells whether the stored
        // one was taken.
        pane->module()->session()->setLastMsgID(7);
        pane->module()->setFirstMessageID(c.firstMessageID);
        sessions.stored = MTSessionEntity::initWithOriginID(QStringLiteral("1001"), 1);
        sessions.stored->setLastMsgID(c.storedLast);
        // The view is shared by the cases and its counters keep growing, so each case looks at the
        // difference.
        const int reloads = view->reloadCount();
        const auto scripts = view->scripts().size();
        EXPECT_EQ(panes.openChattingWindowForSessionID(QStringLiteral("1001")), pane);
        EXPECT_EQ(view->reloadCount() > reloads, c.reloads);
        EXPECT_EQ(pane->module()->session()->lastMsgID(), c.paneLast);
        // Expected in all three cases, with or without a reload.
        EXPECT_TRUE(view->scripts().mid(scripts).contains(QStringLiteral("removeRightMenu()")));
    }
    panes.removeChattingWindowForSessionID(QStringLiteral("1001"));
    ShellSessions::setInstance(nullptr);
    drainMainQueue();
}

} // namespace
} // namespace chat_wiring_test
