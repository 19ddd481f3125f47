/*
 * Talks to the dev server's IM side through ImTestClient connections and checks what the asking
 * client is answered and what other clients are pushed. A client first goes through logIn, which
 * signs the account in for a token and builds the IM password from that token and the account's IM
 * key; refused clients get no answer to later requests. Messages are sent and awaited by a pair of
 * numbers, for example 3/769 for a chat message and 3/770 for its acknowledgement. Expected
 * message ids, unread counts and sessions build on the demo company's stored history, so a change
 * to that data moves them.
 */
#include "DevServerFixture.h"
#include "ImTestClient.h"
#include "core/crypto/CryptoTools.h"
#include "core/crypto/Digest.h"
#include "proto/buddy.pb.h"
#include "proto/group.pb.h"
#include "proto/login.pb.h"
#include "proto/message.pb.h"
#include "proto/switch_service.pb.h"

#include <QJsonArray>

#include <memory>

namespace im_server_test {

using namespace velune::devserver;
using namespace velune::devserver::test;
namespace pb = velune::pb;

namespace {

// Users of the demo company used below.
constexpr quint32 kXiaoming = 20001; // in groups 30001, 30002, 30003
constexpr quint32 kLijing = 20002;   // in 30001, 30002
constexpr quint32 kZhangwei = 20003; // in 30001, 30002
constexpr quint32 kChenchen = 20005; // in 30001, 30003, not 30002

class ImServerTest : public DevServerTest {
protected:
    // Opens a new link that belongs to no user until a login is sent over it.
    std::unique_ptr<ImTestClient> connect() { return std::make_unique<ImTestClient>(server.im().port()); }

    // The IM password field: digest of the IM password, 00 01 02, the login token.
    static std::string passwordField(const QString& imKey, const QString& token)
    {
        // 32 hex digits, the three separator bytes, then the token. The explicit length 3 is
        // needed because the separator starts with a zero byte, which would end a C string at
        // once.
        return (velune::md5Hex(imKey.toUtf8()).toLatin1() + QByteArray("\x00\x01\x02", 3) + token.toUtf8()).toStdString();
    }

    static pb::IMLoginReq loginRequest(const QString& userId, const std::string& password,
                                       pb::ClientType type = pb::ClientType2)
    {
        pb::IMLoginReq req;
        req.set_username(userId.toStdString());
        req.set_password(password);
        req.set_onlinestatus(pb::OnlineStatus1);
        req.set_clienttype(type);
        req.set_clientversion("MAC/1.0.0-1,imversion=1");
        return req;
    }

    // Signs in at the user centre (once per account) and logs the client in over IM.
    pb::IMLoginRes logIn(ImTestClient& client, const QString& account, pb::ClientType type = pb::ClientType2)
    {
        // The token is kept, so a second client of the same user logs in with the one the first
        // client used.
        if (!tokens.contains(account))
            tokens.insert(account, signIn(account).value("token").toString());
        // The account has to be in the demo company: the pointer is used unchecked.
        const auto* user = server.accounts().company().userByAccount(account);
        // The login goes by user id, such as "100001"; the account name and the IM id 20001 are
        // not used in it.
        client.send(1, 259, loginRequest(user->userId, passwordField(server.accounts().imKey(user->userId), tokens[account]), type));
        const auto res = client.next<pb::IMLoginRes>(1, 260);
        EXPECT_TRUE(res);
        // A missing answer is recorded as a failure above, and an empty message lets the caller
        // carry on.
        return res.value_or(pb::IMLoginRes{});
    }

    // Message id and creation time go out as 0; the server assigns both, as the pushed copies
    // show.
    static pb::IMMsgData message(quint32 from, quint32 to, pb::MsgType type, const char* data)
    {
        pb::IMMsgData m;
        m.set_fromuserid(from);
        m.set_tosessionid(to);
        m.set_msgid(0);
        m.set_createtime(0);
        m.set_msgtype(type);
        m.set_msgdata(data);
        return m;
    }

    // Unread counts keyed by local session id, such as "20003" for a person and "group_30002" for
    // a group. Sessions of the two kinds can therefore share one map.
    QMap<QString, quint32> unread(ImTestClient& client, quint32 user)
    {
        pb::IMUnreadMsgCntReq req;
        req.set_userid(user);
        client.send(3, 775, req);
        QMap<QString, quint32> out;
        const auto res = client.next<pb::IMUnreadMsgCntRsp>(3, 776);
        EXPECT_TRUE(res);
        if (res)
            for (const auto& info : res->unreadinfolist())
                out.insert(velune::UtilTools::changeOriginalToLocalID(info.sessionid(), info.sessiontype()), info.unreadcnt());
        return out;
    }

