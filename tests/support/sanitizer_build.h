// Whether this build runs under a sanitizer (address, undefined-behaviour or thread checker), for
// tests whose honest workload takes minutes there: they keep what they check and do less of it.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NOX_TEST_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NOX_TEST_UNDER_SANITIZER 1
#endif
#endif

namespace nox_test {
#ifdef NOX_TEST_UNDER_SANITIZER
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif
} // namespace nox_test
