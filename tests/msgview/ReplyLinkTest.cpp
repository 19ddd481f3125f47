/*
 * Checks what the chat page's links open: the message quoted by a reply, OA forms, and the picker
 * for forwarding. Page actions go in through post() or straight into the controller, which looks
 * messages up in ReplyHost's store and falls back to the server for a quoted message it lacks.
 * ReplyHost keeps the completions of its server, OA and sign-on requests, so a test plays the
 * reply by calling the stored function. Alerts are recorded as text and answered at once.
 * OaLinkTest builds on ReplyLinkTest and adds a signed-in user with two companies.
 */
#include "MsgViewFixture.h"

#include "chat/preview/VLPreviewImageWindowController.h"
#include "core/util/FileCopy.h"
#include "msgview/ChatFileServices.h"
#include "msgview/MsgViewTexts.h"
#include "msgview/VLLookReplyMsgDetailVC.h"
#include "ui/Alerts.h"
#include "web/UserData.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <map>

using namespace velune;
using namespace velune::test;

namespace {

struct ReplyHost : FakeHost {
    // The messages the client has locally, by server id; what is not in here has to be asked of
    // the server.
    std::map<quint64, MTMessageEntityPtr> stored;
    // Requests to the server with their completions, unanswered until a test calls them, which
    // also allows an answer after the view is gone.
    QList<std::pair<quint64, MessagesCompletion>> serverLookups;
    QStringList tips;
    // One request for a form's address with both ways it can end; a test calls either success or
    // failure.
    struct OaCall {
        QVariantMap params;
        WebSuccess success;
        WebFailure failure;
    };
    QList<OaCall> oaCalls;
    QList<std::pair<QString, SignOnCompletion>> signOns;

    void readMessageForId(quint64 id, const QString& session, MessageFound done) override
    {
        done(storedMessage(id, session));
    }
    MTMessageEntityPtr storedMessage(quint64 id, const QString&) const
    {
        auto it = stored.find(id);
        // Null means not stored locally. The session plays no part in the look-up.
        return it == stored.end() ? nullptr : it->second;
    }
    void loadMessageById(quint64 id, const QString&, MessagesCompletion done) override
    {
        serverLookups.append({id, std::move(done)});
    }
    void showTip(QWidget*, const QString& text) override { tips << text; }
    void postOaMessageUrl(const QVariantMap& params, WebSuccess success, WebFailure failure) override
    {
        oaCalls.append({params, std::move(success), std::move(failure)});
    }
    void authLoginToJumpUrl(const QString& url, SignOnCompletion done) override { signOns.append({url, std::move(done)}); }
};

class ReplyLinkTest : public MsgViewTest {
protected:
    void SetUp() override
    {
        MsgViewTest::SetUp();
        MsgViewServices::setHost(&replies);
        Alerts::instance().setAnswerer([this](const AlertRequest& r) {
            // Title, text and buttons in one line, so a test compares a whole alert as a single
            // text; OaLinkTest::alert() builds the same form.
            alerts << (r.title + "|" + r.text + "|" + r.buttons.join(","));
            return Alerts::kFirstButton;
        });
        view = std::make_unique<VLChatWebController>(&sink);
        view->module = VLChatWebModule::initWithSession(session("2001", 40));
    }
    void TearDown() override
    {
        // An open preview is a window of its own, so it is closed while its controller still
        // exists. This reads through view, so a test that destroys the view has to make a new one.
        if (view->previewWVC)
            view->previewWVC->close();
        view.reset();
        Alerts::instance().setAnswerer({});
        // Clears the user that OaLinkTest signs in, since UserData is shared by the process.
        UserData::instance().outLogin();
        MsgViewTest::TearDown();
    }
    void post(const QString& action, const QVariant& data)
    {
        view->userContentControllerDidReceiveScriptMessage("veluneMacJS", QVariantMap{{"body", action}, {"data", data}});
    }
    static MTMessageEntityPtr withContent(quint64 serverId, quint64 type, const QJsonObject& content)
    {
        // The plain text is taken from the content's "content" field, and a content without that
        // field gives an empty one; the whole object is stored beside it as JSON.
        auto m = text(serverId, content.value("content").toString());
        m->setMsgContentType(type);
        m->setJsonMsgContent(QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)));
        return m;
    }
    static QString look(const QJsonObject& args)
    {
        QJsonObject full = args;
        // Every request places the bubble at left 100, top 50, width 200; the rectangles expected
        // in the anchor test follow from these numbers.
        full.insert("msgLocations", QJsonObject{{"left", 100}, {"top", 50}, {"width", 200}});
        return QString::fromUtf8(QJsonDocument(full).toJson(QJsonDocument::Compact));
    }
    QString popoverText() { return view->replyMsgDetailVC()->plainText(); }

    ReplyHost replies;
    QStringList alerts;
    std::unique_ptr<VLChatWebController> view;
};

