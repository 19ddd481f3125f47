#pragma once

#include "remote/vnc/FrameBuffer.h"
#include "remote/vnc/PrefController.h"
#include "remote/vnc/Profile.h"
#include "remote/vnc/RFBConnection.h"
#include "remote/vnc/RFBProtocol.h"
#include "remote/vnc/ServerRecord.h"

#include <QByteArray>
#include <QRegion>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace velune::vnc::test {

// Records what a connection tells its window.
struct RecordingController : RFBConnectionController {
    bool terminating = false;
    QString reason;
    int terminations = 0;
    std::vector<QString> events;
    std::shared_ptr<FrameBuffer> frameBuffer;
    QString name;
    std::vector<QRect> drawn;
    QString cutText;
    bool gotCursor = false;
    RemoteCursor cursor;
    QRect visible;

    bool isTerminating() const override { return terminating; }
    void terminateConnection(const QString& r) override
    {
        terminating = true;
        reason = r;
        ++terminations;
    }
    void setFrameBuffer(const std::shared_ptr<FrameBuffer>& fb) override { frameBuffer = fb; }
    void setDisplayName(const QString& n) override { name = n; }
    void pauseDrawing() override { events.push_back("pause"); }
    void flushDrawing() override { events.push_back("flush"); }
    void displayFromBuffer(const QRect& r) override
    {
        drawn.push_back(r);
        region += r;
    }
    void drawRectList(const std::vector<QRect>& rects) override
    {
        drawn.insert(drawn.end(), rects.begin(), rects.end());
        for (const QRect& r : rects)
            region += r;
    }
    // The area covered by all the drawing so far.
    qint64 coveredArea() const
    {
        qint64 a = 0;
        for (const QRect& r : region)
            a += qint64(r.width()) * r.height();
        return a;
    }
    QRegion region;
    void ringBell() override { events.push_back("bell"); }
    void serverCutText(const QString& t) override
    {
        cutText = t;
        events.push_back("cut");
    }
    void setRemoteCursor(const RemoteCursor& c) override
    {
        gotCursor = true;
        cursor = c;
    }
    QRect visibleRect() const override { return visible; }
};

// A connection without a socket: the test plays the server by feeding bytes and reads what
// the client wrote.
class Harness {
public:
    explicit Harness(const QString& password = QString(), QVariantMap profile = PrefController::builtInDefaultProfile());
    ~Harness();

    void feed(const QByteArray& bytes);
    void feedInChunks(const QByteArray& bytes, unsigned seed);
    // Client bytes written since the last call.
    QByteArray takeWritten();
    std::shared_ptr<RFBConnection> connection;
    std::shared_ptr<ServerFromPrefs> server;
    std::unique_ptr<PrefController> prefs;
    QTemporaryDir dir;
    QByteArray written;
};

QByteArray be16(int v);
QByteArray be32(uint32_t v);
// ServerInit for a little-endian 32/24 screen with shifts 16/8/0, the loopback servers' format.
QByteArray serverInit(int width, int height, const QByteArray& name = "desk");
QByteArray rectHeader(int x, int y, int w, int h, int32_t encoding);
// Version, security None at 3.8 and ServerInit: the stream up to the first message.
QByteArray handshakeNone38(int width, int height);

} // namespace velune::vnc::test
