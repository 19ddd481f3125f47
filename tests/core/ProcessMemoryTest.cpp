#include <gtest/gtest.h>

#include <QProcess>

// A sanitizer's allocator takes the place of glibc's, arenas and all.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELUNE_SANITIZER_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VELUNE_SANITIZER_MALLOC 1
#endif
#endif

// The GUI thread allocates all the time; a worker that shares its malloc arena holds that
// arena's lock while it allocates, and the GUI thread waits for it off the CPU (at the sign-in
// the store's queue builds the 20,000 colleagues while the GUI thread builds the main window).
TEST(ProcessMemory, NoOtherThreadAllocatesFromTheGuiThreadsArena)
{
#if !defined(__GLIBC__) || defined(VELUNE_SANITIZER_MALLOC)
    GTEST_SKIP() << "glibc's own allocator only";
#endif
    QProcess probe;
    probe.start(QStringLiteral(VELUNE_ARENA_PROBE), {});
    ASSERT_TRUE(probe.waitForFinished(60000)) << probe.errorString().toStdString();
    ASSERT_EQ(probe.exitCode(), 0);
    const QByteArray out = probe.readAllStandardOutput().trimmed();
    EXPECT_TRUE(out.startsWith("0 of 100 threads")) << out.toStdString();
}
