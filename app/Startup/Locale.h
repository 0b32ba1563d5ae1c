#pragma once
// The character-classification locale of the C runtime. The program wants "en_US.utf8"; a system
// without it goes on with "C.UTF-8" (always present on Debian), and failing that with the "C" locale.

#include <string>
#include <vector>

namespace Noxa {

// Sets LC_CTYPE to the first candidate the system has and returns its name; logs a warning for
// each missing one. Empty when none could be set (LC_CTYPE is then unchanged).
std::string setCharacterLocale(const std::vector<std::string>& candidates = {"en_US.utf8", "C.UTF-8"});

} // namespace Noxa