    // Login tokens by account name, filled by logIn; a test that builds its own login request
    // reads them from here.
    QMap<QString, QString> tokens;
};

TEST_F(ImServerTest, LoginChecksThePasswordLayoutAndTheLoginToken)
{
    // Signs in directly instead of through logIn, as the cases need the token and key to build
    // wrong passwords from.
    const auto token = signIn("wangxiaoming").value("token").toString();
    const auto imKey = server.accounts().imKey("100001");
    struct Case {
        const char* what;
        QString userName;
        std::string password;
        int code;
    };
    // Code 1 stands for an unknown user, 2 for a password part that does not match or cannot be
    // split off, 3 for a wrong token. In "empty password part", substr(32) cuts off the digest, so
    // the field starts with the separator.
    const Case cases[] = {
        {"unknown account", "999999", passwordField(imKey, token), 1},
        {"wrong IM password", "100001", passwordField("other", token), 2},
        {"no separator", "100001", velune::md5Hex(imKey.toUtf8()).toStdString() + token.toStdString(), 2},
        {"empty password part", "100001", passwordField("", token).substr(32), 2},
        {"stale login token", "100001", passwordField(imKey, "0123456789abcdef0123456789abcdef"), 3},
    };
    for (const auto& c : cases) {
        // Each case has a fresh link, so no refusal can influence the next one.
        auto client = connect();
        client->send(1, 259, loginRequest(c.userName, c.password));
        const auto res = client->next<pb::IMLoginRes>(1, 260);
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(res->resultcode(), c.code) << c.what;
        EXPECT_FALSE(res->resultstring().empty()) << c.what;
        EXPECT_FALSE(res->has_userinfo()) << c.what;
        // Refused clients get nothing else answered.
        client->send(3, 775, pb::IMUnreadMsgCntReq{});
        EXPECT_TRUE(client->nothing(3, 776)) << c.what;
    }
    auto client = connect();
    client->send(1, 259, loginRequest("100001", passwordField(imKey, token)));
    const auto ok = client->next<pb::IMLoginRes>(1, 260);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->resultcode(), 0);
    // The user id 100001 from the login comes back as the IM id 20001, which the other requests
    // use.
    EXPECT_EQ(ok->userinfo().userid(), kXiaoming);
    EXPECT_EQ(ok->userinfo().userrealname(), "王晓明");
    // The 5 seconds leave room for the time between the server's stamp and this comparison.
    EXPECT_NEAR(double(ok->servertime()), double(QDateTime::currentSecsSinceEpoch()), 5);

    client->send(3, 773, pb::IMClientTimeReq{});
    const auto time = client->next<pb::IMClientTimeRsp>(3, 774);
    ASSERT_TRUE(time);
    EXPECT_NEAR(double(time->servertime()), double(QDateTime::currentSecsSinceEpoch()), 5);
}

TEST_F(ImServerTest, TwoClientsSeeEachOthersPresence)
{
    auto a = connect();
    // The first client has to be logged in before the second one arrives, or there would be nobody
    // to tell.
    logIn(*a, "wangxiaoming");
    auto b = connect();
    logIn(*b, "lijing");
    const auto arrived = a->next<pb::IMUserStatNotify>(2, 515);
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->userstat().userid(), kLijing);
    EXPECT_EQ(arrived->userstat().status(), pb::OnlineStatus1);

    pb::IMUsersStatReq ask;
    // The user id is left at 0 here, and the request is answered all the same.
    ask.set_userid(0);
    for (auto id : {kXiaoming, kZhangwei})
        ask.add_useridlist(id);
    b->send(2, 522, ask);
    const auto stat = b->next<pb::IMUsersStatRsp>(2, 523);
    ASSERT_TRUE(stat);
    ASSERT_EQ(stat->userstatlist_size(), 2);
    EXPECT_EQ(stat->userstatlist(0).status(), pb::OnlineStatus1);
    // Zhang Wei has no client connected, so his state is the one that users who have left get
    // below. The answer keeps the order of the ids asked for.
    EXPECT_EQ(stat->userstatlist(1).status(), pb::OnlineStatus2);

    // Closing the link is enough; the client sends no logout of its own.
    b->close();
    const auto left = a->next<pb::IMUserStatNotify>(2, 515);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->userstat().userid(), kLijing);
    EXPECT_EQ(left->userstat().status(), pb::OnlineStatus2);
}

TEST_F(ImServerTest, OneToOneMessagesAreAcknowledgedPushedAndCounted)
{
    auto a = connect();
    logIn(*a, "wangxiaoming");
    auto aPhone = connect(); // the same user on another kind of client
    // A different client type, since a second login of the same type would kick the first.
    logIn(*aPhone, "wangxiaoming", pb::ClientType17);
    auto b = connect();
    logIn(*b, "lijing");
    // There are stored messages between the two, but none that Li Jing has not read, and such a
    // session is left out of the list.
    EXPECT_FALSE(unread(*b, kLijing).contains("20001"));

    a->send(3, 769, message(kXiaoming, kLijing, pb::MsgTypeSingleText, "cipher-text"));
    const auto ack = a->next<pb::IMMsgDataAck>(3, 770);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->msgid(), 4u); // the fixture holds three messages between them
    // For the sender the session is named by the other person.
    EXPECT_EQ(ack->sessionid(), kLijing);
    EXPECT_EQ(ack->sessiontype(), pb::SessionTypeSingle);
    // The receiver and the sender's other client get the same message, with sender and session
    // unchanged: the phone also sees Li Jing as the session, not its own user.
    for (auto* receiver : {b.get(), aPhone.get()}) {
        const auto pushed = receiver->next<pb::IMMsgData>(3, 769);
        ASSERT_TRUE(pushed);
        EXPECT_EQ(pushed->msgid(), 4u);
        EXPECT_EQ(pushed->fromuserid(), kXiaoming);
        EXPECT_EQ(pushed->tosessionid(), kLijing);
        // The body comes through as sent; the server does not require it to be real cipher text.
        EXPECT_EQ(pushed->msgdata(), "cipher-text");
        EXPECT_GT(pushed->createtime(), 0u);
    }
    EXPECT_TRUE(a->nothing(3, 769)); // not echoed to the sending client
    EXPECT_EQ(unread(*b, kLijing).value("20001"), 1u);
    // value() gives 0 for a missing session too, so a session left out and one listed with 0 both
    // pass.
    EXPECT_TRUE(unread(*a, kXiaoming).value("20002") == 0u); // own messages are read

    // A second message counts on; the ids of the session stay consecutive.
    b->send(3, 769, message(kLijing, kXiaoming, pb::MsgTypeSingleText, "reply"));
    // Both directions of a chat share one run of ids: after 4 from one side, the reply gets 5.
    const auto second = b->next<pb::IMMsgDataAck>(3, 770);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->msgid(), 5u);
    EXPECT_TRUE(a->next<pb::IMMsgData>(3, 769));

    // Nobody sends as somebody else.
    a->send(3, 769, message(kLijing, kXiaoming, pb::MsgTypeSingleText, "forged"));
    // The link belongs to Xiaoming while the message names Li Jing as its sender, so not even an
    // acknowledgement comes.
    EXPECT_TRUE(a->nothing(3, 770));
}

