/*
 * Touches the memory of large arrays from several threads before they are filled. resize_mapped()
 * reserves and maps the storage of each property, then lets RangeData::resize() do the actual
 * growth.
 */
#include "base/File/E57ScanStorage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace Noxa {

namespace {

// Blocks smaller than this are left to the thread that fills them.
constexpr size_t kMapFrom = size_t(4) << 20;
constexpr size_t kChunk = size_t(2) << 20;
constexpr size_t kPage = 4096;

} // namespace

void map_pages(void* _block, size_t _bytes, bool _zero)
{
    char* block = static_cast<char*>(_block);
    if (_bytes < kMapFrom) {
        if (_zero)
            std::memset(block, 0, _bytes);
        return;
    }
#ifdef __linux__
    // madvise needs a page-aligned start, so the range shrinks to the whole pages inside the
    // block: a start at address 10000 moves up to 12288.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kPage - 1) & ~uintptr_t(kPage - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(block) + _bytes) & ~uintptr_t(kPage - 1);
    if (last > first) // a hint: without huge pages the block is mapped page by page
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
    // Rounded up so that the tail gets a chunk: 5 MiB makes chunks of 2, 2 and 1 MiB.
    const int64_t chunks = int64_t((_bytes + kChunk - 1) / kChunk);
#pragma omp parallel for schedule(dynamic)
    for (int64_t i = 0; i < chunks; ++i) {
        const size_t begin = size_t(i) * kChunk, end = std::min(begin + kChunk, _bytes);
        if (_zero) {
            std::memset(block + begin, 0, end - begin);
        } else {
            // This overwrites a byte per step, so the block must not hold live elements.
            for (size_t at = begin; at < end; at += kPage)
                block[at] = 0;
        }
    }
}

void reserve_mapped(PointPropertyBase& _property, size_t _count)
{
    const size_t size = _property.size();
    if (_count <= size)
        return;
    _property.reserve(_count);
    const size_t es = _property.element_size();
    // The address is taken after reserve(), which may move the array, and skips the elements
    // already in use.
    map_pages(static_cast<char*>(_property.raw_data()) + size * es, (_count - size) * es, false);
}

void resize_mapped(RangeData& _scan, size_t _count)
{
    PointPropContainter& props = _scan.properties();
    for (size_t i = 0; i < props.size(); ++i)
        if (PointPropertyBase* p = props.property(i))
            reserve_mapped(*p, _count);
    _scan.resize(_count);
}

} // namespace Noxa
