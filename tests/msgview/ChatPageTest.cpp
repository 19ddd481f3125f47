/*
 * Drives a real web view through the chat page and checks both what the page draws and what it
 * sends back to the client. The fixture copies the page set into the client's folder, loads the
 * message page and only then lets a test body run. Messages go in through the controller, either
 * as client messages or as raw renderMessage calls; results come out by reading the DOM with js(),
 * or through the recording delegate and host. Page and client talk asynchronously, so a test
 * raises a flag in a callback or polls the page inside waitUntil before it checks anything. The
 * last two tests load no page and check static functions that choose engine settings.
 */
#include "MsgViewFixture.h"
#include "ui/Alerts.h"

#include "core/AppFolder.h"
#include "core/text/UtilToolsMarkers.h"
#include "core/util/UtilToolsFiles.h"
#include "chat/input/GKChattingInputView.h"
#include "chat/input/GKChattingViewModule.h"
#include "chat/preview/SavePanel.h"
#include "msgview/VLChatMessageView.h"
#include "msgview/VLChatWKWebView.h"
#include "support/TestUtil.h"
#include "support/WebPages.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QCryptographicHash>
#include <QFile>
#include <QMimeData>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <functional>

namespace chat_page_test {

using namespace velune;
using namespace velune::test;

namespace {

// As a namespace-scope constant it makes prepareWebEngine() run during static initialisation,
// ahead of main and of any application object that main creates.
const bool kPrepared = prepareWebEngine();

// Keeps what the page asks of the pane, in order of arrival, so that a test can wait for a list to
// fill and then look at it. The JSON is kept as received; the tests parse it themselves.
struct Delegate : VLChatWKWebViewDelegate {
    QList<quint64> replies;
    QStringList atNames, resends;
    void vlChatReplyOneMessage(quint64 id) override { replies << id; }
    void vlClickAtNameOfUser(const QString& json) override { atNames << json; }
    void vlClickToResendMsg(const QString& json) override { resends << json; }
};

class ChatPageTest : public MsgViewTest {
protected:
    void SetUp() override
    {
        MsgViewTest::SetUp();
        folder = applicationSupportDirectory() + "/1001/.HtmlVersion_13.0";
        // The page is loaded from this copy, not from the source directory.
        // PageReadsNoFileOutsideTheClientFolder depends on the difference: the same icon must load
        // from the copy and be refused from the source.
        copyTree(QStringLiteral(MSGVIEW_PAGE_SET_DIR), folder);
        view = std::make_unique<VLChatWKWebView>();
        view->resize(600, 700);
        view->show();
        // The handler has to be in place before the load starts, or the pageReady signal could be
        // missed.
        connect();
        // Delegate and module are set before the load because the page begins to talk to the
        // client as soon as it starts.
        controller().chatWebDelegate = &delegate;
        controller().module = VLChatWebModule::initWithSession(session("group_5"));
        controller().reloadWebViewByHtmlPath(folder + "/html/message.html", false);
        // Waiting on loaded rather than on ok lets a failed load end the wait at once; the next
        // line then reports it instead of a 60 second timeout.
        ASSERT_TRUE(waitUntil([&] { return loaded; }, 60000));
        ASSERT_TRUE(ok);
        // The page asked for the own record as it started; wait until the answer arrived.
        ASSERT_TRUE(waitUntil([&] { return js("VLCallBack.values.getOwnInfo || ''").toString() == host.owner; }, 20000));
    }
    void TearDown() override
    {
        // The controller points at delegate, and the page handler writes to loaded and ok. These
        // members are declared after view and so would be destroyed before it, which is why the
        // view is dropped here by hand.
        view.reset();
        MsgViewTest::TearDown();
    }
    // Every later load runs this handler again and overwrites both flags. A test that reloads must
    // therefore clear loaded first, or its wait passes on the value left by the previous load.
    void connect()
    {
        QObject::connect(view.get(), &VLChatWKWebView::pageReady, [this](bool good) {
            loaded = true;
            ok = good;
        });
    }
    VLChatWebController& controller() { return view->controller(); }
    // The page draws count file messages made from the stored sample, ids from firstId on, the
    // i-th changed by edit.
    void renderFiles(int firstId, int count, const std::function<void(QJsonObject&, int)>& edit)
    {
        QFile f(QStringLiteral(MSGVIEW_GOLDEN_DIR "/file.json"));
        // A fatal assertion in a helper leaves only the helper, so callers wrap renderFiles in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QJsonObject file = QJsonDocument::fromJson(f.readAll()).object();
        QJsonArray records;
        for (int i = 0; i < count; ++i) {
            QJsonObject r = file;
            // The copies need ids of their own to stay separate messages. With firstId 300 the
            // third copy gets ServerID 302 and ID 1000000302. The edit runs afterwards, so it sees
            // these ids and could change them.
            r["ServerID"] = firstId + i;
            r["ID"] = 1000000000 + firstId + i;
            edit(r, i);
            records.append(r);
        }
        // JSON is nested here: the record array is serialised into a string, and that string is
        // the value of msg. The outer object, serialised in turn, stands in the script as the
        // argument of renderMessage.
        const QJsonObject arg{{"top", false}, {"msg", QString::fromUtf8(QJsonDocument(records).toJson())}};
        bool got = false;
        // Only the arrival of the answer is awaited; its success flag is ignored, so callers have
        // to check what the page shows.
        controller().evaluate("renderMessage(" + QString::fromUtf8(QJsonDocument(arg).toJson(QJsonDocument::Compact)) + ")",
                              [&](bool, const QString&) { got = true; });
        ASSERT_TRUE(waitUntil([&] { return got; }, 20000));
    }

