#pragma once
// Access to the shared test files written by other software (E57, PTX). Tests read them in place.

#include <string>

namespace Noxa {
namespace Test {

// Folder of the shared test files: $NOXA_TESTDATA when set, else the one beside the checkout.
std::string testdata_dir();

// Full path of a file below that folder, e.g. testdata_path("e57/foo.e57").
std::string testdata_path(const std::string& relative);

// True when the file exists; tests that need it skip with a message otherwise.
bool testdata_exists(const std::string& relative);

} // namespace Test
} // namespace Noxa
