#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>
#include <vector>

namespace velune::vnc {

class FrameBuffer;

// The server's pointer shape, made on the reader thread as an image; the view turns it into
// a cursor on the main thread. A null image means no visible shape.
struct RemoteCursor {
    QImage image;
    QPoint hotSpot;
    bool isTextCursor = false; // the server's I-beam: use the system's own
};

// What a connection tells its window. Every call arrives on the main thread.
class RFBConnectionController {
public:
    virtual ~RFBConnectionController() = default;
    virtual bool isTerminating() const = 0;
    virtual void terminateConnection(const QString& reason) = 0;
    virtual void setFrameBuffer(const std::shared_ptr<FrameBuffer>& frameBuffer) { (void)frameBuffer; }
    virtual void startReconnectTimer() {}
    virtual void setDisplayName(const QString& name) { (void)name; }
    virtual void pauseDrawing() {}
    virtual void flushDrawing() {}
    virtual QRect visibleRect() const { return {}; }
    virtual void displayFromBuffer(const QRect& rect) { (void)rect; }
    virtual void drawRectList(const std::vector<QRect>& rects) { (void)rects; }
    virtual void setRemoteCursor(const RemoteCursor& cursor) { (void)cursor; }
    virtual void ringBell() {}
    // The server's cut text; the default puts it on the clipboard.
    virtual void serverCutText(const QString& text);
};

// The input side the connection resets when it ends (the event filter).
class ConnectionInputHooks {
public:
    virtual ~ConnectionInputHooks() = default;
    virtual void clearAllEmulationStates() {}
    virtual void synthesizeRemainingEvents() {}
    virtual void sendAllPendingQueueEntriesNow() {}
};

void putOnClipboard(const QString& text);

} // namespace velune::vnc
