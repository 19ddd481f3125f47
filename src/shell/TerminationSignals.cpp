#include "shell/TerminationSignals.h"

#include "shell/UtilToolsSession.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace velune {

namespace {

int g_signalPipe[2] = {-1, -1};
unsigned g_graceSeconds = kTerminationGraceSeconds;
volatile sig_atomic_t g_received = 0;

void restoreDefaults()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// Only async-signal-safe calls here.
void onTerminationSignal(int signal)
{
    g_received = signal;
    restoreDefaults();
    ::alarm(g_graceSeconds);
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &byte, 1);
}

// The clean quit did not end the process in time: it ends by the signal that asked.
void onGraceOver(int)
{
    const int signal = g_received ? int(g_received) : SIGTERM;
    restoreDefaults();
    ::raise(signal);
}

} // namespace

// A self-pipe carries the signal to the event loop, so the clean-up runs on the main thread.
// Neither end reaches the helper processes the client starts.
void installTerminationSignals(unsigned graceSeconds)
{
    if (g_signalPipe[0] >= 0
        || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
        return;
    g_graceSeconds = graceSeconds > 0 ? graceSeconds : 1;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte;
        [[maybe_unused]] auto n = ::read(g_signalPipe[0], &byte, 1);
        UtilTools::terminateWithoutAsking();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    struct sigaction grace {};
    grace.sa_handler = onGraceOver;
    sigemptyset(&grace.sa_mask);
    ::sigaction(SIGALRM, &grace, nullptr);
}

} // namespace velune
