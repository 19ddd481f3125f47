// Replays a recorded server stream (FBS 001.000) through the viewer's handshake and decoders
// as fast as one thread can, and reports the throughput and the final frame buffer's digest.
//
//   vnc_decode FILE.fbs [PREFERENCES.plist]
//
// Without a preferences file the replay runs with gamma correction 1.0, so that the frame
// buffer holds the server's own values.
#include "core/AppFolder.h"
#include "remote/vnc/FbsFile.h"
#include "remote/vnc/FrameBuffer.h"
#include "remote/vnc/Plist.h"
#include "remote/vnc/PrefController.h"
#include "remote/vnc/Profile.h"
#include "remote/vnc/StreamReplay.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace velune::vnc;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.fbs [PREFERENCES.plist]\n", argv[0]);
        return 2;
    }
    QTemporaryDir scratch;
    velune::setApplicationSupportDirectory(scratch.path());
    QString prefsPath = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (prefsPath.isEmpty()) {
        prefsPath = scratch.filePath(QStringLiteral("replay.plist"));
        QVariantMap prefs = PrefController::getVLRemoteClientConfig();
        prefs.insert(QStringLiteral("GammaCorrection"), 1.0);
        writePlist(prefsPath, prefs);
    }
    PrefController preferences(prefsPath);

    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<FbsBlock> blocks;
    QString error;
    if (!parseFbs(file.readAll(), &blocks, &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(error));
        return 1;
    }
    QByteArray stream;
    for (const FbsBlock& b : blocks)
        stream += b.data;

    const ReplayResult r = replayServerStream(stream, preferences);
    std::printf("stream bytes: %llu\n", static_cast<unsigned long long>(r.streamBytes));
    std::printf("decode seconds: %.6f\n", r.seconds);
    std::printf("MB/s: %.1f\n", r.seconds > 0 ? double(r.streamBytes) / 1e6 / r.seconds : 0.0);
    std::printf("Mpixels/s: %.1f\n", r.seconds > 0 ? double(r.pixels) / 1e6 / r.seconds : 0.0);
    for (const auto& [encoding, count] : r.rectanglesByEncoding) {
        QString name = encoding == EncodingCopyRect ? QStringLiteral("CopyRect")
                       : encoding == EncodingRichCursor ? QStringLiteral("RichCursor")
                                                        : ProfileManager::nameForEncodingType(encoding);
        std::printf("rectangles %s: %llu\n", qPrintable(name), static_cast<unsigned long long>(count));
    }
    if (r.frameBuffer)
        std::printf("frame buffer %dx%d sha256: %s\n", r.frameBuffer->width(), r.frameBuffer->height(),
                    qPrintable(frameBufferSha256(*r.frameBuffer)));
    if (!r.ok) {
        std::fprintf(stderr, "the stream ended the connection: %s\n", qPrintable(r.reason));
        return 1;
    }
    return 0;
}
