/*
 * Relays one loopback TCP connection between a client and a local server on a thread of its own,
 * keeping a copy of what the server sends. The constructor sets up the listening port before it
 * starts the thread, so a client may connect as soon as the object exists. The thread ends when
 * either side closes or when stop() writes to the wake pipe. The recording and its read sizes are
 * shared with callers under a mutex.
 */
#include "RecordingProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velune::vnc::test {

RecordingProxy::RecordingProxy(int serverPort) : m_serverPort(serverPort)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // The address was bound with port 0, so the system chose a free port; this reads back which
    // one.
    socklen_t len = sizeof addr;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    ::listen(m_listener, 1);
    (void)::pipe(m_wake);
    // Started last because run() uses the listener and the wake pipe.
    m_thread = std::thread([this] { run(); });
}

RecordingProxy::~RecordingProxy()
{
    stop();
}

void RecordingProxy::stop()
{
    // Only the first call does the work, so the destructor after an explicit stop() does not close
    // the descriptors twice.
    if (m_stop.exchange(true))
        return;
    // The relay loop polls without a timeout and would not notice m_stop by itself; a byte in the
    // pipe wakes it.
    const char b = 1;
    (void)::write(m_wake[1], &b, 1);
    if (m_thread.joinable())
        m_thread.join();
    // Closed only after the join, since run() polls the listener and the pipe.
    for (int fd : {m_listener, m_wake[0], m_wake[1]})
        if (fd >= 0)
            ::close(fd);
}

QByteArray RecordingProxy::serverBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_recorded;
}

std::vector<QByteArray> RecordingProxy::serverBlocks() const
{
    std::lock_guard lock(m_mutex);
    std::vector<QByteArray> blocks;
    qsizetype pos = 0;
    // Cuts the recording at the read sizes: reads of 12 and 4 bytes give blocks at offsets 0 and
    // 12.
    for (qsizetype n : m_reads) {
        blocks.push_back(m_recorded.mid(pos, n));
        pos += n;
    }
    return blocks;
}

void RecordingProxy::run()
{
    pollfd accept[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    // Gives up after 30 seconds without a client, and also when only the wake pipe has become
    // readable.
    if (::poll(accept, 2, 30000) <= 0 || !(accept[0].revents & POLLIN))
        return;
    const int client = ::accept(m_listener, nullptr, nullptr);
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(m_serverPort));
    if (client < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(client);
        ::close(server);
        return;
    }
    char buf[65536];
    while (!m_stop) {
        pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0)
            break;
        if (fds[2].revents)
            break;
        bool closed = false;
        for (int i = 0; i < 2 && !closed; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                closed = true;
                break;
            }
            // Recorded before it is forwarded, so whatever the client has received is already in
            // the recording.
            if (i == 1) {
                std::lock_guard lock(m_mutex);
                m_recorded.append(buf, qsizetype(n));
                m_reads.push_back(qsizetype(n));
            }
            const int to = i == 0 ? server : client;
            // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
            // peer into an error return instead of a SIGPIPE that would end the test process.
            for (ssize_t off = 0; off < n;) {
                const ssize_t w = ::send(to, buf + off, size_t(n - off), MSG_NOSIGNAL);
                if (w <= 0) {
                    closed = true;
                    break;
                }
                off += w;
            }
        }
        if (closed)
            break;
    }
    ::close(client);
    ::close(server);
}

} // namespace velune::vnc::test