TEST_F(ReplyLinkTest, QuotedMessageIsFoundByItsIdOrThroughTheReply)
{
    replies.stored[500] = text(500, "原文");
    // The quoted id straight from the page.
    post("clickLookReplyMsgByJson", look({{"reply_msgid", 500}, {"msgAtLeft", true}}));
    EXPECT_TRUE(view->replyDetailPopoverShow());
    EXPECT_EQ(popoverText(), "原文");
    EXPECT_EQ(view->replyMsgDetailVC()->message, replies.stored[500]);
    // Scrolling closes the popover, so the next check sees a newly opened one and not this one
    // left over.
    view->x_webViewStartScroll();

    // Only the reply's own id: its content names the quoted one.
    replies.stored[600] = withContent(600, 24, {{"content", "回复"}, {"reply_msgid", "500"}});
    post("clickLookReplyMsgByJson", look({{"ServerID", "600"}, {"msgAtLeft", false}}));
    EXPECT_TRUE(view->replyDetailPopoverShow());
    EXPECT_EQ(popoverText(), "原文");
    EXPECT_TRUE(replies.tips.isEmpty());
    view->x_webViewStartScroll();

    // A reply whose content quotes nothing shows the tip; unknown replies and missing ids nothing.
    replies.stored[700] = text(700, "no quote");
    post("clickLookReplyMsgByJson", look({{"ServerID", 700}}));
    post("clickLookReplyMsgByJson", look({{"ServerID", 701}}));
    post("clickLookReplyMsgByJson", look({}));
    post("clickLookReplyMsgByJson", "not json");
    // One tip from four requests, and it belongs to 700: that reply is there but names no quoted
    // message. The other three have no reply to look into.
    EXPECT_EQ(replies.tips, QStringList{msgview::texts::kReplyNotFound});
    EXPECT_FALSE(view->replyDetailPopoverShow());
    // The server is asked only when the id of the quoted message is known, and here it never is.
    EXPECT_TRUE(replies.serverLookups.isEmpty());
    EXPECT_TRUE(replies.actions.isEmpty());
}

TEST_F(ReplyLinkTest, QuotedMessageMissingLocallyIsAskedOfTheServer)
{
    post("clickLookReplyMsgByJson", look({{"reply_msgid", "900"}}));
    ASSERT_EQ(replies.serverLookups.size(), 1);
    EXPECT_EQ(replies.serverLookups[0].first, 900u);
    // Neither stored nor returned: nothing.
    replies.serverLookups[0].second({});
    EXPECT_FALSE(view->replyDetailPopoverShow());
    EXPECT_TRUE(replies.tips.isEmpty());

    post("clickLookReplyMsgByJson", look({{"reply_msgid", "900"}}));
    ASSERT_EQ(replies.serverLookups.size(), 2);
    // The answer may hold several messages; the first is the one shown.
    replies.serverLookups[1].second({text(900, "来自服务器"), text(901, "second")});
    EXPECT_TRUE(view->replyDetailPopoverShow());
    EXPECT_EQ(popoverText(), "来自服务器");

    // An answer after the view went away is dropped.
    post("clickLookReplyMsgByJson", look({{"reply_msgid", "902"}}));
    // Copied out before the view goes, so that the answer can still be delivered to a controller
    // that no longer exists.
    auto late = replies.serverLookups.last().second;
    view.reset();
    late({text(902, "late")});
    // TearDown reads view->previewWVC and would otherwise go through a null pointer.
    view = std::make_unique<VLChatWebController>(&sink);
}

