#pragma once
// Reads records of a compressed vector into caller buffers, for any subset of its fields.
// Data packets are decoded across pages; index and empty packets are skipped; streams of fields
// that were not asked for are skipped without decoding.

#include <cstdint>
#include <memory>
#include <vector>

#include "e57/Buffer.h"
#include "e57/Node.h"

namespace Noxa {
namespace E57 {

class ImageFile;

class CompressedVectorReader
{
public:
    // Checks the section header and the record count against the section size; throws on failure.
    CompressedVectorReader(ImageFile& _file, Node _vector, std::vector<Buffer> _buffers);
    ~CompressedVectorReader();

    // Record count of a compressed vector, checked against its section before anyone allocates for it.
    static int64_t checked_record_count(ImageFile& _file, Node _vector);

    // Fills the buffers from their start with the next records; returns how many (0 at the end).
    size_t read();
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace E57
} // namespace Noxa
