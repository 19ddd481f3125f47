/*
 * Carries what the protocol decodes on the reader thread over to the window on the main thread.
 * startDisplay comes first: it checks the server's screen, makes and publishes the frame buffer
 * and asks for a full update. The drawing calls then post small lambdas through onMain, which test
 * the controller for null when they run. Pixels stay in the shared frame buffer, so the drawing
 * calls carry at most rectangles, while text and cursors are copied into their lambdas.
 */
#include "remote/vnc/RFBConnection.h"

#include "remote/vnc/BufferPool.h"
#include "remote/vnc/DecodeQueue.h"
#include "remote/vnc/FrameBuffer.h"
#include "remote/vnc/PrefController.h"
#include "remote/vnc/RFBException.h"
#include "remote/vnc/RFBProtocol.h"

#include <QClipboard>
#include <QGuiApplication>

namespace velune::vnc {

void RFBConnectionController::serverCutText(const QString& text)
{
    putOnClipboard(text);
}

void putOnClipboard(const QString& text)
{
    // The clipboard needs a GUI application; with none, or a plain QCoreApplication, the text is
    // dropped.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
}

// ---------------------------------------------------------------------------------------------
// The display

void RFBConnection::startDisplay(QSize size, const PixelFormat& format, const QString& name)
{
    // Both caps are needed: 16384x16384 passes the side test but has four times the allowed
    // pixels, while 16384x4096 meets the pixel cap exactly and passes. The product is taken in 64
    // bits so that it cannot overflow before the comparison.
    if (size.width() > kMaxScreenSide || size.height() > kMaxScreenSide ||
        qint64(size.width()) * size.height() > kMaxScreenPixels)
        failConnection(QStringLiteral("Screen size %1x%2 too large").arg(size.width()).arg(size.height()));
    const int bpp = format.bitsPerPixel;
    if (bpp != 8 && bpp != 16 && bpp != 32)
        failConnection(QStringLiteral("Unsupported bits per pixel %1").arg(bpp));
    PixelFormat adopted = format;
    std::shared_ptr<FrameBuffer> fb =
        FrameBuffer::create(m_preferences->defaultFrameBufferClass(), size, adopted, double(m_preferences->gammaCorrection()));
    fb->setServerMajorVersion(m_protocol->serverMajorVersion(), m_protocol->serverMinorVersion());
    // The rest of this chunk is decoded into it: hold it as every chunk does.
    m_chunkLock = std::shared_lock(fb->mutex());
    // The queue gets the mutex and the reader's own lock on it, so this must follow the assignment
    // above and be repeated for each new frame buffer.
    m_protocol->frameBufferUpdateReader().decodeQueue().setFrameBufferLock(&fb->mutex(), &m_chunkLock);
    // The process's pool starts with the first screen that needs it.
    if (!m_decodePoolChosen)
        setDecodePool(DecodePool::shared());
    {
        std::lock_guard lock(m_stateMutex);
        m_frameBuffer = fb;
    }
    // Until these are set the size is 0x0, and mouseAt drops its input.
    m_width = size.width();
    m_height = size.height();
    m_metrics.setBytesPerPixel(uint32_t(fb->bytesPerPixel()));
    m_protocol->setFrameBuffer(fb.get());
    m_didAuthenticate = true;
    m_sendClientPasteboardUpdates = !m_protocol->isAppleVNCServer();
    m_protocol->requestFullFrameBufferUpdate();
    // The frame buffer is fetched when the call runs: a call left in the queue (with no loop
    // to run it, as in a replay) must not keep a screen's memory alive.
    onMain([name](RFBConnection& self, RFBConnectionController* controller) {
        if (!controller)
            return;
        controller->setDisplayName(name);
        controller->setFrameBuffer(self.frameBuffer());
        controller->startReconnectTimer();
    });
}

void RFBConnection::drawRectFromBuffer(const QRect& rect)
{
    // Spares the main thread a pointless call; the lambda tests again because the controller may
    // be cleared before it runs.
    if (!hasController())
        return;
    onMain([rect](RFBConnection&, RFBConnectionController* c) {
        if (c)
            c->displayFromBuffer(rect);
    });
}

void RFBConnection::drawRectList(const RectangleList& list)
{
    if (!hasController())
        return;
    // The lambda may run after the caller's list is gone, so it takes its own copy of the
    // rectangles.
    std::vector<QRect> rects;
    rects.reserve(list.rectCount());
    for (uint32_t i = 0; i < list.rectCount(); ++i)
        rects.push_back(list.rectAtIndex(i).toRect());
    onMain([rects = std::move(rects)](RFBConnection&, RFBConnectionController* c) {
        if (c)
            c->drawRectList(rects);
    });
}

void RFBConnection::pauseDrawing()
{
    if (hasController())
        onMain([](RFBConnection&, RFBConnectionController* c) {
            if (c)
                c->pauseDrawing();
        });
}

void RFBConnection::flushDrawing()
{
    // The observer runs right here on the calling thread, before the window's flush is posted, and
    // needs no controller.
    if (m_updateObserver)
        if (auto fb = frameBuffer())
            m_updateObserver(*fb);
    if (hasController())
        onMain([](RFBConnection&, RFBConnectionController* c) {
            if (c)
                c->flushDrawing();
        });
}

void RFBConnection::ringBell()
{
    onMain([](RFBConnection&, RFBConnectionController* c) {
        if (c)
            c->ringBell();
    });
}

void RFBConnection::serverCutText(const QString& text)
{
    // Posted even without a controller, since the text then goes straight to the clipboard.
    onMain([text](RFBConnection&, RFBConnectionController* c) {
        if (c)
            c->serverCutText(text);
        else
            putOnClipboard(text);
    });
}

void RFBConnection::setRemoteCursor(const RemoteCursor& cursor)
{
    onMain([cursor](RFBConnection&, RFBConnectionController* c) {
        if (c)
            c->setRemoteCursor(cursor);
    });
}
} // namespace velune::vnc
