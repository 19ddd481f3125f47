#pragma once

#include <QProcess>
#include <QString>

#include <memory>

namespace velune::devserver {

// The meetings' media server: the Janus WebRTC server with its audio bridge (a room's voice)
// and its video room (shared screens), run as a child process with its own configuration
// under a folder of ours, its HTTP API and media on loopback ports that were free.
class JanusServer {
public:
    JanusServer();
    ~JanusServer();

    static bool installed();
    // Writes the configuration and starts the server; false with a reason when it does not
    // answer within the time.
    bool start(const QString& folder, QString& error);
    void stop();
    bool running() const;
    quint16 port() const { return m_port; }
    // The HTTP API, "http://127.0.0.1:<port>/janus".
    QString url() const;

private:
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_folder;
};

} // namespace velune::devserver
