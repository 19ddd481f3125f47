// The history window around its page: its title for people outside the roster and the record
// window a page opens.

#include "MsgViewFixture.h"

#include "core/GKClientState.h"
#include "db/MTDatabaseUtil.h"
#include "login/VLTempUserModule.h"
#include "msgview/VLChatWKWebView.h"
#include "msgview/history/VLChatHistoryWindowC.h"
#include "support/ShownText.h"
#include "support/StoreHold.h"
#include "support/TestUtil.h"

#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include "ui/GKSearchBaseView.h"

using namespace velune;
using namespace velune::test;

namespace {

class HistoryWindowTest : public MsgViewTest {
protected:
    void SetUp() override
    {
        MsgViewTest::SetUp();
        VLTempUserModule::shareInstance().setRequest(
            [this](const QString&, std::function<void(std::optional<QJsonObject>)> answer) { pending << std::move(answer); });
        GKClientState::shareInstance().setUserState(GKClientState::UserOnline);
    }
    void TearDown() override
    {
        VLTempUserModule::shareInstance().setRequest({});
        VLTempUserModule::shareInstance().clearAllTempUser();
        MsgViewTest::TearDown();
    }
    static QJsonObject answerWith(const QString& imId, const QString& name)
    {
        return {{"result", "true"}, {"userList", QJsonArray{QJsonObject{{"imid", imId}, {"name", name}}}}};
    }
    QList<std::function<void(std::optional<QJsonObject>)>> pending;
};

TEST_F(HistoryWindowTest, AStrangersChatIsTitledWithTheTemporaryUser)
{
    VLChatHistoryWindowC window;
    window.setSession(session("29001"));
    window.setWindowTitleFromSession();
    ASSERT_EQ(pending.size(), 1) << "the person is asked for";
    EXPECT_TRUE(window.windowTitle().isEmpty());
    pending.takeFirst()(answerWith("29001", "访客"));
    drainMainQueue();
    EXPECT_EQ(window.windowTitle(), "访客");

    // Known now: titled at once, nobody asked.
    VLChatHistoryWindowC again;
    again.setSession(session("29001"));
    again.setWindowTitleFromSession();
    EXPECT_EQ(again.windowTitle(), "访客");
    EXPECT_TRUE(pending.isEmpty());

    // An answer that comes after the window turned to another chat leaves its title alone.
    auto named = session("29002");
    named->setName("张三");
    window.setSession(session("29003"));
    window.setWindowTitleFromSession();
    ASSERT_EQ(pending.size(), 1);
    window.setSession(named);
    window.setWindowTitleFromSession();
    EXPECT_EQ(window.windowTitle(), "张三");
    pending.takeFirst()(answerWith("29003", "迟到的人"));
    drainMainQueue();
    EXPECT_EQ(window.windowTitle(), "张三");
}

TEST_F(HistoryWindowTest, ARecordWindowPagesWithAModuleOfItsOwn)
{
    struct Sink : ChatScriptSink {
        void evaluateScript(const QString&, std::function<void(bool, const QString&)> done) override
        {
            if (done)
                done(true, {});
        }
        void loadPage(const QUrl&) override {}
    } chatSink;
    VLChatWebController chat(&chatSink);
    chat.module = VLChatWebModule::initWithSession(session("2001", 40));
    chat.module->setFirstMessageID(40);
    // The chat page is fetching older messages when the record opens.
    chat.module->setLoadingHistoryMessage(true);
    host.showMsgRecordWindow(chat, {text(91, "第一条"), text(92, "第二条")}, {{"boundle_key", "k-9"}, {"boundle_title", "记录"}});
    auto* window = qobject_cast<VLChatHistoryWindowC*>(chat.msgsRecordWinC.data());
    ASSERT_TRUE(window);
    const auto& recordModule = window->wkWebView()->controller().module;
    ASSERT_TRUE(recordModule);
    EXPECT_NE(recordModule, chat.module) << "the chat's paging state stays the chat's";
    EXPECT_EQ(recordModule->session(), chat.module->session());
    // Loading the record page leaves the chat's paging where it was: its fetch stays in flight.
    EXPECT_TRUE(chat.module->loadingHistoryMessage());
    EXPECT_EQ(chat.module->firstMessageID(), 40u);
    window->close();
    delete window;
}

// Dragging the window's edge refits the hits: the rows stay, only their heights change.
TEST_F(HistoryWindowTest, ResizingTheSearchRefitsItsRowsWithoutRebuildingThem)
{
    velune::test::OwnStore own(QStringLiteral("100001"), QStringLiteral("20001"));
    MTDatabaseUtil& store = MTDatabaseUtil::instance();
    QList<MTMessageEntityPtr> stored;
    for (quint64 i = 1; i <= 3; ++i)
        stored << text(700 + i, QStringLiteral("评审报告第%1版，请各位在周五之前看完并写下意见。").arg(i).repeated(4));
    ASSERT_TRUE(store.insertMessages(stored));

    {
        VLChatHistoryWindowC window;
        window.setSession(session("2001"));
        window.resize(700, 600);
        window.show();
        window.searchField()->setText(QStringLiteral("评审"));
        window.controlTextDidChange();
        ASSERT_TRUE(waitUntil([&] { return window.searchResult().size() == 3 && window.tableView()->count() == 3; }))
            << window.searchResult().size();
        QList<QPointer<QWidget>> rows;
        QList<int> heights;
        for (int r = 0; r < 3; ++r) {
            rows << window.tableView()->itemWidget(window.tableView()->item(r));
            heights << window.tableView()->item(r)->sizeHint().height();
        }
        window.resize(420, 600);
        drainMainQueue();
        ASSERT_EQ(window.tableView()->count(), 3);
        for (int r = 0; r < 3; ++r) {
            EXPECT_TRUE(rows[r]) << r;
            EXPECT_EQ(window.tableView()->itemWidget(window.tableView()->item(r)), rows[r].data()) << r;
            EXPECT_GT(window.tableView()->item(r)->sizeHint().height(), heights[r]) << "a narrower list wraps more";
        }
        window.close();
    }
}

// A hit shows the sender's name and the message as they were written, whatever they hold.
TEST_F(HistoryWindowTest, AHitShowsTheSendersNameAndTextLiterally)
{
    const QString written = QStringLiteral("<b>z</b><img src=\"http://127.0.0.1:9/x.png\"> & <");
    addUser(QStringLiteral("2001"), written);
    VLChatHistoryWindowSearchCell cell;
    cell.setMessage(text(701, QStringLiteral("报告") + written), QStringLiteral("报告"));
    EXPECT_EQ(shownText(cell.nameTF()), written);
    EXPECT_EQ(shownText(cell.contentTF()), QStringLiteral("报告") + written);
}

} // namespace

// The web view made ahead is the one the window takes: making the window makes no view.
TEST_F(HistoryWindowTest, TheWindowAdoptsTheViewMadeAheadAndMakesNoneItself)
{
    VLChatWKWebView::startEngine();
    VLChatWKWebView::makeSpare();
    const int made = VLChatWKWebView::made();
    VLChatWKWebView::makeSpare();
    EXPECT_EQ(VLChatWKWebView::made(), made) << "a second spare";

    VLChatHistoryWindowC window;
    EXPECT_EQ(VLChatWKWebView::made(), made);
    ASSERT_NE(window.wkWebView(), nullptr);
    EXPECT_EQ(window.wkWebView()->parentWidget(), &window);

    // With no spare left the next window makes its own.
    VLChatHistoryWindowC second;
    EXPECT_EQ(VLChatWKWebView::made(), made + 1);
    EXPECT_EQ(second.wkWebView()->parentWidget(), &second);
}
