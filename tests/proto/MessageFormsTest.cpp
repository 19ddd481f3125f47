// Description, dictionary form, equality and hash.
#include "ProtoTestUtil.h"

#include "proto/base_define.pb.h"
#include "proto/buddy.pb.h"
#include "proto/message.pb.h"
#include "proto/other.pb.h"

#include <gtest/gtest.h>

#include <QMetaType>

using namespace velune::pb;
using velune::test::hex;

// Checks the operations that treat protocol messages generically: the text description, the
// conversion to a variant map, equality and hashing. Messages are built through setters or parsed
// from hex, then compared with the exact expected text, map or verdict. Unknown fields are treated
// differently by each: the description prints them, the dictionary leaves them out, and equality
// and hash take them into account.
TEST(ProtoForms, DescriptionNamesEnumsOnlyInTheMessageFile)
{
    IMMsgDataAck ack;
    ack.set_userid(1);
    ack.set_sessiontype(SessionTypeGroup);
    EXPECT_EQ(description(ack).toStdString(), "userId: 1\nsessionType: SessionTypeSessionTypeGroup\n");

    // The same value that IMMsgDataAck shows by name, with the enumeration's type name in front,
    // appears here as the bare number 2.
    IMRemoveSessionReq remove;
    remove.set_sessiontype(SessionTypeGroup);
    EXPECT_EQ(description(remove).toStdString(), "sessionType: 2\n");

    // Text fields print as they are, with quotes and non-ASCII characters unescaped; bytes fields
    // print as hex in angle brackets.
    IMMsgExtendCommand command;
    command.set_cmdbody("{\"content\":\"置顶了一条公告\"}");
    EXPECT_EQ(description(command), QStringLiteral("cmdBody: {\"content\":\"置顶了一条公告\"}\n"));
}

TEST(ProtoForms, DescriptionOfRecordsAndUnknownFields)
{
    // A listed record (a base-file record: enumerations by number), then unknown fields
    // 31, 29 (varint, group-less fixed32 and fixed64) and the group 30, out of order.
    const auto rsp = parse<IMGetMsgListRsp>(hex("08 01 10 02 18 05 20 00 2A 0C 08 09 10 01 18 02 20 11 2A 02 68 69"
                                                 "F8 01 02 ED 01 01 00 00 00 F3 01 08 04 F4 01 E8 01 03"
                                                 "E9 01 02 00 00 00 00 00 00 00"));
    ASSERT_TRUE(rsp);
    // Unknown fields are sorted by number and then by wire type: the input brings 29 as fixed32,
    // varint and fixed64, and the varint 3 comes out first. Fixed values print as zero-padded hex,
    // 8 or 16 digits wide. The prefix goes in front of each line, those inside the record and the
    // group included.
    EXPECT_EQ(description(*rsp, QStringLiteral("> ")).toStdString(),
              "> userId: 1\n"
              "> sessionType: SessionTypeSessionTypeGroup\n"
              "> sessionId: 5\n"
              "> msgIdBegin: 0\n"
              "> msgList {\n"
              ">   msgId: 9\n"
              ">   fromSessionId: 1\n"
              ">   createTime: 2\n"
              ">   msgType: 17\n"
              ">   msgData: <6869>\n"
              "> }\n"
              "> 29: 3\n"
              "> 29: 0x00000001\n"
              "> 29: 0x0000000000000002\n"
              "> 30: [\n"
              ">   1: 4\n"
              "> ]\n"
              "> 31: 2\n");
}

