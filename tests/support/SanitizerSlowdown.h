#pragma once
// How many times longer a test may wait for background work in a sanitizer build: ThreadSanitizer
// slows our code five to fifteen times, AddressSanitizer about two to three times. Waits that would
// fail a test stay as they are in the normal build.

namespace Noxa {
namespace Test {

#if defined(__SANITIZE_THREAD__)
constexpr int kSanitizerSlowdown = 15;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kSanitizerSlowdown = 3;
#else
constexpr int kSanitizerSlowdown = 1;
#endif

} // namespace Test
} // namespace Noxa
