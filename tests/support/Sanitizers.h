// Whether this build runs under AddressSanitizer: MUFFRA_UNDER_ASAN is then
// defined. Tests that limit a child's address space skip themselves there,
// since the sanitizer's shadow memory needs far more than any such limit.
// No code; O(1).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define MUFFRA_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MUFFRA_UNDER_ASAN 1
#endif
#endif
