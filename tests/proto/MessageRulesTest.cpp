// Presence, defaults, enumerations, unknown fields, merging, malformed input.
#include "ProtoTestUtil.h"

#include "proto/PbEnums.h"
#include "proto/buddy.pb.h"
#include "proto/group.pb.h"
#include "proto/internal.pb.h"
#include "proto/login.pb.h"
#include "proto/message.pb.h"
#include "proto/other.pb.h"

#include <gtest/gtest.h>

using namespace velune::pb;
using velune::test::hex;
using velune::test::spaced;

// Checks the rules by which protocol messages are read, completed, merged and written back, mostly
// through tables of hex input and expected results. parseInto reports None, InvalidProtocolBuffer
// for broken bytes, or UninitializedMessage for well-formed bytes that leave a required field
// unset. encode gives nothing for a message with required fields missing, while encodePartial and
// mergeFromBytes let such messages pass.
TEST(ProtoEnums, ValidSetsAndNames)
{
    struct Case {
        const char* name;
        // Takes a plain int, so numbers outside the enumeration can be tried without a cast.
        bool (*test)(int);
        std::vector<int> valid;
        std::vector<int> invalid;
    };
    const std::vector<Case> cases = {
        {"ResultCode", IMResultCodeIsValid, {0, 1, 7}, {8, -1, 100}},
        {"KickReason", IMKickReasonIsValid, {1, 2}, {0, 3}},
        {"OnlineStatus", IMUserStatusIsValid, {1, 2, 3}, {0, 4}},
        {"SessionType", SessionTypeIsValid, {1, 2}, {0, 3}},
        {"MsgType", MsgTypeIsValid, {1, 2, 17, 18}, {0, 3, 16, 19, 20, 21}},
        {"ClientType", IMClientTypeIsValid, {1, 2, 17, 18}, {0, 3, 16, 19}},
        {"GroupType", IMGroupTypeIsValid, {1, 2}, {0, 3}},
        {"ChangeType", IMGroupChangeTypeIsValid, {1, 2}, {0, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int v : c.valid)
            EXPECT_TRUE(c.test(v)) << v;
        for (int v : c.invalid)
            EXPECT_FALSE(c.test(v)) << v;
    }
    // Names reach further than validity: 19 and 20 are refused by MsgTypeIsValid in the table
    // above but still have names, while 3 has neither and gives nullopt.
    EXPECT_EQ(MsgTypeName(20), "MsgTypeMsgTypeSaveSingleAudio");
    EXPECT_EQ(MsgTypeName(19), "MsgTypeMsgTypeCommand");
    EXPECT_EQ(MsgTypeName(17), "MsgTypeMsgTypeGroupText");
    EXPECT_EQ(MsgTypeName(3), std::nullopt);
    EXPECT_EQ(SessionTypeName(2), "SessionTypeSessionTypeGroup");
    EXPECT_EQ(SessionTypeName(3), std::nullopt);
}

TEST(ProtoRules, DefaultsAndRequiredFields)
{
    IMLoginReq login;
    login.set_username("u");
    login.set_password("p");
    // Reading an unset enumeration yields its default without making it present, so
    // has_onlinestatus() stays false and encode still refuses the message.
    EXPECT_EQ(login.onlinestatus(), OnlineStatus1);
    EXPECT_EQ(login.clienttype(), ClientType1);
    EXPECT_FALSE(login.has_onlinestatus());
    EXPECT_EQ(encode(login), std::nullopt); // required enumerations still unset
    // Just the two strings that were set come out, 0A and 12 being the keys of fields 1 and 2,
    // each followed by length 1. Defaults are not filled in.
    EXPECT_EQ(spaced(encodePartial(login)).toStdString(), "0A 01 75 12 01 70");

    EXPECT_EQ(ContactSessionInfo().sessionstatus(), SessionStatus0);
    EXPECT_EQ(DepartInfo().deptstatus(), DeptStatus0);
    EXPECT_EQ(IMLoginRes().resultcode(), ResultCodeSuccess);

    IMGroupCreateReq create;
    EXPECT_EQ(create.grouptype(), GroupType2);
    create.set_grouptype(GroupType1);
    // Clearing the field, or the whole message with Clear(), brings back the declared default
    // GroupType2, although GroupType1 is the lower valid value.
    create.clear_grouptype();
    EXPECT_EQ(create.grouptype(), GroupType2);
    create.set_grouptype(GroupType1);
    create.Clear();
    EXPECT_EQ(create.grouptype(), GroupType2);

    const auto res = parse<IMLoginRes>(hex("08 01 10 00"));
    ASSERT_TRUE(res);
    EXPECT_FALSE(res->has_userinfo());
    // An unset record reads as the shared default instance, which looks like a real one with
    // default values; has_userinfo() is what tells them apart.
    EXPECT_EQ(&res->userinfo(), &UserInfo::default_instance());
}

TEST(ProtoRules, UnknownFieldsAreWrittenByNumberAfterKnownFields)
{
    struct Case {
        const char* name;
        const char* type;
        QByteArray in;
        QByteArray out;
    };
    // A key is the field number times 8 plus the wire type. F0 01 is 240, field 30, and C8 01 is
    // 200, field 25, so 25 is written first although it arrived last. In the second case 18, 1D
    // and 1A are all field 3 with wire types 0, 5 and 2, and come out as varint, fixed32, bytes.
    // An unknown field 3 still follows the known field 20, whose key is A2 01.
    const std::vector<Case> cases = {
        {"30 then 25", "IMClientTimeRsp", hex("F0 01 05 08 01 C8 01 07"), hex("08 01 C8 01 07 F0 01 05")},
        {"one number: varint before fixed32 before bytes", "IMHeartBeat", hex("1A 01 61 1D 01 00 00 00 18 09"),
         hex("18 09 1D 01 00 00 00 1A 01 61")},
        {"same kind keeps arrival order", "IMHeartBeat", hex("18 02 18 01"), hex("18 02 18 01")},
        {"after attachData", "IMDeviceTokenReq", hex("08 01 18 03 12 00 A2 01 00"), hex("08 01 12 00 A2 01 00 18 03")},
        {"inside a listed record", "IMUsersStatRsp", hex("08 00 12 08 30 01 08 01 10 01 28 02"),
         hex("08 00 12 08 08 01 10 01 28 02 30 01")},
        {"inside an unknown group", "IMHeartBeat", hex("0B 10 01 08 02 0C"), hex("0B 08 02 10 01 0C")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto message = velune::test::newMessage(c.type);
        ASSERT_EQ(parseInto(*message, c.in), PbError::None);
        const auto out = encode(*message);
        ASSERT_TRUE(out);
        EXPECT_EQ(spaced(*out).toStdString(), spaced(c.out).toStdString());
    }
}

TEST(ProtoRules, MalformedInputFailsAsInvalid)
{
    // Opens field 1 as a group depth times and closes it as often: 0B is 1 times 8 plus 3, start
    // of group, and 0C is 1 times 8 plus 4, its end.
    auto groups = [](int depth) { return QByteArray(depth, '\x0B') + QByteArray(depth, '\x0C'); };
    struct Case {
        const char* name;
        QByteArray bytes;
        PbError error;
    };
    // Most cases begin with 08 01, which fills the required serverTime, so a failure comes from
    // the bytes after it. The length FF FF FF FF 0F is 2^32 - 1, or -1 as a signed 32-bit number.
    // Groups may nest 64 deep; one more is refused. The last case sends field 1 as fixed32: the
    // bytes are well formed, but the field itself stays unset, hence UninitializedMessage.
    const std::vector<Case> cases = {
        {"tag 0 inside the input", hex("08 01 00 08 02"), PbError::InvalidProtocolBuffer},
        {"wire type 6", hex("08 01 0E 00"), PbError::InvalidProtocolBuffer},
        {"wire type 7", hex("08 01 0F 00"), PbError::InvalidProtocolBuffer},
        {"varint over ten bytes", hex("08 FF FF FF FF FF FF FF FF FF FF 01"), PbError::InvalidProtocolBuffer},
        {"input ends inside a varint", hex("08 81"), PbError::InvalidProtocolBuffer},
        {"input ends inside bytes", hex("08 01 12 05 61"), PbError::InvalidProtocolBuffer},
        {"negative length", hex("08 01 12 FF FF FF FF 0F"), PbError::InvalidProtocolBuffer},
        {"end-group closing nothing", hex("08 01 0C"), PbError::InvalidProtocolBuffer},
        {"end-group of another number", hex("08 01 0B 14"), PbError::InvalidProtocolBuffer},
        {"unknown group", hex("08 01 0B 10 05 0C"), PbError::None},
        {"64 nested groups", hex("08 01") + groups(64), PbError::None},
        {"65 nested groups", hex("08 01") + groups(65), PbError::InvalidProtocolBuffer},
        {"value of a known number with another wire type", hex("0D 01 00 00 00"), PbError::UninitializedMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IMClientTimeRsp message;
        EXPECT_EQ(parseInto(message, c.bytes), c.error);
    }
    // An end-group inside a record ends the record early: the body is malformed.
    EXPECT_EQ(parseInto(*velune::test::newMessage("IMUserStatNotify"), hex("0A 03 08 01 0C")),
              PbError::InvalidProtocolBuffer);
    // Starts as None so that the check below proves parse wrote the reason through the pointer.
    // The input 08 is a key with no value after it.
    PbError error = PbError::None;
    EXPECT_FALSE(parse<IMClientTimeRsp>(hex("08"), &error));
    EXPECT_EQ(error, PbError::InvalidProtocolBuffer);
}

TEST(ProtoRules, MergingAppendsListsAndMergesRecords)
{
    IMGetUserIdListByNickNameReq names;
    names.add_nicknamelist("a");
    IMGetUserIdListByNickNameReq other;
    other.add_nicknamelist("b");
    names.MergeFrom(other);
    // The default instance has no elements, so merging it must leave the list at a, b.
    names.MergeFrom(IMGetUserIdListByNickNameReq::default_instance());
    EXPECT_EQ(spaced(*encode(names)).toStdString(), "0A 01 61 0A 01 62");

    // Merging a record: present fields replace, members append, unknown fields add up.
    GroupInfo group;
    // Key 40 is the member list and 78 is unknown field 15. The update takes version from 1 to 2,
    // turns the members 1 into 1, 2, 3, and leaves both unknown values, 1 and 2, side by side.
    ASSERT_TRUE(mergeFromBytes(group, hex("08 07 10 01 40 01 78 01")));
    GroupInfo update;
    ASSERT_TRUE(mergeFromBytes(update, hex("10 02 40 02 40 03 78 02")));
    group.MergeFrom(update);
    EXPECT_EQ(spaced(encodePartial(group)).toStdString(), "08 07 10 02 40 01 40 02 40 03 78 01 78 02");

    // A parsing merge into a held message merges its record.
    IMUserStatNotify notify;
    ASSERT_EQ(parseInto(notify, hex("0A 05 08 AC 02 10 01")), PbError::None);
    ASSERT_TRUE(mergeFromBytes(notify, hex("0A 02 10 03")));
    // The second input carries only a status: user 300 (AC 02) from the first must survive while
    // the status goes from 1 to 3.
    EXPECT_EQ(notify.userstat().userid(), 300u);
    EXPECT_EQ(notify.userstat().status(), OnlineStatus3);
}