TEST_F(ReplyLinkTest, PopoverTextFollowsTheQuotedKind)
{
    // Type 13 is a recalled message: empty or missing content gives a fixed text, any other
    // content is shown as it is. Type 18 shows its title even though it has content.
    const struct {
        quint64 type;
        QJsonObject content;
        QString shown;
    } cases[] = {
        {0, {{"content", "普通"}}, "普通"},
        {13, {{"content", ""}}, msgview::texts::kReplyRecalledEmpty},
        {13, {}, msgview::texts::kReplyRecalledEmpty},
        {13, {{"content", "张三撤回了一条消息"}}, "张三撤回了一条消息"},
        {18, {{"title", "请假单"}, {"content", "ignored"}}, "请假单"},
        {10, {{"content", "群公告"}}, "群公告"},
    };
    for (const auto& c : cases) {
        const auto m = withContent(800, c.type, c.content);
        // The text is checked twice, as the static function makes it and as the popover shows it,
        // so that the two cannot drift apart.
        EXPECT_EQ(VLChatWebController::replyDetailText(m), c.shown) << c.type;
        view->replyDetailClick(m, {}, true);
        EXPECT_EQ(popoverText(), c.shown) << c.type;
        EXPECT_TRUE(view->replyDetailPopoverShow());
    }
}

TEST_F(ReplyLinkTest, PopoverIsAnchoredBesideTheBubbleAndClosesOnScroll)
{
    const QVariantMap locations{{"left", 100}, {"top", 50}, {"width", 200}};
    // Bubble on the right: opens to the left of its left edge.
    EXPECT_EQ(VLChatWebController::replyAnchorRect(locations, true), QRect(100, 62, 1, 6));
    // Bubble on the left: opens to the right of its right edge.
    EXPECT_EQ(VLChatWebController::replyAnchorRect(locations, false), QRect(300, 62, 1, 6));
    // A text height of 40 gives a popover 72 high, 32 more than the text; the width is 264.
    // QRect::right() is the last column inside, so 99 touches the anchor at 100 without covering
    // it.
    const QRect leftOpen = VLChatWebController::replyPopoverRect(QRect(100, 62, 1, 6), true, 40);
    EXPECT_EQ(leftOpen.size(), QSize(264, 72));
    EXPECT_EQ(leftOpen.right(), 99);
    const QRect rightOpen = VLChatWebController::replyPopoverRect(QRect(300, 62, 1, 6), false, 40);
    EXPECT_EQ(rightOpen.left(), 301);
    // Centred on the anchor: the middle is 62 + 6 / 2 = 65, which puts the top of a popover 72
    // high at 29.
    EXPECT_EQ(rightOpen.top() + rightOpen.height() / 2, 62 + 3);

    replies.stored[500] = text(500, "原文");
    post("clickLookReplyMsgByJson", look({{"reply_msgid", 500}, {"msgAtLeft", true}}));
    VLLookReplyMsgDetailVC* detail = view->replyMsgDetailVC();
    // A bubble on the left of the page has its free side to the right, so the popover hangs on the
    // right edge at 300.
    EXPECT_TRUE(detail->opensRight);
    EXPECT_EQ(detail->anchorRect, QRect(300, 62, 1, 6));
    EXPECT_EQ(detail->width(), 264);
    // More than the 32 that are added around the text, so the text itself has some height.
    EXPECT_GT(detail->height(), 32);
    EXPECT_TRUE(detail->isVisible());

    post("webViewStartScroll", QVariant());
    EXPECT_FALSE(view->replyDetailPopoverShow());
    EXPECT_FALSE(detail->isVisible());

    post("clickLookReplyMsgByJson", look({{"reply_msgid", 500}, {"msgAtLeft", false}}));
    EXPECT_EQ(view->replyMsgDetailVC(), detail); // one popover, reused
    EXPECT_FALSE(detail->opensRight);
    EXPECT_EQ(detail->anchorRect, QRect(100, 62, 1, 6));
    EXPECT_EQ(detail->geometry().right(), 99);
    // Closed by a click elsewhere: the flag follows.
    detail->close();
    EXPECT_FALSE(view->replyDetailPopoverShow());
}

