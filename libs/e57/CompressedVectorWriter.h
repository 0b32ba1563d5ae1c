#pragma once
// Writes records of a compressed vector from caller buffers (one buffer per prototype field) as a
// binary section of data packets of at most 64 KiB. One writer per file may be open at a time.

#include <cstdint>
#include <memory>
#include <vector>

#include "e57/Buffer.h"
#include "e57/Node.h"

namespace Noxa {
namespace E57 {

class ImageFile;

class CompressedVectorWriter
{
public:
    CompressedVectorWriter(ImageFile& _file, Node _vector, std::vector<Buffer> _buffers);
    // A writer that was not closed leaves the vector empty.
    ~CompressedVectorWriter();

    // Appends the first _count records of the buffers.
    void write(size_t _count);
    // Appends the records _first .. _first + _count - 1 of the buffers, so that a long vector can be
    // written block by block from the same buffers.
    void write(size_t _first, size_t _count);
    // Writes the remaining packets and the section header, and sets the vector's record count.
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace E57
} // namespace Noxa