    // Evaluates an expression in the page and waits for its value.
    QVariant js(const QString& expression)
    {
        bool done = false;
        QVariant value;
        // The main world is the one the page's own scripts run in, so expressions can reach
        // globals such as VLCallBack. The result comes by callback, and if none comes in time an
        // invalid QVariant is returned, which reads as an empty string, 0 or false.
        view->page()->runJavaScript(expression, QWebEngineScript::MainWorld, [&](const QVariant& v) {
            value = v;
            done = true;
        });
        waitUntil([&] { return done; }, 20000);
        return value;
    }
    // A picture that cannot load, asked for now, has reported its failure; one the page asked
    // for earlier has failed by then too.
    bool pictureFailureSeen()
    {
        // The flag goes back to 0 first, so a second call cannot pass on the answer of an earlier
        // one, and onerror is attached before src is set so the failure finds its handler.
        js("(function(){window.__pictureProbe=0;var i=new Image();"
           "i.onerror=function(){window.__pictureProbe=1};i.src='x';})()");
        return waitUntil([&] { return js("window.__pictureProbe").toInt() == 1; }, 20000);
    }
    // A second client greets over the page's channel and is answered: the channel keeps its
    // order, so what the page posted before has been dealt with on this side.
    bool channelRoundTrip()
    {
        // A new QWebChannel puts its own handler on the transport. The page's handler is kept and
        // put back once the second client is connected; otherwise the page's own channel would
        // receive no more messages.
        js("(function(){var t=qt.webChannelTransport,kept=t.onmessage;window.__channelProbe=0;"
           "new QWebChannel(t,function(){t.onmessage=kept;window.__channelProbe=1;});})()");
        return waitUntil([&] { return js("window.__channelProbe").toInt() == 1; }, 20000);
    }
    int count(const QString& selector) { return js(QString("document.querySelectorAll(%1).length").arg(quote(selector))).toInt(); }
    QString textOf(const QString& selector)
    {
        // Only the first match is read, and a missing element gives an empty string. Since
        // textContent leaves tags out, finding "<b>" in the result shows that it was drawn as
        // characters and not as an element.
        return js(QString("(function(){var e=document.querySelector(%1);return e?e.textContent:null})()").arg(quote(selector)))
            .toString();
    }
    // Makes a JavaScript string literal by way of JSON. The text is wrapped in an array to get a
    // document, and the brackets are cut off again: .msg becomes [".msg"] and then ".msg" with its
    // quotes. Quotes and backslashes inside are escaped on the way.
    static QString quote(const QString& s) { return QString::fromUtf8(QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact)).mid(1).chopped(1); }
    // Takes the client's own path through appendMessages, unlike the tests that call renderMessage
    // with raw JSON. False means either that the page reported a failure or that no answer came in
    // time.
    bool renderAndWait(const QList<MTMessageEntityPtr>& messages)
    {
        bool got = false, good = false;
        auto c = QObject::connect(&controller(), &VLChatWebController::rendered, [&](bool r) {
            got = true;
            good = r;
        });
        controller().appendMessages(messages);
        waitUntil([&] { return got; }, 20000);
        // The handler refers to local variables, so it must be gone before they are; a later
        // rendering would otherwise write to a dead stack frame.
        QObject::disconnect(c);
        return good;
    }