TEST_F(ReplyLinkTest, QuotedPictureOpensThePreviewAndPicturesInTextOpenItOnClick)
{
    // Type 1 is a picture message: the address stands between the picture marks and there is no
    // other text.
    const auto picture = withContent(510, 1, {{"content", "&$#@~^@[{:http://img.example/a.png:}]&$~@#@"}});
    replies.stored[510] = picture;
    post("clickLookReplyMsgByJson", look({{"reply_msgid", 510}}));
    EXPECT_TRUE(waitUntil([&] { return bool(view->previewWVC); })) << "the list is made off the GUI thread";
    EXPECT_FALSE(view->replyDetailPopoverShow());
    view->previewWVC->close();
    // Closing the window alone clears the controller's pointer; the checks below rely on it to
    // notice a new preview.
    EXPECT_FALSE(view->previewWVC);

    // Text and picture in one message: the popover opens first, and the preview waits for a click.
    const auto mixed = withContent(520, 200, {{"content", "看图&$#@~^@[{:http://img.example/b.png:}]&$~@#@"}});
    replies.stored[520] = mixed;
    post("clickLookReplyMsgByJson", look({{"reply_msgid", 520}}));
    ASSERT_TRUE(view->replyDetailPopoverShow());
    EXPECT_FALSE(view->previewWVC);
    QWidget* viewport = view->replyMsgDetailVC()->textView->viewport();
    // Sent straight to the text view's viewport, near its top left corner. At a release the left
    // button is the one that changed, and none is held any more.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), viewport->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    EXPECT_TRUE(waitUntil([&] { return bool(view->previewWVC); }));
    view->previewWVC->close();

    // A click on plain quoted text opens nothing.
    replies.stored[530] = text(530, "plain");
    post("clickLookReplyMsgByJson", look({{"reply_msgid", 530}}));
    // Called directly, as a click would do it; with no picture in the message there is nothing to
    // preview.
    view->replyMsgDetailVC()->showBigImage();
    drainMainQueue();
    EXPECT_FALSE(view->previewWVC);
}

