#pragma once
// The independent E57 reader for interoperability tests: the npm package web-e57 run by node
// through ../shared/tools/e57-to-text.mjs. Tests skip when node or the package is missing
// (scripts/test installs it into the build folder; WEB_E57_DIR names another place).

#include <string>
#include <vector>

namespace Noxa {
namespace Test {

// True when node and the package are there; otherwise `why` says what is missing.
bool web_e57_available(std::string& why);

// The points of every scan of the file with the scans' poses applied, one row per point:
// x y z, then red green blue when the file has colours. False when the reader refuses the file.
bool web_e57_points(const std::string& path, std::vector<std::vector<double>>& rows);

} // namespace Test
} // namespace Noxa
