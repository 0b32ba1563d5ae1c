// Fuzz target for the E57 reading path: any input must end in a result or an E57Exception.
// With clang it is a libFuzzer binary, run by hand from the build folder (new inputs go to the
// first folder, which must not be in the source tree), e.g.
//   mkdir -p corpus/e57
//   ./e57_reader_fuzzer -max_len=65536 -artifact_prefix=corpus/e57/ corpus/e57 <source>/tests/e57/fuzz/seeds
// Every build with tests also runs it over its seeds (tests/e57/CMakeLists.txt).

#include <cstdint>
#include <string>
#include <vector>

#include "e57/CompressedVectorReader.h"
#include "e57/Crc32c.h"
#include "e57/E57Exception.h"
#include "e57/ImageFile.h"
#include "fuzz/FuzzSupport.h"

using namespace Noxa;

namespace {

void read_vectors(E57::ImageFile& _file, const E57::Node& _node, int _depth)
{
    if (_depth > 64)
        return;
    E57::NodeType t = _node.type();
    if (t == E57::NodeType::CompressedVector) {
        int64_t n = E57::CompressedVectorReader::checked_record_count(_file, _node);
        size_t chunk = size_t(std::min<int64_t>(n, 4096));
        if (chunk == 0)
            return;
        std::vector<std::vector<double>> cols;
        std::vector<std::vector<std::string>> strs;
        std::vector<E57::Buffer> bufs;
        E57::Node proto = _node.prototype();
        std::vector<E57::Node> leaves = proto.leaves();
        cols.reserve(leaves.size());
        strs.reserve(leaves.size());
        for (const E57::Node& leaf : leaves) {
            if (leaf.type() == E57::NodeType::String) {
                strs.emplace_back();
                bufs.push_back(E57::Buffer::of_strings(leaf.path_below(proto), &strs.back(), chunk));
            } else {
                cols.emplace_back(chunk);
                bufs.push_back(
                    E57::Buffer::of(leaf.path_below(proto), cols.back().data(), chunk, true, true));
            }
        }
        if (bufs.empty())
            return;
        E57::CompressedVectorReader r(_file, _node, bufs);
        while (r.read() > 0) {
        }
        return;
    }
    if (t == E57::NodeType::Structure || t == E57::NodeType::Vector)
        for (int64_t i = 0; i < _node.child_count(); ++i)
            read_vectors(_file, _node.child(i), _depth + 1);
    if (t == E57::NodeType::Blob && _node.blob_length() > 0) {
        uint8_t b[64];
        _file.read_blob(_node, 0, b, size_t(std::min<int64_t>(_node.blob_length(), 64)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size)
{
    const std::string& path = Fuzz::scratch_file(".e57");
    // Most inputs get sound page checksums, so that mutations reach the parsing behind them.
    std::vector<uint8_t> bytes(_data, _data + _size);
    if (_size > 0 && (_data[_size - 1] & 1) == 0)
        for (size_t p = 0; p + 1024 <= bytes.size(); p += 1024) {
            uint32_t c = E57::crc32c(bytes.data() + p, 1020);
            for (int i = 0; i < 4; ++i) bytes[p + 1020 + size_t(i)] = uint8_t(c >> (24 - 8 * i));
        }
    if (!Fuzz::write_scratch_file(path, bytes.data(), bytes.size()))
        return 0;
    try {
        E57::ImageFile file(path, E57::ImageFile::Mode::Read);
        read_vectors(file, file.root(), 0);
    } catch (const E57::E57Exception&) {
    }
    return 0;
}
