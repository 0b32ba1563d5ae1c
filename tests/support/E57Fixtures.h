#pragma once
// The expected values of the shared E57 files, as the independent reader wrote them to
// tests/e57/fixtures, and the list of shared files that must read without error.

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Noxa {
namespace Test {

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

// The shared E57 files that every reader must accept.
inline const char* const kValidSharedE57Files[] = {"ColouredCubeFloat.e57",
                                                   "ZeroPoints.e57",
                                                   "bunnyDouble.e57",
                                                   "bunnyFloat.e57",
                                                   "bunnyInt19.e57",
                                                   "bunnyInt21.e57",
                                                   "bunnyInt32.e57",
                                                   "empty.e57",
                                                   "empty_pc.e57",
                                                   "float_intensity_without_min_max.e57",
                                                   "integer_intensity.e57",
                                                   "scaled_integer_intensity.e57",
                                                   "testWithNormals.e57",
                                                   "tinyCartesianFloatRgb.e57",
                                                   "tiny_pc_with_extension.e57",
                                                   "tiny_spherical.e57",
                                                   "translationWithoutRotation.e57"};

// A test name from a file name: every character that is not a letter or digit becomes '_'.
inline std::string file_test_name(const ::testing::TestParamInfo<const char*>& _info)
{
    std::string n = _info.param;
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return n;
}

} // namespace Test
} // namespace Noxa
