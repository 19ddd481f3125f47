/*
 * Drives a chat web-view controller against fakes and checks what it tells the page and asks of
 * the rest of the client. `sink` records page loads and scripts, `host` records history requests,
 * read marks and opened links, and the fake clock moves time by hand. A test calls the controller,
 * posts a page message or sends a notification, then often answers a stored history request itself
 * through its `done` callback. Three pieces of state recur: the anchor (`firstMessageID`), the
 * loading flag on the module, and `showMessages`. Page work is held until `ready()` reports the
 * load as finished, so where that call stands in a test matters.
 */
#include "MsgViewFixture.h"

#include "core/AppFolder.h"
#include "core/NotificationCenter.h"
#include "core/PageSetReady.h"
#include "im/requests/message/MessageRequests.h"
#include "msgview/ScriptLiteral.h"
#include "sessions/MTSessionModule.h"
#include "support/FakeClock.h"
#include "web/ServerSettings.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryFile>

using namespace velune;
using namespace velune::test;

namespace {

// Each test starts with a page load requested but not yet finished, so it decides itself what
// happens before and after the page becomes ready.
class ChatControllerTest : public MsgViewTest {
protected:
    void SetUp() override
    {
        // The base fixture and the fake clock go in before the controller is created, so whatever
        // time the controller uses from its first call on is the test's own.
        MsgViewTest::SetUp();
        Clock::setInstance(&clock);
        view = std::make_unique<VLChatWebController>(&sink);
        view->module = VLChatWebModule::initWithSession(session("2001", 40));
        view->reloadWebViewByHtmlPath("/pages/html/message.html", false);
    }
    void TearDown() override
    {
        // The controller goes first, while the fake clock is still installed and the base fixture
        // is still up. In the other order its destruction would run after both had been withdrawn.
        view.reset();
        Clock::setInstance(nullptr);
        MsgViewTest::TearDown();
    }
    // Reports a successful load. Work held while the page was loading is done inside this call;
    // with nothing held it asks for no history, which is why later tests find their own request at
    // index 0.
    void ready() { view->pageLoadFinished(true); }

    FakeClock clock;
    std::unique_ptr<VLChatWebController> view;
};

TEST(ScriptLiteralTest, NoValueEndsTheLiteral)
{
    // Input and the whole literal expected, outer quotes included. Backslashes must be escaped as
    // well as quotes: a\'b becomes 'a\\\'b', whereas escaping only the quote would give a\\'b,
    // where the quote closes the string. The `<` becomes \x3c so that a closing script tag cannot
    // end an enclosing script element, and U+2028 and U+2029 count as line ends in older
    // JavaScript string literals.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"plain", "'plain'"},
        {"it's", "'it\\'s'"},
        {"a\\'b", "'a\\\\\\'b'"},
        {"line\nbreak\r", "'line\\nbreak\\r'"},
        {"</script>", "'\\x3c/script>'"},
        {QString("x") + QChar(0x2028) + QChar(0x2029), "'x\\u2028\\u2029'"},
        {"\"quoted\"", "'\\\"quoted\\\"'"},
        {QString(QChar(1)), "'\\x01'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(msgview::scriptString(c.in).toStdString(), c.out.toStdString()) << c.in.toStdString();
    // Every argument is quoted, numbers too, so the page receives '1' as a string.
    EXPECT_EQ(msgview::scriptCall("f", {"1", "a'b"}), "f('1','a\\'b')");
    EXPECT_EQ(msgview::htmlEscape("<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;");
}

TEST_F(ChatControllerTest, FirstLoadWaitsForThePageAndRunsOnce)
{
    ASSERT_EQ(sink.loads.size(), 1);
    EXPECT_EQ(sink.loads[0], QUrl::fromLocalFile("/pages/html/message.html"));
    EXPECT_TRUE(view->isChattingWeb());
    // Asked for before the page is ready, so the request is only remembered; `ready()` then sends
    // it exactly once.
    view->reUpdateDataToWebViewIsFromChatIcon(true);
    EXPECT_TRUE(host.history.isEmpty());
    ready();
    ASSERT_EQ(host.history.size(), 1);
    // Always the chat kind, from the anchor.
    EXPECT_EQ(host.history[0].beforeId, VLChatWebController::kNewestEnd);
    EXPECT_EQ(host.history[0].count, 15);
    // The flag goes up with the request, not with the answer. That is what lets a second load be
    // refused in the meantime.
    EXPECT_TRUE(view->module->loadingHistoryMessage());
}

TEST_F(ChatControllerTest, APageAskedForWhileThePageSetUnpacksLoadsOnceItIsInPlace)
{
    // `SetUp` has already loaded a page; clearing it leaves only the loads made from here on.
    sink.loads.clear();
    PageSetReady::unpackBegan();
    // The unpacking state is static and outlives this test. Should the test leave early, the guard
    // ends an open unpack so that later tests do not find their page loads held.
    auto end = qScopeGuard([] {
        if (!PageSetReady::isReady())
            PageSetReady::unpackEnded();
    });
    view->reloadWebViewByHtmlPath("/pages/html/message.html", false);
    view->reloadWebViewByHtmlPath("/pages/html/history.html", false);
    EXPECT_TRUE(sink.loads.isEmpty());
    // A second unpack (the next sign-in) begun meanwhile holds the page too.
    PageSetReady::unpackBegan();
    // Each begin needs its own end. With two begun, the first end still leaves one open and the
    // page waits; the second end releases it.
    PageSetReady::unpackEnded();
    EXPECT_TRUE(sink.loads.isEmpty());
    PageSetReady::unpackEnded();
    // Only the newest page asked for, once.
    EXPECT_EQ(sink.loads, (QList<QUrl>{QUrl::fromLocalFile("/pages/html/history.html")}));

    // A view gone before the files are in place loads nothing.
    PageSetReady::unpackBegan();
    view->reloadWebViewByHtmlPath("/pages/html/message.html", false);
    view.reset();
    PageSetReady::unpackEnded();
    // The one load left is history.html from above, since the list was not cleared in between.
    EXPECT_EQ(sink.loads.size(), 1);
}

TEST_F(ChatControllerTest, PageCountFollowsTheAnchor)
{
    // Ids count down to 1, so an anchor below 15 leaves at most that many messages: 10 asks for
    // 10, 16 asks for 15. Zero is the exception, because taking the smaller of 0 and 15 would ask
    // for nothing; it gets a full page.
    const std::pair<quint64, int> cases[] = {{0, 15}, {1, 1}, {10, 10}, {14, 14}, {15, 15}, {16, 15}};
    for (auto [anchor, count] : cases)
        EXPECT_EQ(VLChatWebController::historyPageCount(anchor), count) << anchor;
}

TEST_F(ChatControllerTest, OlderPageRendersAtTheTopAndMovesTheAnchorAfterThePageTookIt)
{
    ready();
    view->module->setFirstMessageID(41);
    view->x_loadMoreHistoryMessage();
    ASSERT_EQ(host.history.size(), 1);
    // Makes the script call fail. The anchor may move only after the page has taken the messages;
    // moved earlier, 40 and 39 would be skipped by the next load and never appear.
    sink.fail = true;
    host.history[0].done(QList<MTMessageEntityPtr>{text(40, "b"), text(39, "a")});
    // A failed render keeps the anchor and the flag.
    EXPECT_EQ(view->module->firstMessageID(), 41u);
    EXPECT_TRUE(view->module->loadingHistoryMessage());

    // The failed render left the flag up, so it is lowered by hand here; otherwise the next call
    // would be refused as busy and `history[1]` would not exist.
    view->module->setLoadingHistoryMessage(false);
    sink.fail = false;
    view->x_loadMoreHistoryMessage();
    host.history[1].done(QList<MTMessageEntityPtr>{text(40, "b"), text(39, "a")});
    auto args = renderArgs(renders().last());
    ASSERT_TRUE(args);
    // `first` is the flag for inserting at the top, `second` the array of message records passed
    // to the page.
    EXPECT_TRUE(args->first);
    ASSERT_EQ(args->second.size(), 2);
    EXPECT_EQ(args->second[0].toObject().value("ServerID").toInteger(), 40);
    // The anchor is the highest id still wanted: the lowest id received was 39, so the next page
    // starts at 38.
    EXPECT_EQ(view->module->firstMessageID(), 38u);
    EXPECT_FALSE(view->module->loadingHistoryMessage());
}

TEST_F(ChatControllerTest, AnchorNeverUnderflowsOnUnnumberedMessages)
{
    ready();
    view->module->setFirstMessageID(5);
    view->x_loadMoreHistoryMessage();
    // Unsent messages carry id 0. Taken as the lowest id, 0 - 1 would wrap round to the largest
    // unsigned 64-bit value and paging would restart from there. Zero is skipped, so the lowest is
    // 3 and the anchor becomes 2.
    host.history[0].done(QList<MTMessageEntityPtr>{text(3, "x"), text(0, "unsent")});
    EXPECT_EQ(view->module->firstMessageID(), 2u);

    view->x_loadMoreHistoryMessage();
    // A page with no numbered message gives nothing to count from, so the anchor stays at 2.
    host.history[1].done(QList<MTMessageEntityPtr>{text(0, "unsent")});
    EXPECT_EQ(view->module->firstMessageID(), 2u);
}

TEST_F(ChatControllerTest, BusyGuardRefusesWithAnEmptyRenderAndReleasesOnlyItsOwnLoad)
{
    ready();
    view->x_loadMoreHistoryMessage();
    const int before = renders().size();
    // A refused call still answers the page, with an empty render at the top, but sends no second
    // history request. It also arms a release 60 s ahead that is tied to the load running now.
    view->x_loadMoreHistoryMessage(); // refused
    ASSERT_EQ(renders().size(), before + 1);
    auto args = renderArgs(renders().last());
    EXPECT_TRUE(args->first);
    EXPECT_TRUE(args->second.isEmpty());
    EXPECT_EQ(host.history.size(), 1);

    // The first load ends, a new one starts: the old release must not free it.
    host.history[0].done(QList<MTMessageEntityPtr>{text(39, "a")});
    EXPECT_FALSE(view->module->loadingHistoryMessage());
    view->x_loadMoreHistoryMessage();
    EXPECT_TRUE(view->module->loadingHistoryMessage());
    // The release armed by the first refusal falls due here, but the load it belonged to has
    // ended. Lowering the flag now would allow a third request while the second is still
    // unanswered.
    clock.advance(60 * 1000);
    EXPECT_TRUE(view->module->loadingHistoryMessage());

    // Refused while that one runs; its release frees it 60 s later.
    view->x_loadMoreHistoryMessage();
    // The second refusal happened at 60 s, so its release is due at 120 s: the flag is still up at
    // 119 s and down one second later.
    clock.advance(59 * 1000);
    EXPECT_TRUE(view->module->loadingHistoryMessage());
    clock.advance(1000);
    EXPECT_FALSE(view->module->loadingHistoryMessage());
}

TEST_F(ChatControllerTest, OldestMessageReachedBlocksRequestsForAMinute)
{
    ready();
    view->x_loadMoreHistoryMessage();
    // An empty answer means there is nothing older. Unlike a page with messages it leaves the
    // loading flag up, so the ordinary busy check keeps refusing requests until the minute has
    // passed.
    host.history[0].done(QList<MTMessageEntityPtr>{});
    EXPECT_TRUE(view->isPullDownEmpty());
    EXPECT_TRUE(view->module->loadingHistoryMessage());
    view->x_loadMoreHistoryMessage();
    EXPECT_EQ(host.history.size(), 1);
    clock.advance(60 * 1000);
    view->x_loadMoreHistoryMessage();
    EXPECT_EQ(host.history.size(), 2);
}

TEST_F(ChatControllerTest, AnswerForAnotherSessionIsDroppedAndFreesTheNextLoad)
{
    ready();
    view->x_loadMoreHistoryMessage();
    const int before = renders().size();
    // The last argument puts the message in session 3003 while the view shows 2001. Nothing is
    // drawn, yet the flag must come down, or the dropped answer would block the session on screen
    // from loading.
    host.history[0].done(QList<MTMessageEntityPtr>{text(9, "x", "2001", "3003")});
    EXPECT_EQ(renders().size(), before);
    EXPECT_FALSE(view->module->loadingHistoryMessage());
}

TEST_F(ChatControllerTest, DeletedMessagesStayShownButNeverReachThePage)
{
    ready();
    auto gone = text(7, "x");
    gone->setMsgContentType(MsgContentRecalledRemoved);
    // The filter sits between `showMessages` and the page: the render still takes place, only with
    // no records in it.
    view->appendMessages({gone});
    EXPECT_EQ(view->showMessages.size(), 1);
    auto args = renderArgs(renders().last());
    EXPECT_TRUE(args->second.isEmpty());
}

TEST_F(ChatControllerTest, IncomingMessageWhilePageLoadsComesWithTheFirstLoadAndIsReadOnceShown)
{
    host.chatting = "2001";
    host.seen = true;
    auto m = text(45, "hi");
    // With the page still loading, the message is not drawn directly. The controller notes that it
    // is owed, moves the session's last id to 45 at once, and leaves the text to the history
    // request made by `ready()`.
    view->p_receiveMessageNotification(m);
    EXPECT_TRUE(renders().isEmpty());
    EXPECT_TRUE(host.acked.isEmpty()); // not shown yet
    EXPECT_TRUE(view->needManualAddMsg());
    EXPECT_EQ(view->module->session()->lastMsgID(), 45);
    ready();
    EXPECT_EQ(host.history.size(), 1);
    // On screen in the key window now: read, once.
    EXPECT_EQ(host.acked, QStringList{"2001"});
    EXPECT_EQ(host.cleared, QStringList{"2001"});
    view->pageLoadFinished(true);
    EXPECT_EQ(host.acked, QStringList{"2001"});
}

TEST_F(ChatControllerTest, IncomingMessageWhilePageLoadsStaysUnreadWhenNotSeen)
{
    host.chatting = "2001";
    host.seen = false; // the contacts tab, or another window is key
    view->p_receiveMessageNotification(text(45, "hi"));
    // Finishing the load is not enough to mark the session as read; the host must also report the
    // chat as seen.
    ready();
    EXPECT_TRUE(host.acked.isEmpty());
    EXPECT_TRUE(host.cleared.isEmpty());
}

TEST_F(ChatControllerTest, IncomingMessageIsDrawnAndAcknowledgedOnlyWhenSeen)
{
    ready();
    host.chatting = "2001";
    view->p_receiveMessageNotification(text(45, "hi"));
    // Drawing does not depend on being seen; only the acknowledgement does.
    EXPECT_EQ(renders().size(), 1);
    EXPECT_TRUE(host.acked.isEmpty()); // contacts tab, or the window is not key

    host.seen = true;
    view->p_receiveMessageNotification(text(46, "again"));
    // One acknowledgement covers the session, so 45, which arrived unseen, gets no entry of its
    // own.
    EXPECT_EQ(host.acked, QStringList{"2001"});
    EXPECT_EQ(host.cleared, QStringList{"2001"});

    // Another session's message changes nothing.
    view->p_receiveMessageNotification(text(47, "other", "3003", "3003"));
    EXPECT_EQ(renders().size(), 2);
}

TEST_F(ChatControllerTest, BackgroundPaneWithoutMessagesInFlightOnlyResetsTheAnchor)
{
    ready();
    host.pane = true;
    host.refreshable = true;
    host.chatting = "9999";
    // An anchor in the middle of the history shows that the reset really happens. Back at
    // `kNewestEnd`, the next load starts with the newest messages and so can include 45, which a
    // load from 30 downwards would miss.
    view->module->setFirstMessageID(30);
    view->p_receiveMessageNotification(text(45, "hi"));
    EXPECT_TRUE(renders().isEmpty());
    EXPECT_EQ(view->module->firstMessageID(), VLChatWebController::kNewestEnd);
}

TEST_F(ChatControllerTest, RecallReplacesTheFirstShownMatchAndIgnoresIdZero)
{
    ready();
    auto sent = text(0, "unsent a", "7");
    auto other = text(0, "unsent b", "7");
    auto target = text(12, "secret", "2001");
    auto copy = text(12, "secret copy", "2001");
    // Two unsent messages share id 0 and two numbered ones share id 12, so a look-up by id is
    // ambiguous in both ways.
    view->appendMessages({sent, other, target, copy});
    auto replacement = text(12, "", "2001");
    replacement->setMsgContentType(MsgContentRecalled);
    replacement->setMessageContent("张三撤回了一条消息");
    replacement->setJsonMsgContent(replacement->messageContent());

    sink.scripts.clear();
    // Id 0 fits every unsent message. Matching on it would overwrite the first of them, so the
    // recall must do nothing at all.
    view->messageCancelNotification("2001", 0, replacement);
    EXPECT_TRUE(sink.scripts.isEmpty());
    EXPECT_EQ(sent->msgContentType(), 0u);

    view->messageCancelNotification("2001", 12, replacement);
    // The shown entity itself is changed, and the search stops at the first match, leaving the
    // copy alone and sending a single script.
    EXPECT_EQ(target->msgContentType(), quint64(MsgContentRecalled));
    EXPECT_EQ(copy->msgContentType(), 0u);
    ASSERT_EQ(sink.scripts.size(), 1);
    EXPECT_TRUE(sink.scripts[0].startsWith("messageCancelUpdate('12',")) << sink.scripts[0].toStdString();
}

TEST_F(ChatControllerTest, RecallTextNamesTheSenderAsShownHereAndIsEscaped)
{
    ready();
    // The last argument is the name shown to this user. The recall text arrives with the other
    // name, which is swapped for the shown one; the result is then HTML-escaped, so the angle
    // brackets reach the page as &lt; and &gt;.
    addUser("2001", "张三", "<老张>");
    auto target = text(12, "x", "2001");
    view->appendMessages({target});
    auto replacement = text(12, "", "2001");
    replacement->setMsgContentType(MsgContentRecalled);
    replacement->setMessageContent("张三撤回了一条消息");
    replacement->setJsonMsgContent(QString());
    sink.scripts.clear();
    view->messageCancelNotification("2001", 12, replacement);
    ASSERT_EQ(sink.scripts.size(), 1);
    EXPECT_TRUE(sink.scripts[0].contains("&lt;老张&gt;撤回了一条消息")) << sink.scripts[0].toStdString();
}

TEST_F(ChatControllerTest, SystemNoticeIsEscapedAndNotKeptAmongShownMessages)
{
    ready();
    view->p_addSystemNotificationOnWebView("<img src=x onerror=alert(1)>");
    auto args = renderArgs(renders().last());
    ASSERT_EQ(args->second.size(), 1);
    const QJsonObject record = args->second[0].toObject();
    // Pins the exact set of fields in a notice record; adding or dropping one fails here.
    EXPECT_EQ(record.size(), 10);
    EXPECT_EQ(record.value("MsgContentType").toInt(), 11);
    EXPECT_EQ(record.value("MessageContent").toString(), "&lt;img src=x onerror=alert(1)&gt;");
    // Look-ups such as recall search `showMessages`, so a notice without a message behind it must
    // not be in there.
    EXPECT_TRUE(view->showMessages.isEmpty());
    EXPECT_EQ(sink.scripts.last(), "scrollRecordBottom()");
}

TEST_F(ChatControllerTest, ANoticeWrittenWhileThePageLoadsIsWrittenOnceItIsReady)
{
    view->p_addSystemNotificationOnWebView("李静给你发送了一个窗口抖动");
    EXPECT_TRUE(renders().isEmpty());
    ready();
    ASSERT_FALSE(renders().isEmpty());
    auto args = renderArgs(renders().last());
    ASSERT_EQ(args->second.size(), 1);
    EXPECT_EQ(args->second[0].toObject().value("MessageContent").toString(), "李静给你发送了一个窗口抖动");
    const qsizetype written = renders().size();
    // A second finished load writes nothing more: the held notice was used up by the first.
    ready();
    EXPECT_EQ(renders().size(), written);
}

TEST_F(ChatControllerTest, ACachedPictureMakesThePageLoadItAgain)
{
    ready();
    // The type picks the function, 1 for a picture and 24 for a picture in a reply, and `again`
    // picks its numbered variant. A number without a variant, such as 7, falls back to the plain
    // function.
    const struct {
        qint32 type;
        int again;
        const char* script;
    } cases[] = {
        {1, 0, "updateEncryptImage('40')"},         {24, 0, "updateEncryptReplyImage('40')"},
        {1, 1, "updateEncryptImageAgain1('40')"},   {24, 2, "updateEncryptReplyImageAgain2('40')"},
        {1, 7, "updateEncryptImage('40')"},
    };
    for (const auto& c : cases) {
        sink.scripts.clear();
        auto m = text(40, "picture");
        m->setMsgContentType(c.type);
        view->p_updateEncryptImageByMsg(m, c.again);
        EXPECT_EQ(sink.scripts, QStringList{c.script}) << c.type << " " << c.again;
    }
    sink.scripts.clear();
    auto video = text(41, "video");
    video->setMsgContentType(16);
    view->p_updateEncryptVideoByMsg(video);
    EXPECT_EQ(sink.scripts, QStringList{"updateEncryptVideo('41')"});
    // A recalled message has no picture left to load.
    sink.scripts.clear();
    auto recalled = text(42, "gone");
    recalled->setMsgContentType(13);
    view->p_updateEncryptImageByMsg(recalled);
    view->p_updateEncryptVideoByMsg(recalled);
    EXPECT_TRUE(sink.scripts.isEmpty());
}

TEST_F(ChatControllerTest, FileReceiptScrollsOnlyForTheNewestSentMessage)
{
    ready();
    // Sender "7" is the signed-in user, so 50 is the newest message sent from here. A receipt for
    // 49, or for 0, must not pull the reader to the bottom.
    view->appendMessages({text(50, "sent", "7")});
    const std::pair<qint64, bool> cases[] = {{0, false}, {49, false}, {50, true}};
    for (auto [ori, scrolls] : cases) {
        sink.scripts.clear();
        view->n_receiveFileReceiptMessage(text(0, "receipt"), ori);
        EXPECT_EQ(sink.scripts.contains("scrollRecordBottom()"), scrolls) << ori;
    }
}

TEST_F(ChatControllerTest, BridgeDispatchesByActionAndAnswersLookUps)
{
    // Records what the controller passes on, so that the ids can be checked after conversion from
    // the loosely typed page data.
    struct Delegate : VLChatWKWebViewDelegate {
        QList<quint64> replies, reedits;
        QStringList ats;
        void vlChatReplyOneMessage(quint64 id) override { replies << id; }
        void vlChatReEditMsgByServerID(quint64 id) override { reedits << id; }
        void vlChatAtUserWithUid(const QString& id) override { ats << id; }
    } delegate;
    view->chatWebDelegate = &delegate;
    // Imitates the page posting to a named script handler: `body` holds the action and `data` its
    // argument.
    auto post = [&](const QVariantMap& body, const QString& handler = "veluneMacJS") {
        view->userContentControllerDidReceiveScriptMessage(handler, body);
    };
    sink.scripts.clear();
    post({{"body", "isRobot"}, {"data", "1001"}});
    post({{"body", "isRobot"}, {"data", "2002"}});
    post({{"body", "getOwnInfo"}});
    // Answers return as script calls on `VLCallBack`. The user record is JSON inside a string
    // literal, which is why each of its double quotes is escaped.
    EXPECT_EQ(sink.scripts, QStringList({"VLCallBack.isRobot('1')", "VLCallBack.isRobot('0')",
                                         "VLCallBack.getOwnInfo('{\\\"ID\\\":\\\"7\\\",\\\"RealName\\\":\\\"王 小明\\\",\\\"Avatar\\\":\\\"\\\"}')"}));

    // A recall asks once for the first shown message with the id; id 0 (unsent) and unknown ids ask nothing.
    const auto first = text(123, "mine", "7"), twin = text(123, "again", "7");
    // The id may come as text or as a number, so both forms are posted. Each of the two asks for
    // `first`, never for `twin`.
    view->showMessages = {text(0, "unsent", "7"), first, twin};
    post({{"body", "cancelMessage"}, {"data", "123"}});
    post({{"body", "cancelMessage"}, {"data", 123}});
    post({{"body", "cancelMessage"}, {"data", "0"}});
    post({{"body", "cancelMessage"}, {"data", 999}});
    EXPECT_EQ(host.recalls, (QList<MTMessageEntityPtr>{first, first}));
    view->showMessages.clear();

    // Only the leading digits count: "77abc" is read as 77.
    post({{"body", "replyOneMessage"}, {"data", "77abc"}});
    post({{"body", "clickReEditMsgByServerID"}, {"data", 5}});
    post({{"body", "atUserWithUid"}, {"data", "2001"}});
    EXPECT_EQ(delegate.replies, QList<quint64>{77});
    EXPECT_EQ(delegate.reedits, QList<quint64>{5});
    EXPECT_EQ(delegate.ats, QStringList{"2001"});

    // Bare prefixes, other handlers and bodies that are no object are ignored.
    sink.scripts.clear();
    post({{"body", "click"}});
    post({{"body", "loadMore"}});
    post({{"body", "isRobot"}, {"data", "1001"}}, "other");
    view->userContentControllerDidReceiveScriptMessage("veluneMacJS", QVariant("isRobot"));
    EXPECT_TRUE(sink.scripts.isEmpty());
    EXPECT_TRUE(host.actions.isEmpty());
}

TEST_F(ChatControllerTest, AnswerValuesKeepInnerSpacesAndNeverEndTheLiteral)
{
    // Values are trimmed at the ends only. A missing value and the text "null" both become an
    // empty string, true becomes 1, and a fraction is written in full with three decimals, so
    // 1700000000.5 gives 1700000000.500 and not an exponent.
    const struct {
        QVariant value;
        QString script;
    } cases[] = {
        {QString("  a b\r\n"), "VLCallBack.x('a b')"},
        {QString("null"), "VLCallBack.x('')"},
        {QVariant(), "VLCallBack.x('')"},
        {true, "VLCallBack.x('1')"},
        {1700000000.5, "VLCallBack.x('1700000000.500')"},
        {QString("');alert(1);('"), "VLCallBack.x('\\');alert(1);(\\'')"},
    };
    for (const auto& c : cases) {
        sink.scripts.clear();
        view->vEluCallBackJsWithBody("x", c.value);
        ASSERT_EQ(sink.scripts.size(), 1);
        EXPECT_EQ(sink.scripts[0].toStdString(), c.script.toStdString());
    }
    sink.scripts.clear();
    // Without a function name the script would read VLCallBack.('v'), which is a syntax error, so
    // nothing is sent.
    view->vEluCallBackJsWithBody("", "v");
    EXPECT_TRUE(sink.scripts.isEmpty());
}

TEST_F(ChatControllerTest, OnlyWebAndMailLinksOpen)
{
    // The link as the page sends it, and what opens (empty: refused).
    const std::pair<const char*, const char*> cases[] = {
        {"http://example.com/a?b=1", "http://example.com/a?b=1"},
        {"https://example.com", "https://example.com"},
        {"mailto:a@example.com", "mailto:a@example.com"},
        {"HTTPS://EXAMPLE.COM", "https://example.com"},
        // Spaces inside a link are dropped, not a reason to refuse it.
        {"https://example.com/a b", "https://example.com/ab"},
        {" https://exa mple.com/x?q=1 2 ", "https://example.com/x?q=12"},
        {"java script:alert(1)", ""},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"data:text/html,<script>", ""},
        {"http://", ""},
        {"smb://host/share", ""},
        {"", ""},
        {"   ", ""},
    };
    for (auto [url, expected] : cases) {
        host.opened.clear();
        view->userContentControllerDidReceiveScriptMessage("veluneMacJS", QVariantMap{{"body", "openURL"}, {"data", url}});
        if (QString(expected).isEmpty()) {
            EXPECT_TRUE(host.opened.isEmpty()) << url;
        } else {
            ASSERT_EQ(host.opened.size(), 1) << url;
            EXPECT_EQ(host.opened.first().toString(), expected) << url;
        }
    }
}

TEST_F(ChatControllerTest, VoiceFromThePageMustBeAFileOfTheClient)
{
    QDir().mkpath(applicationSupportDirectory() + "/voice");
    const QString inside = applicationSupportDirectory() + "/voice/a.wav";
    QFile f(inside);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The third path starts with the client's folder but climbs out of it: voice/.. is the folder
    // itself and the next .. its parent. Comparing the start of the text alone would accept it.
    const QString cases[] = {inside, "/etc/passwd", applicationSupportDirectory() + "/voice/../../outside.wav", ""};
    for (const QString& path : cases)
        view->userContentControllerDidReceiveScriptMessage("veluneMacJS",
                                                           QVariantMap{{"body", "clickPlayAudio"}, {"data", path}});
    EXPECT_EQ(host.played, QStringList{inside});
    // The refused paths were posted after the good one and must not replace the path being played.
    EXPECT_EQ(view->playingAudioPath, inside);
}

TEST_F(ChatControllerTest, ManagerFlagAndStatusUpdatesReachThePage)
{
    auto group = MTGroupEntity::create();
    group->setID("5");
    groups.groups.insert("5", group);
    // Swapping the module turns the open chat into a group chat without loading a page again.
    view->module = VLChatWebModule::initWithSession(session("group_5"));
    sink.scripts.clear();
    // Neither call may reach the page: the first has the right session but code 6, the second has
    // code 7 but another session.
    view->monitorExtendMsgAPINotification("group_5", 6);
    view->monitorExtendMsgAPINotification("group_6", 7);
    EXPECT_TRUE(sink.scripts.isEmpty());
    view->monitorExtendMsgAPINotification("group_5", 7);
    ASSERT_EQ(sink.scripts.size(), 1);
    // The flag travels as the string "0" and the time as a number. The 60 is what is sent while no
    // limit has been set.
    EXPECT_EQ(sink.scripts[0], "setManagerFlag('{\\\"isManager\\\":\\\"0\\\",\\\"managerTime\\\":60}')");
    // The recall time is the back end's, as the group pane sends it.
    ServerSettings::setManagerRecallTimeLimit(300);
    view->monitorExtendMsgAPINotification("group_5", 7);
    // The setting is static, so it is reset before the next assertion, which could end the test
    // early and leave 300 behind for others.
    ServerSettings::reset();
    ASSERT_EQ(sink.scripts.size(), 2);
    EXPECT_EQ(sink.scripts[1], "setManagerFlag('{\\\"isManager\\\":\\\"0\\\",\\\"managerTime\\\":300}')");
    sink.scripts.clear();

    // The script carries local id, status and server id in that order, and the server id also
    // raises the highest one known for this chat, here to 88.
    view->x_updateMessageForMessageID(1000000101, 1, 88);
    EXPECT_EQ(sink.scripts.last(), "updateStatus('1000000101','1','88')");
    EXPECT_EQ(view->maxMsgServerIdOfChat, 88u);
}

TEST_F(ChatControllerTest, BlockedGroupIsCheckedOnlyForGroups)
{
    // The session from `SetUp` is with a single user, so there is no group to look up and the
    // answer is false.
    EXPECT_FALSE(view->checkGroupIsBlock());
    auto group = MTGroupEntity::create();
    group->setID("5");
    group->setIsGroupBlock(true);
    groups.groups.insert("5", group);
    view->module = VLChatWebModule::initWithSession(session("group_5"));
    // Keeps the tips, since the check both returns true and tells the user why.
    struct TipHost : FakeHost {
        QStringList tips;
        void showTip(QWidget*, const QString& t) override { tips << t; }
    } tips;
    MsgViewServices::setHost(&tips);
    EXPECT_TRUE(view->checkGroupIsBlock());
    EXPECT_EQ(tips.tips, QStringList{"本群被用户举报，经核实后已被查封"});
    // `tips` is a local object. The shared host is put back before it goes out of scope, so the
    // services do not keep a pointer to it.
    MsgViewServices::setHost(&host);
}

TEST_F(ChatControllerTest, DroppedFilesThatNoLongerExistAreLeftOut)
{
    const QString kept = applicationSupportDirectory() + "/drop.txt";
    QFile f(kept);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Only drop.txt was created on disk; the missing file comes first in the list, so skipping it
    // must not end the walk.
    EXPECT_EQ(VLChatWebController::existingDroppedPaths({applicationSupportDirectory() + "/gone.txt", kept}),
              QStringList{kept});
}

TEST_F(ChatControllerTest, ReloadingAShownPageClearsItFirst)
{
    ready();
    view->appendMessages({text(3, "x")});
    sink.scripts.clear();
    sink.loads.clear();
    view->reloadWebViewByHtmlPath("/pages/html/globalSearchMsg.html", false);
    ASSERT_FALSE(sink.scripts.isEmpty());
    // The clearing script has to run while the old page is still shown, hence before the load. The
    // shown messages are emptied along with it, so none of them is matched against the new page.
    EXPECT_EQ(sink.scripts.first(), "clearMessage()");
    EXPECT_EQ(sink.loads.size(), 1);
    EXPECT_FALSE(view->isChattingWeb());
    EXPECT_TRUE(view->showMessages.isEmpty());
}

TEST_F(ChatControllerTest, HubNotificationsReachTheOpenChat)
{
    ready();
    host.chatting = "2001";
    auto m = text(45, "hi");
    // The message is accepted under the key "object" here and under "message" further down; the
    // recall passes its id as text.
    NotificationCenter::defaultCenter().post("GKMessageModuleReceiveMessageNotification", nullptr,
                                             {{"object", QVariant::fromValue(m)}});
    ASSERT_EQ(renders().size(), 1);
    EXPECT_EQ(renderArgs(renders()[0])->second[0].toObject().value("ServerID").toInteger(), 45);

    auto replacement = text(45, "", "2001");
    replacement->setMsgContentType(MsgContentRecalled);
    replacement->setMessageContent("张三撤回了一条消息");
    replacement->setJsonMsgContent(QString());
    NotificationCenter::defaultCenter().post("GKRecentContactsMessageUpdate", nullptr,
                                             {{"sessionid", "2001"}, {"msg_id", "45"},
                                              {"msg", QVariant::fromValue(replacement)}});
    EXPECT_TRUE(sink.scripts.last().startsWith("messageCancelUpdate('45',"));

    // A reload registers again without delivering twice; teardown stops all of it.
    view->reloadWebViewByHtmlPath("/pages/html/message.html", false);
    ready();
    // If registrations piled up across reloads, message 46 would be drawn twice and the count
    // would rise by 2.
    const int before = renders().size();
    NotificationCenter::defaultCenter().post("GKMessageModuleReceiveMessageNotification", nullptr,
                                             {{"message", QVariant::fromValue(text(46, "once"))}});
    EXPECT_EQ(renders().size(), before + 1);
    view->removeChatWeViewAllNotification();
    NotificationCenter::defaultCenter().post("GKMessageModuleReceiveMessageNotification", nullptr,
                                             {{"message", QVariant::fromValue(text(47, "gone"))}});
    EXPECT_EQ(renders().size(), before + 1);
}

TEST_F(ChatControllerTest, LocatedPagesMoveTheirCursorsAndRecordModeNeverPages)
{
    // Stores each request with its arguments and callback, so that the test can check the cursor
    // first and answer afterwards.
    struct PagingHost : FakeHost {
        QList<std::tuple<quint64, bool, PageCompletion>> after, below;
        void loadMessagesAfter(const QString&, quint64 id, bool asc, PageCompletion done) override
        {
            after.append({id, asc, std::move(done)});
        }
        void loadMessagesBefore(const QString&, quint64 id, bool contain, PageCompletion done) override
        {
            below.append({id, contain, std::move(done)});
        }
    } paging;
    MsgViewServices::setHost(&paging);
    view->reloadWebViewByHtmlPath("/pages/html/globalSearchMsg.html", true);
    view->isHistoryWindow = true;
    // Both cursors start on the located message, id 20.
    view->afterMsgServerId = view->beforeMsgServerId = view->locationMsgServerId = 20;
    ready();
    view->reUpdateDataToWebViewIsFromChatIcon(true);
    ASSERT_EQ(paging.below.size(), 1);
    EXPECT_EQ(std::get<0>(paging.below[0]), 20u);
    // The first load goes downwards and includes 20 itself. The upward cursor therefore moves to
    // 21 straight away, before the answer, so that 20 is not fetched a second time.
    EXPECT_TRUE(std::get<1>(paging.below[0]));
    EXPECT_EQ(view->afterMsgServerId, 21u);
    std::get<2>(paging.below[0])({text(20, "located"), text(18, "older")});
    // The downward cursor holds the lowest id received, 18, without the subtraction used for the
    // chat anchor.
    EXPECT_EQ(view->beforeMsgServerId, 18u);
    // From the newest end: no located mark, and the page scrolls to the bottom.
    EXPECT_TRUE(renders().last().startsWith("renderHistoryMessage("));
    EXPECT_FALSE(renderArgs(renders().last())->second[0].toObject().contains("isChatLocation"));
    EXPECT_TRUE(sink.scripts.contains("scrollRecordBottom()"));

    view->x_loadMoreHistoryMessagePullUp();
    ASSERT_EQ(paging.after.size(), 1);
    EXPECT_EQ(std::get<0>(paging.after[0]), 21u);
    EXPECT_TRUE(std::get<1>(paging.after[0])); // ascending
    std::get<2>(paging.after[0])({text(21, "newer"), text(25, "newest")});
    // The upward cursor holds one past the highest id received: 25 + 1 = 26.
    EXPECT_EQ(view->afterMsgServerId, 26u);

    // Later renders mark the located message.
    view->appendMessages({text(20, "located again")});
    EXPECT_TRUE(renderArgs(renders().last())->second[0].toObject().value("isChatLocation").toBool());

    // In this mode all three paging calls are refused. The page is told once, and the request
    // count stays at the 2 made above.
    view->justShowMsgRecord = true;
    sink.scripts.clear();
    view->x_loadMoreHistoryMessagePullDownFirst();
    view->x_loadMoreHistoryMessagePullDown();
    view->x_loadMoreHistoryMessagePullUp();
    EXPECT_EQ(sink.scripts, QStringList{"justShowMsgRecord()"});
    EXPECT_EQ(paging.after.size() + paging.below.size(), 2);
    MsgViewServices::setHost(&host);
}

TEST_F(ChatControllerTest, FavouritesShowRecallsAsPlainTextAndStopPagingOnAnEmptyPage)
{
    ready();
    auto recalled = text(9, "");
    recalled->setMsgContentType(MsgContentRecalled);
    // `real_content` still holds the recalled text. It must be gone before the record is built, or
    // the page would receive what the sender took back.
    recalled->setJsonMsgContent(R"({"content":"张三撤回了一条消息","real_content":"secret"})");
    view->p_addMessagesOnWebView({recalled}, false, true, 3);
    EXPECT_EQ(view->webType, 3u);
    EXPECT_TRUE(renders().last().startsWith("renderHistoryMessage("));
    // The entity itself is turned into an ordinary text message, not just the record sent to the
    // page.
    EXPECT_EQ(recalled->msgContentType(), 0u);
    EXPECT_FALSE(recalled->jsonMsgContent().contains("real_content"));
    EXPECT_FALSE(renders().last().contains("secret"));

    view->p_addMessagesOnWebView({}, true, true, 3);
    // An empty favourites page marks the end of the list, so further loading is switched off.
    EXPECT_TRUE(view->collectMsgCanNotLoad);
}

} // namespace

// A file message made for sending is at once its session's last message, from the user.
TEST_F(MsgViewTest, ANewFileMessageIsItsSessionsLastMessageFromTheUser)
{
    auto group = MTSessionEntity::initWithOriginID(QStringLiteral("5"), 2);
    // Starts with another user as the last sender, so the check further down can pass only if
    // creating the message really changes it.
    group->setLatestMsgFromUserId(1001);
    // The new message is given only a session id, so the session has to be in the shared module to
    // be found and updated.
    MTSessionModule::shareInstance().addSessions({group}, false);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("abc");
    file.close();
    const auto message = VLChatWebController::createNewFileMessageWithFileName(QStringLiteral("a.txt"), file.fileName(),
                                                                               QStringLiteral("fid-1"), group->sessionID());
    const QString me = GKClientState::shareInstance().userID();
    // Guards the comparisons below, which would prove nothing if both sides were empty.
    ASSERT_FALSE(me.isEmpty());
    EXPECT_EQ(message->senderID(), me);
    EXPECT_EQ(group->latestMsgFromUserId(), me.toLongLong());
    // An unsent message has no server number yet, so the session's last id is 0 while its sender
    // and content are already the new ones.
    EXPECT_EQ(group->lastMsgID(), 0);
    EXPECT_EQ(group->extendInfo(), message->jsonMsgContent());
    // The module is a shared instance that outlives the test, so the session is taken out again.
    MTSessionModule::shareInstance().removeSessions({group});
}
