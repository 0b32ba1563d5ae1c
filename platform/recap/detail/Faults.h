#pragma once
// The library's side of the fault table and of the live counts (RecapSimulator.h).

#include <atomic>
#include <cstdint>
#include <string>

namespace Noxa {
namespace Recap {
namespace detail {

// The code injected for `step` of the scan `scan`; false when none.
bool injected_fault(const char* step, const std::string& scan, int32_t& code);

std::atomic<int>& live_threads();
std::atomic<int>& live_sessions();

} // namespace detail
} // namespace Recap
} // namespace Noxa
