/*
 * Turns a reported wait on the main thread into a failure of the running test. Both the lasting
 * guard and the scoped one install the same reporter, which passes the call site on and leaves out
 * waits made from test sources.
 */
#include "support/MainThreadWaitGuard.h"

#include "core/MainThreadWait.h"

#include <gtest/gtest.h>

#include <array>

namespace velune::test {

bool isTestSource(std::string_view file)
{
    // The last top folder of the tree in the path decides: the checkout may sit anywhere.
    static constexpr std::array<std::string_view, 5> kTops{"src/", "app/", "tests/", "bench/", "tools/"};
    std::string_view last;
    size_t lastAt = 0;
    for (const auto top : kTops) {
        for (size_t at = file.find(top); at != std::string_view::npos; at = file.find(top, at + 1)) {
            const bool starts = at == 0 || file[at - 1] == '/' || file[at - 1] == '\\';
            // The rightmost match wins whatever the order of kTops: in
            // /home/tests/velune/src/im/A.cpp, src/ stands after tests/, so the file is product
            // code.
            if (starts && (last.empty() || at >= lastAt)) {
                last = top;
                lastAt = at;
            }
        }
    }
    return last == "tests/";
}

void reportMainThreadWait(std::string_view what, std::string_view function, std::string_view file, unsigned line)
{
    if (isTestSource(file))
        return;
    // A non-fatal failure, placed at the waiting line; the test runs on.
    ADD_FAILURE_AT(std::string(file).c_str(), int(line))
        << what << " on the main thread from " << function << " (" << file << ":" << line << ")";
}

namespace {
void failTheTest(const char* what, const MainThreadWait::Site& site)
{
    reportMainThreadWait(what, site.function_name(), site.file_name(), site.line());
}
} // namespace

void installMainThreadWaitGuard()
{
    MainThreadWait::setReporter(failTheTest);
}

MainThreadWaitFails::MainThreadWaitFails()
    : m_previous(MainThreadWait::setReporter(failTheTest))
{
}

MainThreadWaitFails::~MainThreadWaitFails()
{
    MainThreadWait::setReporter(std::move(m_previous));
}

} // namespace velune::test
