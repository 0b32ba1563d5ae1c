// The property arrays that the E57 reader sizes before it reads: old elements kept, new ones all-zero
// bytes, whether the block is small or large enough to be mapped on all threads, and whether the
// memory it gets held other values before.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/File/E57ScanStorage.h"
#include "base/SplatCloud/RangeData.h"
#include "base/Utils/VectorTypes.h"

using namespace Noxa;

namespace {

template <class T> bool all_zero_from(const std::vector<T>& _v, size_t _first)
{
    const auto* b = reinterpret_cast<const unsigned char*>(_v.data() + _first);
    for (size_t i = 0; i < (_v.size() - _first) * sizeof(T); ++i)
        if (b[i] != 0)
            return false;
    return true;
}

// Grows a vector that holds `_old` elements of 0xAB bytes, on memory that held 0xCD bytes before.
template <class T> void expect_grown_with_zeros(size_t _old, size_t _count)
{
    {
        std::vector<unsigned char> dirty(_count * sizeof(T) + 4096, 0xCD);
        ASSERT_EQ(dirty.back(), 0xCD);
    }
    std::vector<T> v(_old);
    if (_old > 0)
        std::memset(static_cast<void*>(v.data()), 0xAB, _old * sizeof(T));
    resize_zeroed(v, _count);
    ASSERT_EQ(v.size(), _count);
    const auto* b = reinterpret_cast<const unsigned char*>(v.data());
    for (size_t i = 0; i < _old * sizeof(T); ++i)
        ASSERT_EQ(b[i], 0xAB) << i;
    EXPECT_TRUE(all_zero_from(v, _old));
}

TEST(E57ScanStorage, GrownElementsAreZeroBytes)
{
    for (size_t count : {size_t(10), size_t(3000000)}) { // below and above the size mapped on all threads
        SCOPED_TRACE(count);
        expect_grown_with_zeros<Vec3f>(7, count);
        expect_grown_with_zeros<Vec2ui>(0, count);
        expect_grown_with_zeros<Vec3uc>(5, count);
        expect_grown_with_zeros<float>(3, count);
        expect_grown_with_zeros<double>(0, count);
    }
}

TEST(E57ScanStorage, PropertiesOfAScanOfManyPoints)
{
    RangeData scan;
    scan.resize(4);
    scan.status_bits()[2] = RangeData::kStatusFiltered;
    resize_mapped(scan, 2000000);
    ASSERT_EQ(scan.status_bits().size(), 2000000u);
    EXPECT_EQ(scan.status_bits()[2], RangeData::kStatusFiltered);
    EXPECT_TRUE(all_zero_from(scan.status_bits(), 3));

    const PropertyHandle h = get_or_add_mapped<Vec3f>(scan, "CartesianCoords");
    ASSERT_TRUE(scan.has(RangeData::kCartesianCoords));
    EXPECT_EQ(scan.handle(RangeData::kCartesianCoords), h);
    EXPECT_EQ(scan.cartesian_coords().size(), 2000000u);
    EXPECT_TRUE(all_zero_from(scan.cartesian_coords(), 0));
    scan.cartesian_coords()[9] = Vec3f(1, 2, 3);
    EXPECT_EQ(get_or_add_mapped<Vec3f>(scan, "CartesianCoords"), h); // found, not added again
    EXPECT_EQ(scan.cartesian_coords()[9], Vec3f(1, 2, 3));
    // Another element type under the same name is another property.
    EXPECT_NE(get_or_add_mapped<Vec3d>(scan, "CartesianCoords"), h);
    EXPECT_EQ(scan.properties().size(), 3u);
}

} // namespace
