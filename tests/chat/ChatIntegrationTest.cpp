#include "ChatFixture.h"

#include "chat/SessionsChatHub.h"
#include "chat/emotion/EmotionPopoverViewMangager.h"
#include "chat/pane/GKChattingViewController.h"
#include "devserver/ImTestClient.h"
#include "im/GKTcpClientManager.h"
#include "im/ImLoginSequence.h"
#include "im/api/GKLoginAPI.h"
#include "login/VLTempUserModule.h"
#include "sessions/MTSessionModule.h"
#include "proto/login.pb.h"
#include "proto/message.pb.h"
#include "support/MainThreadWaitGuard.h"
#include "support/StoreHold.h"
#include "web/WebFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

namespace chat_integration_test {

using namespace velune;
using namespace velune::test;
using namespace velune::devserver;
using namespace velune::devserver::test;

namespace {

class ChatIntegrationTest : public WebClientTest {
protected:
    void SetUp() override
    {
        WebClientTest::SetUp();
        if (HasFatalFailure())
            return;
        GKClientState::shareInstance().resetForTesting();
        ModelServices::setUsers(&users);
        ModelServices::setGroups(&groups);
        ChatServices::setHub(&hub);
        ChatServices::resetHooks();
        Alerts::instance().setAnswerer([this](const AlertRequest& r) {
            alerts << r;
            return Alerts::kFirstButton;
        });
        VLTempUserModule::shareInstance().clearAllTempUser();
        VLTempUserModule::shareInstance().setRequest(
            [](const QString& imids, std::function<void(std::optional<QJsonObject>)> reply) {
                GKHttpModule::httpsPostWithUrl(
                    GKHttpModule::baseUrl(WebHostKind::UserCenter) + "usercenter/app/IM/allow/getUserInfoByImidsNew.do",
                    {{"imids", imids}}, [reply](const QJsonObject& r) { reply(r); },
                    [reply](const WebError&) { reply(std::nullopt); });
            });
    }
    void TearDown() override
    {
        pane.reset();
        drainMainQueue();
        MTSessionModule::shareInstance().clearAllSessions();
        VLTempUserModule::shareInstance().setRequest({});
        VLTempUserModule::shareInstance().clearAllTempUser();
        Alerts::instance().setAnswerer({});
        ChatServices::setHub(nullptr);
        ChatServices::resetHooks();
        ModelServices::setUsers(nullptr);
        ModelServices::setGroups(nullptr);
        GKTcpClientManager::instance().disconnect();
        // Signed out as a logout leaves the client, so the link's upkeep ends its session too.
        GKClientState::shareInstance().setUserState(GKClientState::UserLoggedOut);
        GKClientState::shareInstance().resetForTesting();
        WebClientTest::TearDown();
    }

    QJsonObject imCredentials(const QJsonObject& user)
    {
        return post(WebHost::UserCenter, "usercenter/app/IM/allow/loginIMNew.do", {{"userId", user.value("cUserId").toString()}},
                    {}, userToken(user))
            .json();
    }
    // The client under test goes online as lijing (20002).
    void loginClient()
    {
        const auto user = signInClient("lijing");
        const auto credentials = imCredentials(user);
        ASSERT_EQ(credentials.value("result").toString(), "true");
        auto& login = ImLoginSequence::instance();
        login.setServer(QStringLiteral("127.0.0.1"), server.im().port());
        login.setCredentials({user.value("cUserId").toString(), credentials.value("imKey").toString(),
                              user.value("token").toString(), QStringLiteral("MAC/1.0.0-1,imversion=1")});
        int result = 0;
        login.loginWithIM([&](const MTUserEntityPtr&) { result = 1; }, [&](const QString&) { result = -1; });
        ASSERT_TRUE(waitUntil([&] { return result != 0; }, 15000));
        ASSERT_EQ(result, 1);
        ASSERT_EQ(GKClientState::shareInstance().userID(), QStringLiteral("20002"));
    }
    // A second IM login, as zhangwei (20003) on another device.
    std::unique_ptr<ImTestClient> loginOther(const QString& account) { return imClientOf(account, pb::ClientType1); }
    GKChattingViewController& open(const QString& peerId)
    {
        pane = GKChattingViewController::create();
        auto session = MTSessionEntity::initWithOriginID(peerId, 1);
        MTSessionModule::shareInstance().addSessions({session}, false);
        pane->setModule(GKChattingViewModule::initWithSession(session));
        pane->setDataToHeader();
        pane->p_reUpdateDataToWebView();
        pane->show();
        drainMainQueue();
        return *pane;
    }

