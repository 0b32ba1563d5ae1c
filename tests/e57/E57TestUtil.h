#pragma once
// Helpers shared by the E57 layer tests: whole-scan reads into doubles and the expected-value fixtures.

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e57/CompressedVectorReader.h"
#include "e57/ImageFile.h"
#include "support/E57Fixtures.h"

namespace Noxa {
namespace Test {

// Every numeric field of a compressed vector, read into doubles (scaled values for scaled integers).
inline std::map<std::string, std::vector<double>> read_all_fields(E57::ImageFile& _file, E57::Node _points)
{
    int64_t n = E57::CompressedVectorReader::checked_record_count(_file, _points);
    std::map<std::string, std::vector<double>> out;
    std::vector<E57::Buffer> bufs;
    E57::Node proto = _points.prototype();
    for (const E57::Node& leaf : proto.leaves()) {
        if (leaf.type() == E57::NodeType::String)
            continue;
        std::string path = leaf.path_below(proto);
        out[path].resize(size_t(n));
    }
    for (auto& [path, v] : out)
        bufs.push_back(E57::Buffer::of(path, v.data(), v.size(), true, true));
    if (n == 0 || bufs.empty())
        return out;
    E57::CompressedVectorReader reader(_file, _points, bufs);
    size_t got = reader.read();
    if (got != size_t(n))
        throw std::runtime_error("short read");
    if (reader.read() != 0)
        throw std::runtime_error("read past the record count");
    return out;
}

} // namespace Test
} // namespace Noxa
