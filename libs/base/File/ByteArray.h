#pragma once
// Bulk arrays of the binary files: written as they are, or as an 8-byte little-endian length L
// followed by L bytes of snappy's raw compression. The containing file decides which form it uses.

#include <cstddef>
#include <istream>
#include <ostream>

namespace Noxa {

// Snappy's largest compressed size for n input bytes (32 + n + n/6).
size_t max_compressed_byte_array_length(size_t n);

// Writes n bytes; the result is the payload size written (L when compressed, n when plain), 0 when
// the stream failed.
size_t write_byte_array(std::ostream& out, const char* data, size_t n, bool compress);

// Fills exactly n bytes of `dest`; false on a short, failed or corrupt array. Never allocates more
// than the largest compressed size for n and never writes beyond the n bytes.
bool read_byte_array(std::istream& in, char* dest, size_t n, bool compressed);

// True when at least one more byte can be read; the read position is left where it was.
bool stream_has_more_data(std::istream& in);

} // namespace Noxa