    QString folder;
    std::unique_ptr<VLChatWKWebView> view;
    Delegate delegate;
    bool loaded = false, ok = false;
};

TEST_F(ChatPageTest, RendersTheGoldenRecordsOfEveryContentType)
{
    // The order matters: the position of a name here is the index into texts below, so texts[7] is
    // the file record and texts[13] the injected file name.
    const QStringList names = {"text_single", "voice",  "notice",   "video",         "location",
                               "oa",          "card",   "file",     "chat_record",   "reply",
                               "recalled",    "group_system", "text_mentions", "injection_file"};
    QStringList records;
    for (const QString& name : names) {
        QFile f(QStringLiteral(MSGVIEW_GOLDEN_DIR "/%1.json").arg(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        // The stored records write the client's folder as $APP. It is filled in before parsing so
        // that their paths lead into the folder of this run.
        QString record = QString::fromUtf8(f.readAll()).replace("$APP", applicationSupportDirectory());
        // Each golden record is the same message; give each its own id so none replaces another.
        QJsonObject o = QJsonDocument::fromJson(record.toUtf8()).object();
        // The list grows with each pass, so its size serves as a counter: the 14 records get
        // ServerID 100 to 113 and ID 1000000100 to 1000000113, in the order of names.
        o["ServerID"] = 100 + records.size();
        o["ID"] = 1000000100 + records.size();
        records << QString::fromUtf8(QJsonDocument(o).toJson());
    }
    const QJsonObject arg{{"top", false}, {"msg", "[" + records.join(",") + "]"}};
    bool good = false, got = false;
    controller().evaluate("renderMessage(" + QString::fromUtf8(QJsonDocument(arg).toJson(QJsonDocument::Compact)) + ")",
                          [&](bool r, const QString&) { good = r, got = true; });
    ASSERT_TRUE(waitUntil([&] { return got; }, 20000));
    ASSERT_TRUE(good);
    // Equality shows that no record was dropped and that none took the place of another.
    EXPECT_EQ(count("#messages .msg"), names.size());

    const QStringList texts = js("Array.prototype.map.call(document.querySelectorAll('#messages .msg'),"
                                 "function(e){return e.textContent})").toStringList();
    ASSERT_EQ(texts.size(), names.size());
    // The text must be escaped exactly once. Unescaped, a part of it could vanish as a tag;
    // escaped twice, it would read "a &lt; b" here.
    EXPECT_TRUE(texts[0].contains("a < b & c > d")) << texts[0].toStdString();
    EXPECT_TRUE(texts[1].contains("12")) << texts[1].toStdString();
    EXPECT_TRUE(texts[2].contains("放假") && texts[2].contains("<通知>")) << texts[2].toStdString();
    EXPECT_TRUE(texts[4].contains("北京 <西站>")) << texts[4].toStdString();
    EXPECT_TRUE(texts[6].contains("王五")) << texts[6].toStdString();
    EXPECT_TRUE(texts[7].contains("a.pdf") && texts[7].contains("未下载")) << texts[7].toStdString();
    EXPECT_TRUE(texts[8].contains("张三和李四的聊天记录")) << texts[8].toStdString();
    EXPECT_EQ(count(".type22 .card-text"), 4);
    EXPECT_TRUE(texts[9].contains("老李") && texts[9].contains("<原文>") && texts[9].contains("好的 <ok>"))
        << texts[9].toStdString();
    EXPECT_TRUE(texts[10].contains("小张撤回了一条消息"));
    EXPECT_TRUE(texts[11].contains("小张邀请老李、您加入群聊"));
    // Mentions are decoded and clickable; the emotion and the cached picture are images.
    EXPECT_TRUE(texts[12].contains("@小张 看 <b>")) << texts[12].toStdString();
    EXPECT_EQ(count(".type200 .at"), 2);
    EXPECT_EQ(count(".type200 img.u-face"), 1);
    // This count includes the u-face image above, which leaves exactly one other image, the cached
    // picture.
    EXPECT_EQ(count(".type200 img"), 2);
    // The injected file name shows as text.
    EXPECT_TRUE(texts[13].contains("<img src=x onerror=alert(1)>.pdf")) << texts[13].toStdString();
    // Matching text alone would not rule out an element made as well, so no element may carry the
    // handler attribute, and no script without a src may exist.
    EXPECT_EQ(count("[onerror]"), 0);
    EXPECT_EQ(count("script:not([src])"), 0);
}

TEST_F(ChatPageTest, HostileTextShowsAsTextAndRunsNothing)
{
    // The pieces try separate routes: whole elements, leaving an attribute by a double or a single
    // quote, and a script link. The final web address is the only part that is meant to become
    // active.
    const QString hostile = "<script>window.pwned=1</script>"
                            "<img src=x onerror=\"window.pwned=2\">"
                            "\" onmouseover=\"window.pwned=3\" x=\""
                            "' onclick='window.pwned=4"
                            " javascript:window.pwned=5 http://ok.example/a";
    ASSERT_TRUE(renderAndWait({text(31, hostile, "2001", "group_5")}));
    // A record that skipped the client's escaping is held to the same rule by the page.
    const QJsonObject raw{{"ID", 1000000999}, {"ServerID", 32}, {"MsgContentType", 0}, {"SenderID", "2001"},
                          {"ownerId", "7"}, {"at_imids", QJsonArray{}},
                          {"MessageContent", "<img src=x onerror=window.pwned=6><svg onload=window.pwned=7></svg>"
                                             "<a href='javascript:window.pwned=8'>go</a>"},
                          {"userInfo", QJsonObject{{"name", "<img src=x onerror=window.pwned=9>"}}}};
    const QJsonObject arg{{"top", false}, {"msg", QString::fromUtf8(QJsonDocument(QJsonArray{raw}).toJson())}};
    bool got = false;
    controller().evaluate("renderMessage(" + QString::fromUtf8(QJsonDocument(arg).toJson(QJsonDocument::Compact)) + ")",
                          [&](bool, const QString&) { got = true; });
    ASSERT_TRUE(waitUntil([&] { return got; }, 20000));
    // Try every way a user could set a stray handler off; a picture that fails to load does so
    // by itself, in its own time.
    js("Array.prototype.forEach.call(document.querySelectorAll('#messages *'),function(e){"
       "['mouseover','load','error','focus'].forEach(function(t){e.dispatchEvent(new Event(t))})})");
    // This wait has to come before the check of window.pwned. A picture reports its failure later
    // on its own, so checking earlier could pass merely because no handler had had its turn yet.
    ASSERT_TRUE(pictureFailureSeen());
    EXPECT_EQ(js("typeof window.pwned").toString(), "undefined");

    // The first bubble belongs to message 31, the one that went through the client's escaping.
    const QString shown = textOf(".msg .bubble");
    EXPECT_TRUE(shown.contains("<script>window.pwned=1</script>")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("onmouseover=\"window.pwned=3\"")) << shown.toStdString();
    // The page keeps a link's address in data-url and not in href, so even the valid link must not
    // show up in this count.
    EXPECT_EQ(count("[onerror],[onload],[onmouseover],[onclick],a[href],svg"), 0);
    EXPECT_EQ(count(".bubble script"), 0);
    EXPECT_TRUE(textOf(".msg:nth-child(3) .name").contains("<img src=x"));
    // Only the web link is a link; the script link is plain text.
    EXPECT_EQ(js("Array.prototype.map.call(document.querySelectorAll('.link'),function(e){"
                 "return e.getAttribute('data-url')}).join(' ')").toString(),
              "http://ok.example/a");
    // The click travels from the page through the client to the host, which records the address
    // instead of opening a browser. The exact list below also shows that nothing else was opened.
    js("document.querySelector('.link').click()");
    ASSERT_TRUE(waitUntil([&] { return !host.opened.isEmpty(); }, 20000));
    EXPECT_EQ(host.opened, QList<QUrl>{QUrl("http://ok.example/a")});
}

TEST_F(ChatPageTest, PagePostsBridgeActionsAndReceivesAnswers)
{
    auto mine = text(41, "mine", "7", "group_5");
    // State 2 is drawn with the failed mark, and a click on that mark is what asks for the message
    // to be sent again.
    mine->setSendState(2);
    auto theirs = text(42, "@所有人 看", "2001", "group_5");
    theirs->setMsgType(17);
    // Id 0 goes with the @所有人 mention. It is stored as a number, and the click further down must
    // bring it back as the string "0".
    theirs->mutableInfo().insert("at_imid", QJsonArray{0});
    ASSERT_TRUE(renderAndWait({mine, theirs}));

    js("document.querySelector('.state.failed').click()");
    ASSERT_TRUE(waitUntil([&] { return !delegate.resends.isEmpty(); }, 20000));
    // The page sends JSON, and the server id inside it tells the client which message to send
    // again.
    EXPECT_EQ(QJsonDocument::fromJson(delegate.resends[0].toUtf8()).object().value("messageServerId").toInt(), 41);

    js("document.querySelector('.at').click()");
    ASSERT_TRUE(waitUntil([&] { return !delegate.atNames.isEmpty(); }, 20000));
    EXPECT_EQ(QJsonDocument::fromJson(delegate.atNames[0].toUtf8()).object().value("imid").toString(), "0");

    // The context menu of the other member's message: reply goes to the pane, forward to the host.
    js("(function(){var b=document.querySelectorAll('.msg .bubble')[1];"
       "b.dispatchEvent(new MouseEvent('contextmenu',{bubbles:true,clientX:10,clientY:10}));"
       "var items=document.querySelectorAll('.menu-item');"
       "for(var i=0;i<items.length;i++) if(items[i].textContent==='回复') items[i].click();})()");
    ASSERT_TRUE(waitUntil([&] { return !delegate.replies.isEmpty(); }, 20000));
    EXPECT_EQ(delegate.replies, QList<quint64>{42});
    // Choosing an item must also close the menu.
    EXPECT_EQ(count(".menu"), 0);

    // Posts through the page's own message handler, the way its scripts do. The client's answer is
    // stored in VLCallBack.values under the name of the action, so the wait polls that entry.
    js("window.webkit.messageHandlers.veluneMacJS.postMessage({body:'isRobot',data:'1001'})");
    ASSERT_TRUE(waitUntil([&] { return js("VLCallBack.values.isRobot || ''").toString() == "1"; }, 20000));

    // Scrolling to the top asks for older messages; they are put above the others.
    js("document.getElementById('messages').dispatchEvent(new Event('scroll'))");
    ASSERT_TRUE(waitUntil([&] { return !host.history.isEmpty(); }, 20000));
    // The test plays the server by calling done itself. The answer is given newest first, 40
    // before 39, while the page has to show the oldest at the top, so the first bubble below is
    // 39.
    host.history[0].done(QList<MTMessageEntityPtr>{text(40, "older", "2001", "group_5"), text(39, "oldest", "2001", "group_5")});
    ASSERT_TRUE(waitUntil([&] { return count("#messages .msg") == 4; }, 20000));
    EXPECT_EQ(textOf("#messages .msg .bubble"), "oldest");
}

// A right-click near the pane's bottom or right edge: the menu opens away from the edge, and
// every item lies inside the viewport, so the last message can be recalled and a received file
// near the bottom opened.
TEST_F(ChatPageTest, TheMenuStaysInsideThePageWhereverTheClickWas)
{
    QList<MTMessageEntityPtr> messages;
    // These messages fill the pane so that the last two have a full list above them. Even numbers
    // come from the user, odd ones from the other member.
    for (int i = 0; i < 30; ++i)
        messages << text(200 + i, QString("第%1条").arg(i), i % 2 ? "2001" : "7", "group_5");
    messages << text(240, "最后一条", "7", "group_5");
    ASSERT_TRUE(renderAndWait(messages));
    QFile f(QStringLiteral(MSGVIEW_GOLDEN_DIR "/file.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QJsonObject file = QJsonDocument::fromJson(f.readAll()).object();
    file["ServerID"] = 241;
    file["ID"] = 1000000241;
    // The downloaded state is what gives the menu its entries for opening the file and its folder,
    // as the expected items below show.
    file["file_state"] = "downed";
    const QJsonObject arg{{"top", false}, {"msg", QString::fromUtf8(QJsonDocument(QJsonArray{file}).toJson())}};
    bool got = false;
    controller().evaluate("renderMessage(" + QString::fromUtf8(QJsonDocument(arg).toJson(QJsonDocument::Compact)) + ")",
                          [&](bool, const QString&) { got = true; });
    ASSERT_TRUE(waitUntil([&] { return got; }, 20000));
    ASSERT_EQ(count("#messages .msg"), 32);

    // Right-clicks the bubble of the message with the id at a point given as shares of the
    // bubble (or, with "view", of the viewport); answers the items and whether each is inside.
    const auto menuAt = [&](int serverId, const QString& where, double fx, double fy) {
        // The bubble is first scrolled to the bottom edge, where a menu has least room. The point
        // is then clamped into the viewport: at share 1.0 and width 600, x becomes 599 and not
        // 600, which would lie outside. An item that sticks out gets "(outside)" added and so
        // fails the comparison of names. The menu is removed at the end so that the next case
        // starts without one.
        const QString script = QString(R"JS((function(){
          var list=document.querySelectorAll('#messages .msg'), b=null;
          for(var i=0;i<list.length;i++) if(Number(list[i].__record.ServerID)===%1) b=list[i].querySelector('.bubble');
          if(!b) return 'no bubble';
          b.scrollIntoView(false);
          var w=document.documentElement.clientWidth, h=document.documentElement.clientHeight;
          var box='%2'==='view'?{left:0,top:0,width:w,height:h}:b.getBoundingClientRect();
          var x=Math.min(w-1,box.left+box.width*%3), y=Math.min(h-1,box.top+box.height*%4);
          b.dispatchEvent(new MouseEvent('contextmenu',{bubbles:true,cancelable:true,clientX:x,clientY:y}));
          var out=[];
          Array.prototype.forEach.call(document.querySelectorAll('.menu-item'),function(e){
            var r=e.getBoundingClientRect();
            out.push(e.textContent+(r.left>=0&&r.top>=0&&r.right<=w&&r.bottom<=h?'':'(outside)'));
          });
          window.removeRightMenu();
          return out.join(',');
        })())JS")
                                   .arg(serverId)
                                   .arg(where)
                                   .arg(fx)
                                   .arg(fy);
        return js(script).toString();
    };
    const struct {
        int serverId;
        const char* where;
        double fx, fy;
        const char* items;
    } cases[] = {
        // The newest own message, clicked at its bottom right: 撤回 is the menu's last item.
        {240, "bubble", 0.9, 0.95, "回复,撤回"},
        // The received file below it, clicked low and to the left.
        {241, "bubble", 0.1, 0.95, "打开,打开文件夹,另存为,回复"},
        // The very corner of the viewport.
        {241, "view", 1.0, 1.0, "打开,打开文件夹,另存为,回复"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.where) + " " + std::to_string(c.serverId));
        EXPECT_EQ(menuAt(c.serverId, c.where, c.fx, c.fy), QString::fromUtf8(c.items));
    }

    // A pane lower than the menu: the menu keeps to the viewport and scrolls.
    view->resize(600, 90);
    // The page learns of the new size some time after the resize, so measuring must wait until its
    // own height has followed.
    ASSERT_TRUE(waitUntil([&] { return js("document.documentElement.clientHeight").toInt() == 90; }, 20000));
    // The answer has two parts: the menu box must lie between the top and bottom of the viewport,
    // and its content must be taller than the box, which is what makes it scroll.
    const QString tall = js(R"JS((function(){
          var list=document.querySelectorAll('#messages .msg'), b=list[list.length-1].querySelector('.bubble');
          b.scrollIntoView(false);
          var r0=b.getBoundingClientRect();
          b.dispatchEvent(new MouseEvent('contextmenu',{bubbles:true,cancelable:true,clientX:r0.left+2,clientY:r0.bottom-2}));
          var m=document.querySelector('.menu'), r=m.getBoundingClientRect();
          var h=document.documentElement.clientHeight;
          var answer=(r.top>=0&&r.bottom<=h?'inside':'outside')+(m.scrollHeight>m.clientHeight?' scrolls':'');
          window.removeRightMenu();
          return answer;
        })())JS").toString();
    EXPECT_EQ(tall, "inside scrolls");
}