TEST_F(ImServerTest, ASendAgainUnderItsNumberIsStoredOnceAndGarbledAcksStillDeliver)
{
    auto a = connect();
    logIn(*a, "wangxiaoming");
    auto b = connect();
    logIn(*b, "lijing");
    // Later counts are compared with this one, so the size of the stored history does not matter.
    const int stored = server.im().storedMessageCount();
    const auto sent = message(kXiaoming, kLijing, pb::MsgTypeSingleText, "cipher-text");

    // Spoils the acknowledgements from here on; the push to the other client still parses.
    server.im().setGarbledReplies(true);
    // Keeps the number the message went out under, so that the resends can repeat it.
    const quint16 seq = a->send(3, 769, sent);
    // Emptied so that anything found in it afterwards must have come in answer to this send.
    a->lastBody.clear();
    EXPECT_FALSE(a->next<pb::IMMsgDataAck>(3, 770)) << "the ack does not parse";
    EXPECT_FALSE(a->lastBody.isEmpty()) << "but it came";
    const auto pushed = b->next<pb::IMMsgData>(3, 769);
    ASSERT_TRUE(pushed);
    const quint32 id = pushed->msgid();

    // The client's resends under the same number: answered, neither stored nor pushed again.
    a->sendUnder(seq, 3, 769, sent);
    // Replies are still garbled, so this resend brings no readable acknowledgement either.
    EXPECT_FALSE(a->next<pb::IMMsgDataAck>(3, 770));
    server.im().setGarbledReplies(false);
    // With replies readable again, the third send under the number shows the id given to the
    // first.
    a->sendUnder(seq, 3, 769, sent);
    const auto ack = a->next<pb::IMMsgDataAck>(3, 770);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->msgid(), id);
    // Covers both resends, as nothing was read from this client since the first push.
    EXPECT_TRUE(b->nothing(3, 769));
    EXPECT_EQ(server.im().storedMessageCount(), stored + 1);

    // A new number is a new message, and so is the same number on another connection.
    a->send(3, 769, sent);
    const auto next = a->next<pb::IMMsgDataAck>(3, 770);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->msgid(), id + 1);
    auto again = connect();
    // The other client type keeps the first connection logged in beside this one.
    logIn(*again, "wangxiaoming", pb::ClientType17);
    again->sendUnder(seq, 3, 769, sent);
    const auto other = again->next<pb::IMMsgDataAck>(3, 770);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->msgid(), id + 2);
    // Five sends, three messages: the first, the one under a new number and the one from the other
    // connection. The two resends added nothing.
    EXPECT_EQ(server.im().storedMessageCount(), stored + 3);
}

TEST_F(ImServerTest, ReadAcknowledgementClearsTheCountAndReachesTheUsersOtherClients)
{
    auto a = connect();
    logIn(*a, "wangxiaoming");
    auto aPhone = connect();
    logIn(*aPhone, "wangxiaoming", pb::ClientType17);
    auto peer = connect();
    logIn(*peer, "zhangwei");
    // Two messages from Zhang Wei are unread in the stored history.
    EXPECT_EQ(unread(*a, kXiaoming).value("20003"), 2u);

    pb::IMMsgDataReadAck read;
    // Left at 0, yet the notice below names Xiaoming: the server takes the reader from the login
    // on the link.
    read.set_userid(0);
    read.set_sessionid(kZhangwei);
    read.set_msgid(1);
    read.set_sessiontype(pb::SessionTypeSingle);
    // The reading client gets no reply, so the notice on the phone is what shows that the server
    // has handled it.
    a->send(3, 771, read);
    const auto notice = aPhone->next<pb::IMMsgDataReadNotify>(3, 772);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->userid(), kXiaoming);
    EXPECT_EQ(notice->sessionid(), kZhangwei);
    EXPECT_EQ(notice->msgid(), 1u);
    // Reading up to id 1 leaves one of the two messages; reading id 2 below takes the session out
    // of the list.
    EXPECT_EQ(unread(*a, kXiaoming).value("20003"), 1u);
    read.set_msgid(2);
    a->send(3, 771, read);
    // Asked from the phone although the other client did the reading: the count belongs to the
    // user, not to a client.
    EXPECT_FALSE(unread(*aPhone, kXiaoming).contains("20003"));
    EXPECT_TRUE(peer->nothing(3, 772)); // the peer is not told
    EXPECT_TRUE(a->nothing(3, 772));    // nor the reading client itself
}

TEST_F(ImServerTest, GroupMessagesReachOnlineMembersOnly)
{
    auto a = connect();
    logIn(*a, "wangxiaoming");
    auto b = connect();
    logIn(*b, "lijing");
    auto c = connect();
    logIn(*c, "chenchen");

    // The group id goes into the same field as a person's id; the acknowledgement then names the
    // session a group.
    a->send(3, 769, message(kXiaoming, 30002, pb::MsgTypeGroupText, "to the client team"));
    const auto ack = a->next<pb::IMMsgDataAck>(3, 770);
    ASSERT_TRUE(ack);
    // The group's stored history holds three messages, and ids are counted for each session on its
    // own.
    EXPECT_EQ(ack->msgid(), 4u);
    EXPECT_EQ(ack->sessiontype(), pb::SessionTypeGroup);
    const auto pushed = b->next<pb::IMMsgData>(3, 769);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->tosessionid(), 30002u);
    // Chenchen is online but not in this group.
    EXPECT_TRUE(c->nothing(3, 769));
    // Li Jing wrote the first of the earlier three; the others' two and the new one are unread.
    EXPECT_EQ(unread(*b, kLijing).value("group_30002"), 3u);

    // Not a member: refused, and nothing is stored.
    c->send(3, 769, message(kChenchen, 30002, pb::MsgTypeGroupText, "let me in"));
    // The refusal is silent: the sender gets neither an acknowledgement nor an error, and the
    // members see nothing.
    EXPECT_TRUE(c->nothing(3, 770));
    EXPECT_TRUE(b->nothing(3, 769));
}

