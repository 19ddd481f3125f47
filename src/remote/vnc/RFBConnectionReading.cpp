#include "remote/vnc/RFBConnection.h"

#include "remote/vnc/BufferPool.h"
#include "remote/vnc/DecodeQueue.h"
#include "remote/vnc/FrameBuffer.h"
#include "remote/vnc/RFBException.h"
#include "remote/vnc/RFBProtocol.h"
#include "remote/vnc/ServerRecord.h"
#include "remote/vnc/VncStrings.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velune::vnc {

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

RFBConnection::Resolver& resolver()
{
    static RFBConnection::Resolver installed;
    return installed;
}

// One name lookup on a thread of its own, which nothing can interrupt: whoever asked may stop
// waiting for it, and a late answer is freed by the lookup itself.
struct Lookup {
    std::mutex mutex;
    int rc = EAI_SYSTEM;
    addrinfo* list = nullptr;
    int doneFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); // readable once rc and list are set
    ~Lookup()
    {
        if (list)
            freeaddrinfo(list);
        if (doneFd >= 0)
            ::close(doneFd);
    }
};

} // namespace

void RFBConnection::setResolver(Resolver installed)
{
    resolver() = std::move(installed);
}

// Resolves host and port, or gives up as soon as the connection ends (then *cancelled is set).
// On success the caller owns *list.
int RFBConnection::resolve(const QByteArray& host, const QByteArray& port, addrinfo** list, bool* cancelled)
{
    *cancelled = false;
    auto lookup = std::make_shared<Lookup>();
    if (lookup->doneFd < 0)
        return EAI_SYSTEM;
    std::thread([lookup, host, port, resolve = resolver()] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* found = nullptr;
        const int rc = resolve ? resolve(host.constData(), port.constData(), &hints, &found)
                               : getaddrinfo(host.constData(), port.constData(), &hints, &found);
        std::lock_guard lock(lookup->mutex);
        lookup->rc = rc;
        lookup->list = rc == 0 ? found : nullptr;
        const uint64_t one = 1;
        (void)!::write(lookup->doneFd, &one, sizeof one);
    }).detach();
    pollfd waits[2] = {{lookup->doneFd, POLLIN, 0}, {m_endedFd, POLLIN, 0}};
    while (!m_terminating) {
        if (::poll(waits, 2, -1) < 0 && errno != EINTR)
            break;
        if (waits[1].revents)
            break;
        if (waits[0].revents) {
            std::lock_guard lock(lookup->mutex);
            *list = std::exchange(lookup->list, nullptr);
            return lookup->rc;
        }
    }
    // The lookup's own reference frees what it finds.
    *cancelled = true;
    return EAI_SYSTEM;
}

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
        addrinfo* list = nullptr;
        bool cancelled = false;
        const int rc = resolve(m_host.toUtf8(), QByteArray::number(m_server ? m_server->port() : 0), &list, &cancelled);
        if (cancelled)
            return false; // nothing to report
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
            const bool decoding = m_protocol->frameBufferUpdateReader().decoding();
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
    // Stopped inside a rectangle: what it parsed is drawn, as one thread drew it.
    m_protocol->frameBufferUpdateReader().settleDecoding();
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
        // What the rectangle parsed before the fault is drawn, as one thread drew it.
        if (std::exception_ptr earlier = m_protocol->frameBufferUpdateReader().settleDecoding())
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

} // namespace velune::vnc
