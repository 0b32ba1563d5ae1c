// libFuzzer target: the range-data file reader on arbitrary bytes.
#include "base/SplatCloud/RangeData.h"

#include <cstdint>
#include <iostream>
#include <sstream>

// Console output is redirected once and the sink emptied for each input. The scan is built anew on
// every call, so no input sees what another left in it.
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
    Noxa::RangeData scan;
    scan.read_binary_stream(in, false, "fuzz");
    return 0;
}