TEST_F(ImServerTest, FixtureHistoryComesAsUnreadCountsPagesAndLookups)
{
    auto a = connect();
    logIn(*a, "wangxiaoming");
    const auto counts = unread(*a, kXiaoming);
    // Compares the whole map, so a session with nothing unread, such as the one with Li Jing, must
    // not appear.
    EXPECT_EQ(counts, (QMap<QString, quint32>{{"20003", 2}, {"20101", 1}, {"group_30002", 3}, {"group_30003", 1}}));

    // Asks for up to count messages from the id `from` downwards, newest first. A `from` of 0
    // starts at the latest message.
    const auto page = [&](quint32 session, int type, quint32 from, quint32 count) {
        pb::IMGetMsgListReq req;
        req.set_userid(kXiaoming);
        req.set_sessiontype(static_cast<pb::SessionType>(type));
        req.set_sessionid(session);
        req.set_msgidbegin(from);
        req.set_msgcnt(count);
        a->send(3, 777, req);
        QList<quint32> ids;
        const auto res = a->next<pb::IMGetMsgListRsp>(3, 778);
        EXPECT_TRUE(res);
        // EXPECT_TRUE does not stop the lambda, so a missing answer has to be guarded against here
        // and gives an empty page.
        if (res) {
            EXPECT_EQ(res->sessionid(), session);
            for (const auto& m : res->msglist())
                ids << m.msgid();
        }
        return ids;
    };
    EXPECT_EQ(page(kLijing, 1, 0, 15), (QList<quint32>{3, 2, 1}));
    EXPECT_EQ(page(kLijing, 1, 2, 15), (QList<quint32>{2, 1}));
    // From 3 with room for two gives 3 and 2, so the starting id is part of the page.
    EXPECT_EQ(page(kLijing, 1, 3, 2), (QList<quint32>{3, 2}));
    // A start beyond the latest id is no error: 99 gives the same page as starting at 3.
    EXPECT_EQ(page(30002, 2, 99, 15), (QList<quint32>{3, 2, 1}));
    // A chat without messages is still answered, with an empty list.
    EXPECT_TRUE(page(kChenchen, 1, 0, 15).isEmpty());

    // The stored bodies are message-body cipher text of the content JSON.
    pb::IMGetMsgByIdReq byId;
    byId.set_userid(0);
    byId.set_sessiontype(pb::SessionTypeSingle);
    byId.set_sessionid(kZhangwei);
    byId.add_msgidlist(2);
    // There is no message 9 in this chat; it is left out of the answer without an error, which is
    // why one message comes back for two ids.
    byId.add_msgidlist(9);
    a->send(3, 781, byId);
    const auto found = a->next<pb::IMGetMsgByIdRsp>(3, 782);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->msglist_size(), 1);
    EXPECT_EQ(found->msglist(0).fromsessionid(), kZhangwei);
    // The way back from a stored body: decrypt it to text, parse that as JSON, then read its
    // content field.
    const auto content = QJsonDocument::fromJson(
        velune::UtilTools::getDecryptMsg(QString::fromStdString(found->msglist(0).msgdata())).toUtf8()).object();
    EXPECT_EQ(content.value("content").toString(), "日志在群文件里。");

    pb::IMGetLatestMsgIdReq latest;
    latest.set_userid(kXiaoming);
    latest.set_sessiontype(pb::SessionTypeGroup);
    latest.set_sessionid(30001);
    a->send(3, 779, latest);
    const auto latestRes = a->next<pb::IMGetLatestMsgIdRsp>(3, 780);
    ASSERT_TRUE(latestRes);
    // The latest id comes without any messages; this group's history ends at 2.
    EXPECT_EQ(latestRes->latestmsgid(), 2u);
}