// The quote of a location, file, chat record, video or card opens what a click on that message
// itself opens; its text is never shown in the popover.
TEST_F(ReplyLinkTest, QuotedMessagesWithAViewerOpenIt)
{
    // Stands in for the file services and logs each call as a verb with the message id or file
    // name, so a case can compare the whole list with the one call it expects.
    struct Files : ChatFileServices {
        QStringList calls;
        QString cached;
        void downloadFile(const MTMessageEntityPtr& m, bool, bool) override { calls << QStringLiteral("download %1").arg(m->messageServerID()); }
        void downloadVideo(const MTMessageEntityPtr& m) override { calls << QStringLiteral("video %1").arg(m->messageServerID()); }
        void showDownFileWindow(const MTMessageEntityPtr& m, QObject*) override { calls << QStringLiteral("window %1").arg(m->messageServerID()); }
        void revealFile(const QString& path) override { calls << "reveal " + QFileInfo(path).fileName(); }
        void previewFile(const QString& path) override { calls << "preview " + QFileInfo(path).fileName(); }
        void playVideo(const MTMessageEntityPtr& m, int, int) override { calls << QStringLiteral("play %1").arg(m->messageServerID()); }
        void findVideoFile(const MTMessageEntityPtr&, std::function<void(QString)> done) const override
        {
            // The answer comes later, through a real look at the disk, so the path is captured by
            // value and does not change with the next case. A path that is no file is answered
            // with an empty text.
            FileCopy::isFileAsync(cached, [done, path = cached](bool onDisk) { done(onDisk ? path : QString()); });
        }
    } files;
    ChatFileServices::set(&files);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A real file, because the look above decides by the disk whether the video plays.
    const QString videoFile = dir.filePath("v.mp4");
    QFile video(videoFile);
    ASSERT_TRUE(video.open(QIODevice::WriteOnly));
    video.write("mp4");
    video.close();

    const QJsonObject location{{"content", "[位置]"}, {"latitude", 31.23}, {"longitude", 121.47}, {"address", "人民广场"}};
    const QJsonObject card{{"content", "[名片]"}, {"cardimid", "2002"}, {"cardname", "李静"}};
    // Location, record and card are handed on as page actions; files and videos go to the file
    // services. A video found on disk plays (554), one that is not opens the download window
    // (555), as does a file that was never received (552).
    const struct {
        quint64 serverId, type;
        QJsonObject content;
        QString cachedVideo;
        QString action;   // the page action handed on, with the quoted message's content or itself
        QString fileCall; // or what the file services were asked
    } cases[] = {
        {551, 17, location, {}, "clickLookLocation", {}},
        {552, 21, {{"content", "a.txt"}, {"file_name", "a.txt"}, {"file_unique", "never-received"}}, {}, {}, "window 552"},
        {553, 22, {{"content", "[聊天记录]"}, {"boundle_key", "k-1"}}, {}, "clickLookMsgRecord", {}},
        {554, 16, {{"content", "[视频]"}, {"videourl", "http://127.0.0.2/v.mp4"}}, videoFile, {}, "play 554"},
        {555, 16, {{"content", "[视频]"}, {"videourl", "http://127.0.0.2/w.mp4"}}, {}, {}, "window 555"},
        {556, 20, card, {}, "clickLookUserCard", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serverId);
        replies.actions.clear();
        files.calls.clear();
        files.cached = c.cachedVideo;
        const auto quoted = withContent(c.serverId, c.type, c.content);
        replies.stored[c.serverId] = quoted;
        // The cast is needed since QJsonValue has no constructor for an unsigned 64-bit number.
        post("clickLookReplyMsgByJson", look({{"reply_msgid", qint64(c.serverId)}, {"msgAtLeft", true}}));
        EXPECT_FALSE(view->replyDetailPopoverShow());
        if (c.action.isEmpty()) {
            EXPECT_TRUE(replies.actions.isEmpty());
            waitUntil([&] { return !files.calls.isEmpty(); }); // a video is looked for on disk first
            EXPECT_EQ(files.calls, QStringList{c.fileCall});
            continue;
        }
        EXPECT_TRUE(files.calls.isEmpty()) << files.calls.join(", ").toStdString();
        ASSERT_EQ(replies.actions.size(), 1);
        EXPECT_EQ(replies.actions[0].first, c.action);
        const QVariant data = replies.actions[0].second;
        // A chat record is handed on as the message itself. The others pass their content, as a
        // map or as JSON text, so both are turned into an object before comparing.
        if (c.type == 22) {
            EXPECT_EQ(data.value<MTMessageEntityPtr>(), quoted);
        } else {
            const QJsonObject sent = data.typeId() == QMetaType::QVariantMap
                                         ? QJsonObject::fromVariantMap(data.toMap())
                                         : QJsonDocument::fromJson(data.toString().toUtf8()).object();
            EXPECT_EQ(sent, c.content);
        }
    }
    // files is a local of this test, and the services keep a pointer to it.
    ChatFileServices::set(nullptr);
}

// ---------------------------------------------------------------- OA

class OaLinkTest : public ReplyLinkTest {
protected:
    void SetUp() override
    {
        ReplyLinkTest::SetUp();
        UserData& user = UserData::instance();
        user.cUserId = "uc-7";
        // One company id is a text and the other a number, so comparing them with a message's id
        // must not depend on the type.
        user.companyList = {QVariantMap{{"companyId", "11"}, {"employeeId", "e-11"}},
                            QVariantMap{{"companyId", 22}, {"employeeId", "e-22"}}};
    }
    void oaMessage(quint64 serverId, const QVariant& companyId, int formtype = 1)
    {
        // Type 18 is the OA form message. companyId goes into the JSON with the type it is given,
        // text or number.
        replies.stored[serverId] = withContent(
            serverId, 18,
            {{"title", "审批"}, {"companyId", QJsonValue::fromVariant(companyId)}, {"formId", "f-9"}, {"formtype", formtype}});
    }
    void open(quint64 serverId) { post("openOAUrl", QString(R"({"messageServerId":%1})").arg(serverId)); }
    static QString alert(const QString& text, const QString& button = "我知道了") { return "温馨提示|" + text + "|" + button; }
};