// A file's size on the page reads as the client's own windows write it (group files, the
// receive window): "3.3 MB", not "3.3M".
TEST_F(ChatPageTest, FileSizesReadAsTheClientWritesThem)
{
    // The values run from bytes up to a size that does not fit 32 bits, hence qint64. Divided by
    // 1048576, 3460300 gives about 3.3, the figure named above.
    const qint64 sizes[] = {112, 2048, 3460300, 230000000, 5368709120};
    ASSERT_NO_FATAL_FAILURE(renderFiles(300, int(std::size(sizes)), [&](QJsonObject& r, int i) { r["file_size"] = sizes[i]; }));
    const QStringList shown = js("Array.prototype.map.call(document.querySelectorAll('#messages .msg .bubble'),"
                                 "function(e){return e.textContent})").toStringList();
    ASSERT_EQ(shown.size(), int(std::size(sizes)));
    // The expected text comes from the client's own formatter and not from literals, so the test
    // fails as soon as page and client drift apart.
    for (int i = 0; i < shown.size(); ++i)
        EXPECT_TRUE(shown[i].contains(UtilTools::vlByteCountFormatter(sizes[i])))
            << shown[i].toStdString() << " / " << UtilTools::vlByteCountFormatter(sizes[i]).toStdString();
}

// A file's name wraps between words, as text does: a word that fits a line is not cut, and one
// longer than the bubble still breaks rather than run out of it.
TEST_F(ChatPageTest, AFileNameWrapsBetweenWordsAndALongerWordStillBreaks)
{
    // The narrow pane is what forces the first name to wrap; the check of its line count below
    // guards that condition.
    view->resize(360, 700);
    // The script below looks for words[i] in the i-th name, so both lists must keep the same
    // order, and each word must occur in its name.
    const QStringList names{QStringLiteral("[超长消息]季度评审材料汇总pdfForMac.pdf"),
                            QStringLiteral("quarterlyReviewOfEveryDepartmentWithAllTheirFiguresAndNotes.pdf")};
    ASSERT_NO_FATAL_FAILURE(renderFiles(500, int(names.size()), [&](QJsonObject& r, int i) { r["file_name"] = names.at(i); }));
    // For each name: the lines it takes, the lines its word takes, and whether it stays inside.
    const QVariantList shown = js(R"JS(
(function (words) {
  return Array.prototype.map.call(document.querySelectorAll('#messages .file-name'), function (n, i) {
    var text = n.firstChild, at = text.nodeValue.indexOf(words[i]);
    var lines = function (range) {
      var tops = {};
      Array.prototype.forEach.call(range.getClientRects(), function (b) { if (b.width > 0) tops[Math.round(b.top)] = 1; });
      return Object.keys(tops).length;
    };
    var word = document.createRange(), whole = document.createRange();
    word.setStart(text, at); word.setEnd(text, at + words[i].length);
    whole.selectNodeContents(n);
    return [lines(whole), lines(word), n.scrollWidth <= n.clientWidth];
  });
})(['pdfForMac.pdf', 'quarterlyReviewOfEveryDepartmentWithAllTheirFiguresAndNotes.pdf'])
)JS").toList();
    // Each entry holds the lines of the whole name, the lines of the one word, and whether the
    // name fits its box. Lines are counted as distinct rounded tops of the range's rectangles:
    // tops of 10, 10 and 28 count as two lines. Rectangles without width are skipped.
    ASSERT_EQ(shown.size(), 2);
    const QVariantList split = shown[0].toList(), longWord = shown[1].toList();
    ASSERT_EQ(split.size(), 3);
    // If the name fitted on one line, the next check would pass without proving anything.
    EXPECT_GE(split[0].toInt(), 2) << "the name is long enough to wrap";
    EXPECT_EQ(split[1].toInt(), 1) << "pdfForMac.pdf is not cut";
    ASSERT_EQ(longWord.size(), 3);
    EXPECT_GE(longWord[1].toInt(), 2) << "a word longer than the bubble breaks";
    EXPECT_TRUE(longWord[2].toBool()) << "and stays inside it";
}

