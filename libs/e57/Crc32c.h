#pragma once
// CRC-32C (Castagnoli), the checksum of every E57 page.

#include <cstddef>
#include <cstdint>

namespace Noxa {
namespace E57 {

uint32_t crc32c(const uint8_t* _data, size_t _size);

} // namespace E57
} // namespace Noxa
