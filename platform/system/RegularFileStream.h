#pragma once
// A binary input stream over a regular file, opened through open_regular_file(): a FIFO, a device
// or a folder is refused at the open, which never blocks. Reads, seeks and tellg() work as on an
// std::ifstream.
//
//   Platform::RegularFileStream in(path);
//   if (!in.is_open()) report(in.error());

#include <istream>
#include <memory>
#include <streambuf>
#include <string>

namespace Noxa {
namespace Platform {

class RegularFileStream : public std::istream
{
public:
    explicit RegularFileStream(const std::string& path);
    ~RegularFileStream() override;

    bool is_open() const { return m_buffer != nullptr; }
    // Why the file was not opened (empty when it was).
    const std::string& error() const { return m_error; }

private:
    std::unique_ptr<std::streambuf> m_buffer;
    std::string m_error;
};

} // namespace Platform
} // namespace Noxa
