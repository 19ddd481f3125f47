#include <gtest/gtest.h>

#ifdef VELUNE_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <QTemporaryDir>

#include "support/MainThreadWaitGuard.h"

#include <cstdio>
#include <cstdlib>

extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

int main(int argc, char** argv)
{
    // Each test process gets its own application folder, so nothing of the user's is touched.
    QTemporaryDir appDir;
    if (qEnvironmentVariableIsEmpty("VELUNE_APP_DIR"))
        qputenv("VELUNE_APP_DIR", appDir.path().toUtf8());
    qputenv("XDG_DATA_HOME", appDir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (appDir.path() + QStringLiteral("/config")).toUtf8());
    // Nor a site's settings in the system's config folders: tests read the built-in copy.
    qputenv("XDG_CONFIG_DIRS", (appDir.path() + QStringLiteral("/config-dirs")).toUtf8());
    // Nor the user's session bus: with none given, a D-Bus call would autolaunch a bus that outlives
    // the test. Tests that need a bus start one of their own and name it.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
#ifdef VELUNE_TEST_WIDGETS
    // Test discovery runs the binary without the test environment; no display is needed either way.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Product code that waits for the store on the main thread fails the test that ran it.
    // VELUNE_MAIN_THREAD_WAIT=warn only logs it, once per place, as the client does.
    if (qEnvironmentVariable("VELUNE_MAIN_THREAD_WAIT") != QLatin1String("warn"))
        velune::test::installMainThreadWaitGuard();
    int rc = RUN_ALL_TESTS();
    // Qt's network statics wait at exit for host lookups still running, and such a lookup can
    // crash once the application is gone; a test process needs none of that teardown. Sanitizer
    // builds run their leak check here instead of at exit.
    if (__lsan_do_recoverable_leak_check && __lsan_do_recoverable_leak_check() != 0)
        rc = 1;
    appDir.remove();
    std::fflush(nullptr);
    std::_Exit(rc);
}
