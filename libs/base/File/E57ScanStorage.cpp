#include "base/File/E57ScanStorage.h"

#include <algorithm>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace Noxa {

namespace {

// Blocks smaller than this are left to the page faults of the thread that fills them.
constexpr size_t kMapFrom = size_t(4) << 20;
constexpr size_t kTouchChunk = size_t(2) << 20;
constexpr size_t kPage = 4096;

// Maps the pages of a block of allocated storage that holds no element yet: one byte per page is
// written, from all threads (the system hands out zeroed pages).
void map_pages(void* _block, size_t _bytes)
{
    if (_bytes < kMapFrom)
        return;
    char* block = static_cast<char*>(_block);
#ifdef __linux__
    const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kPage - 1) & ~uintptr_t(kPage - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(block) + _bytes) & ~uintptr_t(kPage - 1);
    if (last > first) // a hint: without huge pages the block is mapped page by page
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
    const int64_t chunks = int64_t((_bytes + kTouchChunk - 1) / kTouchChunk);
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < chunks; ++i) {
        const size_t end = std::min(size_t(i + 1) * kTouchChunk, _bytes);
        for (size_t at = size_t(i) * kTouchChunk; at < end; at += kPage)
            block[at] = 0;
    }
}

} // namespace

void reserve_mapped(PointPropertyBase& _property, size_t _count)
{
    const size_t size = _property.size();
    if (_count <= size)
        return;
    _property.reserve(_count);
    const size_t es = _property.element_size();
    map_pages(static_cast<char*>(_property.raw_data()) + size * es, (_count - size) * es);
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
