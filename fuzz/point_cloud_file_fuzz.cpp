// libFuzzer target: the point-cloud file reader (types 1 to 3) on arbitrary bytes.
#include "base/SplatCloud/PointCloudFile.h"
#include "base/SplatCloud/SplatDataBase.h"
#include "fuzz/FuzzSupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Noxa::Fuzz::silence_console();
    std::istringstream in = Noxa::Fuzz::input_stream(data, size);
    Noxa::SplatDataBase cloud;
    Noxa::read_point_cloud_stream(cloud, in, "fuzz");
    return 0;
}
