/*
 * Sends the client's bytes to the server and paces its requests for screen updates. Messages enter
 * through writeMessage, which hands them straight to m_writeSink when there is no socket, or else
 * appends them to m_outgoing, which a thread started on first use drains with send. The timed
 * write lock is taken first and m_outMutex inside it. Update requests are merged by a flag under
 * m_pacingMutex and go out at once, by timer or not at all, depending on the interval set.
 */
#include "remote/vnc/RFBConnection.h"

#include "core/Clock.h"
#include "remote/vnc/PrefController.h"
#include "remote/vnc/RFBProtocol.h"
#include "remote/vnc/VncStrings.h"

#include <cerrno>
#include <cstring>

#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace velune::vnc {

namespace {

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Writing

bool RFBConnection::lockForWriting()
{
    // False means the wait ran out and nothing is held; after true the same thread has to call
    // unlockWriteLock.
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
    // The overflow is only noted here, so that terminateConnection runs after both locks are
    // released. A message is queued whole or not at all, which keeps the stream in step.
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

size_t RFBConnection::queuedBytes()
{
    std::lock_guard lock(m_outMutex);
    return m_outgoing.size();
}

void RFBConnection::writerThread()
{
    const QByteArray name = QStringLiteral("writer:%1").arg(m_host).left(15).toUtf8();
    pthread_setname_np(pthread_self(), name.constData());
    std::vector<uint8_t> sending;
    // -1 differs from an ordinary timeout, so the first pass with a socket sets the option; later
    // passes repeat it only after m_sendTimeoutMs has changed. 2500 ms is split into 2 s and
    // 500000 µs.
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
            // Taking the whole queue by swap lets writeMessage go on appending while send blocks,
            // and the two vectors trade their storage back and forth.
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
        // send may take only part of the bytes, so the pointer and the length move on by n: 1000
        // bytes of which 600 were taken leave 400 for the next pass. MSG_NOSIGNAL turns a closed
        // peer into EPIPE instead of a SIGPIPE that would end the process.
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
    // An existing timer keeps its old interval, so it is dropped before a request is queued under
    // the new one.
    cancelFrameBufferUpdateRequest();
    queueUpdateRequest();
}

void RFBConnection::queueUpdateRequest()
{
    bool atOnce;
    {
        std::lock_guard lock(m_pacingMutex);
        // Once ended, no timer is made again: the end has let the last one go.
        if (m_hasManualFrameBufferUpdates || m_terminating)
            return;
        // Requests made while one is pending merge into it.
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
    // Cleared before the send, so that an update arriving right after can queue the next request.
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
} // namespace velune::vnc
