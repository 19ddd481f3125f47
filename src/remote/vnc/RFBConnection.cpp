#include "remote/vnc/RFBConnection.h"

#include "core/Clock.h"
#include "core/MainQueue.h"
#include "remote/vnc/BufferPool.h"
#include "remote/vnc/FrameBuffer.h"
#include "remote/vnc/PrefController.h"
#include "remote/vnc/Profile.h"
#include "remote/vnc/DecodeQueue.h"
#include "remote/vnc/RFBException.h"
#include "remote/vnc/RFBProtocol.h"
#include "remote/vnc/ServerRecord.h"
#include "remote/vnc/VncStrings.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace velune::vnc {

void RFBConnectionController::serverCutText(const QString& text)
{
    putOnClipboard(text);
}

void putOnClipboard(const QString& text)
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
}

namespace {

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Clears the buffer it was lent even when a reader throws.
struct PoolLoan {
    uint8_t* data;
    ~PoolLoan() { BufferPool::shared().releaseBuffer(data); }
};

} // namespace

std::shared_ptr<RFBConnection> RFBConnection::create(std::shared_ptr<IServerData> server,
                                                     std::shared_ptr<Profile> profile, PrefController* preferences)
{
    std::shared_ptr<RFBConnection> c(new RFBConnection(std::move(server), std::move(profile), preferences));
    c->prepare();
    return c;
}

std::shared_ptr<RFBConnection> RFBConnection::createWithSocket(int fd, std::shared_ptr<IServerData> server,
                                                               std::shared_ptr<Profile> profile,
                                                               PrefController* preferences)
{
    auto c = create(std::move(server), std::move(profile), preferences);
    c->m_fd = fd;
    return c;
}

RFBConnection::RFBConnection(std::shared_ptr<IServerData> server, std::shared_ptr<Profile> profile,
                             PrefController* preferences)
    : m_server(std::move(server)),
      m_profile(std::move(profile)),
      m_preferences(preferences ? preferences : &PrefController::sharedController())
{
    // Until an interval is set, the interval 0 asks at once (a timer of 0 would spin).
    m_hasMaximumFrameBufferUpdates = true;
    m_endedFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

void RFBConnection::prepare()
{
    const QString host = m_server ? m_server->host() : QString();
    m_host = host.isNull() ? QStringLiteral("localhost") : host;
    m_shared = m_server && m_server->shared();
    setMetrics(&m_metrics);
    m_protocol = std::make_unique<RFBProtocol>(this);
}

void RFBConnection::setDecodePool(std::shared_ptr<DecodePool> pool)
{
    m_decodePoolChosen = true;
    m_protocol->frameBufferUpdateReader().decodeQueue().setPool(std::move(pool));
}

void RFBConnection::finishDecoding()
{
    m_protocol->frameBufferUpdateReader().decodeQueue().finish();
}

RFBConnection::~RFBConnection()
{
    terminateConnection();
    // The jobs still drawing end before the frame buffer goes.
    if (m_protocol)
        m_protocol->frameBufferUpdateReader().decodeQueue().settle();
    {
        std::lock_guard lock(m_pacingMutex);
        m_frameUpdateTimer.reset();
    }
    closeSocket();
    m_metrics.connectionDidClose();
    if (m_endedFd >= 0)
        ::close(m_endedFd);
}

void RFBConnection::setController(RFBConnectionController* controller)
{
    m_controller = controller;
}

QString RFBConnection::terminationReason() const
{
    std::lock_guard lock(m_stateMutex);
    return m_terminationReason;
}

std::shared_ptr<FrameBuffer> RFBConnection::frameBuffer() const
{
    std::lock_guard lock(m_stateMutex);
    return m_frameBuffer;
}

QRect RFBConnection::visibleRect() const
{
    if (RFBConnectionController* c = m_controller)
        return c->visibleRect();
    return displayRect();
}

void RFBConnection::onMain(std::function<void(RFBConnection&, RFBConnectionController*)> fn)
{
    std::weak_ptr<RFBConnection> weak = weak_from_this();
    MainQueue::async([weak, fn = std::move(fn)] {
        if (auto self = weak.lock())
            fn(*self, self->m_controller.load());
    });
}

// ---------------------------------------------------------------------------------------------
// Connecting and reading

// Dials one address without blocking past the connection's end: 0 once connected, ECANCELED
// when the connection ended first, otherwise the dial's error.
int RFBConnection::dial(int fd, const sockaddr* address, socklen_t length)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return errno;
    int err = 0;
    if (::connect(fd, address, length) != 0) {
        err = errno;
        if (err == EINPROGRESS) {
            pollfd waits[2] = {{fd, POLLOUT, 0}, {m_endedFd, POLLIN, 0}};
            while (true) {
                if (m_terminating) {
                    err = ECANCELED;
                    break;
                }
                if (::poll(waits, 2, -1) < 0) {
                    if (errno == EINTR)
                        continue;
                    err = errno;
                    break;
                }
                if (waits[1].revents) {
                    err = ECANCELED;
                    break;
                }
                if (waits[0].revents) {
                    socklen_t size = sizeof err;
                    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0)
                        err = errno;
                    break;
                }
            }
        }
    }
    // The reader and the writer work on a blocking socket.
    if (err == 0 && ::fcntl(fd, F_SETFL, flags) != 0)
        err = errno;
    return err;
}

