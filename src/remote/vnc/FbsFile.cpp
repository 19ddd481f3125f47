#include "remote/vnc/FbsFile.h"

namespace velune::vnc {

namespace {

const QByteArray kMagic("FBS 001.000\n");

uint32_t readBe32(const char* p)
{
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
}

void appendBe32(QByteArray& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char(v >> shift));
}

} // namespace

bool parseFbs(const QByteArray& file, std::vector<FbsBlock>* blocks, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!file.startsWith(kMagic))
        return fail(QStringLiteral("not an FBS 001.000 file"));
    qsizetype pos = kMagic.size();
    while (pos < file.size()) {
        if (file.size() - pos < 4)
            return fail(QStringLiteral("block length cut short at byte %1").arg(pos));
        const uint64_t length = readBe32(file.constData() + pos);
        const uint64_t padded = (length + 3) & ~uint64_t(3);
        pos += 4;
        if (uint64_t(file.size() - pos) < padded + 4)
            return fail(QStringLiteral("block of %1 bytes cut short at byte %2").arg(length).arg(pos));
        FbsBlock block;
        block.data = file.mid(pos, qsizetype(length));
        pos += qsizetype(padded);
        block.timestampMs = readBe32(file.constData() + pos);
        pos += 4;
        if (blocks)
            blocks->push_back(std::move(block));
    }
    return true;
}

QByteArray serializeFbs(const std::vector<FbsBlock>& blocks)
{
    QByteArray out = kMagic;
    for (const FbsBlock& b : blocks) {
        appendBe32(out, uint32_t(b.data.size()));
        out += b.data;
        out += QByteArray((4 - b.data.size() % 4) % 4, '\0');
        appendBe32(out, b.timestampMs);
    }
    return out;
}

} // namespace velune::vnc
