// The clients' standard error is searched for sanitizer reports; what counts as one.
#include "E2EFixture.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace velune::e2e