TEST_F(ImServerTest, RecentSessionsCarryPinsAndRemovals)
{
    auto a = connect();
    logIn(*a, "wangxiaoming");
    pb::IMMsgExtendCommand pin;
    pin.set_fromuserid(kXiaoming);
    pin.set_tosessionid(0);
    pin.set_sessiontype(pb::SessionTypeSingle);
    pin.set_cmdtype(18);
    // The session to pin is named by its local id inside the JSON, while the message's own session
    // field stays 0.
    pin.set_cmdbody(R"({"sid":"group_30003","top_time":1700000000})");
    const auto seq = a->send(3, 784, pin, 100);
    ASSERT_TRUE(a->next<pb::IMMsgExtendCommand>(3, 784));
    // The reply uses the same pair of numbers as the request, so the sequence number is what ties
    // the two together.
    EXPECT_EQ(a->lastSeq, seq);

    // Lists the sessions changed since the given time, with 0 for all of them. The attached text
    // asks for the pins as well, which come back as a JSON array in the answer's own attached
    // data.
    const auto recent = [&](quint32 since) {
        pb::IMRecentContactSessionReq req;
        req.set_userid(0);
        req.set_latestupdatetime(since);
        req.set_attachdata("with_top_session=1");
        a->send(2, 513, req);
        auto res = a->next<pb::IMRecentContactSessionRsp>(2, 514);
        EXPECT_TRUE(res);
        return res.value_or(pb::IMRecentContactSessionRsp{});
    };
    const auto all = recent(0);
    QMap<QString, int> status;
    for (const auto& s : all.contactsessionlist())
        status.insert(velune::UtilTools::changeOriginalToLocalID(s.sessionid(), s.sessiontype()), s.sessionstatus());
    // QMap hands out its keys sorted, so the order in which the server lists the sessions does not
    // matter.
    EXPECT_EQ(status.keys(), (QStringList{"20002", "20003", "20101", "group_30001", "group_30002", "group_30003"}));
    const auto pins = QJsonDocument::fromJson(QByteArray::fromStdString(all.attachdata())).array();
    // Only the session pinned above is there; the demo history brings no pins of its own.
    ASSERT_EQ(pins.size(), 1);
    EXPECT_EQ(pins[0].toObject().value("sid").toString(), "group_30003");
    EXPECT_EQ(pins[0].toObject().value("top_time").toInteger(), 1700000000);

    pb::IMRemoveSessionReq remove;
    remove.set_userid(0);
    remove.set_sessiontype(pb::SessionTypeSingle);
    remove.set_sessionid(kZhangwei);
    a->send(2, 518, remove);
    const auto removed = a->next<pb::IMRemoveSessionRsp>(2, 519);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->sessionid(), kZhangwei);
    // Asked since just before now, only the removal comes, marked removed.
    const auto changes = recent(quint32(QDateTime::currentSecsSinceEpoch() - 1));
    ASSERT_EQ(changes.contactsessionlist_size(), 1);
    EXPECT_EQ(changes.contactsessionlist(0).sessionid(), kZhangwei);
    // A removed session is still reported, with a changed status, so that a client asking for
    // changes learns of it.
    EXPECT_EQ(changes.contactsessionlist(0).sessionstatus(), pb::SessionStatus1);
}

TEST_F(ImServerTest, ASecondLoginKicksTheFirstClient)
{
    auto first = connect();
    logIn(*first, "wangxiaoming");
    // Same user and same client type as the first, which is what makes the server kick; clients of
    // different types stay side by side in the tests above.
    auto second = connect();
    logIn(*second, "wangxiaoming");
    const auto kick = first->next<pb::IMKickUser>(1, 263);
    ASSERT_TRUE(kick);
    EXPECT_EQ(kick->userid(), kXiaoming);
    EXPECT_EQ(kick->kickreason(), pb::KickReason1);
    // The client that stays is not told of the kick.
    EXPECT_TRUE(second->nothing(1, 263));

    auto b = connect();
    logIn(*b, "lijing");
    b->send(3, 769, message(kLijing, kXiaoming, pb::MsgTypeSingleText, "x"));
    EXPECT_TRUE(second->next<pb::IMMsgData>(3, 769));
    // The message went to the second client only, so the first no longer counts as one of the
    // user's clients.
    EXPECT_TRUE(first->nothing(3, 769));
}

TEST_F(ImServerTest, DroppingAUserClosesOnlyThatUsersLinks)
{
    auto xiaoming = connect();
    logIn(*xiaoming, "wangxiaoming");
    auto jing = connect();
    logIn(*jing, "lijing");
    // Takes the IM id, not the user id that the login uses.
    server.im().dropUser(kXiaoming);
    EXPECT_TRUE(velune::test::waitUntil([&] { return !xiaoming->connected(); }));
    // The client seeing its link closed and the server counting the user as gone are separate
    // events, so each is waited for.
    EXPECT_TRUE(velune::test::waitUntil([&] { return !server.im().isOnline(kXiaoming); }));
    EXPECT_TRUE(jing->connected());
    EXPECT_TRUE(server.im().isOnline(kLijing));

    // Away, the user's next login gets no answer and loses its link; back, it logs in again.
    server.im().setAway(kXiaoming, true);
    auto again = connect();
    const auto* user = server.accounts().company().userByAccount("wangxiaoming");
    // Built by hand because logIn expects an answer, and none comes while the user is away. The
    // token is the one from the first login.
    again->send(1, 259, loginRequest(user->userId, passwordField(server.accounts().imKey(user->userId), tokens["wangxiaoming"])));
    EXPECT_TRUE(velune::test::waitUntil([&] { return !again->connected(); }));
    EXPECT_FALSE(server.im().isOnline(kXiaoming));
    server.im().setAway(kXiaoming, false);
    auto back = connect();
    // The same token still works: neither the drop nor being away has used it up.
    EXPECT_EQ(logIn(*back, "wangxiaoming").resultcode(), 0);
    EXPECT_TRUE(server.im().isOnline(kXiaoming));
}

