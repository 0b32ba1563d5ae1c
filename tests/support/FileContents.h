#pragma once
// Whole-file reads and writes for tests that check or damage the bytes a file holds.

#include <fstream>
#include <iterator>
#include <string>

namespace Noxa {
namespace Test {

// The bytes of a file; empty when it cannot be read.
inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces a file's contents with `bytes`.
inline void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace Test
} // namespace Noxa
