// Byte-exact encodings and decodings of the protocol's messages.
#include "ProtoTestUtil.h"

#include "proto/buddy.pb.h"
#include "proto/group.pb.h"
#include "proto/internal.pb.h"
#include "proto/login.pb.h"
#include "proto/message.pb.h"
#include "proto/other.pb.h"
#include "proto/switch_service.pb.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velune::pb;
using velune::test::hex;
using velune::test::spaced;

namespace {

// Pins down the protocol's wire format in both directions with two tables. The first builds
// messages through setters, compares the encoded bytes with fixed hex, and parses them back into
// an equal message. The second feeds bytes to parseInto and compares the error and, on success,
// the text description. In the hex, a key is the field number times 8 plus the wire type, 0 for a
// varint and 2 for a length-delimited value; varints put their low seven bits first.
struct EncodeCase {
    const char* name;
    // A builder instead of a finished message, since messages of different types share only their
    // abstract base and cannot sit in one table by value.
    std::function<std::unique_ptr<google::protobuf::Message>()> build;
    QByteArray expected;
};

// Turns a setter lambda for one message type into a builder that returns the common base class.
// The type has to be named at the call, as in make<UserStat>, because it cannot be deduced from a
// lambda; it also settles what the lambda's auto& stands for.
template <class T>
std::function<std::unique_ptr<google::protobuf::Message>()> make(std::function<void(T&)> fill)
{
    // Captures fill by value, because the parameter is gone by the time the table's builder is
    // called.
    return [fill] {
        auto m = std::make_unique<T>();
        fill(*m);
        // The lambda returns a pointer to T, which std::function converts to the base-class
        // pointer on the way out.
        return m;
    };
}

// Has 18 characters, hence the length byte 12 in the case that attaches it.
const QByteArray kWithTop = QByteArrayLiteral("with_top_session=1");
// Has 19 characters, hence the length byte 13.
const QByteArray kWithShield = QByteArrayLiteral("with_shield_group=1");

} // namespace

