#pragma once
// What every fuzz target does around the code it drives.

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

namespace Noxa {
namespace Fuzz {

// Sends what the readers print on std::cout and std::cerr to a buffer that is emptied for every input:
// the fuzzer's own output stays readable and the buffer does not grow over a long run.
inline void silence_console()
{
    static std::ostringstream sink;
    static const bool redirected = [] {
        std::cout.rdbuf(sink.rdbuf());
        std::cerr.rdbuf(sink.rdbuf());
        return true;
    }();
    (void)redirected;
    sink.str("");
}

// The input as a stream, for readers that take one.
inline std::istringstream input_stream(const uint8_t* data, size_t size)
{
    return std::istringstream(std::string(reinterpret_cast<const char*>(data), size));
}

} // namespace Fuzz
} // namespace Noxa
