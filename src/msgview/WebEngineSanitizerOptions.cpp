// Compiled into every program that links the web engine (see CMakeLists.txt), and only there.
//
// libQt6WebEngineCore (the browser engine inside Qt) deletes some of its own objects with
// another size than they were made with. AddressSanitizer's new-delete-type-mismatch check
// then stops any process that loads it, in code that is not ours and that we cannot build with
// the sanitizer. That one check is off for these processes; every other check stays on.
#if defined(__SANITIZE_ADDRESS__)
#define VELUNE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELUNE_ASAN 1
#endif
#endif

#ifdef VELUNE_ASAN
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif
