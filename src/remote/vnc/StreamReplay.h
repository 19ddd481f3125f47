#pragma once

#include "remote/vnc/DecodeQueue.h"
#include "remote/vnc/FbsFile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace velune::vnc {

class FrameBuffer;
class PrefController;

struct ReplayResult {
    bool ok = false;
    QString reason; // why the connection ended, when it did
    uint64_t streamBytes = 0;
    double seconds = 0;
    uint64_t pixels = 0;
    std::map<int32_t, uint64_t> rectanglesByEncoding;
    uint64_t jpegRectangles = 0; // Tight rectangles sent as JPEG
    std::shared_ptr<FrameBuffer> frameBuffer;
    std::vector<uint64_t> updateDigests; // with ReplayOptions::digestEveryUpdate
};

struct ReplayOptions {
    // Decodes beside the reader; null decodes on the calling thread alone.
    std::shared_ptr<DecodePool> pool = DecodePool::shared();
    // Keeps updateDigest() of the frame after every update.
    bool digestEveryUpdate = false;
};

// Runs a recorded server-to-client stream (from the server's ProtocolVersion on, security
// None) through the real handshake and message readers into a frame buffer, read on the
// calling thread, with no socket and no window; the client's messages are dropped.
ReplayResult replayServerStream(const QByteArray& stream, PrefController& preferences, size_t chunkSize = 65536,
                                const ReplayOptions& options = {});
// The same for a recording's blocks where they lie (parseFbsSpans), one block a read.
ReplayResult replayServerBlocks(const std::vector<FbsSpan>& blocks, PrefController& preferences,
                                const ReplayOptions& options = {});

// The frame buffer as 24-bit R, G, B rows, top to bottom, and its SHA-256 in hex.
QByteArray frameBufferRgb24(const FrameBuffer& fb);
QString frameBufferSha256(const FrameBuffer& fb);
// A quick digest of the whole frame, to compare frames update by update.
uint64_t updateDigest(const FrameBuffer& fb);

} // namespace velune::vnc
