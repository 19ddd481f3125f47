/*
 * Runs the development back end as a console program. Command-line options are laid over the
 * settings file, the log is opened, and the server starts before anything that describes it is
 * written or printed. The event loop then runs until SIGTERM or SIGINT, which reach it as a byte
 * through a socket pair so that shutdown happens in normal code. Exit code 2 means bad options or
 * settings, 1 a failure to start or to write the client's file.
 */
#include "core/DeploymentSettings.h"
#include "core/Logging.h"
#include "devserver/DevServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The signal handler writes to end 1 and the event loop reads from end 0. It is global because a
// signal handler receives no context of its own.
int g_signalPipe[2] = {-1, -1};

// May do only what is async-signal-safe. write() is; calling quit(), logging or allocating memory
// here could deadlock or corrupt state.
void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &byte, 1);
}

void installTerminationHandlers(QCoreApplication& app)
{
    // The pair must exist before the handlers are installed, or a signal could write to descriptor
    // -1. If it cannot be made, both signals keep their default action and end the process at
    // once.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte;
        // Takes the byte out, as the notifier would otherwise fire again for the same data.
        [[maybe_unused]] auto n = ::read(g_signalPipe[0], &byte, 1);
        app.quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal are resumed where the system allows it, instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velune-devserver"));
    // A client that closes its connection early would otherwise end the whole process on the next
    // write; with the signal ignored, that write just returns an error.
    std::signal(SIGPIPE, SIG_IGN);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Velune development back end on loopback"));
    parser.addHelpOption();
    QCommandLineOption settingsOption(QStringLiteral("settings"), QStringLiteral("Settings file."), QStringLiteral("file"));
    QCommandLineOption dataOption(QStringLiteral("data-dir"), QStringLiteral("Folder for stored objects and the log."),
                                  QStringLiteral("folder"));
    QCommandLineOption clientOption(QStringLiteral("client-deployment"),
                                    QStringLiteral("Write the client's deployment file pointing here."), QStringLiteral("file"));
    QCommandLineOption largeOption(QStringLiteral("large-company"),
                                   QStringLiteral("Serve the demo company grown to 20,000 colleagues, 2,000 groups, and "
                                                  "500 sessions with 10,000 unread messages for wangxiaoming."));
    QCommandLineOption hostileOption(QStringLiteral("hostile-texts"),
                                     QStringLiteral("Put markup into every name, nickname, remark, greeting, group, notice, "
                                                    "file name and message of the demo company, to check that the client "
                                                    "shows them as text."));
    parser.addOptions({settingsOption, dataOption, clientOption, largeOption, hostileOption});
    parser.process(app);

    const auto settingsPath = parser.value(settingsOption);
    // Catches both a missing option and one given with an empty value.
    if (settingsPath.isEmpty()) {
        std::fprintf(stderr, "velune-devserver: --settings is required\n");
        return 2;
    }
    QString error;
    auto settings = velune::devserver::DevServerSettings::load(settingsPath, &error);
    if (!settings) {
        std::fprintf(stderr, "velune-devserver: %s\n", qPrintable(error));
        return 2;
    }
    // The two switches can only turn a feature on. Leaving one out keeps what the settings file
    // says.
    if (parser.isSet(largeOption))
        settings->largeCompany = true;
    if (parser.isSet(hostileOption))
        settings->hostileTexts = true;
    // A relative folder is resolved against the current directory. The option wins over the
    // settings file, and the temporary folder is used only when neither names one.
    if (parser.isSet(dataOption))
        settings->dataDir = QDir(parser.value(dataOption)).absolutePath();
    if (settings->dataDir.isEmpty())
        settings->dataDir = QDir::temp().filePath(QStringLiteral("velune-devserver"));
    // Has to follow the choice of folder above and precede the server, so that messages from its
    // start reach the log.
    velune::Log::setup(settings->dataDir, QStringLiteral("devserver_log.txt"));

    velune::devserver::DevServer server;
    if (!server.start(*settings, &error)) {
        std::fprintf(stderr, "velune-devserver: %s\n", qPrintable(error));
        return 1;
    }
    // Done after the start, so a server that fails to start leaves no new deployment file behind.
    if (parser.isSet(clientOption)) {
        // The client's own deployment values, with the hosts pointed here.
        if (const QString loadError = velune::DeploymentSettings::instance().loadError(); !loadError.isEmpty()) {
            std::fprintf(stderr, "velune-devserver: %s\n", qPrintable(loadError));
            return 1;
        }
        // If this file cannot be read or parsed, the base is an empty object and the result holds
        // only what clientDeployment adds to it.
        QFile baseFile(velune::DeploymentSettings::instance().sourcePath());
        const auto base = baseFile.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(baseFile.readAll()).object()
                                                             : QJsonObject();
        // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed or
        // partial write leaves an existing deployment file untouched.
        QSaveFile out(parser.value(clientOption));
        const auto json = QJsonDocument(server.clientDeployment(base)).toJson();
        if (!out.open(QIODevice::WriteOnly) || out.write(json) != json.size() || !out.commit()) {
            std::fprintf(stderr, "velune-devserver: cannot write %s\n", qPrintable(parser.value(clientOption)));
            return 1;
        }
    }
    installTerminationHandlers(app);
    // The pointers from qPrintable live only until the end of the full expression, so they are
    // used directly as arguments and not kept in variables.
    std::printf("velune-devserver: IM 127.0.0.1:%u, user centre %s, cloud upload %s, log in %s\n",
                unsigned(server.im().port()), qPrintable(server.web().baseUrl(velune::devserver::WebHost::UserCenter)),
                qPrintable(server.cloud().uploadUrl()), qPrintable(velune::Log::filePath()));
    std::printf("velune-devserver: demo accounts (account, password, name, post):\n%s",
                qPrintable(server.demoAccountsText()));
    const QString uc = server.web().baseUrl(velune::devserver::WebHost::UserCenter);
    std::printf("velune-devserver: the phone of the QR-code login: curl '%sdev/qr/scan?account=wangxiaoming', then "
                "curl '%sdev/qr/confirm'; the web application: curl '%sdev/apps/publish?account=wangxiaoming'\n",
                qPrintable(uc), qPrintable(uc), qPrintable(uc));
    std::printf("velune-devserver: ready\n");
    // Standard output is usually fully buffered when it goes to a pipe or file. Without the flush,
    // a script waiting for the ready line would see nothing while exec() blocks.
    std::fflush(stdout);
    // A signal that arrived after the handlers were installed but before this point is not lost:
    // its byte waits in the socket and ends the loop as soon as it runs.
    const int rc = app.exec();
    // The server stops before the log closes, so the log is still open while it shuts down.
    server.stop();
    velune::Log::shutdown();
    return rc;
}
