#pragma once

#include "core/MainThreadWait.h"

#include <string_view>

namespace velune::test {

// Fails the running test when product code waits for the store on the main thread, naming the
// caller. A test's own files may wait (their set-up and checks read the store directly).
void installMainThreadWaitGuard();

// The same for one scope, whatever the test binary does otherwise.
class MainThreadWaitFails {
public:
    MainThreadWaitFails();
    ~MainThreadWaitFails();
    MainThreadWaitFails(const MainThreadWaitFails&) = delete;
    MainThreadWaitFails& operator=(const MainThreadWaitFails&) = delete;

private:
    MainThreadWait::Reporter m_previous;
};

// Whether file (as the compiler names it) belongs to the tests rather than to the product.
bool isTestSource(std::string_view file);

// The guard's report: a failure of the running test, unless file is a test's own.
void reportMainThreadWait(std::string_view what, std::string_view function, std::string_view file, unsigned line);

} // namespace velune::test
