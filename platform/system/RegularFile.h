#pragma once
// Opening a file for reading only when it is a regular file. A FIFO, a device or a folder where a
// file is expected is refused with a reason instead of being opened: opening a FIFO for reading
// blocks until some other process writes to it, and a device may never end.

#include <cstddef>
#include <string>

namespace Noxa {
namespace Platform {

// Opens `path` read-only (symbolic links are followed) and returns the descriptor, or -1 with the
// reason in `error` (when given). The open itself never blocks: it is made non-blocking, checked
// with fstat and then switched back to blocking reads. The caller closes the descriptor.
int open_regular_file(const std::string& path, std::string* error = nullptr);

// Reads the whole of a regular file into `bytes`. False with the reason when the file cannot be
// opened, is not a regular file, holds more than `max_bytes` or cannot be read.
bool read_regular_file(const std::string& path, size_t max_bytes, std::string& bytes,
                       std::string* error = nullptr);

// True when `path` names a regular file (following symbolic links); otherwise false with the
// reason. Meant for readers that open the file by name afterwards.
bool is_regular_file(const std::string& path, std::string* error = nullptr);

} // namespace Platform
} // namespace Noxa
