/*
 * Puts a std::istream on top of open_regular_file() by wrapping its descriptor in libstdc++'s
 * stdio_filebuf.
 */
#include "platform/system/RegularFileStream.h"

#include "platform/system/RegularFile.h"

#include <ext/stdio_filebuf.h>

namespace Noxa {
namespace Platform {

namespace {

constexpr size_t kBufferBytes = size_t(1) << 16;

} // namespace

// The base starts without a buffer and is therefore in a bad state; rdbuf() attaches the real one
// and clears that state.
RegularFileStream::RegularFileStream(const std::string& path) : std::istream(nullptr)
{
    const int fd = open_regular_file(path, &m_error);
    if (fd < 0) {
        setstate(std::ios::failbit);
        return;
    }
    // The buffer owns the descriptor and closes it.
    m_buffer =
        std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::in | std::ios::binary, kBufferBytes);
    rdbuf(m_buffer.get());
}

RegularFileStream::~RegularFileStream()
{
    // Detached first, because m_buffer is destroyed before the istream base.
    rdbuf(nullptr);
}

} // namespace Platform
} // namespace Noxa