// The favourites page lists what was saved: every item reads from the left, the user's own
// too, with where it came from and the day it was saved.
TEST_F(ChatPageTest, AFavouriteReadsFromTheLeftWithItsSourceAndDay)
{
    // Set-up left both flags true. Without clearing them the wait would end at once, and the
    // record would go to the old page.
    loaded = ok = false;
    controller().reloadWebViewByHtmlPath(folder + "/html/collectMsg.html", false);
    ASSERT_TRUE(waitUntil([&] { return loaded; }, 60000));
    ASSERT_TRUE(ok);
    // The message itself is dated 60 seconds before it was saved. As times are shown to the
    // minute, a page that used MessageTime instead of collectTime would show a different one.
    const qint64 saved = 1700000000;
    const QJsonObject own{{"ID", 1000000401}, {"ServerID", 401}, {"MsgContentType", 0}, {"SenderID", "7"},
                          {"ownerId", "7"}, {"at_imids", QJsonArray{}}, {"MessageContent", "收藏的话"},
                          {"MessageTime", saved - 60}, {"collectId", "c401"}, {"collectTime", double(saved)},
                          {"userInfo", QJsonObject{{"name", "<b>王晓明</b>"}}}};
    const QJsonObject arg{{"top", false}, {"msg", QString::fromUtf8(QJsonDocument(QJsonArray{own}).toJson())}};
    bool got = false;
    controller().evaluate("renderMessage(" + QString::fromUtf8(QJsonDocument(arg).toJson(QJsonDocument::Compact)) + ")",
                          [&](bool, const QString&) { got = true; });
    ASSERT_TRUE(waitUntil([&] { return got; }, 20000));
    ASSERT_EQ(count("#messages .msg"), 1);
    // Sender and owner are both 7, so this is the user's own message, yet here it must not get the
    // own class that marks such messages.
    EXPECT_EQ(count("#messages .msg.own"), 0);
    EXPECT_EQ(textOf("#messages .msg .head .source"), "来自 <b>王晓明</b>");
    // The expected time is worked out in the local zone, so the check does not depend on where it
    // runs.
    EXPECT_EQ(textOf("#messages .msg .head .time"),
              QDateTime::fromSecsSinceEpoch(saved).toString("yyyy-MM-dd HH:mm"));
}

