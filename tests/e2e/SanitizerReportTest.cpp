// The clients' standard error is searched for sanitizer reports; what counts as one.
#include "E2EFixture.h"

#include <gtest/gtest.h>

#include <csignal>

namespace velune::e2e {
namespace {

TEST(SanitizerReport, FindsTheFirstReportOfEachSanitizerAndNothingElse)
{
    const QByteArray noise = "qt.qpa.xcb: could not connect to display\nThis plugin does not support raise()\n";
    const struct {
        QByteArray err;
        QByteArray startsWith; // empty: no report
    } cases[] = {
        {noise + "=================================================================\n"
                 "==4711==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020\n    #0 0x1 in f\n",
         "==4711==ERROR: AddressSanitizer: heap-use-after-free"},
        {noise + "==12==ERROR: LeakSanitizer: detected memory leaks\n", "==12==ERROR: LeakSanitizer: detected"},
        {noise + "../src/ui/Alerts.cpp:120:7: runtime error: member call on address 0x1 which does not point\n",
         "../src/ui/Alerts.cpp:120:7: runtime error: member call"},
        {noise, ""},
        {"the log says: a runtime error: happened\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const QByteArray report = sanitizerReport(c.err);
        if (c.startsWith.isEmpty())
            EXPECT_TRUE(report.isEmpty()) << c.err.toStdString();
        else
            EXPECT_TRUE(report.startsWith(c.startsWith)) << report.toStdString();
    }
}

// A crash that happens once in a hundred runs must say where it was: the client prints its stack
// and the diagnostics show it with readable names.
class CrashReportTest : public TwoClientsFixture {};

TEST_F(CrashReportTest, AClientThatCrashesShowsItsStackInTheDiagnostics)
{
    SingleClient one(QStringLiteral("lijing"));
    ASSERT_TRUE(one.display.start()) << "Xvfb is needed for this test";
    ASSERT_TRUE(one.a.start(environmentFor(one.home, one.display))) << one.a.diagnostics();
    ASSERT_EQ(::kill(pid_t(one.a.pid()), SIGSEGV), 0);
    ASSERT_TRUE(one.a.waitForExit(kStepMs, nullptr));
    const QString text = QString::fromStdString(one.a.diagnostics());
    EXPECT_TRUE(text.contains(QStringLiteral("killed by signal 11"))) << text.toStdString();
    const QString stack = text.mid(text.indexOf(QStringLiteral("crash stack:")));
    EXPECT_TRUE(stack.contains(QLatin1String(kCrashMarker))) << text.toStdString();
    EXPECT_TRUE(stack.contains(QStringLiteral("::"))) << "no readable name in\n" << stack.toStdString();
    EXPECT_FALSE(stack.contains(QStringLiteral("(_Z"))) << stack.toStdString();
    // The handler and main are the client's own frames: their source lines are given.
    EXPECT_TRUE(stack.contains(QStringLiteral("E2EClient.cpp:"))) << stack.toStdString();
    one.a.forgetStandardError();
}

} // namespace
} // namespace velune::e2e