bool RFBConnection::connectReturningError(ConnectError* error)
{
    if (error)
        *error = ConnectError{};
    auto fail = [&](int code, const QString& description, const QString& call, const QString& text) {
        if (error) {
            error->code = code;
            error->description = description;
            error->failureReason = QStringLiteral("%1: %2 (%3)").arg(call, text).arg(code);
        }
        return false;
    };
    if (m_terminating)
        return false;
    if (m_fd < 0) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* list = nullptr;
        const QByteArray host = m_host.toUtf8();
        const QByteArray port = QByteArray::number(m_server ? m_server->port() : 0);
        const int rc = getaddrinfo(host.constData(), port.constData(), &hints, &list);
        if (rc != 0)
            return fail(rc, localizedString(rc == EAI_NONAME ? "NoNamedServer" : "OpenConnection").arg(m_host),
                        QStringLiteral("getaddrinfo()"), QString::fromLocal8Bit(gai_strerror(rc)));
        int fd = -1;
        int lastErrno = 0;
        QString lastCall = QStringLiteral("socket()");
        for (addrinfo* ai = list; ai; ai = ai->ai_next) {
            fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
            if (fd < 0) {
                lastErrno = errno;
                lastCall = QStringLiteral("socket()");
                continue;
            }
            const int err = dial(fd, ai->ai_addr, ai->ai_addrlen);
            if (err == 0)
                break;
            ::close(fd);
            fd = -1;
            if (err == ECANCELED) {
                // Cancelled: nothing to report.
                freeaddrinfo(list);
                return false;
            }
            lastErrno = err;
            lastCall = QStringLiteral("connect()");
        }
        freeaddrinfo(list);
        if (fd < 0)
            return fail(lastErrno,
                        localizedString(lastErrno == EADDRNOTAVAIL ? "NoNamedServer" : "NoConnection").arg(m_host),
                        lastCall, errnoText(lastErrno));
        // The socket becomes the connection's only while the teardown has not run; after it,
        // nothing else would close it.
        std::lock_guard lock(m_socketMutex);
        if (m_socketClosed) {
            ::close(fd);
            return false;
        }
        m_fd = fd;
        m_isConnected = true;
    }
    std::unique_lock lock(m_receivedMutex);
    m_didReceiveData = false;
    m_connectSucceeded = false;
    {
        std::lock_guard socketLock(m_socketMutex);
        if (m_socketClosed)
            return false;
        startReaderThread();
    }
    m_receivedCondition.wait(lock, [this] { return m_didReceiveData || m_terminating; });
    return m_didReceiveData && m_connectSucceeded;
}

void RFBConnection::startReaderThread()
{
    m_readerThreadDidExit = false;
    m_readerThread = std::thread([this] { readerThread(); });
}