TEST_F(ChatPageTest, StatusRecallAndSystemNoticeReplaceWhatThePageShows)
{
    // The server id is still 0, so the update below has to find the message by its local id,
    // 1000000555.
    auto sending = text(0, "on its way", "7", "group_5");
    sending->setMessageID(1000000555);
    sending->setSendState(0);
    auto other = text(12, "to be recalled", "2001", "group_5");
    ASSERT_TRUE(renderAndWait({sending, other}));
    EXPECT_EQ(count(".state.sending"), 1);

    // State 1 takes away the sending mark that state 0 put there.
    controller().x_updateMessageForMessageID(1000000555, 1, 77);
    ASSERT_TRUE(waitUntil([&] { return count(".state.sending") == 0; }, 20000));

    // The replacement carries server id 12 again, which is how the page can tell which message it
    // stands for. Its JSON content is emptied, leaving the notice text as its content.
    auto replacement = text(12, "", "2001", "group_5");
    replacement->setMsgContentType(MsgContentRecalled);
    replacement->setMessageContent("张三撤回了一条消息");
    replacement->setJsonMsgContent(QString());
    controller().messageCancelNotification("group_5", 12, replacement);
    // One notice alone would not show a replacement, since it could have been added below the
    // message; the check that the old text is gone from the page settles that.
    ASSERT_TRUE(waitUntil([&] { return count(".msg.notice") == 1; }, 20000));
    EXPECT_EQ(textOf(".msg.notice .notice-text"), "张三撤回了一条消息");
    EXPECT_FALSE(js("document.body.textContent").toString().contains("to be recalled"));

    controller().p_addSystemNotificationOnWebView("<b>对方</b>已开启远程协助");
    ASSERT_TRUE(waitUntil([&] { return count(".msg.notice") == 2; }, 20000));
    EXPECT_EQ(textOf("#messages .msg.notice:last-child .notice-text"), "<b>对方</b>已开启远程协助");
}

// The page's own panels: confirm() asks with two buttons and returns the choice, alert() tells
// with one, prompt() answers the own record and echoes anything else without asking.
TEST_F(ChatPageTest, ConfirmReturnsTheChoiceAlertTellsAndPromptAnswersWithoutAsking)
{
    QList<AlertRequest> asked;
    int answer = Alerts::kFirstButton + 1;
    // The answerer takes the place of the real panel. It reads answer by reference, so the test
    // can change the reply between calls, and it keeps each request for inspection.
    Alerts::instance().setAnswerer([&](const AlertRequest& request) {
        asked << request;
        return answer;
    });
    EXPECT_EQ(js("confirm('删除这条消息吗？')"), QVariant(false)) << "the second button is the refusal";
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().text, QStringLiteral("删除这条消息吗？"));
    EXPECT_EQ(asked.first().buttons.size(), 2);
    answer = Alerts::kFirstButton;
    EXPECT_EQ(js("confirm('删除这条消息吗？')"), QVariant(true));
    answer = Alerts::kDismissed;
    EXPECT_EQ(js("confirm('删除这条消息吗？')"), QVariant(false)) << "closed unanswered";

    // Emptied before each new question so that the counts below refer to that question alone.
    asked.clear();
    js("alert('<b>x</b>')");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().text, QStringLiteral("<b>x</b>"));
    EXPECT_EQ(asked.first().buttons.size(), 1);

    asked.clear();
    EXPECT_EQ(js("prompt('getOwnInfo')").toString(), host.owner);
    EXPECT_EQ(js("prompt('别的')").toString(), QStringLiteral("别的"));
    EXPECT_TRUE(asked.isEmpty());
    // The Alerts instance outlives this test while the answerer refers to its local variables, so
    // it is taken off before they go.
    Alerts::instance().setAnswerer({});
}

TEST_F(ChatPageTest, ScriptErrorsComeBackAsFailures)
{
    // good starts as true, so the false expected below can only have come from the callback.
    bool got = false, good = true;
    QString error;
    controller().evaluate("noSuchFunction(1)", [&](bool r, const QString& e) {
        good = r;
        error = e;
        got = true;
    });
    ASSERT_TRUE(waitUntil([&] { return got; }, 20000));
    EXPECT_FALSE(good);
    EXPECT_TRUE(error.contains("noSuchFunction")) << error.toStdString();
}

TEST_F(ChatPageTest, PageReadsNoFileOutsideTheClientFolder)
{
    // The outcome is written to window.probe by either handler, so the waits below end whether the
    // picture loads or not.
    const QString probe = "(function(){var i=new Image();i.onload=function(){window.probe='loaded'};"
                          "i.onerror=function(){window.probe='blocked'};i.src=%1;return 1})()";
    js(probe.arg(quote(QUrl::fromLocalFile(QStringLiteral(MSGVIEW_PAGE_SET_DIR "/html/groupIcon44.png")).toString())));
    ASSERT_TRUE(waitUntil([&] { return !js("window.probe || ''").toString().isEmpty(); }, 20000));
    EXPECT_EQ(js("window.probe").toString(), "blocked");
    // Cleared so that the second wait cannot end on the "blocked" left by the first. That the same
    // icon then loads from the client's folder shows that its place, and not the picture, decided
    // the first outcome.
    js("window.probe=''");
    js(probe.arg(quote(QUrl::fromLocalFile(folder + "/html/groupIcon44.png").toString())));
    ASSERT_TRUE(waitUntil([&] { return !js("window.probe || ''").toString().isEmpty(); }, 20000));
    EXPECT_EQ(js("window.probe").toString(), "loaded");
}

} // namespace

