#pragma once
// RAILVANE_SANITIZED, in builds whose sanitizer must see every block the
// parser runtime allocates: those keep it on the C library's heap. GCC
// names a sanitizer build with a macro, Clang with a feature test.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RAILVANE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define RAILVANE_SANITIZED 1
#endif
#endif
