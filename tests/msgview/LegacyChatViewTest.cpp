/*
 * Runs VLChatWebView with real pages in a web engine and checks what it draws, how it answers the
 * page's window.native calls, and how it handles history, new messages and file progress. The
 * fixture copies the page set into the application folder and creates the view; a test then calls
 * load() and waits for the page before it runs any JavaScript. Page calls that need data or belong
 * outside the view end up in `history`, whose answers and records the tests set and read. Since
 * the engine works asynchronously, results are waited for with a limit.
 */
#include "MsgViewFixture.h"

#include "core/AppFolder.h"
#include "core/NotificationCenter.h"
#include "msgview/MsgViewTexts.h"
#include "msgview/VLChatWKWebView.h"
#include "msgview/legacy/VLChatWebView.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QWebEnginePage>
#include <QWebEngineScript>

namespace legacy_chat_view_test {

using namespace velune;
using namespace velune::test;

namespace {

// Initialising this constant runs the setup before the tests start. The Chromium flags are read
// when the engine starts, so they have to be in the environment first; flags already set from
// outside are kept.
const bool kPrepared = [] {
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    VLChatWKWebView::prepareProcess();
    return true;
}();

// Answers history from a list the test fills.
struct HistoryHost : FakeHost {
    // No value and an empty list are two different answers: the paging test uses the empty list to
    // say there is nothing older.
    std::optional<QList<MTMessageEntityPtr>> answer;
    QList<int> counts;
    void getHistoryMessage(const QString&, quint64, int count, HistoryCompletion done) override
    {
        // The request is noted and answered within the same call. A request the view refuses never
        // gets here, so the length of `counts` shows how many went through.
        counts << count;
        done(answer);
    }
};

// Makes the asynchronous runJavaScript look like a plain call by waiting for its callback; if none
// comes within the limit, the result is an invalid QVariant. The main world is needed to see the
// page's own objects, such as window.native.
QVariant run(QWebEnginePage* page, const QString& expression)
{
    bool done = false;
    QVariant value;
    page->runJavaScript(expression, QWebEngineScript::MainWorld, [&](const QVariant& v) {
        value = v;
        done = true;
    });
    waitUntil([&] { return done; }, 20000);
    return value;
}

// Loads the sample records, with $APP replaced by the real folder before parsing. Each gets IDs
// from its position, so no two rows share one: the first is 100 and 1000000100, the fourteenth 113
// and 1000000113.
QStringList goldenRecords()
{
    QStringList records;
    for (const QString name : {"text_single", "voice", "notice", "video", "location", "oa", "card", "file",
                               "chat_record", "reply", "recalled", "group_system", "text_mentions", "injection_file"}) {
        QFile f(QStringLiteral(MSGVIEW_GOLDEN_DIR "/%1.json").arg(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        QJsonObject o = QJsonDocument::fromJson(QString::fromUtf8(f.readAll()).replace("$APP", applicationSupportDirectory()).toUtf8()).object();
        o["ServerID"] = 100 + records.size();
        o["ID"] = 1000000100 + records.size();
        records << QString::fromUtf8(QJsonDocument(o).toJson());
    }
    return records;
}

// Sums up each row as its classes, its text and its number of images, in one JSON string, so two
// views can be compared with a single string comparison.
const QString kShown = QStringLiteral(
    "JSON.stringify(Array.prototype.map.call(document.querySelectorAll('#messages .msg'), function (e) {"
    " return [e.className, e.textContent, e.querySelectorAll('img').length]; }))");

class LegacyChatViewTest : public MsgViewTest {
protected:
    void SetUp() override
    {
        MsgViewTest::SetUp();
        MsgViewServices::setHost(&history);
        folder = applicationSupportDirectory() + "/1001/.HtmlVersion_13.0";
        QDirIterator it(QStringLiteral(MSGVIEW_PAGE_SET_DIR), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // Keeps the path below the page set's root, so subfolders and the links between pages
            // still fit.
            const QString target = folder + file.mid(QStringLiteral(MSGVIEW_PAGE_SET_DIR).size());
            QDir().mkpath(QFileInfo(target).path());
            // QFile::copy does not overwrite, so a file left from an earlier test has to go first.
            QFile::remove(target);
            QFile::copy(file, target);
        }
        sessionEntity = session("2001", 40);
        view = std::make_unique<VLChatWebView>();
        view->resize(600, 700);
        view->show();
        view->module = VLChatWebModule::initWithSession(sessionEntity);
    }
    void TearDown() override
    {
        view.reset();
        MsgViewTest::TearDown();
    }
    // Connects before loading so the signal cannot be missed, and disconnects before returning
    // because the lambda refers to locals. The result is false both when the page reports failure
    // and when it does not report in time.
    bool load(const QList<MTMessageEntityPtr>& records = {})
    {
        bool ready = false, good = false;
        auto c = QObject::connect(view.get(), &VLChatWebView::pageReady, [&](bool ok) { ready = true, good = ok; });
        view->reloadWebViewByHtmlPath(folder + "/html/message.html", false, records);
        waitUntil([&] { return ready; }, 60000);
        QObject::disconnect(c);
        return good;
    }
    QVariant js(const QString& expression) { return run(view->page(), expression); }
    int shownCount() { return js("document.querySelectorAll('#messages .msg').length").toInt(); }

    HistoryHost history;
    MTSessionEntityPtr sessionEntity;
    QString folder;
    std::unique_ptr<VLChatWebView> view;
};

TEST_F(LegacyChatViewTest, RendersTheGoldenRecordsAsTheLiveViewDoes)
{
    ASSERT_TRUE(load());
    const QStringList records = goldenRecords();
    // This view takes an array whose items are records as JSON strings; the live view below takes
    // an object whose "msg" is one string holding an array of objects. The rows must come out the
    // same.
    view->callPage("renderMessage", {QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(records)).toJson()), false});
    ASSERT_TRUE(waitUntil([&] { return shownCount() == records.size(); }, 20000));
    const QString older = js(kShown).toString();

    VLChatWKWebView live;
    live.resize(600, 700);
    live.show();
    bool ready = false;
    QObject::connect(&live, &VLChatWKWebView::pageReady, [&](bool) { ready = true; });
    live.controller().module = VLChatWebModule::initWithSession(sessionEntity);
    live.controller().reloadWebViewByHtmlPath(folder + "/html/message.html", false);
    ASSERT_TRUE(waitUntil([&] { return ready; }, 60000));
    const QJsonObject arg{{"top", false}, {"msg", "[" + records.join(",") + "]"}};
    live.controller().evaluate("renderMessage(" + QString::fromUtf8(QJsonDocument(arg).toJson(QJsonDocument::Compact)) + ")");
    ASSERT_TRUE(waitUntil([&] {
        return run(live.page(), "document.querySelectorAll('#messages .msg').length").toInt() == records.size();
    }, 20000));
    EXPECT_EQ(older, run(live.page(), kShown).toString());
    // No element may carry an onerror attribute, which text from a record could bring in if it
    // were parsed as markup.
    EXPECT_EQ(js("document.querySelectorAll('[onerror]').length").toInt(), 0);
}

TEST_F(LegacyChatViewTest, WindowNativeAnswersAtOnceAndThePagesActionsReachIt)
{
    ASSERT_TRUE(load());
    EXPECT_EQ(js("window.native.getInitMsg(7)").toInt(), 7);
    EXPECT_EQ(js("window.native.isRobot('1001')").toBool(), true);
    EXPECT_EQ(js("window.native.isRobot('2001')").toBool(), false);
    EXPECT_EQ(js("window.native.getOwnInfo()").toString(), history.owner);
    EXPECT_EQ(js("typeof window.native.getServerTime()").toString(), "number");
    EXPECT_EQ(js("window.native.loadMoreHistoryMessagePullUp('x')").toString(), "x");
    EXPECT_EQ(js("typeof window.native.clickToCollectMsg").toString(), "undefined");
    EXPECT_EQ(js("typeof window.bounds").toString(), "number");
    // The page asked for the own record as it started, through the same window.native.
    ASSERT_TRUE(waitUntil([&] { return js("VLCallBack.values.getOwnInfo || ''").toString() == history.owner; }, 20000));
    // A page action that belongs to the features around the view goes to them.
    js("window.webkit.messageHandlers.veluneMacJS.postMessage({body: 'chatWithUid', data: '2005'})");
    ASSERT_EQ(history.actions.size(), 1);
    EXPECT_EQ(history.actions.first().first, "chatWithUid");
}

TEST_F(LegacyChatViewTest, HistoryPagesOfTwentyAndAnEmptyAnswerSilencesTheWheel)
{
    // The ID caps the request when it is between 1 and 19, so 5 asks for 5; 0 and anything from 20
    // up ask for a full page of 20.
    for (const auto& [id, count] : {std::pair{quint64(5), 5}, std::pair{quint64(19), 19}, std::pair{quint64(0), 20},
                                    std::pair{quint64(20), 20}, std::pair{quint64(25), 20}})
        EXPECT_EQ(VLChatWebView::historyPageCount(id), count) << id;

    ASSERT_TRUE(load());
    history.answer = QList<MTMessageEntityPtr>{text(12, "旧的一条"), text(11, "更旧的一条")};
    js("window.native.getHistoryMsg(5)");
    EXPECT_EQ(history.counts, QList<int>{5});
    ASSERT_TRUE(waitUntil([&] { return shownCount() == 2; }, 20000));
    // The lowest message received is 11, and the paging mark moves to one below it, 10.
    EXPECT_EQ(view->module->firstMessageID(), 10u);
    EXPECT_FALSE(view->isPullDownEmpty());

    history.answer = QList<MTMessageEntityPtr>{};
    js("window.native.loadMoreHistoryMessage(1)");
    EXPECT_TRUE(view->isPullDownEmpty());
    // After the empty answer the loading flag stays set, which is what turns the next wheel
    // request away.
    EXPECT_TRUE(view->module->loadingHistoryMessage());
    // Refused until the release; the page gets an empty answer.
    js("window.native.loadMoreHistoryMessage(1)");
    // One request came from getHistoryMsg and one from the first loadMoreHistoryMessage; the
    // second of those never reached the host.
    EXPECT_EQ(history.counts.size(), 2);
}

TEST_F(LegacyChatViewTest, RecordsWaitForThePageAndALateMessageNeverLowersTheLastId)
{
    // Given with the load: shown once the page is there, however long that takes.
    ASSERT_TRUE(load({text(31, "记录一"), text(32, "记录二")}));
    ASSERT_TRUE(waitUntil([&] { return shownCount() == 2; }, 20000));

    history.chatting = "2001";
    view->p_receiveMessage(text(20, "迟到的一条"));
    ASSERT_TRUE(waitUntil([&] { return shownCount() == 3; }, 20000));
    // The session starts at 40: message 20 is drawn but leaves the mark alone, while 45 raises it.
    EXPECT_EQ(sessionEntity->lastMsgID(), 40);
    view->p_receiveMessage(text(45, "新的一条"));
    EXPECT_EQ(sessionEntity->lastMsgID(), 45);
    // Another session's message is not shown.
    view->p_receiveMessage(text(46, "别处", "2002", "2002"));
    // Four rows are the two records plus messages 20 and 45; 46 belongs to session 2002.
    ASSERT_TRUE(waitUntil([&] { return shownCount() == 4; }, 20000));
    EXPECT_EQ(js("document.querySelectorAll('#messages .msg').length").toInt(), 4);
}

TEST_F(LegacyChatViewTest, FileProgressOfAShownFileMessageReachesThePage)
{
    ASSERT_TRUE(load());
    auto file = text(50, "");
    file->setMsgContentType(21);
    const QString content = R"({"file_name":"a.pdf","file_size":"1000","file_unique":"u-50"})";
    file->setJsonMsgContent(content);
    file->setMessageContent(content);
    view->p_addMessagesOnWebView({file}, false);
    ASSERT_TRUE(waitUntil([&] { return shownCount() == 1; }, 20000));
    NotificationCenter::defaultCenter().post(msgview::texts::kDownloadProgress, nullptr,
                                             {{"message", QVariant::fromValue(file)}, {"completedUnitCount", 37}});
    ASSERT_TRUE(waitUntil([&] {
        // Reads the record the page keeps on the row, so the new progress must have reached the
        // page's data. String() makes the comparison independent of whether it is a number or text
        // there.
        return js("String((document.querySelector('#messages .msg').__record || {}).file_progress)").toString() == "37";
    }, 20000)) << js("JSON.stringify(document.querySelector('#messages .msg').__record)").toString().toStdString();
}

} // namespace
} // namespace legacy_chat_view_test