namespace {

TEST_F(ChatPageTest, ThePanesViewHandsThePageActionsToThePane)
{
    // All kinds of call go into one list, so the comparison below checks their order too.
    struct Actions : ChatPageActions {
        QStringList calls;
        void vlChatReplyOneMessage(quint64 id) override { calls << QStringLiteral("reply %1").arg(id); }
        void vlChatAtUserWithUid(const QString& id) override { calls << "at " + id; }
        void vlClickAtNameOfUser(const QString& json) override { calls << "name " + json; }
        void vlChatReEditMsgByServerID(quint64 id) override { calls << QStringLiteral("reedit %1").arg(id); }
        void vlClickToResendMsg(const QString& json) override { calls << "resend " + json; }
    } actions;
    // install() has to come first: it makes ChatServices hand out the web-based view, which the
    // cast below confirms.
    VLChatMessageView::install();
    std::unique_ptr<ChatMessageView> paneView = ChatServices::makeMessageView(nullptr);
    auto* web = dynamic_cast<VLChatMessageView*>(paneView.get());
    ASSERT_NE(web, nullptr);
    paneView->setPageActions(&actions);
    // Hands the controller a message in the shape the page sends, with the action in body and its
    // argument in data. No page is loaded, and the result is there when the call returns, so no
    // waiting is needed.
    auto post = [&](const QString& action, const QVariant& data) {
        web->webView()->controller().userContentControllerDidReceiveScriptMessage(
            "veluneMacJS", QVariantMap{{"body", action}, {"data", data}});
    };
    post("replyOneMessage", 77);
    post("atUserWithUid", "2001");
    post("clickAtNameOfUser", "{\"imid\":0}");
    post("clickReEditMsgByServerID", 5);
    post("clickToResendMsg", "{\"messageServerId\":9}");
    EXPECT_EQ(actions.calls, QStringList({"reply 77", "at 2001", "name {\"imid\":0}", "reedit 5",
                                          "resend {\"messageServerId\":9}"}));
    // Without a receiver the action is dropped: the list stays at the five calls made before.
    paneView->setPageActions(nullptr);
    post("replyOneMessage", 78);
    EXPECT_EQ(actions.calls.size(), 5);
}

TEST_F(ChatPageTest, ChatPaneViewDrawsThroughTheWebView)
{
    VLChatMessageView::install();
    std::unique_ptr<ChatMessageView> paneView = ChatServices::makeMessageView(nullptr);
    auto* web = dynamic_cast<VLChatMessageView*>(paneView.get());
    ASSERT_NE(web, nullptr);
    GKChattingViewModule model(session("2001", 0));
    // This id marks where the history begins for the pane: the request checked below must ask for
    // messages before 30.
    model.setFirstMessageID(30);
    paneView->setModule(&model);
    ASSERT_TRUE(web->webView()->controller().module);
    EXPECT_EQ(web->webView()->controller().module->firstMessageID(), 30u);
    bool ready = false;
    QObject::connect(web->webView(), &VLChatWKWebView::pageReady, [&](bool) { ready = true; });
    paneView->reloadWebViewByHtmlPath(folder + "/html/message.html", false);
    // Called while the page is still loading, on purpose without a wait; the history request must
    // arrive all the same.
    paneView->reUpdateDataToWebViewIsFromChatIcon(false);
    ASSERT_TRUE(waitUntil([&] { return ready; }, 60000));
    ASSERT_TRUE(waitUntil([&] { return !host.history.isEmpty(); }, 20000));
    EXPECT_EQ(host.history[0].beforeId, 30u);
    host.history[0].done(QList<MTMessageEntityPtr>{text(29, "from the pane")});
    ASSERT_TRUE(waitUntil([&] { return paneView->showMessagesCount() == 1; }, 20000));
    // The value comes from the message handed over, 29, and not from the 30 set in the model.
    EXPECT_EQ(paneView->maxMsgServerIdOfChat(), 29u);
}

} // namespace

namespace {

// A picture whose file is not in the cache yet shows the placeholder; once the download has
// put it there, the client's call loads the picture's own file.
TEST_F(ChatPageTest, APictureThatArrivesLaterReplacesThePlaceholder)
{
    const QString picture = applicationSupportDirectory() + "/NewImageCache/5/later.png";
    // A file left by an earlier run would be shown at once, and the placeholder would never
    // appear.
    QFile::remove(picture);
    auto m = text(61, UtilTools::composeImageMarker(picture), "2001", "group_5");
    m->setMsgContentType(1);
    ASSERT_TRUE(renderAndWait({m}));
    const QString src = "(function(){var i=document.querySelector('.type1 img');return i?i.getAttribute('src'):''})()";
    ASSERT_TRUE(waitUntil([&] { return js(src).toString().contains("default_img"); }, 20000)) << js(src).toString().toStdString();

    QDir().mkpath(QFileInfo(picture).path());
    // The width of 40 serves as a mark: the script below takes naturalWidth 40 as proof that this
    // picture, and not the placeholder, was loaded.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(picture, "PNG"));
    // The file must be complete before this call, since it is what makes the page try the picture
    // again.
    controller().p_updateEncryptImageByMsg(m);
    // The src attribute can change before the picture has loaded, so the script also asks for
    // complete and the right width before it answers with the path.
    const QString loaded = "(function(){var i=document.querySelector('.type1 img');"
                           "return i&&i.complete&&i.naturalWidth===40?i.getAttribute('src'):''})()";
    EXPECT_TRUE(waitUntil([&] { return js(loaded).toString() == picture; }, 20000)) << js(src).toString().toStdString();
}

TEST_F(ChatPageTest, CopyAndSaveAsOfAPictureGoThroughTheClient)
{
    const QString picture = applicationSupportDirectory() + "/NewImageCache/5/shown.png";
    QDir().mkpath(QFileInfo(picture).path());
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(picture, "PNG"));
    auto m = text(71, "看 " + UtilTools::composeImageMarker(picture), "2001", "group_5");
    ASSERT_TRUE(renderAndWait({m}));

    // The whole list selected and copied: the text and the picture's file, in order.
    QApplication::clipboard()->clear();
    // The copy event is sent by script once the selection is set. The page handles it and passes
    // the content to the client, so the clipboard fills only later and has to be polled.
    js("(function(){var r=document.createRange();r.selectNodeContents(document.getElementById('messages'));"
       "var s=getSelection();s.removeAllRanges();s.addRange(r);"
       "document.dispatchEvent(new Event('copy',{bubbles:true,cancelable:true}));})()");
    // Reads the client's own clipboard format, a JSON array of items. A missing or unreadable
    // entry gives an empty array, which keeps the wait going.
    auto pasted = [] {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        return data ? QJsonDocument::fromJson(data->data(kVelunePasteboardType)).array() : QJsonArray();
    };
    ASSERT_TRUE(waitUntil([&] { return !pasted().isEmpty(); }, 20000));
    const QJsonArray items = pasted();
    ASSERT_EQ(items.size(), 2) << QJsonDocument(items).toJson().toStdString();
    EXPECT_TRUE(items[0].toObject().value("text").toString().contains("看"));
    EXPECT_EQ(items[1].toObject().value("file").toString(), QUrl::fromLocalFile(picture).toString());

    // The picture's menu offers save-as under the cache's hashed name.
    QString suggested;
    // Replaces the real panel and only notes the suggested name. It never calls Done, so no
    // destination is chosen.
    SavePanel::setRunner([&](QWidget*, const QString& name, SavePanel::Done) { suggested = name; });
    js("(function(){var i=document.querySelector('.bubble img');"
       "i.dispatchEvent(new MouseEvent('contextmenu',{bubbles:true,clientX:10,clientY:10}));"
       "var items=document.querySelectorAll('.menu-item');"
       "for(var k=0;k<items.length;k++) if(items[k].textContent==='另存为') items[k].click();})()");
    const bool asked = waitUntil([&] { return !suggested.isEmpty(); }, 20000);
    // Taken off before the assertion: a failing ASSERT leaves the test at once, and the runner
    // would then still refer to the local suggested.
    SavePanel::setRunner(nullptr);
    ASSERT_TRUE(asked);
    // The name is the MD5 of "shown", the file name without its ending, in hex, with the ending
    // put back.
    EXPECT_EQ(suggested, QString::fromLatin1(QCryptographicHash::hash("shown", QCryptographicHash::Md5).toHex()) + ".png");
}