void RFBConnection::readerThread()
{
    const QByteArray name = QStringLiteral("reader:%1").arg(m_host).left(15).toUtf8();
    pthread_setname_np(pthread_self(), name.constData());
    bool first = true;
    QString reason;
    bool failed = false;
    try {
        while (!m_terminating) {
            const int fd = m_fd;
            pollfd p{fd, POLLIN | POLLPRI, 0};
            // Rectangles still decoding are finished, and their faults raised, once no more
            // bytes are waiting; meanwhile the next ones are read.
            const bool decoding = !m_protocol->frameBufferUpdateReader().decodeQueue().idle();
            const int rc = ::poll(&p, 1, decoding ? 0 : -1);
            if (rc == 0 && decoding) {
                finishDecoding();
                continue;
            }
            if (first) {
                first = false;
                {
                    // Whatever this wake-up brings, even the end, connecting has succeeded
                    // unless termination had begun already.
                    std::lock_guard lock(m_receivedMutex);
                    m_didReceiveData = true;
                    m_connectSucceeded = !m_terminating;
                }
                m_receivedCondition.notify_all();
            }
            int err = 0;
            if (rc < 0) {
                err = errno;
            } else if (p.revents & POLLNVAL) {
                err = EBADF;
            } else if ((p.revents & POLLERR) && !(p.revents & POLLIN)) {
                socklen_t len = sizeof err;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                    err = errno;
            } else {
                int pending = 0;
                if (::ioctl(fd, FIONREAD, &pending) != 0) {
                    err = errno;
                } else {
                    const size_t want = size_t(std::max(pending, 4096));
                    PoolLoan loan{BufferPool::shared().acquireBufferWithLength(want)};
                    const ssize_t got = ::read(fd, loan.data, want);
                    if (got == 0) {
                        if (m_terminating)
                            break;
                        failConnection(localizedString("ServerClosed"));
                    }
                    if (got < 0) {
                        err = errno;
                    } else {
                        m_metrics.addBytesReceived(uint32_t(got));
                        processChunk(loan.data, size_t(got));
                    }
                }
            }
            if (err == 0 || err == EINTR || err == EAGAIN || err == ETIMEDOUT)
                continue;
            if (m_terminating)
                break;
            failConnection(localizedString("ReadError").arg(err).arg(errnoText(err)));
        }
    } catch (const RFBConnectionException& e) {
        failed = true;
        reason = e.reason();
    } catch (const std::exception& e) {
        failed = true;
        reason = localizedString("UnexpectedException").arg(QString::fromLocal8Bit(e.what()));
    }
    if (m_chunkLock.owns_lock())
        m_chunkLock.unlock();
    m_protocol->frameBufferUpdateReader().decodeQueue().settle();
    if (first) {
        {
            std::lock_guard lock(m_receivedMutex);
            m_didReceiveData = true;
        }
        m_receivedCondition.notify_all();
    }
    if (failed)
        terminateConnection(reason);
    m_readerThreadDidExit = true;
}

void RFBConnection::processChunk(const uint8_t* bytes, size_t length)
{
    if (auto fb = frameBuffer())
        m_chunkLock = std::shared_lock(fb->mutex());
    try {
        feed(bytes, length);
    } catch (...) {
        // A rectangle before this fault may have failed on the pool: the first in the
        // stream is the one the connection ends with.
        std::exception_ptr error = std::current_exception();
        if (std::exception_ptr earlier = m_protocol->frameBufferUpdateReader().decodeQueue().settle())
            error = earlier;
        if (m_chunkLock.owns_lock())
            m_chunkLock.unlock();
        std::rethrow_exception(error);
    }
    if (m_chunkLock.owns_lock())
        m_chunkLock.unlock();
}

void RFBConnection::feedServerBytes(const uint8_t* bytes, size_t length, bool moreFollows)
{
    if (m_terminating)
        return;
    m_metrics.addBytesReceived(uint32_t(length));
    try {
        processChunk(bytes, length);
        if (!moreFollows)
            finishDecoding();
    } catch (const RFBConnectionException& e) {
        terminateConnection(e.reason());
    } catch (const std::exception& e) {
        terminateConnection(localizedString("UnexpectedException").arg(QString::fromLocal8Bit(e.what())));
    }
}

void RFBConnection::readerWillReset(ByteReader*)
{
    // The byte order no longer depends on which decoder ran (see FrameBuffer), so nothing to
    // tell the frame buffer here.
}

// ---------------------------------------------------------------------------------------------
// Ending

void RFBConnection::terminateConnection(const QString& reason)
{
    if (m_terminating.exchange(true))
        return;
    // Wakes a dial under way.
    const uint64_t one = 1;
    if (m_endedFd >= 0)
        (void)!::write(m_endedFd, &one, sizeof one);
    {
        std::lock_guard lock(m_stateMutex);
        m_terminationReason = reason;
    }
    cancelFrameBufferUpdateRequest();
    if (m_protocol)
        m_protocol->stopUpdate();
    {
        std::lock_guard lock(m_receivedMutex);
    }
    m_receivedCondition.notify_all();
    // Nothing reaches the server any more; this only resets the local input state.
    releaseAllModifierKeys();
    onMain([reason](RFBConnection& self, RFBConnectionController* controller) {
        self.clearAllEmulationStates();
        if (self.m_inputHooks) {
            self.m_inputHooks->synthesizeRemainingEvents();
            self.m_inputHooks->sendAllPendingQueueEntriesNow();
        }
        if (controller && !controller->isTerminating())
            controller->terminateConnection(reason);
    });
}

