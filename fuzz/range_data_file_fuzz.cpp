// libFuzzer target: the range-data file reader on arbitrary bytes.
#include "base/SplatCloud/RangeData.h"
#include "fuzz/FuzzSupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Noxa::Fuzz::silence_console();
    std::istringstream in = Noxa::Fuzz::input_stream(data, size);
    Noxa::RangeData scan;
    scan.read_binary_stream(in, false, "fuzz");
    return 0;
}