    FakeUsers users;
    FakeGroups groups;
    // The client's own road: the sessions hub and the shared send manager behind it.
    SessionsChatHub hub;
    QList<AlertRequest> alerts;
    std::shared_ptr<GKChattingViewController> pane;
};

// A colleague outside the local roster: the first Return asks the back end whether the two
// are contacts, and the message goes out on the positive answer and reaches the other client.
TEST_F(ChatIntegrationTest, TheSentMessageReachesTheOtherClient)
{
    loginClient();
    if (HasFatalFailure())
        return;
    auto other = loginOther("zhangwei");
    auto& p = open(QStringLiteral("20003"));
    p.inputView()->insertPlainText(QStringLiteral("你好 zhangwei"));
    QTest::keyClick(p.inputView(), Qt::Key_Return);
    const auto pushed = other->next<pb::IMMsgData>(3, 769, 10000);
    ASSERT_TRUE(pushed) << "no message pushed; relation " << p.userRelationship().toStdString() << " in flight "
                        << p.taskingMsgs().size() << " failed " << p.sendFailMsgs().size() << " input '"
                        << p.inputView()->toPlainText().toStdString() << "'";
    EXPECT_EQ(pushed->fromuserid(), 20002u);
    const auto received = MTMessageEntity::initWithMessageData(*pushed);
    EXPECT_TRUE(received->messageContent().contains(QStringLiteral("你好 zhangwei"))) << received->messageContent().toStdString();
    EXPECT_EQ(p.userRelationship(), ChatTexts::relationSendMessage);
    ASSERT_TRUE(waitUntil([&] { return p.taskingMsgs().isEmpty(); }, 10000));
    EXPECT_TRUE(p.sendFailMsgs().isEmpty());
    EXPECT_GT(p.session()->lastMsgID(), 0);
    EXPECT_TRUE(alerts.isEmpty());
}

// A yes that comes after the question repeats only the action that asked: the emotion button
// does nothing more, a dropped file goes out, and the draft in the input is sent for neither.
TEST_F(ChatIntegrationTest, ALaterYesRepeatsOnlyTheAskingActionAndNeverSendsTheDraft)
{
    loginClient();
    if (HasFatalFailure())
        return;
    QStringList filesSent;
    ChatServices::hooks().sendFileWithPath = [&](const QString& path, const QString& sessionId) {
        filesSent << sessionId + u':' + QFileInfo(path).fileName();
        return true;
    };
    QTemporaryDir dir;
    const QString dropped = dir.filePath(QStringLiteral("minutes.txt"));
    QFile file(dropped);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("minutes") > 0);
    file.close();

