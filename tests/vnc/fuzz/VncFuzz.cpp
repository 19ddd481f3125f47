// libFuzzer targets: the FBS reader with a whole replay, and each decoder fed one rectangle
// of hostile data after a valid handshake. VNC_FUZZ_ENCODING picks the decoder; without it
// the input is an FBS file.
#include "remote/vnc/FbsFile.h"
#include "remote/vnc/Plist.h"
#include "remote/vnc/PrefController.h"
#include "remote/vnc/StreamReplay.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <cstddef>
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
    replayServerStream(stream, preferences(), 1 + (data[0] & 63));
#else
    std::vector<FbsBlock> blocks;
    if (!parseFbs(input, &blocks))
        return 0;
    QByteArray stream;
    for (const FbsBlock& b : blocks)
        stream += b.data;
    replayServerStream(stream, preferences());
#endif
    return 0;
}