TEST_F(OaLinkTest, ForeignCompanyIsRefusedWithoutARequest)
{
    oaMessage(40, "33");
    open(40);
    open(41); // unknown message: nothing
    EXPECT_TRUE(replies.oaCalls.isEmpty());
    // One alert for two clicks: company 33 is not among the user's, and the unknown message 41
    // raises none.
    EXPECT_EQ(alerts, QStringList{alert("抱歉，您无权查看该内容！")});

    // Numbers and texts name the same company; the entry's employee id goes along.
    oaMessage(42, 22);
    open(42);
    ASSERT_EQ(replies.oaCalls.size(), 1);
    // The request carries texts throughout: the number 22 becomes "22" and form type 1 becomes
    // "1". The employee id is taken from the matching company, not from the message.
    EXPECT_EQ(replies.oaCalls[0].params, (QVariantMap{{"companyId", "22"}, {"employeeId", "e-22"}, {"formId", "f-9"},
                                                      {"type", "1"}, {"userId", "uc-7"}}));
    EXPECT_TRUE(replies.actions.isEmpty());
}

TEST_F(OaLinkTest, ReplyDecidesWhatOpens)
{
    const QString unavailable = alert("暂时无法查看，请稍后重试~");
    // A message in the reply wins over its addresses, and newUrl wins over oldUrl. result counts
    // as true both as a text and as a boolean; if it is false or no address is there, the alert
    // for an unavailable form appears. An address that is not a web address opens nothing and
    // raises no alert. With form type 1 an address containing redirect_ goes to sign-on, while
    // type 2 opens it directly.
    const struct {
        int formtype;
        QJsonObject reply;
        QStringList opened;
        QStringList alerts;
        QString signOn;
    } cases[] = {
        {1, {{"result", "true"}, {"message", "表单已删除"}, {"newUrl", "https://oa.example/x"}}, {}, {alert("表单已删除")}, {}},
        {1, {{"result", "true"}, {"newUrl", "https://oa.example/new"}, {"oldUrl", "https://oa.example/old"}},
         {"https://oa.example/new"}, {}, {}},
        {1, {{"result", "true"}, {"oldUrl", "https://oa.example/old"}}, {"https://oa.example/old"}, {}, {}},
        {1, {{"result", "true"}}, {}, {unavailable}, {}},
        {1, {{"result", "false"}, {"newUrl", "https://oa.example/new"}}, {}, {unavailable}, {}},
        {1, {{"result", true}, {"newUrl", "https://oa.example/new"}}, {"https://oa.example/new"}, {}, {}},
        // Only web addresses leave the client.
        {1, {{"result", "true"}, {"newUrl", "file:///etc/passwd"}}, {}, {}, {}},
        {1, {{"result", "true"}, {"newUrl", "mailto:a@b.example"}}, {}, {}, {}},
        {2, {{"result", "true"}, {"newUrl", "https://oa.example/redirect_x"}}, {"https://oa.example/redirect_x"}, {}, {}},
        {2, {{"result", "true"}, {"newUrl", "javascript:alert(1)"}}, {}, {}, {}},
        {1, {{"result", "true"}, {"newUrl", "https://oa.example/a?redirect_=1"}}, {}, {}, "https://oa.example/a?redirect_=1"},
    };
    quint64 id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(QJsonDocument(c.reply).toJson(QJsonDocument::Compact).toStdString());
        // The recorders are shared by the cases, so each starts empty and counts only its own
        // calls.
        replies.oaCalls.clear();
        replies.signOns.clear();
        replies.opened.clear();
        alerts.clear();
        oaMessage(++id, "11", c.formtype);
        open(id);
        ASSERT_EQ(replies.oaCalls.size(), 1);
        replies.oaCalls[0].success(c.reply);
        QStringList opened;
        for (const QUrl& u : replies.opened)
            opened << u.toString();
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(alerts, c.alerts);
        EXPECT_EQ(replies.signOns.isEmpty() ? QString() : replies.signOns[0].first, c.signOn);
    }

    alerts.clear();
    oaMessage(200, "11");
    open(200);
    // A request that fails ends in the same alert as a reply without an address.
    replies.oaCalls.last().failure(WebError{WebError::Timeout, 0, "timeout"});
    EXPECT_EQ(alerts, QStringList{unavailable});
}

