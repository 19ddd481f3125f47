/*
 * Pins the byte layout that the stream writer and reader work with: big-endian numbers, text as a
 * 4-byte count followed by UTF-8, and packets that open with their own length. Writer tests
 * compare hex dumps, so a failure shows the differing bytes. Reader tests feed literal bytes and
 * follow a cursor that each read moves forward, so the order of the calls in a test is part of
 * what it checks. Reads beyond the data are expected to throw DataStreamException.
 */
#include "im/DataInputStream.h"
#include "im/DataOutputStream.h"

#include <gtest/gtest.h>

using namespace velune;

namespace {

QByteArray hexBytes(const char* text)
{
    // Spaces serve only to group the digits by field in the tables below.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Builds a packet in the order the writer needs: a 4-byte zero to hold the place of the length,
// the 12 header bytes, the raw body, and last writeDataCount, which puts the total size over the
// zero. Called before the body, it would count too little.
QByteArray framedPacket(qint16 sid, qint16 cid, quint16 seq, const QByteArray& body, bool newHeader = false)
{
    DataOutputStream out;
    out.writeInt(0);
    if (newHeader)
        out.writeTcpProtocolNewHeader(sid, cid, seq);
    else
        out.writeTcpProtocolHeader(sid, cid, seq);
    out.directWriteBytes(body);
    out.writeDataCount();
    return out.toByteArray();
}

} // namespace

TEST(DataOutputStreamTest, PacketsCarryTheirLengthAndHeaderWords)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QByteArray expected;
    };
    // The length counts itself and the header: 4 + 12 = 16 (0x10) without a body, and 21 (0x15)
    // with "hello". Command 1793 shows up as 0701, and sequence number 65535 as ffff, so it must
    // stay unsigned. The two header writers differ in the last word, 0 against 100 (0x64).
    const Case cases[] = {
        {"heartbeat, no body", framedPacket(7, 1793, 1, {}), hexBytes("00000010 0001 0000 0007 0701 0001 0000")},
        {"five-byte body", framedPacket(3, 773, 2, "hello"), hexBytes("00000015 0001 0000 0003 0305 0002 0000") + "hello"},
        {"reserved word 100", framedPacket(3, 784, 9, {}, true), hexBytes("00000010 0001 0000 0003 0310 0009 0064")},
        {"sequence number above 32767", framedPacket(1, 259, 65535, {}), hexBytes("00000010 0001 0000 0001 0103 ffff 0000")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.bytes.toHex(' '), c.expected.toHex(' ')) << c.name;
}

TEST(DataOutputStreamTest, FieldWritersAppendBigEndianAndCount)
{
    DataOutputStream out;
    out.writeChar(-1);
    out.writeShort(-2);
    out.writeInt(0x01020304);
    out.writeLong(0x0102030405060708LL);
    out.writeUTF(QStringLiteral("abc"));
    out.writeUTF(QString());
    // The count is in UTF-8 bytes, not characters: this single character gives count 3 and e4b8ad.
    // The null string before it gives a bare zero count.
    out.writeUTF(QStringLiteral("中"));
    // The explicit size is needed because the data starts with a zero byte, at which a plain C
    // string would end.
    out.writeBytes(QByteArray("\x00\x01", 2));
    EXPECT_EQ(out.toByteArray().toHex(' '),
              hexBytes("ff fffe 01020304 0102030405060708 00000003616263 00000000 00000003e4b8ad 000000020001").toHex(' '));
    EXPECT_EQ(out.length(), out.toByteArray().size());
    // The writer stays usable after toByteArray.
    out.writeChar(7);
    EXPECT_EQ(out.toByteArray().right(1), QByteArray("\x07"));
}

TEST(DataOutputStreamTest, OlderBufferAppendersKeepTheirQuirks)
{
    QByteArray data;
    MutableDataExtension::writeShort(data, 0x0102);
    MutableDataExtension::writeInt(data, 5);
    MutableDataExtension::writeBool(data, true);
    MutableDataExtension::writeLong(data, 9);
    MutableDataExtension::writeUTF(data, QStringLiteral("x"));
    // Five calls leave seven bytes: 0102 from the short, then 49 and 00000005. Neither the long 9
    // nor the text "x" leaves a trace in the buffer.
    EXPECT_EQ(data.toHex(' '), hexBytes("0102 49 00000005").toHex(' '));
}

