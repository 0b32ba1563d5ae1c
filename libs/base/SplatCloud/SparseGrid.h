#pragma once
// Sparse voxel grids: one value per occupied cell, nothing stored for empty cells.
//
// InfSparseGridT<T,3> is unbounded: a cell size and a hash map from the integer cell index to a T.
// A point p lies in cell floor(p / s + 0.5) per axis (single precision), so cells are centred on
// the lattice points k * s. Every voxel pass of the data model and the registration uses this rule.
//
// SparseGridT<T> is bounded by a box cut into blocks of n x n x n cells; each block keeps its
// occupied cells in an ordered map.
//
// Neither grid is thread-safe: each user owns its grid for one pass.

#include "base/Utils/VectorTypes.h"

#include <cmath>
#include <cstdint>
#include <iostream>
#include <map>
#include <unordered_map>
#include <vector>

namespace Noxa {

// Hash of a cell index: x + 1e6 y + 1e12 z in wrapping unsigned 64-bit arithmetic.
struct CellIndexHash
{
    size_t operator()(const Vec3i& k) const
    {
        const uint64_t h = uint64_t(int64_t(k[0])) + 1000000ull * uint64_t(int64_t(k[1])) +
                           1000000000000ull * uint64_t(int64_t(k[2]));
        return size_t(h);
    }
};

// Cell of a point for cell size s (single precision: divide, add 0.5, floor, truncate to int).
inline Vec3i grid_cell_index(const Vec3f& p, float s)
{
    return Vec3i(int(std::floor(p[0] / s + 0.5f)), int(std::floor(p[1] / s + 0.5f)),
                 int(std::floor(p[2] / s + 0.5f)));
}

// Centre of cell k: the lattice point k * s.
inline Vec3f grid_cell_center(const Vec3i& k, float s)
{
    return Vec3f(float(k[0]) * s, float(k[1]) * s, float(k[2]) * s);
}

template <typename T, int DIM> class InfSparseGridT;

template <typename T> class InfSparseGridT<T, 3>
{
public:
    using Map = std::unordered_map<Vec3i, T, CellIndexHash>;
    using iterator = typename Map::iterator;
    using const_iterator = typename Map::const_iterator;

    InfSparseGridT() = default;
    virtual ~InfSparseGridT() = default;

    // Removes every entry (the bucket table keeps its size) and sets the cell size.
    virtual void reset(float cell_size)
    {
        if (!m_cells.empty())
            m_cells.clear();
        m_cell_size = cell_size;
    }

    float cell_size() const { return m_cell_size; }
    Vec3i cell_index(const Vec3f& p) const { return grid_cell_index(p, m_cell_size); }
    Vec3f cell_center(const Vec3i& k) const { return grid_cell_center(k, m_cell_size); }

    T* find(const Vec3i& k)
    {
        auto it = m_cells.find(k);
        return it == m_cells.end() ? nullptr : &it->second;
    }
    const T* find(const Vec3i& k) const
    {
        auto it = m_cells.find(k);
        return it == m_cells.end() ? nullptr : &it->second;
    }

    // Adds the entry when k is absent; returns the new or existing value.
    T& insert(const Vec3i& k, const T& value) { return m_cells.emplace(k, value).first->second; }

    size_t size() const { return m_cells.size(); }
    bool empty() const { return m_cells.empty(); }

    iterator begin() { return m_cells.begin(); }
    iterator end() { return m_cells.end(); }
    const_iterator begin() const { return m_cells.begin(); }
    const_iterator end() const { return m_cells.end(); }

    Map& cells() { return m_cells; }
    const Map& cells() const { return m_cells; }

private:
    float m_cell_size = 0.f;
    Map m_cells;
};

// Orders cell indices by x, then y, then z.
struct CellIndexLess
{
    bool operator()(const Vec3i& a, const Vec3i& b) const
    {
        if (a[0] != b[0])
            return a[0] < b[0];
        if (a[1] != b[1])
            return a[1] < b[1];
        return a[2] < b[2];
    }
};

template <typename T> class SparseGridT
{
public:
    struct Entry
    {
        Vec3i index;
        T value{};
    };
    using BlockMap = std::map<Vec3i, Entry, CellIndexLess>;
    static constexpr uint64_t kMaxBlocks = uint64_t(1) << 27;

    SparseGridT() = default;
    virtual ~SparseGridT() = default;

    virtual uint32_t num_inner_cells() const { return uint32_t(m_inner_count); }
    virtual uint32_t num_cells() const { return uint32_t(m_total_count); }

    // Sets up the box [min, max] in blocks of n x n x n cells and drops all entries. A box without
    // a positive finite extent, a non-positive cell size or n < 1 gives an empty grid.
    virtual void init(const Vec3f& min, const Vec3f& max, float cell_size, int n)
    {
        m_origin = min;
        m_extent = max - min;
        m_cell_size = cell_size;
        m_n = n > 0 ? uint64_t(n) : 0;
        m_block_size = float(n) * cell_size;
        for (int i = 0; i < 3; ++i) {
            const float q = std::ceil(m_extent[i] / m_block_size);
            // Guards the float -> integer conversion against negative, NaN or absurd counts.
            m_block_count[i] = (m_n > 0 && m_block_size > 0.f && q > 0.f && q < 1e9f) ? uint64_t(q) : 0;
        }
        if (double(m_block_count[0]) * double(m_block_count[1]) * double(m_block_count[2]) >
            double(kMaxBlocks)) {
            std::cerr << "SparseGridT: too many blocks for the box, grid left empty" << std::endl;
            m_block_count[0] = m_block_count[1] = m_block_count[2] = 0;
        }
        m_blocks.clear();
        m_blocks.shrink_to_fit();
        m_blocks.resize(m_block_count[0] * m_block_count[1] * m_block_count[2]);
        uint64_t c[3];
        for (int i = 0; i < 3; ++i)
            c[i] = m_cell_count[i] = m_n * m_block_count[i];
        m_total_count = c[0] * c[1] * c[2];
        m_inner_count = (c[0] == 0 || c[1] == 0 || c[2] == 0) ? 0 : (c[0] - 1) * (c[1] - 1) * (c[2] - 1);
        const uint64_t xy = c[0] * c[1];
        const uint64_t offsets[8] = {0, 1, c[0] + 1, c[0], xy, xy + 1, xy + c[0] + 1, xy + c[0]};
        for (int i = 0; i < 8; ++i)
            m_corner_offsets[i] = offsets[i];
    }

    // Position of k's block in the block vector, or -1 outside the box.
    int64_t block_of(const Vec3i& k) const
    {
        if (m_n == 0)
            return -1;
        int64_t q[3];
        for (int i = 0; i < 3; ++i) {
            if (k[i] < 0)
                return -1;
            q[i] = int64_t(uint64_t(k[i]) / m_n);
            if (uint64_t(q[i]) >= m_block_count[i])
                return -1;
        }
        return int64_t((uint64_t(q[2]) * m_block_count[1] + uint64_t(q[1])) * m_block_count[0] +
                       uint64_t(q[0]));
    }

    T* find(const Vec3i& k)
    {
        const int64_t b = block_of(k);
        if (b < 0)
            return nullptr;
        auto it = m_blocks[size_t(b)].find(k);
        return it == m_blocks[size_t(b)].end() ? nullptr : &it->second.value;
    }
    const T* find(const Vec3i& k) const { return const_cast<SparseGridT*>(this)->find(k); }

    // Stores a value-initialised entry for k; the caller sets the value through find(k).
    bool insert(const Vec3i& k, bool check_present)
    {
        if (check_present && find(k)) {
            std::cerr << "Voxel already present" << std::endl;
            return false;
        }
        const int64_t b = block_of(k);
        if (b < 0)
            return false;
        Entry& e = m_blocks[size_t(b)][k];
        e.index = k;
        e.value = T{};
        return true;
    }

    const Vec3f& origin() const { return m_origin; }
    const Vec3f& extent() const { return m_extent; }
    float block_size() const { return m_block_size; }
    float cell_size() const { return m_cell_size; }
    uint64_t cells_per_block() const { return m_n; }
    uint64_t block_count(int axis) const { return m_block_count[axis]; }
    uint64_t cell_count(int axis) const { return m_cell_count[axis]; }
    const uint64_t* corner_offsets() const { return m_corner_offsets; }
    const std::vector<BlockMap>& blocks() const { return m_blocks; }

private:
    Vec3f m_origin{0.f, 0.f, 0.f};
    Vec3f m_extent{0.f, 0.f, 0.f};
    float m_block_size = 0.f;
    float m_cell_size = 0.f;
    uint64_t m_n = 0;
    uint64_t m_block_count[3] = {0, 0, 0};
    uint64_t m_cell_count[3] = {0, 0, 0};
    uint64_t m_inner_count = 0;
    uint64_t m_total_count = 0;
    std::vector<BlockMap> m_blocks;
    uint64_t m_corner_offsets[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

} // namespace Noxa
