// The sanitized test binary leaves leak checking off: Qt keeps objects until exit on
// purpose, and what is wanted here is overflow and undefined-behaviour detection.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}
