// Compiled into each test program that starts the web engine (see
// tests/CMakeLists.txt). When a page goes, the engine's own code frees some of
// its objects with a size other than the one they were made with: AddressSanitizer
// reports a new/delete type mismatch whose two stacks lie wholly inside
// libQt6WebEngineCore. The sanitizer cannot suppress that check by library, so
// it is off in these programs only; every other program keeps it.
#if defined(__SANITIZE_ADDRESS__)
#define VO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VO_ASAN 1
#endif
#endif

#ifdef VO_ASAN
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif
