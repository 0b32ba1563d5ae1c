#pragma once
// Little-endian scalar fields of the binary files, and the bounds a reader checks every count and
// length against before it allocates anything.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <type_traits>

namespace Noxa {

// Bytes between the read position and the end of the stream (0 when the stream is not usable).
uint64_t stream_bytes_left(std::istream& in);

// Each read fails (false) when the stream ends early or fails; the value is then left as it was.
bool read_u32_le(std::istream& in, uint32_t& v);
bool read_i32_le(std::istream& in, int32_t& v);
bool read_u64_le(std::istream& in, uint64_t& v);
// Reads exactly n bytes into `s`, refusing n beyond the bytes left.
bool read_bytes_checked(std::istream& in, uint64_t n, std::string& s);

void write_u32_le(std::ostream& out, uint32_t v);
void write_i32_le(std::ostream& out, int32_t v);
void write_u64_le(std::ostream& out, uint64_t v);

} // namespace Noxa
