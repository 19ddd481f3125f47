/*
 * Replays recorded server bytes through a real connection object and reports timing, counts and
 * the resulting picture. Both public replay functions supply only a feeding loop; the shared
 * template builds the connection, times that loop, collects the results and then terminates the
 * connection. The remaining functions reduce a frame buffer to RGB bytes or a digest, so that the
 * outcomes of runs can be compared.
 */
#include "remote/vnc/StreamReplay.h"

#include "remote/vnc/DecodeQueue.h"
#include "remote/vnc/FrameBuffer.h"
#include "remote/vnc/PrefController.h"
#include "remote/vnc/Profile.h"
#include "remote/vnc/RFBConnection.h"
#include "remote/vnc/RFBProtocol.h"
#include "remote/vnc/ServerRecord.h"
#include "remote/vnc/TightDecoder.h"

#include <QCryptographicHash>
#include <QElapsedTimer>

#include <string_view>

namespace velune::vnc {

namespace {

// A record without the shared profile store: the replay needs neither a session nor the
// application folder.
class ReplayServer : public ServerBase {
public:
    // The two-argument base constructor matters here: the other one asks the shared profile store
    // for its default name.
    ReplayServer() : ServerBase(VncSessionEndpoint{QStringLiteral("replay"), 0, QString()}, QString()) {}
    bool doYouSupport(int) const override { return false; }
    void setAddToServerListOnConnect(bool) override {}
};

// The feed callable gets the connection, pushes the recording into it and returns the recording's
// length in bytes.
template <typename Feed>
ReplayResult replay(PrefController& preferences, const ReplayOptions& options, Feed&& feed)
{
    ReplayResult result;
    auto server = std::make_shared<ReplayServer>();
    // Every encoding the viewer knows is accepted whatever was asked for; the native pixel
    // format keeps the ServerInit format, as the recording client had it.
    auto profile = std::make_shared<Profile>(PrefController::builtInDefaultProfile(), QStringLiteral("replay"));
    auto connection = RFBConnection::create(server, profile, &preferences);
    connection->setWriteSink([](const uint8_t*, size_t) {});
    connection->setDecodePool(options.pool);
    // The observer writes into the local result by reference, so it may fire only while this
    // function runs.
    if (options.digestEveryUpdate)
        connection->setUpdateObserver([&result](const FrameBuffer& fb) { result.updateDigests.push_back(updateDigest(fb)); });
    QElapsedTimer timer;
    timer.start();
    result.streamBytes = feed(*connection);
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    // The outcome is read before terminateConnection below, so that it tells how the stream ended
    // and not that this function closed it.
    result.ok = !connection->isTerminating();
    result.reason = connection->terminationReason();
    result.pixels = connection->metrics()->totalPixels();
    auto& updates = connection->protocol()->frameBufferUpdateReader();
    result.rectanglesByEncoding = updates.rectanglesByEncoding();
    // The cast gives null when there is no Tight reader of this type, and the JPEG count then
    // stays 0.
    if (auto* tight = dynamic_cast<TightEncodingReader*>(updates.readerForEncoding(EncodingTight)))
        result.jpegRectangles = tight->jpegRectangles();
    result.frameBuffer = connection->frameBuffer();
    connection->terminateConnection();
    return result;
}

} // namespace

ReplayResult replayServerStream(const QByteArray& stream, PrefController& preferences, size_t chunkSize,
                                const ReplayOptions& options)
{
    return replay(preferences, options, [&](RFBConnection& connection) {
        const auto* data = reinterpret_cast<const uint8_t*>(stream.constData());
        const size_t size = size_t(stream.size());
        // The chunk size must be above zero or the position never moves. With 150000 bytes and
        // chunks of 65536, the third call gets the last 18928 bytes, and its final argument turns
        // false as nothing follows.
        for (size_t pos = 0; pos < size && !connection.isTerminating(); pos += chunkSize)
            connection.feedServerBytes(data + pos, std::min(chunkSize, size - pos), pos + chunkSize < size);
        // The whole size is reported even if the connection ended early, so this is the
        // recording's length, not the amount consumed.
        return uint64_t(size);
    });
}

ReplayResult replayServerBlocks(const std::vector<FbsSpan>& blocks, PrefController& preferences,
                                const ReplayOptions& options)
{
    return replay(preferences, options, [&](RFBConnection& connection) {
        uint64_t bytes = 0;
        for (size_t i = 0; i < blocks.size(); ++i) {
            // Tested inside the loop so that blocks after an early end are still added to the byte
            // total.
            if (!connection.isTerminating())
                connection.feedServerBytes(blocks[i].data, blocks[i].size, i + 1 < blocks.size());
            bytes += blocks[i].size;
        }
        return bytes;
    });
}

QByteArray frameBufferRgb24(const FrameBuffer& fb)
{
    QByteArray out;
    out.reserve(qsizetype(fb.width()) * fb.height() * 3);
    // Direct storage has four bytes a pixel, of which the first three are kept: 8 bytes make 2
    // pixels and 6 output bytes. Without it, each pixel is fetched through rgbAt.
    if (const uint8_t* p = fb.pixelData()) {
        const size_t n = fb.pixelDataSize() / 4;
        out.resize(qsizetype(n * 3));
        char* dst = out.data();
        for (size_t i = 0; i < n; ++i, p += 4) {
            *dst++ = char(p[0]);
            *dst++ = char(p[1]);
            *dst++ = char(p[2]);
        }
        return out;
    }
    for (int y = 0; y < fb.height(); ++y)
        for (int x = 0; x < fb.width(); ++x) {
            const QRgb c = fb.rgbAt(x, y);
            out += char(qRed(c));
            out += char(qGreen(c));
            out += char(qBlue(c));
        }
    return out;
}

// Hashes the RGB form, so a spare fourth byte has no influence. Width and height are not hashed,
// so compare them separately where they matter.
QString frameBufferSha256(const FrameBuffer& fb)
{
    return QString::fromLatin1(QCryptographicHash::hash(frameBufferRgb24(fb), QCryptographicHash::Sha256).toHex());
}

} // namespace velune::vnc

namespace velune::vnc {

uint64_t updateDigest(const FrameBuffer& fb)
{
    // Hashes the stored bytes directly, the fourth of each pixel included, and avoids the RGB
    // copy. Such a digest is comparable only with others taken the same way, and std::hash
    // promises no equal values across library implementations.
    if (const uint8_t* p = fb.pixelData())
        return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(p), fb.pixelDataSize()));
    const QByteArray rgb = frameBufferRgb24(fb);
    return std::hash<std::string_view>{}(std::string_view(rgb.constData(), size_t(rgb.size())));
}

} // namespace velune::vnc