TEST(DataInputStreamTest, ReadsSignedAndUnsignedValues)
{
    DataInputStream in(hexBytes("ff ff fffe 80000000 ffffffffffffffff 00000003616263 0000000000"));
    // The same byte ff is read twice: read gives it unsigned as 255, readChar signed as -1.
    EXPECT_EQ(in.read(), 255);
    EXPECT_EQ(in.readChar(), -1);
    EXPECT_EQ(in.readShort(), -2);
    EXPECT_EQ(in.readInt(), std::numeric_limits<qint32>::min());
    EXPECT_EQ(in.readLong(), -1);
    EXPECT_EQ(in.readUTF(), QStringLiteral("abc"));
    const QString empty = in.readUTF();
    // A zero count gives an empty string that is not null, because null is kept for text that
    // cannot be decoded.
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());
    // This is the size of the whole input, 1 + 1 + 2 + 4 + 8 + 7 + 5 = 28, although a single byte
    // is still unread.
    EXPECT_EQ(in.getAvailabledLen(), 28);
    EXPECT_EQ(in.readLeftData(), QByteArray("\x00", 1));
    EXPECT_TRUE(in.readLeftData().isNull());
}

TEST(DataInputStreamTest, LengthAndRemainder)
{
    DataInputStream in(hexBytes("00010203040506070809"));
    in.readInt();
    // Still 10 after four bytes were read; position is what tells how far the cursor has come.
    EXPECT_EQ(in.getAvailabledLen(), 10);
    EXPECT_EQ(in.position(), 4);
    EXPECT_EQ(in.readDataWithLength(2), hexBytes("0405"));
    EXPECT_EQ(in.readLeftData(), hexBytes("06070809"));
    EXPECT_EQ(in.position(), 10);
}

TEST(DataInputStreamTest, InvalidUtf8IsAbsentAndStillConsumed)
{
    // c3 opens a two-byte UTF-8 sequence, but 28 cannot continue it. The cursor still passes both
    // bytes, so the next read finds 41.
    DataInputStream in(hexBytes("00000002 c328 41"));
    EXPECT_TRUE(in.readUTF().isNull());
    EXPECT_EQ(in.read(), 0x41);
}

TEST(DataInputStreamTest, OverrunsFailWithEndOfData)
{
    struct Case {
        const char* name;
        QByteArray data;
        std::function<void(DataInputStream&)> read;
    };
    // Each row asks for more than its data holds or gives a negative count. Both must end in the
    // same exception, so a count of -1 may not slip past the bounds check as a small number.
    const Case cases[] = {
        {"byte at end", {}, [](DataInputStream& in) { in.read(); }},
        {"short of one byte", hexBytes("01"), [](DataInputStream& in) { in.readShort(); }},
        {"int of three bytes", hexBytes("010203"), [](DataInputStream& in) { in.readInt(); }},
        {"long of seven bytes", hexBytes("01020304050607"), [](DataInputStream& in) { in.readLong(); }},
        {"text count past the end", hexBytes("00000005 6162"), [](DataInputStream& in) { in.readUTF(); }},
        {"negative text count", hexBytes("ffffffff 6162"), [](DataInputStream& in) { in.readUTF(); }},
        {"bytes past the end", hexBytes("6162"), [](DataInputStream& in) { in.readDataWithLength(3); }},
        {"negative byte count", hexBytes("6162"), [](DataInputStream& in) { in.readDataWithLength(-1); }},
    };
    for (const auto& c : cases) {
        DataInputStream in(c.data);
        try {
            c.read(in);
            // Reached only when the read did not throw; the row is then reported by name and the
            // loop goes on.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const DataStreamException& e) {
            EXPECT_EQ(DataStreamException::name(), QStringLiteral("Exception"));
            EXPECT_STREQ(e.what(), "EOFException") << c.name;
        }
    }
    // A text whose count runs past the end consumes only the count.
    DataInputStream in(hexBytes("00000009 61"));
    EXPECT_THROW(in.readUTF(), DataStreamException);
    EXPECT_EQ(in.readLeftData(), hexBytes("61"));
}
