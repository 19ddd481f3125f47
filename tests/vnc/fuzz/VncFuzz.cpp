// libFuzzer targets: the FBS reader with a whole replay, and each decoder fed one rectangle
// of hostile data after a valid handshake. VNC_FUZZ_ENCODING picks the decoder; without it
// the input is an FBS file.
#include "core/Plist.h"
#include "remote/vnc/FbsFile.h"
#include "remote/vnc/PrefController.h"
#include "remote/vnc/StreamReplay.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <memory>

using namespace velune::vnc;

namespace {

PrefController& preferences()
{
    static QTemporaryDir dir;
    static std::unique_ptr<PrefController> prefs = [] {
        const QString path = dir.filePath(QStringLiteral("fuzz.plist"));
        writePlist(path, PrefController::getVLRemoteClientConfig());
        return std::make_unique<PrefController>(path);
    }();
    return *prefs;
}

QByteArray be16(int v)
{
    return QByteArray(1, char(v >> 8)) + char(v);
}

// Decoded on the reader alone and beside it on a pool, a stream must end the same way: the
// same frame after every update, the same reason.
void replayBothWays(const QByteArray& stream, size_t chunk)
{
    // Every rectangle goes to the pool, however small.
    static const std::shared_ptr<DecodePool> pool = std::make_shared<DecodePool>(3, 1);
    const ReplayResult one = replayServerStream(stream, preferences(), chunk, ReplayOptions{nullptr, true});
    const ReplayResult pooled = replayServerStream(stream, preferences(), chunk, ReplayOptions{pool, true});
    if (one.ok != pooled.ok || one.reason != pooled.reason || one.updateDigests != pooled.updateDigests) {
        std::fprintf(stderr, "one thread: %s (%zu updates)\npool: %s (%zu updates)\n",
                     qPrintable(one.ok ? QStringLiteral("ok") : one.reason), one.updateDigests.size(),
                     qPrintable(pooled.ok ? QStringLiteral("ok") : pooled.reason), pooled.updateDigests.size());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
#ifdef VNC_FUZZ_ENCODING
    if (size < 4)
        return 0;
    // Version, security None at 3.8, a 64 × 48 screen in the loopback servers' format.
    QByteArray stream("RFB 003.008\n\x01\x01\0\0\0\0", 18);
    stream += be16(64) + be16(48) + QByteArray::fromHex("20180001" "00ff00ff00ff" "100800" "000000") +
              QByteArray(4, '\0');
    // One rectangle of the chosen encoding whose place and size come from the input.
    const int32_t encoding = VNC_FUZZ_ENCODING;
    stream += QByteArray::fromHex("00000001");
    stream += be16(data[0] % 64) + be16(data[1] % 48) + be16(data[2] % 65) + be16(data[3] % 49);
    stream += QByteArray(1, char(encoding >> 24)) + char(encoding >> 16) + char(encoding >> 8) + char(encoding);
    stream += input.mid(4);
    replayBothWays(stream, 1 + (data[0] & 63));
#else
    std::vector<FbsBlock> blocks;
    if (!parseFbs(input, &blocks))
        return 0;
    QByteArray stream;
    for (const FbsBlock& b : blocks)
        stream += b.data;
    replayBothWays(stream, 65536);
#endif
    return 0;
}