// Links that died unseen fail while the presence of a user who left goes out to everyone; each
// failure takes its user offline in the middle of that round, which still reaches every live link
// once.
TEST_F(ImServerTest, PresenceGoesOutWhileDeadLinksFallAway)
{
    // With every second link reset from the first on, lijing, liuyang, yangfan and huanglei die
    // while zhangwei, chenchen and zhaomin stay.
    const QStringList accounts{"lijing", "zhangwei", "liuyang", "chenchen", "yangfan", "zhaomin", "huanglei"};
    auto xiaoming = connect();
    logIn(*xiaoming, "wangxiaoming");
    std::vector<std::unique_ptr<ImTestClient>> others;
    for (const QString& account : accounts) {
        others.push_back(connect());
        logIn(*others.back(), account);
    }
    // Every other link dies without the server having read of it yet.
    for (size_t i = 0; i < others.size(); i += 2)
        others[i]->reset();
    // Must follow the resets without any waiting in between. If events ran first, the server would
    // notice the dead links before the round and not in the middle of it.
    server.im().dropUser(kXiaoming);
    for (size_t i = 0; i < others.size(); ++i) {
        const auto* user = server.accounts().company().userByAccount(accounts[int(i)]);
        if (i % 2 == 0) {
            // Their users go offline without having logged out or being dropped by the test.
            EXPECT_TRUE(velune::test::waitUntil([&] { return !server.im().isOnline(user->imId); }))
                << accounts[int(i)].toStdString();
            continue;
        }
        // The answer to a later request comes behind every push of that round.
        pb::IMUsersStatReq ask;
        ask.set_userid(0);
        ask.add_useridlist(kXiaoming);
        others[i]->send(2, 522, ask);
        // Notices that arrive ahead of this answer stay with the client and are read afterwards.
        ASSERT_TRUE(others[i]->next<pb::IMUsersStatRsp>(2, 523)) << accounts[int(i)].toStdString();
        int offline = 0;
        // Notices about other users come under the same numbers, from their logins and from the
        // dead links, so only Xiaoming's going offline is counted.
        while (const auto notice = others[i]->next<pb::IMUserStatNotify>(2, 515, 0))
            if (notice->userstat().userid() == kXiaoming && notice->userstat().status() == pb::OnlineStatus2)
                ++offline;
        // 0 would mean the round was cut short by a failing link, 2 that it was run again for a
        // live one.
        EXPECT_EQ(offline, 1) << accounts[int(i)].toStdString();
        EXPECT_TRUE(server.im().isOnline(user->imId)) << accounts[int(i)].toStdString();
    }
}

TEST_F(ImServerTest, GroupsAreCreatedChangedAndDismissedWithNotices)
{
    auto a = connect();
    logIn(*a, "wangxiaoming");
    auto b = connect();
    logIn(*b, "lijing");
    auto c = connect();
    logIn(*c, "chenchen");

    pb::IMGroupCreateReq create;
    create.set_userid(kXiaoming);
    create.set_grouptype(pb::GroupType2);
    create.set_groupname("新项目");
    create.set_groupavatar("");
    // The creator does not list himself; the server adds him in front, as the list in the answer
    // shows.
    create.add_memberidlist(kLijing);
    create.add_memberidlist(99999); // unknown users are left out
    a->send(4, 1029, create);
    const auto created = a->next<pb::IMGroupCreateRsp>(4, 1030);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->resultcode(), 0u);
    const auto groupId = created->groupid();
    EXPECT_EQ(QList<quint32>(created->useridlist().begin(), created->useridlist().end()), (QList<quint32>{kXiaoming, kLijing}));
    // Li Jing hears of the new group through the notice used for member changes. Reading it here
    // also takes it out of the way.
    ASSERT_TRUE(b->next<pb::IMGroupChangeMemberNotify>(4, 1035));

    // Sends one change to the new group and returns the answer. attach is an optional JSON text
    // whose command can turn a member change into a rename or a dismissal.
    const auto change = [&](ImTestClient& client, quint32 by, pb::ChangeType type, QList<quint32> members,
                            const char* attach = nullptr) {
        pb::IMGroupChangeMemberReq req;
        req.set_userid(by);
        req.set_changetype(type);
        req.set_groupid(groupId);
        for (auto m : members)
            req.add_memberidlist(m);
        if (attach)
            req.set_attachdata(attach);
        client.send(4, 1031, req);
        auto res = client.next<pb::IMGroupChangeMemberRsp>(4, 1032);
        EXPECT_TRUE(res);
        return res.value_or(pb::IMGroupChangeMemberRsp{});
    };
    // Three members now: Xiaoming, Li Jing and Chenchen.
    const auto added = change(*a, kXiaoming, pb::ChangeTypeAdd, {kChenchen}, R"({"manager":"1","InternelGroupId":""})");
    EXPECT_EQ(added.resultcode(), 0u);
    EXPECT_EQ(added.curuseridlist_size(), 3);
    // The new member is told as well, although she was not in the group when the request came.
    const auto heard = c->next<pb::IMGroupChangeMemberNotify>(4, 1035);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->chguseridlist(0), kChenchen);

    // A member may leave but not remove others; the owner may rename.
    EXPECT_NE(change(*b, kLijing, pb::ChangeTypeDelete, {kChenchen}).resultcode(), 0u);
    // A rename travels as an addition with no members; the command in the attached JSON makes it
    // one.
    EXPECT_EQ(change(*a, kXiaoming, pb::ChangeTypeAdd, {}, R"({"command":"modify","name":"新项目组"})").resultcode(), 0u);
    // Removing only oneself is leaving, which needs no ownership.
    EXPECT_EQ(change(*c, kChenchen, pb::ChangeTypeDelete, {kChenchen}).resultcode(), 0u);

    pb::IMGroupInfoListReq info;
    info.set_userid(kLijing);
    auto* v = info.add_groupversionlist();
    v->set_groupid(groupId);
    // Asking with version 0 brings the full details of the group.
    v->set_version(0);
    b->send(4, 1027, info);
    const auto details = b->next<pb::IMGroupInfoListRsp>(4, 1028);
    ASSERT_TRUE(details);
    ASSERT_EQ(details->groupinfolist_size(), 1);
    EXPECT_EQ(details->groupinfolist(0).groupname(), "新项目组");
    // Four accepted steps make version 4: created, Chenchen added, renamed, Chenchen left. The
    // refused removal in between does not count.
    EXPECT_EQ(details->groupinfolist(0).version(), 4u);
    EXPECT_EQ(details->groupinfolist(0).groupmemberlist_size(), 2);

    // Only the owner dismisses; afterwards the group is gone from the members' lists.
    EXPECT_NE(change(*b, kLijing, pb::ChangeTypeDelete, {kLijing}, R"({"command":"delete"})").resultcode(), 0u);
    // Without the command this would be the same request as Chenchen's leaving; with it, the whole
    // group goes.
    EXPECT_EQ(change(*a, kXiaoming, pb::ChangeTypeDelete, {kXiaoming}, R"({"command":"delete"})").resultcode(), 0u);
    // Asked by Li Jing, who was still a member, so the group can be missing from her list only
    // because it was dismissed.
    b->send(4, 1025, pb::IMNormalGroupListReq{});
    const auto list = b->next<pb::IMNormalGroupListRsp>(4, 1026);
    ASSERT_TRUE(list);
    for (const auto& g : list->groupversionlist())
        EXPECT_NE(g.groupid(), groupId);
    EXPECT_EQ(list->groupversionlist_size(), 2); // 30001 and 30002

    // A shielded group is answered, told to the user's other clients and listed under "shie".
    auto bPhone = connect();
    logIn(*bPhone, "lijing", pb::ClientType17);
    pb::IMGroupShieldReq shield;
    shield.set_userid(kLijing);
    shield.set_groupid(30002);
    shield.set_shieldstatus(1);
    b->send(4, 1033, shield);
    const auto shieldReply = b->next<pb::IMGroupShieldRsp>(4, 1034);
    ASSERT_TRUE(shieldReply);
    EXPECT_EQ(shieldReply->resultcode(), 0u);
    // The other client is told with the same kind of message the asking client gets as its reply.
    EXPECT_TRUE(bPhone->next<pb::IMGroupShieldRsp>(4, 1034));
    b->send(4, 1025, pb::IMNormalGroupListReq{});
    const auto shieldedList = b->next<pb::IMNormalGroupListRsp>(4, 1026);
    ASSERT_TRUE(shieldedList);
    // The attached JSON holds the shielded groups as plain numbers, without the "group_" prefix of
    // local ids.
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(shieldedList->attachdata())).object().value("shie").toArray(),
              (QJsonArray{30002}));
}

