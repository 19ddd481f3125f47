#include <gtest/gtest.h>

#include <QProcess>

// The GUI thread allocates all the time; a worker that shares its malloc arena holds that
// arena's lock while it allocates, and the GUI thread waits for it off the CPU (at the sign-in
// the store's queue builds the 20,000 colleagues while the GUI thread builds the main window).
TEST(ProcessMemory, NoOtherThreadAllocatesFromTheGuiThreadsArena)
{
#ifndef __GLIBC__
    GTEST_SKIP() << "glibc's arenas only";
#endif
    QProcess probe;
    probe.start(QStringLiteral(VELUNE_ARENA_PROBE), {});
    ASSERT_TRUE(probe.waitForFinished(60000)) << probe.errorString().toStdString();
    ASSERT_EQ(probe.exitCode(), 0);
    const QByteArray out = probe.readAllStandardOutput().trimmed();
    EXPECT_TRUE(out.startsWith("0 of 100 threads")) << out.toStdString();
}
