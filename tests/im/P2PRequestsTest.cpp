/*
 * Checks peer-to-peer commands from text to effect. A command is a small JSON text with service,
 * command and content, wrapped in a protobuf message with sender and receiver. The tests cover
 * building that text, sending it without waiting for a reply, and receiving it as a push under the
 * same service and command ids. P2PCommandDispatcher then sorts the pushed map into a kind and
 * calls its hooks or posts a notification. Hooks are plain function members that each test sets as
 * needed.
 */
#include "RequestTestSupport.h"

#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "im/requests/P2PRequests.h"
#include "proto/PbMessage.h"
#include "proto/switch_service.pb.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace velune;
using namespace velune::test;

namespace {

class P2PRequestsTest : public RequestTest {
protected:
    // User 1001 is the sender that the roster command fills in by itself and the receiver of the
    // pushed commands.
    void SetUp() override
    {
        RequestTest::SetUp();
        GKClientState::shareInstance().setUserID(QStringLiteral("1001"));
    }

    // An unreadable body becomes an empty message, so the field checks fail instead of the access
    // to a missing value.
    static pb::IMP2PCmdMsg sent(const ImPacket& packet)
    {
        return pb::parse<pb::IMP2PCmdMsg>(packet.body).value_or(pb::IMP2PCmdMsg());
    }
};

// Builds the body a peer would push; the text is taken as it is, so malformed JSON can be passed
// too.
QByteArray command(quint32 from, quint32 to, const QString& text)
{
    pb::IMP2PCmdMsg msg;
    msg.set_fromuserid(from);
    msg.set_touserid(to);
    msg.set_cmdmsgdata(text.toStdString());
    return pb::encode(msg).value();
}

} // namespace

TEST_F(P2PRequestsTest, CommandTextsKeepTheirExactFormAndEscapeTheContent)
{
    // Comparing whole strings fixes the key order cmd_id, content, service_id and the absence of
    // spaces. Content is embedded as a JSON string even when it holds JSON itself, so its quotes
    // and the backslash in p\w are escaped once more. The line break in the last case is a real
    // one and leaves as the two characters \n.
    struct Case {
        int service, command;
        QString content;
        const char* text;
    } cases[] = {
        {1, 65537, "shakewindow", R"({"cmd_id":65537,"content":"shakewindow","service_id":1})"},
        {4, 262145, "", R"({"cmd_id":262145,"content":"","service_id":4})"},
        {4, 262154, R"({"host":"10.0.0.2","port":5900,"pwd":"p\w"})",
         R"({"cmd_id":262154,"content":"{\"host\":\"10.0.0.2\",\"port\":5900,\"pwd\":\"p\\w\"}","service_id":4})"},
        {1, 65537, "窗口\n抖动", R"({"cmd_id":65537,"content":"窗口\n抖动","service_id":1})"},
    };
    for (const auto& c : cases) {
        const QString text = GKSendP2PCmdAPI::contentFor(c.service, c.command, c.content);
        EXPECT_EQ(text, QString::fromUtf8(c.text));
        // Whatever the content, the receiver gets it back intact.
        const QJsonObject parsed = QJsonDocument::fromJson(text.toUtf8()).object();
        EXPECT_EQ(parsed.value("content").toString(), c.content) << c.text;
    }
}

TEST_F(P2PRequestsTest, CommandsGoOutUnfiledAndAPushOfTheSameIdsStillArrives)
{
    auto& log = PushLog<VAVShakeP2PNotifiyAPI>::forCase();
    ASSERT_TRUE(log.registered());

    const QString shake = GKSendP2PCmdAPI::contentFor(1, 65537, "shakewindow");
    auto send = exchange(std::make_shared<GKSendP2PCmdAPI>(), QVariantList{"1001", 1002, shake, 1000});
    EXPECT_EQ(send.request.serviceId, 6);
    EXPECT_EQ(send.request.commandId, 1537);
    // The prefix encodes sender 1001 and receiver 1002, then key 1A for the text field and its
    // length 0x37, the 55 bytes of the shake text.
    EXPECT_EQ(hexOf(send.request.body), hexOf(hex("08 E9 07 10 EA 07 1A 37") + shake.toUtf8()));

    // Only receiver, command and service are passed; the service given as text still goes out as
    // the number 6.
    auto roster = exchange(std::make_shared<VAVShakeAPI>(), QVariantList{"1002", 1, "6"});
    const auto msg = sent(roster.request);
    EXPECT_EQ(msg.fromuserid(), 1001u);
    EXPECT_EQ(msg.touserid(), 1002u);
    EXPECT_EQ(msg.cmdmsgdata(), R"({"cmd_id":1,"content":"","service_id":6})");
    // Neither send is filed as awaiting a reply. That is what lets the next push, which reuses a
    // sent sequence number, reach the push handler.
    EXPECT_EQ(schedule.filedRequestCount(), 0);

    // A command arriving with the shake's own number is a push, not its reply.
    peer.push(6, 1537, command(1002, 1001, shake), roster.request.seqNo);
    ASSERT_TRUE(log.waitFor(1));
    EXPECT_EQ(log.results().at(0).toMap(),
              (QVariantMap{{"msgdata", shake}, {"fromid", 1002u}, {"toid", 1001u}}));
    // Lets a wrongly matched reply callback run before both counters are checked for 0.
    drainMainQueue();
    EXPECT_EQ(roster.outcome->calls, 0);
    EXPECT_EQ(send.outcome->calls, 0);
}