TEST_F(ImServerTest, PeerCommandsAreRelayedAndUnknownRequestsLeftUnanswered)
{
    auto a = connect();
    logIn(*a, "wangxiaoming");
    auto b = connect();
    logIn(*b, "lijing");
    pb::IMP2PCmdMsg shake;
    shake.set_fromuserid(kXiaoming);
    shake.set_touserid(kLijing);
    // The command text is passed on exactly as written, as the comparison below shows.
    shake.set_cmdmsgdata(R"({"cmd_id":65537,"content":"shakewindow","service_id":1})");
    a->send(6, 1537, shake);
    const auto relayed = b->next<pb::IMP2PCmdMsg>(6, 1537);
    ASSERT_TRUE(relayed);
    EXPECT_EQ(relayed->cmdmsgdata(), shake.cmdmsgdata());

    shake.set_fromuserid(kZhangwei); // not the sender's own id
    a->send(6, 1537, shake);
    // Only the sender's id differs from the command that was relayed before, so that alone stops
    // it.
    EXPECT_TRUE(b->nothing(6, 1537));

    // A pair of numbers the server does not know, with a body that is no valid message; 9/10 is
    // where a reply would be expected by the usual numbering.
    a->send(9, 9, QByteArray("?"));
    EXPECT_TRUE(a->nothing(9, 10));
    // The link stays usable.
    a->send(3, 773, pb::IMClientTimeReq{});
    EXPECT_TRUE(a->next<pb::IMClientTimeRsp>(3, 774));
}

} // namespace

namespace {

TEST_F(ImServerTest, RecallsReplaceTheMessageAndReachThoseWhoMissedThem)
{
    // In this test the first client is Zhang Wei, the author of the message, and the second is
    // Xiaoming, who received it.
    auto a = connect();
    logIn(*a, "zhangwei");
    auto b = connect();
    logIn(*b, "wangxiaoming");
    // Builds a command for a one-to-one chat. Type 1 recalls a message, and type 3 asks for the
    // recalls made meanwhile, which are answered with type 4.
    const auto command = [](quint32 from, quint32 to, int type, const char* body) {
        pb::IMMsgExtendCommand c;
        c.set_fromuserid(from);
        c.set_tosessionid(to);
        c.set_sessiontype(pb::SessionTypeSingle);
        c.set_cmdtype(type);
        c.set_cmdbody(body);
        return c;
    };
    // Xiaoming may not recall what Zhang Wei wrote; Zhang Wei may.
    b->send(3, 783, command(kXiaoming, kZhangwei, 1, R"({"msg_id":2,"replace_msg":"bad"})"));
    // The refused recall must not reach the author, so the next command he gets is the outcome of
    // his own.
    EXPECT_TRUE(a->nothing(3, 783));
    a->send(3, 783, command(kZhangwei, kXiaoming, 1, R"({"msg_id":2,"replace_msg":"REPLACED"})"));
    const auto pushed = b->next<pb::IMMsgExtendCommand>(3, 783);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->fromuserid(), kZhangwei);
    // Both sides know the message by the same id, so the receiver can find it without any
    // translation.
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(pushed->cmdbody())).object().value("msg_id").toInt(), 2);
    // The recaller gets the outcome of its own recall.
    const auto outcome = a->next<pb::IMMsgExtendCommand>(3, 783);
    ASSERT_TRUE(outcome);
    const auto result = QJsonDocument::fromJson(QByteArray::fromStdString(outcome->cmdbody())).object();
    // The result field is what sets the outcome apart; its value is not checked here.
    EXPECT_TRUE(result.contains("result"));
    EXPECT_EQ(result.value("msg_id").toInt(), 2);
    EXPECT_EQ(result.value("replace_msg").toString(), "REPLACED");

    pb::IMGetMsgByIdReq byId;
    byId.set_userid(0);
    byId.set_sessiontype(pb::SessionTypeSingle);
    // Xiaoming names the chat by the other person, as for any one-to-one session.
    byId.set_sessionid(kZhangwei);
    byId.add_msgidlist(2);
    b->send(3, 781, byId);
    const auto stored = b->next<pb::IMGetMsgByIdRsp>(3, 782);
    ASSERT_TRUE(stored);
    // The message keeps its id and its place; only its body has become the replacement text,
    // stored as it was given.
    EXPECT_EQ(stored->msglist(0).msgdata(), "REPLACED");

    // A client that was away asks for the recalls of the window and gets their ids.
    b->send(3, 783, command(kXiaoming, kZhangwei, 3, R"({"msg_id":2,"time":120})"));
    const auto missed = b->next<pb::IMMsgExtendCommand>(3, 783);
    ASSERT_TRUE(missed);
    // The answer uses the same pair of numbers as the question and differs by its command type.
    EXPECT_EQ(missed->cmdtype(), 4u);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(missed->cmdbody())).object().value("msg_list").toArray(),
              (QJsonArray{2}));
    b->send(3, 783, command(kXiaoming, kZhangwei, 3, R"({"msg_id":1,"time":120})"));
    // Message 2 has been recalled, but asked with id 1 the server has nothing to report and stays
    // silent instead of sending an empty list.
    EXPECT_TRUE(b->nothing(3, 783));
}

