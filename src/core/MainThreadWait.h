#pragma once

#include <functional>
#include <string>

namespace velune {

// The GUI thread never waits for another thread's queue. Every call that does (the store's
// synchronous entries) asks here first, with the place it was called from: on the main thread
// that place is reported. The client logs one warning per place; the tests fail the test that
// made the call.
class MainThreadWait {
public:
    // A place in the source, taken as a default argument at the call (as std::source_location,
    // which not every compiler of the build has).
    struct Site {
        const char* file = "";
        unsigned lineNumber = 0;
        const char* function = "";
        static constexpr Site current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                      const char* function = __builtin_FUNCTION())
        {
            return Site{file, line, function};
        }
        const char* file_name() const { return file; }
        unsigned line() const { return lineNumber; }
        const char* function_name() const { return function; }
    };
    using Reporter = std::function<void(const char* what, const Site& site)>;

    // Reports site when the calling thread is the application's main thread. what names the
    // wait ("synchronous store call"); an Outer scope on this thread reports its place instead.
    static void check(const char* what, const Site& site);

    // Empty: back to the warning, once per place. Gives the reporter it replaces.
    static Reporter setReporter(Reporter reporter);

    // A synchronous entry that waits through others (a store method that calls the queue) names
    // its own caller, so the report points at the code that asked, not at the store.
    class Outer {
    public:
        explicit Outer(const Site& site);
        ~Outer();
        Outer(const Outer&) = delete;
        Outer& operator=(const Outer&) = delete;

    private:
        const Site* m_previous;
    };

    // "function (file:line)".
    static std::string describe(const Site& site);
};

} // namespace velune
