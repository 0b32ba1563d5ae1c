// libFuzzer target: the point-cloud file reader (types 1 to 3) on arbitrary bytes.
#include "base/SplatCloud/PointCloudFile.h"
#include "base/SplatCloud/SplatDataBase.h"

#include <cstdint>
#include <iostream>
#include <sstream>

// The static initializer redirects both console streams on the first call only, and the sink is
// emptied for each input so it cannot grow. The reader gets the bytes through an in-memory stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::ostringstream sink;
    static bool quiet = [] {
        std::cout.rdbuf(sink.rdbuf());
        std::cerr.rdbuf(sink.rdbuf());
        return true;
    }();
    (void)quiet;
    sink.str("");
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    Noxa::SplatDataBase cloud;
    Noxa::read_point_cloud_stream(cloud, in, "fuzz");
    return 0;
}