bool RFBConnection::closeSocket()
{
    // From here on the connecting thread neither keeps the socket it dialled nor starts the
    // reader, so what is taken here is all there is.
    int fd;
    std::thread reader;
    bool first;
    {
        std::lock_guard lock(m_socketMutex);
        first = !m_socketClosed;
        m_socketClosed = true;
        fd = m_fd;
        reader = std::move(m_readerThread);
    }
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR); // wakes the reader thread's wait
    if (reader.joinable()) {
        if (reader.get_id() == std::this_thread::get_id())
            reader.detach();
        else
            reader.join();
    }
    {
        std::lock_guard lock(m_outMutex);
        m_writerStopped = true;
        m_outgoing.clear();
    }
    m_outCondition.notify_all();
    // The shutdown above has woken a send in progress.
    if (m_writerThread.joinable()) {
        if (m_writerThread.get_id() == std::this_thread::get_id())
            m_writerThread.detach();
        else
            m_writerThread.join();
    }
    if (fd >= 0) {
        ::close(fd);
        m_fd = -1;
    }
    m_isConnected = false;
    return first;
}

void RFBConnection::connectionHasTerminated()
{
    terminateConnection();
    if (closeSocket())
        m_metrics.connectionDidClose();
}

// ---------------------------------------------------------------------------------------------
// Writing

bool RFBConnection::lockForWriting()
{
    return m_writeLock.try_lock_for(std::chrono::milliseconds(m_writeLockTimeoutMs));
}

void RFBConnection::unlockWriteLock()
{
    m_writeLock.unlock();
}

void RFBConnection::writeMessage(const uint8_t* bytes, size_t length)
{
    if (m_terminating)
        return;
    if (!lockForWriting()) {
        terminateConnection(localizedString("WriteLockTimeout"));
        return;
    }
    if (m_fd < 0) {
        writeBytes(bytes, length);
        unlockWriteLock();
        return;
    }
    bool overflow = false;
    {
        std::lock_guard lock(m_outMutex);
        if (m_writerStopped) {
            unlockWriteLock();
            return;
        }
        if (m_outgoing.size() + length > kMaxQueuedBytes) {
            overflow = true;
        } else {
            m_outgoing.insert(m_outgoing.end(), bytes, bytes + length);
            if (!m_writerThread.joinable())
                m_writerThread = std::thread([this] { writerThread(); });
        }
    }
    unlockWriteLock();
    if (overflow) {
        terminateConnection(localizedString("WriteLockTimeout"));
        return;
    }
    m_outCondition.notify_one();
}

void RFBConnection::writerThread()
{
    const QByteArray name = QStringLiteral("writer:%1").arg(m_host).left(15).toUtf8();
    pthread_setname_np(pthread_self(), name.constData());
    std::vector<uint8_t> sending;
    int timeoutSet = -1;
    while (true) {
        const int fd = m_fd;
        const int timeoutMs = m_sendTimeoutMs;
        if (fd >= 0 && timeoutMs != timeoutSet) {
            timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
            timeoutSet = timeoutMs;
        }
        {
            std::unique_lock lock(m_outMutex);
            m_outCondition.wait(lock, [this] { return m_writerStopped || !m_outgoing.empty(); });
            if (m_writerStopped)
                return;
            sending.swap(m_outgoing);
            m_outgoing.clear();
        }
        writeBytes(sending.data(), sending.size());
        sending.clear();
        if (m_terminating)
            return;
    }
}

void RFBConnection::writeBytes(const uint8_t* bytes, size_t length)
{
    if (length == 0 || m_terminating)
        return;
    const int fd = m_fd;
    if (fd < 0) {
        if (m_writeSink) {
            m_writeSink(bytes, length);
            m_metrics.addBytesSent(uint32_t(length));
        }
        return;
    }
    while (length > 0 && !m_terminating) {
        const ssize_t n = ::send(fd, bytes, length, MSG_NOSIGNAL);
        if (n > 0) {
            m_metrics.addBytesSent(uint32_t(n));
            bytes += n;
            length -= size_t(n);
            continue;
        }
        const int err = errno;
        if (n < 0 && err == EINTR)
            continue;
        // The send timeout passed without the peer taking a byte.
        if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK))
            terminateConnection(localizedString("WriteLockTimeout"));
        else if (err == EPIPE)
            terminateConnection(localizedString("ServerClosed"));
        else
            terminateConnection(localizedString("ServerError").arg(errnoText(err)));
    }
}