TEST(ProtoForms, DictionaryForm)
{
    IMGetMsgByIdReq req;
    req.set_userid(0xFFFFFFFFu);
    req.set_sessiontype(SessionTypeGroup);
    // The explicit length is needed because a plain literal would end at its leading zero byte;
    // both bytes must reach the map.
    req.set_attachdata(std::string("\0{", 2));
    QVariantMap dict = dictionary(req);
    // QVariantMap sorts its keys, so this is alphabetical and not field order. sessionId was not
    // set and has no key.
    EXPECT_EQ(dict.keys(), (QStringList{"attachData", "msgIdList", "sessionType", "userId"}));
    EXPECT_EQ(dict["userId"].typeId(), QMetaType::UInt);
    EXPECT_EQ(dict["userId"].toULongLong(), 4294967295ull);
    EXPECT_EQ(dict["sessionType"].typeId(), QMetaType::UInt);
    EXPECT_EQ(dict["sessionType"].toUInt(), 2u);
    EXPECT_EQ(dict["attachData"].toByteArray(), QByteArray("\0{", 2));
    EXPECT_EQ(dict["msgIdList"].toList(), QVariantList{}); // a number list is there even when empty

    req.add_msgidlist(7);
    // 2147483648 is 2^31, the first value a signed 32-bit number cannot hold, so list elements
    // must stay unsigned too.
    req.add_msgidlist(2147483648u);
    EXPECT_EQ(dictionary(req)["msgIdList"].toList(), (QVariantList{7u, 2147483648u}));

    // Record lists become lists of dictionaries, and only when they have elements;
    // unknown fields add nothing.
    auto rsp = parse<IMGetMsgByIdRsp>(hex("08 01 10 01 18 05 F8 01 02"));
    ASSERT_TRUE(rsp);
    EXPECT_FALSE(dictionary(*rsp).contains("msgList"));
    // Three known fields were parsed; field 31, sent as F8 01 02, is not counted.
    EXPECT_EQ(dictionary(*rsp).size(), 3);
    auto* info = rsp->add_msglist();
    info->set_msgid(9);
    info->set_msgtype(MsgTypeGroupAudio);
    info->set_msgdata("hi");
    const QVariantList list = dictionary(*rsp)["msgList"].toList();
    ASSERT_EQ(list.size(), 1);
    // The enumeration goes in as its number and the bytes as a QByteArray; fields not set on the
    // record have no key.
    EXPECT_EQ(list[0].toMap(), (QVariantMap{{"msgId", 9u}, {"msgType", 18u}, {"msgData", QByteArray("hi")}}));

    IMMsgExtendCommand command;
    command.set_cmdbody("撤回");
    EXPECT_EQ(dictionary(command)["cmdBody"], QVariant(QStringLiteral("撤回")));
}

TEST(ProtoForms, EqualityAndHash)
{
    // Merges without asking for required fields, so a case can use fragments such as a record that
    // has a user but no status, or no bytes at all.
    auto stat = [](const char* bytes) {
        IMUsersStatRsp m;
        EXPECT_TRUE(mergeFromBytes(m, hex(bytes)));
        return m;
    };
    struct Case {
        const char* name;
        IMUsersStatRsp a;
        IMUsersStatRsp b;
        bool equal;
    };
    // F8 01 02 is field 31 holding 2, and E8 01 03 is field 29 holding 3. The last case sends them
    // as 31, 29 and as 29, 31 and still expects equality, whereas list elements in another order
    // make two messages different.
    const std::vector<Case> cases = {
        {"same fields", stat("08 01 12 04 08 05 10 01"), stat("08 01 12 04 08 05 10 01"), true},
        {"a list against none", stat("08 01"), stat("08 01 12 04 08 05 10 01"), false},
        {"set to the default against unset", stat("08 00"), stat(""), false},
        {"list order", stat("12 02 08 01 12 02 08 02"), stat("12 02 08 02 12 02 08 01"), false},
        {"record values", stat("12 02 08 01"), stat("12 02 08 02"), false},
        {"one with an unknown field", stat("08 01"), stat("08 01 F8 01 02"), false},
        {"unknown field inside a record", stat("12 02 08 01"), stat("12 05 08 01 F8 01 02"), false},
        {"unknown fields arriving in another order", stat("08 01 F8 01 02 E8 01 03"), stat("E8 01 03 08 01 F8 01 02"),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messagesEqual(c.a, c.b), c.equal);
        // Asked both ways round, because a comparison that walks the fields of one side could miss
        // a field only the other side has.
        EXPECT_EQ(messagesEqual(c.b, c.a), c.equal);
        if (c.equal) {
            EXPECT_EQ(messageHash(c.a), messageHash(c.b));
        } else {
            EXPECT_NE(messageHash(c.a), messageHash(c.b));
        }
    }

    // Same fields and bytes, different messages.
    IMMsgDataAck ack;
    IMMsgDataReadAck read;
    ASSERT_TRUE(mergeFromBytes(ack, hex("08 00 10 05 18 4D 20 02")));
    ASSERT_TRUE(mergeFromBytes(read, hex("08 00 10 05 18 4D 20 02")));
    EXPECT_FALSE(messagesEqual(ack, read));

    // Neither group has all its required fields, so equality and hash must also work on unfinished
    // messages.
    GroupInfo a, b;
    for (GroupInfo* g : {&a, &b}) {
        g->set_groupid(7);
        g->set_groupname("g");
    }
    EXPECT_TRUE(messagesEqual(a, b));
    EXPECT_EQ(messageHash(a), messageHash(b));
}