    struct Case {
        const char* what;
        QString peer;
        std::function<void(GKChattingViewController&)> act;
        QStringList files;
    };
    const Case cases[] = {
        {"the emotion button", QStringLiteral("20003"), [](GKChattingViewController& p) { p.emotionClick(); }, {}},
        {"a dropped file", QStringLiteral("20004"), [&](GKChattingViewController& p) { p.dragFileWithfilePath(dropped); },
         {QStringLiteral("20004:minutes.txt")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        filesSent.clear();
        auto& p = open(c.peer);
        p.inputView()->insertPlainText(QStringLiteral("还没写完的话"));
        c.act(p);
        ASSERT_TRUE(waitUntil([&] { return p.userRelationship() == ChatTexts::relationSendMessage; }, 10000))
            << "relation " << p.userRelationship().toStdString();
        // A dropped file goes once the looks' worker has looked at it.
        EXPECT_TRUE(waitUntil([&] { return filesSent.size() == c.files.size(); }));
        drainMainQueue();
        EXPECT_TRUE(p.taskingMsgs().isEmpty()) << "the draft went out";
        EXPECT_EQ(p.inputView()->toPlainText(), QStringLiteral("还没写完的话"));
        // A dropped file goes once it has been looked at, off the GUI thread.
        EXPECT_TRUE(waitUntil([&] { return filesSent.size() >= c.files.size(); }, 10000));
        EXPECT_EQ(filesSent, c.files);
    }
}

// A collected emotion goes out at once as an image marker around its full address, with
// nothing uploaded, and is acknowledged like any message.
TEST_F(ChatIntegrationTest, ACollectedEmotionReachesTheOtherClientAsAnImageMarker)
{
    loginClient();
    if (HasFatalFailure())
        return;
    auto other = loginOther("zhangwei");
    auto& p = open(QStringLiteral("20003"));
    p.emotionViewControllerSelectEmotionUrlPath(nullptr, QStringLiteral("/emo/liked.png"), QString());
    ASSERT_EQ(p.taskingMsgs().size(), 1);
    const auto pushed = other->next<pb::IMMsgData>(3, 769, 10000);
    ASSERT_TRUE(pushed);
    const auto received = MTMessageEntity::initWithMessageData(*pushed);
    const QString address = EmotionPages::mediaBaseUrl() + QStringLiteral("/emo/liked.png");
    EXPECT_TRUE(received->messageContent().contains(UtilTools::composeImageMarker(address)))
        << received->messageContent().toStdString();
    ASSERT_TRUE(waitUntil([&] { return p.taskingMsgs().isEmpty(); }, 10000));
    EXPECT_TRUE(p.sendFailMsgs().isEmpty());
    EXPECT_GT(p.session()->lastMsgID(), 0);
}

// An outsider who is no friend: the back end says no, the user is told, nothing is sent.
TEST_F(ChatIntegrationTest, AnOutsiderWhoIsNoContactIsRefused)
{
    loginClient();
    if (HasFatalFailure())
        return;
    auto& p = open(QStringLiteral("20101"));
    QTest::keyClicks(p.inputView(), QStringLiteral("hello"));
    QTest::keyClick(p.inputView(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }, 10000));
    EXPECT_EQ(alerts[0].text, ChatTexts::notContact);
    EXPECT_EQ(p.userRelationship(), ChatTexts::relationTempUser);
    EXPECT_EQ(p.inputView()->toPlainText(), QStringLiteral("hello"));
}

// A contact question that fails lets this message go but is asked again next time.
TEST_F(ChatIntegrationTest, AFailedContactQueryDoesNotStick)
{
    loginClient();
    if (HasFatalFailure())
        return;
    // The business host is unreachable: the question fails, the user centre still answers.
    QFile file(QStringLiteral(":/velune/deployment.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject all = QJsonDocument::fromJson(file.readAll()).object();
    all.insert("crypto", DeploymentSettings::instance().value("crypto"));
    all.insert("web", DeploymentSettings::instance().value("web"));
    QJsonObject web = all.value("web").toObject();
    web.insert("business", QJsonObject{{"url", "http://127.0.0.1:9/"}});
    all.insert("web", web);
    DeploymentSettings::instance().setValues(all);
    auto& p = open(QStringLiteral("20003"));
    QTest::keyClicks(p.inputView(), QStringLiteral("one"));
    QTest::keyClick(p.inputView(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return p.inputView()->toPlainText().isEmpty(); }, 20000)) << "sent on a failed question; relation " << p.userRelationship().toStdString() << " alerts " << alerts.size()
        << " base " << GKHttpModule::baseUrl(WebHostKind::Business).toStdString();
    EXPECT_TRUE(p.userRelationship().isEmpty()) << "a failure is not remembered";
}

// Opening a chat asks the server for the recalls made while this client was away, from the
// newest stored message: read on the store's queue, so the pane opens before the store answers.
TEST_F(ChatIntegrationTest, OpeningAChatAsksForTheAwayRecallsWithoutWaitingForTheStore)
{
    loginClient();
    if (HasFatalFailure())
        return;
    // lijing's own store, for this case only.
    struct Store {
        Store()
        {
            MTDatabaseUtil::instance().setAccountProvider([] {
                MTDatabaseAccount account;
                account.cUserId = QStringLiteral("100002");
                account.imId = QStringLiteral("20002");
                return account;
            });
            MTDatabaseUtil::instance().openCurrentUserDB();
        }
        ~Store()
        {
            MTDatabaseUtil::instance().closeCurrentUserDB();
            MTDatabaseUtil::instance().setAccountProvider({});
        }
    } store;
    ASSERT_TRUE(MTDatabaseUtil::instance().currentQueue());
    // The server asks only in a conversation it holds.
    const quint32 last = server.im().sendUserMessages(20003, 20002, {QJsonObject{{"content", "早"}}});
    ASSERT_NE(last, 0u);
    ASSERT_TRUE(MTDatabaseUtil::instance().insertMessages({MTMessageEntity::initWithServerMessageIDType(
        last, 1, 0, 1700000041, QStringLiteral("20003"), QStringLiteral("20003"), QStringLiteral("20002"),
        QStringLiteral(R"({"content":"早"})"), 1)}));
    const auto asked = [&] { return server.im().missedRecallQueries().size(); };
    const auto before = asked();
    MainThreadWaitFails guard;
    auto hold = holdStore();
    open(QStringLiteral("20003"));
    EXPECT_EQ(asked(), before);
    hold->release();
    ASSERT_TRUE(waitUntil([&] { return asked() > before; }, 10000));
    EXPECT_FALSE(hold->outwaited->load()) << "the main thread waited for the store";
    EXPECT_EQ(server.im().missedRecallQueries().last().upTo, last);
}

} // namespace
} // namespace chat_integration_test
