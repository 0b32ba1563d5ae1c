#pragma once
// Short random identifiers: the tag of temporary files, the hash of a scan position, cleanup ids.

#include <cstddef>
#include <string>

namespace Noxa {

// n characters drawn uniformly from [0-9A-Za-z], from a freshly seeded engine per call.
std::string randomString(size_t n);

} // namespace Noxa
