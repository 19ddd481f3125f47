#include "remote/vnc/RFBConnection.h"

#include "core/Clock.h"
#include "core/DispatchQueue.h"
#include "core/MainQueue.h"
#include "core/MainThreadWait.h"
#include "remote/vnc/DecodeQueue.h"
#include "remote/vnc/FrameBuffer.h"
#include "remote/vnc/PrefController.h"
#include "remote/vnc/Profile.h"
#include "remote/vnc/RFBProtocol.h"
#include "remote/vnc/ServerRecord.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

// The connection's life: its making, its state as the other threads see it, and its end. Its
// reading, writing, display and input are in RFBConnectionReading.cpp, RFBConnectionWriting.cpp,
// RFBConnectionDisplay.cpp and RFBConnectionInput.cpp.
namespace velune::vnc {

std::shared_ptr<RFBConnection> RFBConnection::create(std::shared_ptr<IServerData> server,
                                                     std::shared_ptr<Profile> profile, PrefController* preferences)
{
    std::shared_ptr<RFBConnection> c(new RFBConnection(std::move(server), std::move(profile), preferences), Release{});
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
    m_protocol->frameBufferUpdateReader().finishDecoding();
}

RFBConnection::~RFBConnection()
{
    terminateConnection();
    stopSocket();
    joinSocketThreads();
    // The jobs still drawing end before the frame buffer goes.
    if (m_protocol && !m_protocol->frameBufferUpdateReader().decodeQueue().idle()) {
        MainThreadWait::check("decode wait (vnc connection)", MainThreadWait::Site::current());
        m_protocol->frameBufferUpdateReader().decodeQueue().settle();
    }
    {
        std::lock_guard lock(m_pacingMutex);
        m_frameUpdateTimer.reset();
    }
    m_metrics.connectionDidClose();
    if (m_endedFd >= 0)
        ::close(m_endedFd);
}

void RFBConnection::Release::operator()(RFBConnection* connection) const
{
    if (!MainQueue::isCurrent()) {
        delete connection;
        return;
    }
    // Ended here, the timers go on the thread that runs them; the weak references of what is
    // still queued for the window no longer reach the connection.
    connection->terminateConnection();
    connection->stopSocket();
    connection->m_metrics.connectionDidClose();
    auto closer = std::make_unique<DispatchQueue>(QStringLiteral("velune.vnc.close"));
    closer->async([connection] { delete connection; });
    DispatchQueue::release(std::move(closer));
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
    const bool first = stopSocket();
    if (!MainQueue::isCurrent()) {
        joinSocketThreads();
    } else if (first) {
        // The shut socket ends the threads soon; a thread of its own joins them and closes it.
        if (auto self = weak_from_this().lock()) {
            auto closer = std::make_unique<DispatchQueue>(QStringLiteral("velune.vnc.close"));
            closer->async([self] { self->joinSocketThreads(); });
            DispatchQueue::release(std::move(closer));
        }
    }
    return first;
}

bool RFBConnection::stopSocket()
{
    // From here on the connecting thread neither keeps the socket it dialled nor starts the
    // reader, so what is taken here is all there is.
    int fd;
    bool first;
    {
        std::lock_guard lock(m_socketMutex);
        first = !m_socketClosed;
        m_socketClosed = true;
        fd = m_fd;
    }
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR); // wakes the reader's wait and a send in progress
    {
        std::lock_guard lock(m_outMutex);
        m_writerStopped = true;
        m_outgoing.clear();
    }
    m_outCondition.notify_all();
    m_isConnected = false;
    return first;
}

void RFBConnection::joinSocketThreads()
{
    std::thread reader, writer;
    {
        std::lock_guard lock(m_socketMutex);
        reader = std::move(m_readerThread);
    }
    {
        // No writer starts once stopped.
        std::lock_guard lock(m_outMutex);
        writer = std::move(m_writerThread);
    }
    for (std::thread* t : {&reader, &writer}) {
        if (!t->joinable())
            continue;
        if (t->get_id() == std::this_thread::get_id()) {
            t->detach();
        } else {
            MainThreadWait::check("thread join (vnc connection)", MainThreadWait::Site::current());
            t->join();
        }
    }
    // Closed only once nothing reads it, so its number is not reused under the reader.
    const int fd = m_fd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

void RFBConnection::connectionHasTerminated()
{
    terminateConnection();
    if (closeSocket())
        m_metrics.connectionDidClose();
}
} // namespace velune::vnc
