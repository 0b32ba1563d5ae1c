#pragma once
// The binary point-cloud file of a splat cloud (".bin"). Header: i32 file type, u32 point count n.
//   type 1: "Points", "Normals", "Radii", "Colors" as plain arrays, optionally "Indices", "Cliplines"
//   type 2: the same six arrays, each compressed (u64 length + snappy data)
//   type 3: i32 record count, then named, typed, compressed property records
// Writers save through a temporary file and a rename; readers check every count and length against
// the bytes left before allocating.

#include "platform/system/ReplacingFile.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace Noxa {

class SplatDataBase;

constexpr uint32_t kPointCloudFileAuto = 0xFFFFFFFFu;

// The layout write_binary_file picks for a cloud: 1 for exactly the four classic properties, 2 for
// exactly the six, 3 otherwise.
uint32_t choose_point_cloud_file_type(const SplatDataBase& cloud);

// Writes the cloud in layout 1, 2 or 3 (the cloud must hold every property of layout 1 or 2).
// With a `folder`, the file must lie inside it (see FileReplace.h).
bool write_binary_file_internal(const SplatDataBase& cloud, const char* path, uint32_t file_type,
                                const std::string& folder = std::string(),
                                Platform::Durability durability = Platform::Durability::Durable);
bool write_point_cloud_stream(const SplatDataBase& cloud, std::ostream& out, uint32_t file_type,
                              const std::string& name);
// Reads any layout into the cloud (which is cleared first).
bool read_point_cloud_stream(SplatDataBase& cloud, std::istream& in, const std::string& name);

} // namespace Noxa
