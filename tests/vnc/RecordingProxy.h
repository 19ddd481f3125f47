#pragma once

#include <QByteArray>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace velune::vnc::test {

// A loopback proxy for one client: it forwards both ways between the client and a server
// and records what the server sends, from its first byte on.
class RecordingProxy {
public:
    explicit RecordingProxy(int serverPort);
    ~RecordingProxy();
    int port() const { return m_port; }
    QByteArray serverBytes() const;
    // The same, one block per read from the server, as a recorder writes them.
    std::vector<QByteArray> serverBlocks() const;
    void stop();

private:
    void run();

    int m_serverPort;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    int m_wake[2] = {-1, -1};
    mutable std::mutex m_mutex;
    QByteArray m_recorded;
    std::vector<qsizetype> m_reads;
    std::thread m_thread;
};

} // namespace velune::vnc::test
