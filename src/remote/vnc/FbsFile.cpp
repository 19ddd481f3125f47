/*
 * Reads and writes recorded streams of padded, timestamped blocks. parseFbsSpans() does all the
 * checking and yields pointers into the file's bytes; parseFbs() runs it first and then copies the
 * data out, while serializeFbs() writes the layout they read.
 */
#include "remote/vnc/FbsFile.h"

#include <cstring>

namespace velune::vnc {

namespace {

const QByteArray kMagic("FBS 001.000\n");

uint32_t readBe32(const uint8_t* u)
{
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
}

void appendBe32(QByteArray& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char(v >> shift));
}

} // namespace

bool parseFbsSpans(const uint8_t* file, size_t size, std::vector<FbsSpan>* spans, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (size < size_t(kMagic.size()) || std::memcmp(file, kMagic.constData(), size_t(kMagic.size())) != 0)
        return fail(QStringLiteral("not an FBS 001.000 file"));
    size_t pos = size_t(kMagic.size());
    while (pos < size) {
        if (size - pos < 4)
            return fail(QStringLiteral("block length cut short at byte %1").arg(pos));
        const uint64_t length = readBe32(file + pos);
        // Rounds up to a multiple of 4, so 5 becomes 8. In 64 bits a length near the 32-bit
        // maximum cannot wrap to a small one.
        const uint64_t padded = (length + 3) & ~uint64_t(3);
        pos += 4;
        // The 4 extra bytes are the timestamp, so this one test covers every read up to the next
        // block.
        if (uint64_t(size - pos) < padded + 4)
            return fail(QStringLiteral("block of %1 bytes cut short at byte %2").arg(length).arg(pos));
        FbsSpan span{file + pos, uint32_t(length), 0};
        pos += size_t(padded);
        span.timestampMs = readBe32(file + pos);
        pos += 4;
        // Spans are appended as they are found, so those before a broken block remain in the
        // vector after a failure.
        if (spans)
            spans->push_back(span);
    }
    return true;
}

bool parseFbs(const QByteArray& file, std::vector<FbsBlock>* blocks, QString* error)
{
    std::vector<FbsSpan> spans;
    if (!parseFbsSpans(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()), &spans, error))
        return false;
    // Reached only when the whole file parsed, so a failure leaves `blocks` untouched.
    if (blocks)
        for (const FbsSpan& s : spans)
            blocks->push_back({QByteArray(reinterpret_cast<const char*>(s.data), qsizetype(s.size)), s.timestampMs});
    return true;
}

QByteArray serializeFbs(const std::vector<FbsBlock>& blocks)
{
    QByteArray out = kMagic;
    for (const FbsBlock& b : blocks) {
        appendBe32(out, uint32_t(b.data.size()));
        out += b.data;
        // The outer remainder turns 4 into 0: 5 bytes get 3 of padding, 8 bytes none.
        out += QByteArray((4 - b.data.size() % 4) % 4, '\0');
        appendBe32(out, b.timestampMs);
    }
    return out;
}

} // namespace velune::vnc
