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

struct ExpectedPoint
{
    int64_t index;
    std::vector<double> values; // x y z [r g b]
};

struct ExpectedScan
{
    int64_t count = 0;
    double sum[3] = {0, 0, 0};
    std::vector<ExpectedPoint> points;
};

struct Expected
{
    bool error = false;
    std::string errorText;
    std::vector<ExpectedScan> scans;
};

inline Expected load_fixture(const std::string& _path)
{
    Expected e;
    std::ifstream in(_path);
    if (!in)
        throw std::runtime_error("missing fixture " + _path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        s.imbue(std::locale::classic());
        std::string key;
        s >> key;
        if (key == "error") {
            e.error = true;
            std::getline(s, e.errorText);
        } else if (key == "scans") {
            size_t n;
            s >> n;
            e.scans.resize(n);
        } else if (key == "scan") {
            size_t i;
            std::string w;
            s >> i >> w;
            ExpectedScan& sc = e.scans.at(i);
            s >> sc.count >> w >> sc.sum[0] >> sc.sum[1] >> sc.sum[2];
        } else if (key == "point") {
            size_t i;
            ExpectedPoint p;
            s >> i >> p.index;
            double v;
            while (s >> v)
                p.values.push_back(v);
            e.scans.at(i).points.push_back(p);
        }
    }
    return e;
}

} // namespace Test
} // namespace Noxa
