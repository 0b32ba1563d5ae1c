#pragma once
// Whole-file reads and writes for tests that check or damage the bytes a file holds, and the
// temporary files a write left beside its target.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// Names of the temporary files of writes to `path` beside it ("<file name>.<anything>.tmp").
inline std::vector<std::string> temporaries_beside(const std::string& path)
{
    const std::filesystem::path target(path);
    const std::string prefix = target.filename().string() + ".";
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > prefix.size() + 4 && name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(name.size() - 4, 4, ".tmp") == 0)
            found.push_back(name);
    }
    return found;
}

} // namespace Test
} // namespace Noxa