TEST_F(OaLinkTest, SignOnAddsTheTokenOrFallsBackToTheOldAddress)
{
    const QString newUrl = "https://oa.example/go?redirect_=1";
    // A token is appended to the new address as u_snap. With an empty token the old address opens,
    // or the new one without a token if there is no old one. A failed sign-on opens nothing: its
    // text is shown with its own button, or the usual alert if it has none.
    const struct {
        QString oldUrl;
        bool ok;
        QString value;
        QString opened;
        QString alert;
    } cases[] = {
        {"https://oa.example/old", true, "tok", newUrl + "&u_snap=tok", {}},
        {"https://oa.example/old", true, "", "https://oa.example/old", {}},
        {"", true, "", newUrl, {}},
        {"https://oa.example/old", false, "服务不可用", {}, alert("服务不可用", "确定")},
        {"https://oa.example/old", false, "", {}, alert("暂时无法查看，请稍后重试~")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString() + " " + c.oldUrl.toStdString());
        replies.signOns.clear();
        replies.opened.clear();
        alerts.clear();
        view->loadSLoginNew(newUrl, c.oldUrl);
        ASSERT_EQ(replies.signOns.size(), 1);
        EXPECT_EQ(replies.signOns[0].first, newUrl);
        // Plays the service's answer. The value is the token when ok is true and the error text
        // when it is false.
        replies.signOns[0].second(c.ok, c.value);
        EXPECT_EQ(replies.opened.isEmpty() ? QString() : replies.opened[0].toString(), c.opened);
        EXPECT_EQ(alerts.isEmpty() ? QString() : alerts[0], c.alert);
    }

    // Without a sign-on service the old address opens.
    MsgViewServices::setHost(&host);
    host.opened.clear();
    view->loadSLoginNew(newUrl, "https://oa.example/old");
    ASSERT_EQ(host.opened.size(), 1);
    EXPECT_EQ(host.opened[0].toString(), "https://oa.example/old");
}

} // namespace

// The page's forward takes the first id only; a deleted or recalled message gets its tip and
// no picker.
TEST_F(ReplyLinkTest, ForwardOpensThePickerForTheFirstLiveMessageOnly)
{
    QList<quint64> picked;
    // Stands in for the picker and notes which message it was opened for.
    const auto open = [&](QWidget*, const MTMessageEntityPtr& m) { picked << m->messageServerID(); };
    // Types 14 and 13 are the deleted and the recalled message; both are stored, so they are found
    // and then turned down.
    for (const auto& m : {text(41, "第一条"), text(42, "第二条"), withContent(43, 14, {}), withContent(44, 13, {})})
        replies.stored[m->messageServerID()] = m;
    // The page sends its ids as JSON text. Of 41 and 42 only 41 is forwarded; an empty list, an
    // empty text and the unknown id 99 open nothing and leave no tip.
    for (const char* data : {"[41,42]", "[]", "", "[99]"})
        view->x_forwardMessages(QString::fromLatin1(data), open);
    EXPECT_EQ(picked, QList<quint64>{41});
    // The ids may also come as a list and not as text. Neither call opens the picker, and each
    // leaves the tip for its kind.
    view->x_forwardMessages(QVariantList{43}, open);
    view->x_forwardMessages(QStringLiteral("[44]"), open);
    EXPECT_EQ(picked, QList<quint64>{41});
    EXPECT_EQ(replies.tips, (QStringList{"消息已删除~", "消息已撤回~"}));
}
