/*
 * Runs a Janus media server as a child process. start() ends any earlier process, picks ports free
 * at that moment, writes four configuration files, launches the binary and polls its HTTP API
 * until it answers. The chosen HTTP port is shared: the configuration and url() both use it. A
 * failed start() leaves no process behind, and stop() or the destructor ends a running one.
 */
#include "devserver/JanusServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

namespace velune::devserver {

namespace {

const QString kBinary = QStringLiteral("janus");
const QString kLibraries = QStringLiteral("/usr/lib/x86_64-linux-gnu/janus");

// Binding to port 0 makes the system choose a free port. The probe closes on return so that Janus
// can bind it; 0 means failure.
quint16 freeTcpPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// A run of `count` UDP ports nobody holds right now, for the media.
quint16 freeUdpRange(int count)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QUdpSocket first;
        // Held through the inner loop, so the base port stays taken while its neighbours are tried
        // one by one.
        if (!first.bind(QHostAddress::Any, 0))
            return 0;
        const quint16 base = first.localPort();
        // The whole run must fit below 65536: for 200 ports a base above 65335 is dropped and
        // another drawn.
        if (base > 65535 - count)
            continue;
        bool free = true;
        for (int i = 1; i < count && free; ++i) {
            QUdpSocket next;
            free = next.bind(QHostAddress::Any, quint16(base + i));
        }
        if (free)
            return base;
    }
    return 0;
}

bool writeFile(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(text.toUtf8());
    return true;
}

} // namespace

JanusServer::JanusServer() = default;

JanusServer::~JanusServer() { stop(); }

// Needs the library folder as well as the program, because the configuration points at that folder
// for plugins and transports.
bool JanusServer::installed() { return !QStandardPaths::findExecutable(kBinary).isEmpty() && QDir(kLibraries).exists(); }

QString JanusServer::url() const { return QStringLiteral("http://127.0.0.1:%1/janus").arg(m_port); }

// Tells only that the process is alive, not that its API answers; start() uses it to stop waiting
// once Janus has exited.
bool JanusServer::running() const { return m_process && m_process->state() == QProcess::Running; }

bool JanusServer::start(const QString& folder, QString& error)
{
    stop();
    if (!installed()) {
        error = QStringLiteral("the janus package is not installed");
        return false;
    }
    m_folder = folder;
    QDir().mkpath(folder);
    m_port = freeTcpPort();
    const quint16 media = freeUdpRange(200);
    if (m_port == 0 || media == 0) {
        error = QStringLiteral("no free ports for the media server");
        return false;
    }
    // A media base of 40000 gives the range 40000-40199, the 200 ports probed above. The audio
    // bridge and the video room are not in the disabled list and get their own files below.
    const QString general = QStringLiteral(
        "general: {\n"
        "  configs_folder = \"%1\"\n"
        "  plugins_folder = \"%2/plugins\"\n"
        "  transports_folder = \"%2/transports\"\n"
        "  events_folder = \"%2/events\"\n"
        "  loggers_folder = \"%2/loggers\"\n"
        "  debug_level = 3\n"
        "  session_timeout = 60\n"
        "  protected_folders = []\n"
        "}\n"
        "media: {\n  rtp_port_range = \"%3-%4\"\n}\n"
        "nat: {\n  ice_lite = false\n  ice_tcp = false\n  full_trickle = false\n}\n"
        "plugins: {\n  disable = \"libjanus_duktape.so,libjanus_echotest.so,libjanus_lua.so,libjanus_nosip.so,"
        "libjanus_recordplay.so,libjanus_sip.so,libjanus_streaming.so,libjanus_textroom.so,libjanus_videocall.so,"
        "libjanus_voicemail.so\"\n}\n"
        "transports: {\n  disable = \"libjanus_mqtt.so,libjanus_nanomsg.so,libjanus_pfunix.so,libjanus_rabbitmq.so,"
        "libjanus_websockets.so\"\n}\n"
        "events: {\n  broadcast = false\n}\n"
        "loggers: {\n  disable = \"libjanus_jsonlog.so\"\n}\n")
                                .arg(folder, kLibraries)
                                .arg(media)
                                .arg(media + 199);
    // base_path has to match the path in url(), or the readiness check below would not reach the
    // API.
    const QString http = QStringLiteral("general: {\n  json = \"compact\"\n  base_path = \"/janus\"\n  http = true\n"
                                        "  port = %1\n  ip = \"127.0.0.1\"\n  https = false\n}\n"
                                        "admin: {\n  admin_http = false\n}\n")
                             .arg(m_port);
    const QString plugin = QStringLiteral("general: {\n  events = false\n}\n");
    if (!writeFile(folder + QStringLiteral("/janus.jcfg"), general) ||
        !writeFile(folder + QStringLiteral("/janus.transport.http.jcfg"), http) ||
        !writeFile(folder + QStringLiteral("/janus.plugin.audiobridge.jcfg"), plugin) ||
        !writeFile(folder + QStringLiteral("/janus.plugin.videoroom.jcfg"), plugin)) {
        error = QStringLiteral("cannot write the media server's configuration in ") + folder;
        return false;
    }
    m_process = std::make_unique<QProcess>();
    // Error output joins standard output, so both land in the janus.log that the timeout message
    // names.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(folder + QStringLiteral("/janus.log"));
    m_process->start(QStandardPaths::findExecutable(kBinary),
                     {QStringLiteral("-F"), folder, QStringLiteral("-C"), folder + QStringLiteral("/janus.jcfg")});
    if (!m_process->waitForStarted(5000)) {
        error = QStringLiteral("the media server did not start: ") + m_process->errorString();
        m_process.reset();
        return false;
    }
    // Ready once its HTTP API answers.
    QNetworkAccessManager network;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000 && running()) {
        QNetworkRequest request(QUrl(url() + QStringLiteral("/info")));
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Caps one attempt at a second. The loop is the timer's context, so a timer left over from
        // a quick answer dies with it.
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        // A refused connection also finishes, so the error has to be checked too; a timed-out
        // request is still unfinished.
        if (reply->isFinished() && reply->error() == QNetworkReply::NoError)
            return true;
        QThread::msleep(100);
    }
    error = QStringLiteral("the media server did not answer; see ") + folder + QStringLiteral("/janus.log");
    stop();
    return false;
}

// Does nothing without a process, so it can be called repeatedly. Janus gets five seconds to exit
// by itself before it is killed. m_port keeps its value, so url() still names the last port.
void JanusServer::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    m_process.reset();
}

} // namespace velune::devserver