TEST_F(ImServerTest, AChatRecordKeepsItsMessagesUnderItsBundleKey)
{
    auto a = connect();
    logIn(*a, "wangxiaoming");
    auto b = connect();
    logIn(*b, "lijing");
    // Returns the messages kept under a record's key, or nothing when no answer came, so callers
    // check the result before relying on it.
    const auto bundle = [&](ImTestClient& client, quint32 user, const QString& key) {
        pb::IMGetMsgByBundelIdReq req;
        req.set_userid(user);
        req.set_boudlekey(key.toStdString());
        client.send(3, 785, req);
        return client.next<pb::IMGetMsgByBundelIdRsp>(3, 786);
    };
    // 李静 bundles two of her messages with 王晓明 (ids 1 and 2 of the fixture) into a record
    // for him; the server gives the record its key.
    const QString record = R"({"exttyp":21,"boundle_title":"李静","boundle_msgid_list":[1,2],"boundle_session_id":20001,"boundle_session_type":1})";
    auto data = textMessage(kLijing, kXiaoming, record);
    // Tells the server which messages to keep: the chat as Li Jing sees it, named by Xiaoming's
    // id, and the ids within it.
    data.set_attachdata(R"({"boundle_info":{"session_id":20001,"session_type":1,"msg_id_list":[1,2]}})");
    b->send(3, 769, data);
    ASSERT_TRUE(b->next<pb::IMMsgDataAck>(3, 770));
    const auto pushed = a->next<pb::IMMsgData>(3, 769);
    ASSERT_TRUE(pushed);
    // The pushed body is no longer the one sent: the server has added the key to the content, so
    // it is decrypted and parsed again. The title shows that the other fields are still there.
    const QJsonObject content =
        QJsonDocument::fromJson(velune::UtilTools::getDecryptMsg(QString::fromStdString(pushed->msgdata())).toUtf8()).object();
    const QString key = content.value("boundle_key").toString();
    ASSERT_FALSE(key.isEmpty());
    EXPECT_EQ(content.value("boundle_title").toString(), "李静");

    const auto found = bundle(*a, kXiaoming, key);
    // Xiaoming can ask with the key alone; he names neither the chat nor the message ids.
    ASSERT_TRUE(found);
    ASSERT_EQ(found->msglist_size(), 2);
    EXPECT_EQ(found->msglist(0).msgid(), 2u); // newest first
    EXPECT_EQ(found->msglist(1).msgid(), 1u);
    // The session is the one the record was made from, in Li Jing's view, and so it carries the
    // asking user's own id.
    EXPECT_EQ(found->sessionid(), kXiaoming);

    // Forwarded on with its key, the record keeps the same messages.
    auto forwarded = textMessage(kXiaoming, kLijing, QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)));
    // Repeats the data of the first send, although the chat it names was given from Li Jing's
    // side.
    forwarded.set_attachdata(R"({"boundle_info":{"session_id":20001,"session_type":1,"msg_id_list":[1,2]}})");
    a->send(3, 769, forwarded);
    ASSERT_TRUE(a->next<pb::IMMsgDataAck>(3, 770));
    const auto again = b->next<pb::IMMsgData>(3, 769);
    ASSERT_TRUE(again);
    // The content already has a key, so the body is passed on unchanged and no second key is made.
    EXPECT_EQ(again->msgdata(), forwarded.msgdata());
    // The key now also works for the person it was forwarded to.
    EXPECT_EQ(bundle(*b, kLijing, key)->msglist_size(), 2);

    // An unknown key has no messages; a record of a chat its sender is not in gets no key.
    EXPECT_EQ(bundle(*a, kXiaoming, "no-such-key")->msglist_size(), 0);
    auto c = connect();
    logIn(*c, "chenchen");
    auto foreign = textMessage(kChenchen, kXiaoming, R"({"exttyp":21,"boundle_msgid_list":[1]})");
    // Chenchen is not in group 30002, so she may not bundle its messages.
    foreign.set_attachdata(R"({"boundle_info":{"session_id":30002,"session_type":2,"msg_id_list":[1]}})");
    c->send(3, 769, foreign);
    // The message itself is accepted and delivered like any other; only the bundling is refused.
    ASSERT_TRUE(c->next<pb::IMMsgDataAck>(3, 770));
    const auto plain = a->next<pb::IMMsgData>(3, 769);
    ASSERT_TRUE(plain);
    // An unchanged body means that no key was put into it.
    EXPECT_EQ(plain->msgdata(), foreign.msgdata());
}

} // namespace
} // namespace im_server_test