TEST(WireVector, EncodesExactly)
{
    // The first case shows the number format: 1000 is 7 times 128 plus 104, so the low part 68
    // gets the continuation bit and becomes E8, followed by 07. Cases that fill in nothing expect
    // no bytes at all.
    const std::vector<EncodeCase> cases = {
        {"UserStat", make<UserStat>([](auto& m) { m.set_userid(1000); m.set_status(OnlineStatus2); }),
         hex("08 E8 07 10 02")},
        {"MsgInfo", make<MsgInfo>([](auto& m) {
             // 300 is 2 times 128 plus 44, written AC 02. The message type 17 follows as 11 under
             // key 20, and the body as 2A, its length 02 and the two letters.
             m.set_msgid(5); m.set_fromsessionid(1001); m.set_createtime(300);
             m.set_msgtype(MsgTypeGroupText); m.set_msgdata("hi");
         }),
         hex("08 05 10 E9 07 18 AC 02 20 11 2A 02 68 69")},
        {"UserInfo with every field at its default is written in full", make<UserInfo>([](auto& m) {
             // Zero and empty count as values once set: ten fields give ten keys, each followed by
             // 00. Presence comes from calling the setter, not from the value.
             m.set_userid(0); m.set_usergender(0); m.set_usernickname(""); m.set_avatarurl("");
             m.set_departmentid(0); m.set_email(""); m.set_userrealname(""); m.set_usertel("");
             m.set_userdomain(""); m.set_status(0);
         }),
         hex("08 00 10 00 1A 00 22 00 28 00 32 00 3A 00 42 00 4A 00 50 00")},
        {"GroupVersionInfo", make<GroupVersionInfo>([](auto& m) { m.set_groupid(3); m.set_version(12); }),
         hex("08 03 10 0C")},
        {"GroupInfo members one key each", make<GroupInfo>([](auto& m) {
             m.set_groupid(7); m.set_version(1); m.set_groupname("g"); m.set_groupavatar("");
             m.set_groupcreatorid(1001); m.set_grouptype(GroupType2); m.set_shieldstatus(0);
             // The list is written unpacked, so the key 40 is repeated for each member: 40 E9 07
             // for 1001, then 40 EA 07 for 1002.
             m.add_groupmemberlist(1001); m.add_groupmemberlist(1002);
         }),
         hex("08 07 10 01 1A 01 67 22 00 28 E9 07 30 02 38 00 40 E9 07 40 EA 07")},
        {"IMKickUser", make<IMKickUser>([](auto& m) { m.set_userid(1001); m.set_kickreason(KickReason1); }),
         hex("08 E9 07 10 01")},
        {"IMMsgServReq is empty", make<IMMsgServReq>([](auto&) {}), {}},
        {"IMLogoutReq is empty", make<IMLogoutReq>([](auto&) {}), {}},
        {"IMHeartBeat is empty", make<IMHeartBeat>([](auto&) {}), {}},
        {"IMClientTimeReq is empty", make<IMClientTimeReq>([](auto&) {}), {}},
        {"IMP2PCmdMsg", make<IMP2PCmdMsg>([](auto& m) {
             m.set_fromuserid(1001); m.set_touserid(1002); m.set_cmdmsgdata("abc");
         }),
         hex("08 E9 07 10 EA 07 1A 03 61 62 63")},
        {"IMGetUserIdListByNickNameReq names", make<IMGetUserIdListByNickNameReq>([](auto& m) {
             // Each name has its own key and length; the next case adds none, and an empty list
             // leaves no bytes behind.
             m.add_nicknamelist("a"); m.add_nicknamelist("b");
         }),
         hex("0A 01 61 0A 01 62")},
        {"IMGetUserIdListByNickNameReq nothing", make<IMGetUserIdListByNickNameReq>([](auto&) {}), {}},
        {"IMSyncAuthInfoRsp list between latestTime and attachData (key A2 01)",
         make<IMSyncAuthInfoRsp>([](auto& m) {
             // Set first but written last, because fields go out by number and not in the order of
             // the setters. Its key is 20 times 8 plus 2, which is 162 and needs the two bytes A2
             // 01.
             m.set_attachdata("x");
             m.set_latesttime(1);
             auto* a = m.add_authlist();
             // The element follows key 12 with its length 0D, thirteen bytes: three for the app
             // key, two for the user, and two for each of the four empty strings.
             a->set_appkey("k"); a->set_userid(2); a->set_allowduserids(""); a->set_allowdgroupids("");
             a->set_authinterfaces(""); a->set_authips("");
         }),
         hex("08 01 12 0D 0A 01 6B 10 02 1A 00 22 00 2A 00 32 00 A2 01 01 78")},
        {"IMMsgData with id and time 0 and attach {}", make<IMMsgData>([](auto& m) {
             // The number and time are written as 18 00 and 20 00. Leaving out a zero would make
             // the field unset for the reader, which is not the same as zero.
             m.set_fromuserid(1001); m.set_tosessionid(300); m.set_msgid(0); m.set_createtime(0);
             m.set_msgtype(MsgTypeSingleText); m.set_msgdata(""); m.set_attachdata("{}");
         }),
         hex("08 E9 07 10 AC 02 18 00 20 00 28 01 32 00 A2 01 02 7B 7D")},
        {"IMMsgDataReadAck", make<IMMsgDataReadAck>([](auto& m) {
             m.set_userid(0); m.set_sessionid(5); m.set_msgid(77); m.set_sessiontype(SessionTypeGroup);
         }),
         hex("08 00 10 05 18 4D 20 02")},
        {"IMUnreadMsgCntReq", make<IMUnreadMsgCntReq>([](auto& m) { m.set_userid(300); }), hex("08 AC 02")},
        {"IMUnreadMsgCntReq empty attach", make<IMUnreadMsgCntReq>([](auto& m) {
             // An attachment set to empty adds A2 01 00, while the case before, which does not
             // touch it, ends after the user.
             m.set_userid(300); m.set_attachdata("");
         }),
         hex("08 AC 02 A2 01 00")},
        {"IMGetMsgListReq", make<IMGetMsgListReq>([](auto& m) {
             m.set_userid(300); m.set_sessiontype(SessionTypeSingle); m.set_sessionid(1001);
             m.set_msgidbegin(0); m.set_msgcnt(15);
         }),
         hex("08 AC 02 10 01 18 E9 07 20 00 28 0F")},
        {"IMGetMsgByIdReq ids unpacked", make<IMGetMsgByIdReq>([](auto& m) {
             m.set_userid(0); m.set_sessiontype(SessionTypeSingle); m.set_sessionid(1001);
             // The ids repeat the key 20. A packed list would have the key 22, a single length and
             // then the three numbers.
             m.add_msgidlist(7); m.add_msgidlist(9); m.add_msgidlist(12);
         }),
         hex("08 00 10 01 18 E9 07 20 07 20 09 20 0C")},
        {"IMRecentContactSessionReq", make<IMRecentContactSessionReq>([](auto& m) {
             m.set_userid(0); m.set_latestupdatetime(0); m.set_attachdata(kWithTop.toStdString());
         }),
         hex("08 00 10 00 A2 01 12") + kWithTop},
        {"IMRemoveSessionReq", make<IMRemoveSessionReq>([](auto& m) {
             m.set_userid(0); m.set_sessiontype(SessionTypeGroup); m.set_sessionid(300);
         }),
         hex("08 00 10 02 18 AC 02")},
        {"IMRemoveSessionRsp numbers shifted", make<IMRemoveSessionRsp>([](auto& m) {
             // The result code takes field 2, so the type and session move up by one against the
             // request: 10 02 18 AC 02 there is 18 02 20 AC 02 here.
             m.set_userid(0); m.set_resultcode(0); m.set_sessiontype(SessionTypeGroup); m.set_sessionid(300);
         }),
         hex("08 00 10 00 18 02 20 AC 02")},
        {"IMUsersStatReq", make<IMUsersStatReq>([](auto& m) {
             m.set_userid(0); m.add_useridlist(300); m.add_useridlist(301);
         }),
         hex("08 00 10 AC 02 10 AD 02")},
        {"IMUsersStatReq no users", make<IMUsersStatReq>([](auto& m) { m.set_userid(0); }), hex("08 00")},
        {"IMUserStatNotify", make<IMUserStatNotify>([](auto& m) {
             // mutable_userstat() makes the record present. It goes out as key 0A and length 05,
             // covering three bytes for the user and two for the status.
             m.mutable_userstat()->set_userid(300); m.mutable_userstat()->set_status(OnlineStatus2);
         }),
         hex("0A 05 08 AC 02 10 02")},
        {"IMRemoveSessionNotify", make<IMRemoveSessionNotify>([](auto& m) {
             m.set_userid(1234); m.set_sessiontype(SessionTypeGroup); m.set_sessionid(7);
         }),
         hex("08 D2 09 10 02 18 07")},
        {"IMChangeAvatarReq empty URL", make<IMChangeAvatarReq>([](auto& m) {
             // An address set to empty is still sent, as 12 00, so the receiver can tell it from
             // one that was not given.
             m.set_userid(1); m.set_avatarurl("");
         }),
         hex("08 01 12 00")},
        {"IMNormalGroupListReq", make<IMNormalGroupListReq>([](auto& m) {
             m.set_userid(1234); m.set_attachdata(kWithShield.toStdString());
         }),
         hex("08 D2 09 A2 01 13") + kWithShield},
        {"IMGroupInfoListReq version 0 written", make<IMGroupInfoListReq>([](auto& m) {
             m.set_userid(1234);
             auto* v = m.add_groupversionlist();
             // Version 0 has to be set explicitly to appear as 10 00; without the call the element
             // would be two bytes shorter and lack the field.
             v->set_groupid(7); v->set_version(0);
         }),
         hex("08 D2 09 12 04 08 07 10 00")},
        {"IMGroupCreateReq", make<IMGroupCreateReq>([](auto& m) {
             // Setting the type to what its getter returns looks idle but makes the field present:
             // the default GroupType2 reaches the wire as 10 02 only through the setter.
             m.set_userid(0); m.set_grouptype(m.grouptype()); m.set_groupname("n"); m.set_groupavatar("");
         }),
         hex("08 00 10 02 1A 01 6E 22 00")},
        {"IMGroupChangeMemberReq quit", make<IMGroupChangeMemberReq>([](auto& m) {
             // Quitting is a delete whose member is the user itself, so D2 09, which is 1234,
             // stands under both field 1 and field 4.
             m.set_userid(1234); m.set_changetype(ChangeTypeDelete); m.set_groupid(7); m.add_memberidlist(1234);
         }),
         hex("08 D2 09 10 02 18 07 20 D2 09")},
        {"IMGroupChangeMemberReq dismiss", make<IMGroupChangeMemberReq>([](auto& m) {
             m.set_userid(0); m.set_changetype(ChangeTypeDelete); m.set_groupid(7); m.add_memberidlist(1234);
             // Quitting and dismissing use the same change type; the attached command marks the
             // second. It is 20 characters long, hence the length 14.
             m.set_attachdata(R"({"command":"delete"})");
         }),
         hex("08 00 10 02 18 07 20 D2 09 A2 01 14") + QByteArrayLiteral(R"({"command":"delete"})")},
        {"IMGroupChangeMemberReq add with empty attach", make<IMGroupChangeMemberReq>([](auto& m) {
             // 5678 is 44 times 128 plus 46, which gives AE 2C.
             m.set_userid(0); m.set_changetype(ChangeTypeAdd); m.set_groupid(7); m.add_memberidlist(5678);
             m.set_attachdata("");
         }),
         hex("08 00 10 01 18 07 20 AE 2C A2 01 00")},
        {"IMGroupShieldReq", make<IMGroupShieldReq>([](auto& m) {
             m.set_userid(0); m.set_groupid(123); m.set_shieldstatus(1);
         }),
         hex("08 00 10 7B 18 01")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto message = c.build();
        const auto bytes = encode(*message);
        // encode returns nothing when a required field is missing, so the result must be asserted
        // before it is dereferenced below.
        ASSERT_TRUE(bytes.has_value());
        // Compared as spaced hex text so that a failure prints both byte strings in the notation
        // of the table.
        EXPECT_EQ(spaced(*bytes).toStdString(), spaced(c.expected).toStdString());
        // Protobuf's own size calculation serves as a second check on the number of bytes encode
        // wrote.
        EXPECT_EQ(message->ByteSizeLong(), size_t(c.expected.size()));
        // Whatever is built parses back into an equal message.
        const auto back = velune::test::newMessage(message->GetDescriptor()->name());
        // The descriptor's name() has no package in front, which is the short form newMessage
        // expects.
        ASSERT_EQ(parseInto(*back, *bytes), PbError::None);
        EXPECT_TRUE(messagesEqual(*message, *back));
    }
}

namespace {

struct DecodeCase {
    // Either a message name alone or one followed by a space and a remark, as in "IMKickUser
    // invalid then valid reason"; the part before the first space selects the type.
    const char* type;
    QByteArray bytes;
    // The table uses just None and UninitializedMessage; its inputs are well formed, and cases
    // that end incomplete have a null description.
    PbError error;
    const char* description; // checked when the parse succeeds
};

} // namespace

TEST(WireVector, DecodesExactly)
{
    constexpr auto ok = PbError::None;
    // A required field has no value, be it in the message itself, in a record or in an element of
    // a list: one MsgInfo without its body is enough to make the whole response incomplete.
    constexpr auto incomplete = PbError::UninitializedMessage;
    // An enumeration number that is not valid does not fill its field but joins the unknown ones.
    // IMKickUser with 10 03 thus lacks its reason, while 10 03 10 02 succeeds with reason 2 and
    // prints the 3 at the end as an unknown field 2. Lists are accepted packed too: 12 04 AC 02 AD
    // 02 gives the users 300 and 301. A scalar sent twice keeps its last value, whereas a record
    // sent twice is merged, so its user and status may arrive separately.
    const std::vector<DecodeCase> cases = {
        {"IMUnreadMsgCntRsp", hex("08 AC 02 10 03 1A 10 08 E9 07 10 01 18 03 20 58 2A 00 30 01 38 E9 07"), ok,
         "userId: 300\ntotalCnt: 3\nunreadinfoList {\n  sessionId: 1001\n  sessionType: 1\n  unreadCnt: 3\n"
         "  latestMsgId: 88\n  latestMsgData: <>\n  latestMsgType: 1\n  latestMsgFromUserId: 1001\n}\n"},
        {"IMUnreadMsgCntRsp with an incomplete element",
         hex("08 AC 02 10 03 1A 0D 08 E9 07 10 01 18 03 20 58 2A 00 30 01"), incomplete, nullptr},
        {"IMMsgData", hex("08 E9 07 10 AC 02 18 09 20 80 E2 CF AA 06 28 01 32 00"), ok,
         "fromUserId: 1001\ntoSessionId: 300\nmsgId: 9\ncreateTime: 1700000000\n"
         "msgType: MsgTypeMsgTypeSingleText\nmsgData: <>\n"},
        {"IMMsgData", hex("08 E9 07 10 AC 02 18 09 20 80 E2 CF AA 06 28 13 32 00"), incomplete, nullptr},
        {"IMMsgData", hex("08 E9 07 10 AC 02 18 09 20 00 28 11 32 02 68 69 A2 01 02 7B 7D"), ok,
         "fromUserId: 1001\ntoSessionId: 300\nmsgId: 9\ncreateTime: 0\nmsgType: MsgTypeMsgTypeGroupText\n"
         "msgData: <6869>\nattachData: <7b7d>\n"},
        {"IMGetMsgByIdRsp second MsgInfo lacks msgData",
         hex("08 00 10 01 18 E9 07 22 0A 08 01 10 02 18 03 20 01 2A 00 22 08 08 01 10 02 18 03 20 01"),
         incomplete, nullptr},
        {"IMGetMsgListRsp with a MsgInfo of type 19",
         hex("08 00 10 01 18 E9 07 20 00 2A 0A 08 01 10 02 18 03 20 13 2A 00"), incomplete, nullptr},
        {"IMMsgExtendCommand", hex("08 01 10 02 18 03 20 01 2A 00"), incomplete, nullptr},
        {"IMKickUser", hex("08 E9 07 10 02"), ok, "userId: 1001\nkickReason: 2\n"},
        {"IMKickUser", hex("08 E9 07 10 03"), incomplete, nullptr},
        {"IMKickUser invalid then valid reason", hex("08 E9 07 10 03 10 02"), ok,
         "userId: 1001\nkickReason: 2\n2: 3\n"},
        {"IMLoginRes", hex("08 01 10 08"), incomplete, nullptr},
        {"IMLoginRes without userInfo", hex("08 01 10 00"), ok, "serverTime: 1\nresultCode: 0\n"},
        {"IMLoginRes whose userInfo lacks userDomain",
         hex("08 01 10 00 2A 12 08 01 10 00 1A 00 22 00 28 00 32 00 3A 00 42 00 50 00"), incomplete, nullptr},
        {"IMLogoutRsp", hex("08 08"), ok, "resultCode: 8\n"},
        {"IMDeviceTokenReq with clientType 3", hex("08 01 12 00 18 03 A2 01 00"), ok,
         "userId: 1\ndeviceToken: \nattachData: <>\n3: 3\n"},
        {"UserInfo", hex("08 01 10 00 1A 00 22 00 28 00 32 00 3A 00 42 00 4A 00 50 07"), ok,
         "userId: 1\nuserGender: 0\nuserNickName: \navatarUrl: \ndepartmentId: 0\nemail: \nuserRealName: \n"
         "userTel: \nuserDomain: \nstatus: 7\n"},
        {"UserInfo without userDomain", hex("08 01 10 00 1A 00 22 00 28 00 32 00 3A 00 42 00 50 07"), incomplete,
         nullptr},
        {"UserInfo with userId length-delimited", hex("0A 00 10 00 1A 00 22 00 28 00 32 00 3A 00 42 00 4A 00 50 07"),
         incomplete, nullptr},
        {"UserStat", hex("08 01 10 07"), incomplete, nullptr},
        {"ContactSessionInfo", hex("08 01 10 01 18 01 20 00 28 00 32 00 38 12 40 00"), ok,
         "sessionId: 1\nsessionType: 1\nsessionStatus: 1\nupdatedTime: 0\nlatestMsgId: 0\nlatestMsgData: <>\n"
         "latestMsgType: 18\nlatestMsgFromUserId: 0\n"},
        {"ContactSessionInfo", hex("08 01 10 01 18 02 20 00 28 00 32 00 38 12 40 00"), incomplete, nullptr},
        {"ContactSessionInfo", hex("08 01 10 01 18 01 20 00 28 00 32 00 38 13 40 00"), incomplete, nullptr},
        {"UnreadInfo bytes under key 50", hex("08 01 10 01 18 00 20 00 32 00 38 00"), incomplete, nullptr},
        {"GroupInfo no members", hex("08 07 10 01 1A 01 67 22 00 28 E9 07 30 02 38 00"), ok,
         "groupId: 7\nversion: 1\ngroupName: g\ngroupAvatar: \ngroupCreatorId: 1001\ngroupType: 2\nshieldStatus: 0\n"},
        {"GroupInfo without shieldStatus", hex("08 07 10 01 1A 01 67 22 00 28 E9 07 30 02"), incomplete, nullptr},
        {"GroupInfo", hex("08 07 10 01 1A 01 67 22 00 28 E9 07 30 03 38 00"), incomplete, nullptr},
        {"GroupInfo members packed under key 66", hex("08 07 10 01 1A 01 67 22 00 28 E9 07 30 02 38 00 42 04 E9 07 EA 07"),
         ok,
         "groupId: 7\nversion: 1\ngroupName: g\ngroupAvatar: \ngroupCreatorId: 1001\ngroupType: 2\nshieldStatus: 0\n"
         "groupMemberList: 1001\ngroupMemberList: 1002\n"},
        {"DepartInfo", hex("08 01 10 00 1A 00 20 00 28 01"), ok,
         "deptId: 1\npriority: 0\ndeptName: \nparentDeptId: 0\ndeptStatus: 1\n"},
        {"DepartInfo", hex("08 01 10 00 1A 00 20 00 28 02"), incomplete, nullptr},
        {"IMP2PCmdMsg without field 3", hex("08 E9 07 10 EA 07"), incomplete, nullptr},
        {"IMP2PCmdMsg with an empty command", hex("08 E9 07 10 EA 07 1A 00"), ok,
         "fromUserId: 1001\ntoUserId: 1002\ncmdMsgData: \n"},
        {"IMHeartBeat", {}, ok, ""},
        {"IMClientTimeReq", {}, ok, ""},
        {"IMLoginReq", {}, incomplete, nullptr},
        {"IMClientTimeRsp scalar twice keeps the last", hex("08 01 08 02"), ok, "serverTime: 2\n"},
        {"IMUsersStatReq packed ids", hex("08 00 12 04 AC 02 AD 02"), ok, "userId: 0\nuserIdList: 300\nuserIdList: 301\n"},
        {"IMUserStatNotify", hex("0A 05 08 AC 02 10 04"), incomplete, nullptr},
        {"IMUserStatNotify without status", hex("0A 03 08 AC 02"), incomplete, nullptr},
        {"IMUserStatNotify record twice is merged", hex("0A 03 08 AC 02 0A 02 10 03"), ok,
         "userStat {\n  userId: 300\n  status: 3\n}\n"},
        {"IMRemoveSessionRsp", hex("08 00 10 00 18 03 20 AC 02"), incomplete, nullptr},
        {"IMPCLoginStatusNotify", hex("08 01 10 04"), incomplete, nullptr},
        {"IMDepartmentRsp no departments", hex("08 01 10 00"), ok, "userId: 1\nlatestUpdateTime: 0\n"},
        {"IMGroupChangeMemberRsp", hex("08 00 10 03 18 00 20 07"), incomplete, nullptr},
        {"IMGroupChangeMemberNotify packed members", hex("08 00 10 01 18 07 22 04 AC 02 AD 02"), ok,
         "userId: 0\nchangeType: 1\ngroupId: 7\ncurUserIdList: 300\ncurUserIdList: 301\n"},
        {"IMGroupCreateRsp without groupId", hex("08 01 10 00 22 01 67"), ok,
         "userId: 1\nresultCode: 0\ngroupName: g\n"},
        {"IMGetMsgListRsp ids at and above 2^31", hex("08 80 80 80 80 08 10 01 18 FF FF FF FF 0F 20 00"), ok,
         "userId: 2147483648\nsessionType: SessionTypeSessionTypeSingle\nsessionId: 4294967295\nmsgIdBegin: 0\n"},
    };
    for (const auto& c : cases) {
        // The bytes are part of the trace because several cases have the same name, for example
        // those called IMMsgData.
        SCOPED_TRACE(std::string(c.type) + " " + spaced(c.bytes).toStdString());
        // Without a space find returns npos, and substr then takes the whole name, so cases with
        // and without a remark need no separate handling.
        const std::string type = std::string(c.type).substr(0, std::string(c.type).find(' '));
        const auto message = velune::test::newMessage(type);
        // newMessage returns null for a name the descriptor pool does not know, so a misspelt case
        // stops here instead of dereferencing null.
        ASSERT_TRUE(message) << type;
        EXPECT_EQ(parseInto(*message, c.bytes), c.error);
        // Decided by the expected error, not the actual one: a case that should parse but fails
        // also shows how far its message was filled, and cases expected to fail have no text to
        // compare.
        if (c.error == PbError::None) {
            EXPECT_EQ(description(*message).toStdString(), c.description);
        }
    }
}