// ---------------------------------------------------------------------------------------------
// Update pacing

void RFBConnection::setFrameBufferUpdateSeconds(float seconds)
{
    {
        std::lock_guard lock(m_pacingMutex);
        m_frameBufferUpdateSeconds = seconds;
        m_hasMaximumFrameBufferUpdates = double(seconds) < 0.0001;
        m_hasManualFrameBufferUpdates = seconds >= PrefController::maxPossibleFrameBufferUpdateSeconds();
    }
    cancelFrameBufferUpdateRequest();
    queueUpdateRequest();
}

void RFBConnection::queueUpdateRequest()
{
    bool atOnce;
    {
        std::lock_guard lock(m_pacingMutex);
        if (m_hasManualFrameBufferUpdates)
            return;
        if (m_updateRequested.exchange(true))
            return;
        atOnce = m_hasMaximumFrameBufferUpdates;
        if (!atOnce && !m_frameUpdateTimer) {
            std::weak_ptr<RFBConnection> weak = weak_from_this();
            m_frameUpdateTimer = Clock::instance().createTimer([weak] {
                if (auto self = weak.lock())
                    self->requestFrameBufferUpdate();
            });
            m_frameUpdateTimer->start(int(m_frameBufferUpdateSeconds * 1000.0f + 0.5f), true);
        }
    }
    if (atOnce)
        requestFrameBufferUpdate();
}

void RFBConnection::requestFrameBufferUpdate()
{
    if (m_terminating)
        return;
    m_updateRequested = false;
    if (m_protocol)
        m_protocol->requestIncrementalFrameBufferUpdateForVisibleRect();
}

void RFBConnection::cancelFrameBufferUpdateRequest()
{
    std::lock_guard lock(m_pacingMutex);
    if (m_frameUpdateTimer)
        m_frameUpdateTimer->stop();
    m_frameUpdateTimer.reset();
    m_updateRequested = false;
}

// ---------------------------------------------------------------------------------------------
// The display

void RFBConnection::startDisplay(QSize size, const PixelFormat& format, const QString& name)
{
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
    m_protocol->frameBufferUpdateReader().decodeQueue().setFrameBufferLock(&fb->mutex(), &m_chunkLock);
    // The process's pool starts with the first screen that needs it.
    if (!m_decodePoolChosen)
        setDecodePool(DecodePool::shared());
    {
        std::lock_guard lock(m_stateMutex);
        m_frameBuffer = fb;
    }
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

// ---------------------------------------------------------------------------------------------
// Input

void RFBConnection::mouseAt(QPointF point, uint32_t buttons)
{
    const int w = m_width, h = m_height;
    if (w <= 0 || h <= 0 || !m_protocol)
        return;
    // Flip first (the view's y axis points up), then keep the point on the screen.
    const int x = std::clamp(int(point.x()), 0, w - 1);
    const int y = std::clamp(int(h - point.y()), 0, h - 1);
    {
        std::lock_guard lock(m_mouseMutex);
        if (QPoint(x, y) == m_mouseLocation && buttons == m_lastMask)
            return;
        m_mouseLocation = QPoint(x, y);
        m_lastMask = buttons;
    }
    m_protocol->sendMouse(QPoint(x, y), buttons);
}

void RFBConnection::sendSpecialKey(int code)
{
    static const std::vector<uint32_t> kCombos[8] = {
        {0xFFE9, 0xFFE7, 0xFF1B}, {0xFFE3, 0xFFE9, 0xFFFF}, {0xFF13}, {0xFF6B}, {0xFF61}, {0xFF62}, {0xFF63}, {0xFFFF},
    };
    if (code < 0 || code > 7 || !m_protocol)
        return;
    const auto& keys = kCombos[code];
    for (uint32_t k : keys)
        m_protocol->sendRawKey(k, true);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        m_protocol->sendRawKey(*it, false);
}

void RFBConnection::releaseAllModifierKeys()
{
    if (!m_protocol)
        return;
    for (uint32_t flag : {0x20000u, 0x40000u, 0x80000u, 0x100000u})
        m_protocol->sendModifier(flag, false);
}

void RFBConnection::clearAllEmulationStates()
{
    if (m_inputHooks)
        m_inputHooks->clearAllEmulationStates();
    std::lock_guard lock(m_mouseMutex);
    m_lastMask = 0;
}

} // namespace velune::vnc
