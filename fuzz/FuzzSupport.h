#pragma once
// What every fuzz target does around the code it drives.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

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

// The scratch file of this process for readers that take a path: made once with a unique name in
// the temporary folder ($TMPDIR, else /tmp), never where the target was started, and removed when
// the process ends. Empty when it cannot be made.
inline const std::string& scratch_file(const char* suffix)
{
    static std::string made;
    static const bool once = [suffix] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/noxa_fuzz_XXXXXX" + suffix;
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = ::mkstemps(name.data(), int(std::strlen(suffix)));
        if (fd < 0)
            return false;
        ::close(fd);
        made = name.data();
        std::atexit([] { std::remove(made.c_str()); });
        return true;
    }();
    (void)once;
    return made;
}

// The scratch file holding exactly `data`; false when it could not be written.
inline bool write_scratch_file(const std::string& path, const uint8_t* data, size_t size)
{
    if (path.empty())
        return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}

} // namespace Fuzz
} // namespace Noxa
