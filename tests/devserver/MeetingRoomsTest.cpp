// The group meetings of the business host: one room per group, the signature that lets a
// member in, quitting and ending, and the meeting messages the group hears of each.

#include "DevServerFixture.h"
#include "ImTestClient.h"

#include "core/crypto/Aes.h"
#include "core/crypto/CryptoTools.h"
#include "proto/login.pb.h"
#include "proto/message.pb.h"

#include <QJsonArray>

namespace velune::devserver::test {
namespace {

class MeetingRoomsTest : public DevServerTest {
protected:
    // Sends the parameters the way the business host takes them here: as compact JSON, encrypted
    // with the envelope key, in the single form field c_data.
    QJsonObject call(const char* path, const QJsonObject& params)
    {
        const QString cData =
            velune::aesEncryptString(QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact)), kEnvelopeKey);
        return post(WebHost::Business, QStringLiteral("velune/allow/") + QLatin1String(path), {{"c_data", cData}}).json();
    }
    // The meeting message the member's connection hears next.
    static QJsonObject nextMeetingMessage(ImTestClient& member)
    {
        // Takes the oldest message push not yet taken, waiting up to five seconds. On a timeout
        // the empty object makes the caller's checks fail on empty values rather than crash.
        const auto pushed = member.next<pb::IMMsgData>(3, 769, 5000);
        if (!pushed)
            return {};
        // The message text travels encrypted inside the protobuf body, so it is decrypted before
        // it can be read as JSON.
        return QJsonDocument::fromJson(UtilTools::getDecryptMsg(QString::fromStdString(pushed->msgdata())).toUtf8()).object();
    }
    // A missing result reads as an empty string, which equals neither "true" nor "false", so an
    // unreadable reply fails both kinds of check.
    static QString result(const QJsonObject& reply) { return reply.value("result").toString(); }
};

TEST_F(MeetingRoomsTest, AMeetingIsAnnouncedJoinedQuitAndEnded)
{
    // Connected before the meeting exists, so that this client is there to hear the announcement.
    auto member = imClientOf(QStringLiteral("wangxiaoming"), pb::ClientType2); // 20001
    // Only a member of the group, speaking for the own account, creates.
    EXPECT_EQ(result(call("multivideo/room/update.do", {{"userid", "100001"}, {"uimid", "20002"}, {"sessionid", "group_30002"},
                                                         {"otherids", "20001"}})), "false");
    EXPECT_EQ(result(call("multivideo/room/update.do", {{"userid", "100005"}, {"uimid", "20005"}, {"sessionid", "group_30002"},
                                                         {"otherids", "20001"}})), "false");
    // The trailing comma in otherids must not add a member: "20001,20003," gives just 20001 and
    // 20003 in the announcement below.
    const QJsonObject created = call("multivideo/room/update.do", {{"userid", "100002"}, {"uimid", "20002"}, {"sessionid", "group_30002"},
                                                                    {"device", "mac"}, {"meetingName", "周会"}, {"otherids", "20001,20003,"}});
    ASSERT_EQ(result(created), "true");
    const QString meetingId = created.value("data").toObject().value("meetingId").toString();
    EXPECT_FALSE(meetingId.isEmpty());
    EXPECT_GT(created.value("data").toObject().value("heartbeat").toInt(), 0);
    // Messages are taken in the order they came, so an announcement from one of the refused calls
    // above would turn up here first.
    const QJsonObject announced = nextMeetingMessage(*member);
    EXPECT_EQ(announced.value("exttyp").toString(), "22");
    EXPECT_EQ(announced.value("meetingState").toString(), "0");
    EXPECT_EQ(announced.value("members").toArray(), (QJsonArray{20001, 20003}));
    EXPECT_EQ(result(call("multivideo/room/update.do", {{"userid", "100002"}, {"uimid", "20002"}, {"sessionid", "group_30002"},
                                                         {"otherids", "20004"}})), "false") << "one meeting per group";

    const QJsonObject info = call("video/room/info.do", {{"sessionid", "group_30002"}, {"roomType", "1"}}).value("data").toObject();
    EXPECT_EQ(info.value("roomType").toString(), "1");
    // The room's info lists the creator ahead of the invited, as strings, whereas the announcement
    // carried only the invited, as numbers.
    EXPECT_EQ(info.value("otherids").toArray(), (QJsonArray{"20002", "20001", "20003"}));
    EXPECT_EQ(info.value("uimid").toString(), "20002");
    EXPECT_EQ(info.value("meetingName").toString(), "周会");
    EXPECT_EQ(result(call("video/room/info.do", {{"sessionid", "group_30003"}, {"roomType", "1"}})), "false");

    // Fetching the signature is what counts as joining. The client adds a device to its id, as in
    // "20002-mac", and the server has to cut it off to find the user.
    for (const auto& [userId, imId] : {std::pair{"100002", "20002"}, std::pair{"100001", "20001"}}) {
        const QJsonObject signature = call("multivideo/room/token.do", {{"userid", userId}, {"uimid", QString(imId) + "-mac"},
                                                                         {"sessionid", "group_30002"}, {"meetingId", meetingId}});
        ASSERT_EQ(result(signature), "true") << imId;
        EXPECT_FALSE(signature.value("data").toObject().value("userSig").toString().isEmpty());
    }
    // 20003 was invited but took no signature, so only the two who did are in the room, under
    // their plain ids.
    EXPECT_EQ(server.meetings().room(30002)->joined, (QSet<quint32>{20001, 20002}));

    // Leaving is announced as state 3; only the initiator ends it for all (state 1).
    EXPECT_EQ(result(call("multivideo/room/quit.do", {{"userid", "100001"}, {"uimid", "20001-mac"}, {"meetingId", meetingId},
                                                       {"isDelRoom", "1"}, {"onlineNum", 1}})), "false");
    EXPECT_EQ(result(call("multivideo/room/quit.do", {{"userid", "100001"}, {"uimid", "20001-mac"}, {"meetingId", meetingId},
                                                       {"isDelRoom", "0"}, {"onlineNum", 1}})), "true");
    // The refused attempt to end the room must have announced nothing, or its message would be
    // taken here instead of the one for leaving.
    const QJsonObject left = nextMeetingMessage(*member);
    EXPECT_EQ(left.value("meetingState").toString(), "3");
    EXPECT_EQ(left.value("members").toArray(), (QJsonArray{20001}));
    EXPECT_EQ(result(call("multivideo/room/quit.do", {{"userid", "100002"}, {"uimid", "20002-mac"}, {"meetingId", meetingId},
                                                       {"isDelRoom", "1"}, {"onlineNum", 0}})), "true");
    EXPECT_EQ(nextMeetingMessage(*member).value("meetingState").toString(), "1");
    // Ending removes the room itself, so the lookup by group number finds nothing, and the group
    // is free for another meeting.
    EXPECT_FALSE(server.meetings().room(30002));
}

} // namespace
} // namespace velune::devserver::test
