/*
 * Checks how PacketCutter turns a byte stream back into packets. Packets built here are joined
 * into one stream and appended in chosen pieces, and after each append next() is called until it
 * stops giving packets. The tests cover where a read may end, a packet whose last byte comes late,
 * and length words outside the accepted range, which fail the stream.
 */
#include "im/DataOutputStream.h"
#include "im/PacketCutter.h"

#include <gtest/gtest.h>

using namespace velune;

namespace {

QByteArray packet(quint16 sid, quint16 cid, quint16 seq, const QByteArray& body)
{
    DataOutputStream out;
    // Holds the place of the length word; writeDataCount runs last because the length is known
    // only once the body is in.
    out.writeInt(0);
    // The casts keep the bits: 65535 goes in as -1 and is read back from the header as 65535.
    out.writeTcpProtocolHeader(qint16(sid), qint16(cid), seq);
    out.directWriteBytes(body);
    out.writeDataCount();
    return out.toByteArray();
}

struct Cut {
    uint16_t sid, cid, seq;
    std::string body;
    bool operator==(const Cut&) const = default;
};

// Feeds the stream in pieces of the given sizes (the rest in one piece) and collects packets.
std::vector<Cut> cutAll(PacketCutter& cutter, const QByteArray& stream, std::vector<int> pieces, bool* malformed = nullptr)
{
    std::vector<Cut> out;
    int pos = 0;
    auto drain = [&] {
        TcpProtocolHeader h;
        std::string body;
        for (;;) {
            auto r = cutter.next(h, body);
            if (r == PacketCutter::Result::Packet)
                out.push_back({h.serviceId(), h.commandId(), h.reserved(), body});
            else {
                // Each drain overwrites the flag, so the caller sees the state after the last
                // piece.
                if (malformed)
                    *malformed = r == PacketCutter::Result::Malformed;
                return;
            }
        }
    };
    // A piece as long as the whole stream is clamped below to what is left: after {20, 15} of 3051
    // bytes it becomes 3016.
    pieces.push_back(int(stream.size()));
    for (int n : pieces) {
        n = std::min<int>(n, int(stream.size()) - pos);
        cutter.append(stream.constData() + pos, size_t(n));
        pos += n;
        drain();
    }
    return out;
}

} // namespace

TEST(PacketCutterTest, CutsPacketsWhereverTheStreamIsSplit)
{
    // The packets take 19, 16 and 3016 bytes, a 16-byte header plus the body each; the split
    // points below count from these.
    const QByteArray stream = packet(3, 770, 1, "abc") + packet(7, 1793, 2, {}) + packet(65535, 65535, 65535, QByteArray(3000, 'x'));
    const std::vector<Cut> expected = {{3, 770, 1, "abc"}, {7, 1793, 2, ""}, {65535, 65535, 65535, std::string(3000, 'x')}};
    const std::vector<std::vector<int>> splits = {
        {},                 // all in one read
        {1, 1, 1, 1},       // byte by byte at the start of the length word
        {15},               // one byte short of a header
        {16},               // header alone, body later
        {18, 1},            // inside the first body
        {19},               // exactly the first packet
        {20, 15},           // second header split
        {35, 1024, 1024},   // the big body in reads of 1024
    };
    for (const auto& split : splits) {
        PacketCutter cutter;
        EXPECT_EQ(cutAll(cutter, stream, split), expected) << "split after " << split.size() << " pieces";
        EXPECT_EQ(cutter.buffered(), 0u);
    }
}

TEST(PacketCutterTest, WaitsForTheRestOfAPacket)
{
    const QByteArray p = packet(1, 260, 5, "body");
    PacketCutter cutter;
    TcpProtocolHeader h;
    std::string body;
    // 19 of the 20 bytes: the header is complete and the body lacks its last letter.
    cutter.append(p.constData(), size_t(p.size() - 1));
    EXPECT_EQ(cutter.next(h, body), PacketCutter::Result::NeedMore);
    cutter.append(p.constData() + p.size() - 1, 1);
    ASSERT_EQ(cutter.next(h, body), PacketCutter::Result::Packet);
    EXPECT_EQ(h.version(), 1);
    EXPECT_EQ(h.reserved(), 5);
    EXPECT_EQ(body, "body");
    EXPECT_EQ(cutter.next(h, body), PacketCutter::Result::NeedMore);
}

TEST(PacketCutterTest, LengthsThatCannotBeFramedFailTheStream)
{
    struct Case {
        const char* name;
        QByteArray header;
        bool malformed;
    };
    auto withLength = [](quint32 length) {
        QByteArray h = packet(7, 1793, 1, {});
        // Highest byte first: 1025 becomes 00 00 04 01. Only the claim changes, the packet itself
        // stays 16 bytes long.
        h[0] = char(length >> 24);
        h[1] = char(length >> 16);
        h[2] = char(length >> 8);
        h[3] = char(length);
        return h;
    };
    const Case cases[] = {
        {"zero", withLength(0), true},
        {"fifteen", withLength(15), true},
        {"one past the cap", withLength(1024 + 1), true},
        {"all ones", withLength(0xffffffff), true},
        {"at the cap", withLength(1024), false},
    };
    for (const auto& c : cases) {
        PacketCutter cutter(1024);
        bool malformed = false;
        // A good packet before the bad one is still delivered.
        const auto cuts = cutAll(cutter, packet(2, 515, 0, "ok") + c.header + packet(2, 515, 0, "after"), {}, &malformed);
        EXPECT_EQ(malformed, c.malformed) << c.name;
        EXPECT_EQ(cutter.failed(), c.malformed) << c.name;
        ASSERT_FALSE(cuts.empty()) << c.name;
        EXPECT_EQ(cuts.front().body, "ok") << c.name;
        // At the cap the header claims 1024 bytes and only 37 are there, so the cutter keeps
        // waiting. A malformed length instead throws away everything behind it, "after" included.
        if (c.malformed) {
            EXPECT_EQ(cuts.size(), 1u) << c.name;
            EXPECT_EQ(cutter.buffered(), 0u) << c.name;
        }
    }
}
