// The termination signals: the first asks for the clean quit, a second or a stuck main thread
// still ends the process, and the signal pipe stays out of helper processes. Each case runs in
// a child process of its own: the handlers are installed once per process.

#include "shell/TerminationSignals.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace {

using velune::installTerminationSignals;

class TerminationSignalsTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(TerminationSignalsTest, ASecondSignalEndsTheProcessAtOnce)
{
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        EXPECT_EXIT(
            {
                installTerminationSignals(60);
                // No event loop runs: the clean quit the first one asked for never comes.
                ::raise(signal);
                ::raise(signal);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(signal), "");
    }
}

TEST_F(TerminationSignalsTest, AStuckMainThreadEndsByTheSignalOnceTheGraceTimeIsOver)
{
    EXPECT_EXIT(
        {
            installTerminationSignals(1);
            ::raise(SIGTERM);
            // Stuck, as a main thread in a long call would be; it gives up long after the grace time.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

TEST_F(TerminationSignalsTest, HelperProcessesInheritNoEndOfTheSignalPipe)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("sockets"));
    EXPECT_EXIT(
        {
            // The sockets a started program holds, as the shell it runs in sees them.
            const auto sockets = [&out] {
                const QByteArray command = "ls -l /proc/$$/fd | grep -c socket: > '" + QFile::encodeName(out) + "'";
                [[maybe_unused]] int rc = std::system(command.constData());
                QFile f(out);
                return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : -1;
            };
            const int before = sockets();
            installTerminationSignals();
            const int after = sockets();
            std::_Exit(before >= 0 && after == before ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
