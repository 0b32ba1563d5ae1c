// Reading and writing the cloud's binary point-cloud file. Placeholders until the point-cloud file
// format is in place: they report the missing support and fail, never pretend to have succeeded.
#include "base/SplatCloud/SplatDataBase.h"

#include <iostream>

namespace Noxa {

bool SplatDataBase::open_binary_file(const char* path)
{
    std::cerr << "Could not open point cloud file " << (path ? path : "") << ": format not available"
              << std::endl;
    return false;
}

bool SplatDataBase::write_binary_file(const char* path, uint32_t file_type)
{
    std::cerr << "Could not write point cloud file " << (path ? path : "") << ": format not available"
              << std::endl;
    return false;
}

} // namespace Noxa