TEST_F(P2PRequestsTest, ReceivedCommandsAreSortedAndAssistanceNeedsTheExpectedPeer)
{
    P2PCommandDispatcher dispatcher;
    dispatcher.isAssistancePeer = [](const QString& from) { return from == QLatin1String("2002"); };
    // Builds the same map that a received push yields: the text under msgdata and numeric ids
    // under fromid and toid.
    auto received = [](quint32 from, quint32 to, const QString& text) {
        return QVariant(QVariantMap{{"msgdata", text}, {"fromid", from}, {"toid", to}});
    };
    // Service 6 reloads the roster for commands 1 and 2 only. Service 4 accepts any command, but
    // the sender must pass isAssistancePeer and the receiver must be the user handed to classify.
    // Ids may be numbers or texts, and text that doesn't parse to a JSON object is ignored.
    struct Case {
        const char* name;
        quint32 from, to;
        QString text;
        P2PCommand::Kind kind;
    } cases[] = {
        {"friend removed", 1002, 1001, R"({"cmd_id":1,"content":"","service_id":6})", P2PCommand::RosterReload},
        {"friend accepted, ids as texts", 1002, 1001, R"({"cmd_id":"2","content":"","service_id":"6"})", P2PCommand::RosterReload},
        {"unknown roster command", 1002, 1001, R"({"cmd_id":3,"content":"","service_id":6})", P2PCommand::Ignored},
        {"shake", 1002, 1001, R"({"cmd_id":65537,"content":"shakewindow","service_id":1})", P2PCommand::Shake},
        {"assistance from the peer", 2002, 1001, R"({"cmd_id":262147,"content":"","service_id":4})", P2PCommand::Assistance},
        {"assistance, any command", 2002, 1001, R"({"cmd_id":7,"content":"","service_id":4})", P2PCommand::Assistance},
        {"assistance from someone else", 3003, 1001, R"({"cmd_id":262147,"content":"","service_id":4})", P2PCommand::Ignored},
        {"assistance meant for another user", 2002, 1009, R"({"cmd_id":262147,"content":"","service_id":4})", P2PCommand::Ignored},
        {"unescaped quote in the content", 1002, 1001, R"({"cmd_id":65537,"content":"a"b","service_id":1})", P2PCommand::Ignored},
        {"not an object", 1002, 1001, "[1,2]", P2PCommand::Ignored},
    };
    for (const auto& c : cases) {
        const P2PCommand got = dispatcher.classify(received(c.from, c.to, c.text), "1001");
        EXPECT_EQ(got.kind, c.kind) << c.name;
        if (got.kind != P2PCommand::Ignored) {
            // The sender comes from the surrounding message, not from the JSON, and is added to
            // the command as text.
            EXPECT_EQ(got.command.value("fromid"), QVariant(QString::number(c.from))) << c.name;
        }
    }
    // With no isAssistancePeer set, even the request accepted above is ignored: assistance has to
    // be enabled by supplying the check.
    P2PCommandDispatcher noAssistance;
    EXPECT_EQ(noAssistance.classify(received(2002, 1001, R"({"cmd_id":262147,"content":"","service_id":4})"), "1001").kind,
              P2PCommand::Ignored);
}

TEST_F(P2PRequestsTest, DispatcherActsOnPushedCommands)
{
    P2PCommandDispatcher dispatcher;
    int reloads = 0;
    QVariantMap assisted;
    dispatcher.reloadRoster = [&] { ++reloads; };
    dispatcher.assistance = [&](const QVariantMap& c) { assisted = c; };
    dispatcher.isAssistancePeer = [](const QString& from) { return from == QLatin1String("2002"); };
    QObject owner;
    QVariantMap shakeInfo;
    NotificationCenter::defaultCenter().addObserver(&owner, P2PCommandDispatcher::kP2PShakeNotification,
                                                    [&](const Notification& n) { shakeInfo = n.userInfo; });
    // The pushes come in through the scheduler as the registered dispatcher would get them.
    auto& log = PushLog<VAVShakeP2PNotifiyAPI>::forCase();
    ASSERT_TRUE(log.registered());
    peer.push(6, 1537, command(1002, 1001, R"({"cmd_id":2,"content":"","service_id":6})"));
    peer.push(6, 1537, command(1002, 1001, GKSendP2PCmdAPI::contentFor(1, 65537, "shakewindow")));
    peer.push(6, 1537, command(2002, 1001, GKSendP2PCmdAPI::contentFor(4, 262146, "")));
    ASSERT_TRUE(log.waitFor(3));
    // The log only records the pushes, so they are handed to this local dispatcher by hand, in the
    // order they arrived.
    for (const QVariant& pushed : log.results())
        dispatcher.handle(pushed);
    // Waits for all three effects together, since they need not be complete when handle returns.
    // The count of exactly 1 also shows that the shake and assistance commands don't reload the
    // roster.
    ASSERT_TRUE(waitUntil([&] { return reloads == 1 && !shakeInfo.isEmpty() && !assisted.isEmpty(); }));
    // Command and service stay numbers from the JSON, while the added sender is text.
    EXPECT_EQ(shakeInfo, (QVariantMap{{"cmd_id", 65537}, {"content", "shakewindow"}, {"service_id", 1}, {"fromid", "1002"}}));
    EXPECT_EQ(assisted.value("cmd_id"), QVariant(262146));
    EXPECT_EQ(assisted.value("fromid"), QVariant("2002"));

    GKReceiveP2PMessageAPI textForm;
    // This class reads the same message but returns both ids as text, under other key names than
    // the push above, and leaves the content unparsed.
    EXPECT_EQ(textForm.unrequestAnalysis(command(3000000000u, 1001, "x")),
              QVariant(QVariantMap{{"fromUserID", "3000000000"}, {"toUserId", "1001"}, {"content", "x"}}));
    // These bytes hold only fields 1 and 2. Without the command text the result is invalid, not a
    // map with empty content.
    EXPECT_FALSE(textForm.unrequestAnalysis(hex("08 01 10 02")).isValid());
}
