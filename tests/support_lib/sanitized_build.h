// Whether this test binary is built with a sanitizer (address or thread). Such a build
// reserves address space by the terabyte and holds freed memory back in quarantine, so
// tests check memory figures and address-space limits only in plain builds.
#pragma once

namespace bidi_test {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace bidi_test
