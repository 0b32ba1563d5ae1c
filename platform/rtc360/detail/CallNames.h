#pragma once
// The names of every library call, as the call log records them and as fault blocks name them.

#include <string>
#include <vector>

namespace Noxa {
namespace Rtc360 {
namespace detail {

const std::vector<std::string>& call_names();
bool is_known_call(const std::string& name);

} // namespace detail
} // namespace Rtc360
} // namespace Noxa