TEST_F(ChatPageTest, AFailingPictureAsksForTwoRetriesAndThenStops)
{
    // Wraps the page's postMessage to note the data of webViewTestErrorInfo and then passes every
    // message on unchanged. It has to be in place before the picture is drawn, or the first report
    // would be missed.
    js("window.__posts=[];(function(){var h=window.webkit.messageHandlers.veluneMacJS;var o=h.postMessage;"
       "h.postMessage=function(m){if(m.body==='webViewTestErrorInfo')window.__posts.push(m.data);return o.call(h,m);};})()");
    const QString picture = applicationSupportDirectory() + "/NewImageCache/5/never.png";
    // The file is never created in this test, so each attempt fails.
    QFile::remove(picture);
    auto m = text(81, UtilTools::composeImageMarker(picture), "2001", "group_5");
    m->setMsgContentType(1);
    ASSERT_TRUE(renderAndWait({m}));
    auto posts = [&] { return js("window.__posts.join('|')").toString(); };
    ASSERT_TRUE(waitUntil([&] { return posts() == "H5替换失败First,81"; }, 20000)) << posts().toStdString();

    // The number passed is the count of the retry and returns in the report as Again1. The wait
    // between the calls keeps one attempt from overtaking the other.
    controller().p_updateEncryptImageByMsg(m, 1);
    ASSERT_TRUE(waitUntil([&] { return posts().endsWith("|H5替换失败Again1,81"); }, 20000)) << posts().toStdString();
    controller().p_updateEncryptImageByMsg(m, 2);
    // The last try failed too: the page shows the placeholder and asks no more.
    const QString failedAgain = "(function(){var i=document.querySelector('.type1 img');"
                                "return i&&i.getAttribute('data-retry')==='2'&&i.getAttribute('data-failed')==='1'})()";
    ASSERT_TRUE(waitUntil([&] { return js(failedAgain).toBool(); }, 20000));
    // The wait above ended only after the second retry had been marked as failed, so a third
    // report, if the page made one on failing, would show here.
    EXPECT_EQ(posts(), "H5替换失败First,81|H5替换失败Again1,81");
}

} // namespace

namespace {

TEST_F(ChatPageTest, TeardownDetachesThePageUntilTheNextPageLoad)
{
    // Posts from inside the page and not straight to the controller, because the connection
    // between the two is what is being tested.
    auto post = [&](const QString& id) {
        js(QStringLiteral("window.webkit.messageHandlers.veluneMacJS.postMessage({body: 'chatWithUid', data: '%1'})").arg(id));
    };
    post("2005");
    ASSERT_TRUE(waitUntil([&] { return host.actions.size() == 1; }, 20000));

    controller().removeChatWeViewAllNotification();
    ASSERT_TRUE(waitUntil([&] { return !view->bridgeAttached(); }, 20000));
    post("2006");
    // The page's message has nowhere to go now.
    ASSERT_TRUE(channelRoundTrip());
    EXPECT_EQ(host.actions.size(), 1);

    // Cleared for the same reason as before any reload: the wait has to be ended by the new page.
    loaded = false;
    controller().module = VLChatWebModule::initWithSession(session("group_5"));
    controller().reloadWebViewByHtmlPath(folder + "/html/message.html", false);
    ASSERT_TRUE(waitUntil([&] { return loaded; }, 60000));
    EXPECT_TRUE(view->bridgeAttached());
    post("2007");
    // Two entries with 2007 as the last also show that 2006 was not held back and delivered once
    // the page was attached again.
    ASSERT_TRUE(waitUntil([&] { return host.actions.size() == 2; }, 20000));
    EXPECT_EQ(host.actions.last().second.toString(), "2007");
}

} // namespace

// Pages are drawn without GL when there is no GPU to draw with, unless told otherwise.
TEST(EngineFlags, SoftwareRenderingWithoutAGpuOrWhenAsked)
{
    // choice is the setting as given, gpu tells whether there is one to draw with, and software is
    // the expected answer.
    struct Case {
        QByteArray choice;
        bool gpu;
        bool software;
    };
    // A choice of software or gpu decides by itself, whatever its case, and blanks around it do
    // not matter. Anything else counts as no choice, and then the answer is the opposite of gpu:
    // "other" gives false with a GPU and true without one.
    const QList<Case> cases{
        {"", false, true},       {"", true, false},       {"software", true, true}, {" Software ", true, true},
        {"gpu", false, false},   {"GPU", false, false},   {"other", true, false},   {"other", false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VLChatWKWebView::softwareRendering(c.choice, c.gpu), c.software) << c.choice.constData() << c.gpu;
}

// The zygotes go only where the sandbox is off: Chromium refuses --no-zygote with a sandbox.
TEST(EngineFlags, NoZygoteOnlyWithoutTheSandboxAndOnce)
{
    // The sandbox can be off in two ways, by sandboxOff or by --no-sandbox among the given flags;
    // either one is enough.
    struct Case {
        QByteArray given;
        bool sandboxOff;
        QByteArray expected;
    };
    // Flags are compared as whole words, and the result is trimmed. " --disable-gpu " with the
    // sandbox off loses its outer blanks and gains --no-zygote at the end, while a list that
    // already has that flag stays as it is.
    const QList<Case> cases{
        {"", false, ""},
        {"--disable-gpu", false, "--disable-gpu"},
        {"", true, "--no-zygote"},
        {" --disable-gpu ", true, "--disable-gpu --no-zygote"},
        {"--no-sandbox --disable-gpu", false, "--no-sandbox --disable-gpu --no-zygote"},
        {"--no-zygote --disable-gpu", true, "--no-zygote --disable-gpu"},
        // A longer flag that starts alike is not the sandbox switch.
        {"--no-sandbox-for-tests", false, "--no-sandbox-for-tests"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VLChatWKWebView::engineFlags(c.given, c.sandboxOff), c.expected) << c.given.constData();
}
} // namespace chat_page_test
