#pragma once
// Grid subsampling: thins a splat cloud to one (or, for two-sided cells, two) representatives per
// cubic cell of the sparse voxel grid, by one of seven rules:
//
//   0 nearest to the cell's mean plane        4 as 0, one per plane when the cell holds two planes
//   1 nearest to the cell centre              5 luminance nearest to the cell's mean luminance
//   2 random                                  6 as 5 per plane when the cell holds two planes
//   3 as 1, one per plane when the cell holds two planes (else mode 1)
//
// Points whose "Indices" value is set (not -1) are preferred in modes 0, 1, 3 and 4. Other modes
// behave as mode 1. Modes 0, 3, 4 and 6 need "Normals", modes 5 and 6 need "Colors".
//
// Mode 1 (every scan load) finds each cell's point in one pass over the points without listing
// the cells' points. The other modes list every cell's points through one counting sort by cell
// and process the cells in parallel; the kept points are the same for any thread count (mode 2
// draws from the C library's generator and runs serially).

#include "base/Utils/VectorTypes.h"

#include <cstdint>
#include <vector>

namespace Noxa {

class SplatDataBase;
class ProgressBase;

class GridFilter
{
public:
    // `progress` may be null: each pass then reports to a console progress of its own (verbose only).
    GridFilter(SplatDataBase& cloud, ProgressBase* progress, bool verbose);

    // Keeps only the representatives of every occupied cell (in their order).
    void filter(float cell_size, int mode);

    // One byte per point: 1 for a representative, 0 for a point to remove.
    void compute_keep_mask(float cell_size, int mode, std::vector<unsigned char>& mask);

    // The point nearest to the centre of every occupied cell (ties keep the lower index), one
    // entry per cell; the cloud is not changed. Returns the number of entries.
    static uint64_t select_representatives_per_cell(const SplatDataBase& cloud, double cell_size,
                                                    std::vector<int>& out, bool verbose);

    // Number of occupied cells of the last run.
    uint64_t num_cells() const { return m_num_cells; }

private:
    SplatDataBase* m_cloud;
    ProgressBase* m_progress;
    bool m_has_indices;
    bool m_verbose;
    uint64_t m_num_cells = 0;
};

} // namespace Noxa
