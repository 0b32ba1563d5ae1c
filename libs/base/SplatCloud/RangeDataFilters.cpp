// Filters and grid operations of a structured scan. Filters delete nothing: they set status bit 0x2.

#include "base/Selection/SelectionOpsList.h"
#include "base/SplatCloud/GridLookup.h"
#include "base/SplatCloud/RangeData.h"
#include "platform/log/Log.h"
#include "platform/system/HighResTimer.h"

#include <cmath>

namespace Noxa {

namespace {

// Returns 0 when the key is absent or has no integer, so a caller's test for a positive size also
// catches a missing entry.
int64_t header_int(const VariantEntryMap& header, const char* key)
{
    int64_t v = 0;
    return header.getInt(key, v) ? v : 0;
}

} // namespace

// Each point lands in at most one of three groups, tested in order: bad status, intensity,
// mixed-pixel probability. The counts are therefore disjoint and can be added for the total. Bits
// are set and never cleared, so a point filtered earlier stays filtered even when it passes here,
// and it is then not in these counts.
void RangeData::filter_by_signal_response(float min_intensity, float max_intensity, float max_mpp)
{
    const bool has_intensities = has(kIntensities) || has(kIntensities8);
    const float* intensity = has(kIntensities) ? intensities().data() : nullptr;
    const unsigned char* intensity8 = has(kIntensities8) ? intensities8().data() : nullptr;
    const unsigned char* mpp =
        has(kMixedPixelProbabilityBits) ? mixed_pixel_probability_bits().data() : nullptr;

    // The bit width of the probabilities, checked once.
    int64_t bits = 0;
    // Stays false when the probabilities or their bit width are missing or out of range. The
    // probability test is then skipped, while the status and intensity tests still run.
    bool mpp_usable = false;
    if (mpp) {
        if (!header.getInt("mixedPixelProbabilitySizeInBits", bits)) {
            NOXA_LOG_S(ERROR) << "ERROR: Unable to filter by mixed Pixel Probability: missing header entry "
                                 "mixedPixelProbabilitySizeInBits";
        } else if (bits < 1 || bits > 8) {
            NOXA_LOG_S(ERROR)
                << "ERROR: Unable to filter by mixed Pixel Probability: mixedPixelProbabilitySizeInBits "
                << bits << " is outside 1..8";
        } else {
            mpp_usable = true;
        }
    }
    // Maps the largest raw value to 1.0: with 8 bits the scale is 1/255, with 4 bits 1/15. A width
    // of 0 would divide by zero, which the 1..8 check above rules out.
    const double mpp_scale = mpp_usable ? 1.0 / (std::pow(2.0, double(bits)) - 1.0) : 0.0;

    std::vector<unsigned char>& status = status_bits();
    size_t invalid = 0, out_of_range = 0, mixed = 0;
    for (size_t i = 0; i < status.size(); ++i) {
        unsigned char& s = status[i];
        if (s & (kStatusInvalid | kStatusSaturated)) {
            s |= kStatusFiltered;
            ++invalid;
            continue;
        }
        // Float intensities win when both kinds are present. The 8-bit ones are scaled to 0..1 so
        // that the same limits serve both: 51 becomes 0.2.
        const float v = intensity ? intensity[i] : (intensity8 ? float(intensity8[i]) / 255.0f : 0.0f);
        // Both limits are exclusive: a value equal to either one is filtered, so a minimum of 0
        // also drops points of zero intensity. Without intensities v is a placeholder 0 and must
        // not be tested.
        if (has_intensities && (v >= max_intensity || v <= min_intensity)) {
            s |= kStatusFiltered;
            ++out_of_range;
            continue;
        }
        if (!mpp_usable)
            continue;
        // The limit itself counts as exceeded. With 4 bits and max_mpp 0.5, a raw 7 gives 0.467
        // and stays, a raw 8 gives 0.533 and is filtered.
        const float p = float(double(mpp[i]) * mpp_scale);
        if (p >= max_mpp) {
            s |= kStatusFiltered;
            ++mixed;
        }
    }
    NOXA_LOG_S(INFO) << "filter_by_signal_response";
    NOXA_LOG_S(INFO) << "\t# invalid or saturated                    : " << invalid;
    NOXA_LOG_S(INFO) << "\t# intensity out of range                  : " << out_of_range << " ("
                     << min_intensity << ", " << max_intensity << ")";
    NOXA_LOG_S(INFO) << "\t# exceeded maximal mixed pixel probability: " << mixed << " (" << max_mpp << ")";
    NOXA_LOG_S(INFO) << "Filterd by signal-response: " << invalid + out_of_range + mixed;
}

namespace {

// Marks (in `marks`) the points whose depth differs from a neighbour's by more than `threshold` times
// their spread: each point holding a cell against the points of the eight cells around it, the grid
// wrapping at its sides. Complete and table grids are walked column by column, as the points are
// stored; a hash-table grid point by point, so that its empty cells cost nothing. The lookups are
// inlined for the kind K.
template <GridLookup::Kind K, class Usable, class Range, class Spread>
void mark_discontinuities(const GridLookup& grid, int64_t rows, int64_t cols, double threshold, Usable usable,
                          Range range_of, Spread spread, std::vector<unsigned char>& marks)
{
    // Keeps the largest ratio of depth difference to spread over the neighbours and compares it
    // with the threshold once at the end. A centre that is unusable or has no range is left
    // unmarked.
    const auto examine = [&](uint64_t j, int64_t r, int64_t c) {
        if (!usable(j))
            return;
        double d;
        if (!range_of(j, d))
            return;
        // The first and last row are neighbours, as are the first and last column. In a grid one
        // cell wide all three entries are the same index, and in one two wide the other cell comes
        // up twice, which does not change a maximum.
        const int64_t around_r[3] = {r == 0 ? rows - 1 : r - 1, r, r + 1 == rows ? 0 : r + 1};
        const int64_t around_c[3] = {c == 0 ? cols - 1 : c - 1, c, c + 1 == cols ? 0 : c + 1};
        double m = 0.0;
        for (int64_t nr : around_r) {
            for (int64_t nc : around_c) {
                const uint64_t k = grid.at<K>(nr, nc);
                // The test k == j drops the centre cell, and also the centre when wrapping in a
                // very narrow grid leads back to it.
                if (k == GridLookup::kNoPoint || k == j || !usable(k))
                    continue;
                double dk;
                if (!range_of(k, dk))
                    continue;
                // A zero spread gives infinity when the depths differ, which exceeds any finite
                // threshold. When the depths are equal too it gives NaN, which fails the
                // comparison below and is ignored.
                const double ratio = std::fabs(dk - d) / spread(j, d, k, dk);
                if (ratio > m)
                    m = ratio;
            }
        }
        if (m > threshold)
            marks[size_t(j)] = 1;
    };
    if constexpr (K == GridLookup::Kind::Sparse) {
        const int64_t n = int64_t(marks.size());
#pragma omp parallel for schedule(static)
        // Here the walk goes from point to cell, so a point for which cell_of finds no cell is
        // passed over.
        for (int64_t i = 0; i < n; ++i) {
            int64_t r, c;
            if (grid.cell_of<K>(uint64_t(i), r, c))
                examine(uint64_t(i), r, c);
        }
    } else {
#pragma omp parallel for schedule(static)
        for (int64_t c = 0; c < cols; ++c) {
            for (int64_t r = 0; r < rows; ++r) {
                const uint64_t j = grid.at<K>(r, c);
                if (j != GridLookup::kNoPoint)
                    examine(j, r, c);
            }
        }
    }
}

// The shared walk of both depth-discontinuity filters. `range_of(j, d)` yields a point's range d (false:
// none); `spread(j, dj, k, dk)` the distance s between centre and neighbour.
template <class Range, class Spread>
bool depth_filter(RangeData& scan, bool has_input, double threshold, Range range_of, Spread spread)
{
    Platform::Stopwatch watch;
    const int64_t rows = header_int(scan.header, "numRows");
    const int64_t cols = header_int(scan.header, "numColumns");
    // This test must come before any use of the callbacks: the callers build them even without
    // coordinates, and they would then read from an empty array or a null pointer.
    if (!has_input || rows <= 0 || cols <= 0) {
        NOXA_LOG_S(ERROR) << "Unable to call filter_grid_depth_discontinuities: " << (has_input ? 1 : 0);
        return false;
    }
    GridLookup grid;
    if (!grid.build(scan, rows, cols))
        return false;
    const std::vector<unsigned char>& status = scan.status_bits();
    // Points removed by an earlier filter are neither examined nor used as neighbours, so the
    // outcome depends on which filters ran before.
    auto usable = [&](uint64_t i) {
        return (status[i] & (RangeData::kStatusInvalid | RangeData::kStatusFiltered)) == 0;
    };
    // Marks are collected apart from the status bits because usable() reads those bits during the
    // parallel walk. Setting the filtered bit at once would take points away from neighbours not
    // yet examined and make the result depend on thread timing.
    std::vector<unsigned char> marks(size_t(scan.num_points()), 0);
    // The grid kind is known at run time but is a template argument of the walk, so it is chosen
    // once here instead of at each lookup.
    switch (grid.kind()) {
    case GridLookup::Kind::Complete:
        mark_discontinuities<GridLookup::Kind::Complete>(grid, rows, cols, threshold, usable, range_of,
                                                         spread, marks);
        break;
    case GridLookup::Kind::Dense:
        mark_discontinuities<GridLookup::Kind::Dense>(grid, rows, cols, threshold, usable, range_of, spread,
                                                      marks);
        break;
    case GridLookup::Kind::Sparse:
        mark_discontinuities<GridLookup::Kind::Sparse>(grid, rows, cols, threshold, usable, range_of, spread,
                                                       marks);
        break;
    }
    // Only usable points can be marked, so the count holds points newly filtered by this call.
    std::vector<unsigned char>& bits = scan.status_bits();
    size_t count = 0;
    for (size_t i = 0; i < marks.size(); ++i) {
        if (marks[i]) {
            bits[i] |= RangeData::kStatusFiltered;
            ++count;
        }
    }
    NOXA_LOG_S(INFO) << "Marked points at strong depth discontinuities as 'removed': " << count
                     << " time: " << watch.elapsed_ms();
    return true;
}

} // namespace

// Works on range, azimuth and polar angle in degrees. The spread is the length of the angular step
// at the centre's range, so a surface seen head-on gives a small ratio and a jump in depth a large
// one.
bool RangeData::filter_grid_depth_discontinuities(double threshold)
{
    const bool input = has_spherical_coords();
    std::vector<Vec3f> sph;
    // The spherical coordinates are gathered once up front, since the walk reads each point again
    // for each of its neighbours.
    if (input) {
        sph.resize(size_t(num_points()));
        for (size_t i = 0; i < sph.size(); ++i)
            sph[i] = get_spherical(i);
    }
    constexpr double kDeg = M_PI / 180.0;
    return depth_filter(
        *this, input, threshold,
        [&](uint64_t i, double& d) {
            d = double(sph[i][0]);
            // Ranges near zero count as no measurement. A NaN range also fails this comparison.
            return sph[i][0] >= 0.001f;
        },
        [&](uint64_t j, double d, uint64_t k, double) {
            const float dtheta = sph[k][2] - sph[j][2];
            // Azimuths wrap: the last column is the first column's neighbour one step away, not 360 degrees.
            float dphi = sph[k][1] - sph[j][1];
            // Brings the step into -180..180. From 359.9 to 0.1 degrees the raw difference is
            // -359.8, which becomes 0.2; without this the spread would be huge and a real edge at
            // the seam would be missed.
            if (dphi > 180.0f)
                dphi -= 360.0f;
            else if (dphi < -180.0f)
                dphi += 360.0f;
            // Angle in radians times range gives a length. At range 10 a polar step of 0.1 degrees
            // alone gives about 0.01745, so a neighbour at range 10.1 has a ratio of about 5.7.
            const double a = std::fabs(double(dtheta) * kDeg) * d;
            const double b = std::fabs(double(dphi) * kDeg) * d;
            return std::sqrt(a * a + b * b);
        });
}

// Does the same test from Cartesian coordinates, taking a point's distance from the coordinate
// origin as its depth.
bool RangeData::filter_grid_depth_discontinuities_cartesian(double threshold)
{
    const bool input = has(kCartesianCoords);
    const Vec3f* p = input ? cartesian_coords().data() : nullptr;
    return depth_filter(
        *this, input, threshold,
        [&](uint64_t i, double& d) {
            d = Vec3d(p[i][0], p[i][1], p[i][2]).norm();
            return d >= 0.001;
        },
        [&](uint64_t j, double d, uint64_t k, double dk) {
            const Vec3d pj(p[j][0], p[j][1], p[j][2]);
            // Slides the neighbour along its own ray to the centre's depth, so the spread holds
            // the sideways distance without the depth jump. For a centre (10, 0, 0) and a
            // neighbour (20, 0.2, 0) the moved point is about (10, 0.1, 0), the spread about 0.1
            // and the ratio about 100. The divisor dk is at least 0.001, because range_of has
            // accepted the neighbour.
            const Vec3d q = Vec3d(p[k][0], p[k][1], p[k][2]) * (d / dk);
            return (q - pj).norm();
        });
}

// Cuts a complete grid to an even number of columns taken from its middle. The points must be
// stored column by column, because row r of column c is read at c * rows + r without consulting
// the row and column index.
bool RangeData::crop_spherical()
{
    const int64_t rows = header_int(header, "numRows");
    const int64_t cols = header_int(header, "numColumns");
    const uint64_t n = num_points();
    if (rows <= 0 || cols <= 0 || !has_spherical_coords() || uint64_t(rows) * uint64_t(cols) != n) {
        NOXA_LOG_S(ERROR) << "Unable to call crop_spherical";
        return false;
    }
    NOXA_LOG_S(INFO) << "crop_spherical: Colums x rows: " << cols << " x " << rows << " = " << cols * rows
                     << " = " << n;
    const double phi0 = double(get_spherical(0)[1]);
    int64_t last = 0;
    // Each column is judged by its first point alone. The last column less than 180 degrees past
    // the first point sets the width, even if a column before it fails the test.
    for (int64_t c = 0; c < cols; ++c)
        if (180.0 > double(get_spherical(size_t(c * rows))[1]) - phi0)
            last = c;
    // Rounds the column count down to an even number. With 360 columns one degree apart, last is
    // 179, keep is 180 and offset is 90, so columns 90 to 269 are kept rather than the first 180.
    const int64_t keep = ((last + 1) / 2) * 2;
    const int64_t offset = (cols - keep) / 2;
    std::vector<size_t> order(static_cast<size_t>(n));
    // Entry i names the present place of the point that goes to place i. The front is overwritten
    // below; the entries behind it keep their own number and fall away in the resize.
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    for (int64_t j = 0; j < keep; ++j)
        for (int64_t r = 0; r < rows; ++r)
            order[size_t(j * rows + r)] = size_t((j + offset) * rows + r);
    // The reordering has to come before the resize, since the kept columns can lie beyond the new
    // end.
    permute(order);
    resize(size_t(keep * rows));
    // Keeps rows times columns equal to the number of points, which a later call checks.
    header.setInt("numColumns", keep);
    NOXA_LOG_S(INFO) << "Crop spherical to: " << keep << " x " << rows << " (offset: " << offset << ")";
    return true;
}

// Splits each column at its middle into two columns of half the height. The upper half is turned
// upside down and stays in column c, the lower half goes to column c + cols, so row 0 of both new
// columns lies at the old middle. The header is changed only once all checks have passed.
bool RangeData::regroup_spherical()
{
    Platform::Stopwatch watch;
    const int64_t rows = header_int(header, "numRows");
    const int64_t cols = header_int(header, "numColumns");
    if (rows % 2 != 0) {
        NOXA_LOG_S(ERROR) << "Number of rows uneven";
        return false;
    }
    if (!has(kRowColIndex)) {
        NOXA_LOG_S(ERROR) << "Need rowCol index";
        return false;
    }
    // Only a complete grid regroups into a complete grid: every position named exactly once.
    const uint64_t n = num_points();
    const std::vector<Vec2ui>& rc = row_col_index();
    bool complete = rows > 0 && cols > 0 && uint64_t(rows) * uint64_t(cols) == n;
    if (complete) {
        // With as many points as positions, finding no position twice proves that each one is
        // filled. The bounds test must come first, as the position is used as an index into seen.
        std::vector<unsigned char> seen(size_t(n), 0);
        for (size_t i = 0; i < rc.size() && complete; ++i) {
            if (int64_t(rc[i][0]) >= rows || int64_t(rc[i][1]) >= cols) {
                complete = false;
                break;
            }
            unsigned char& s = seen[size_t(int64_t(rc[i][1]) * rows + rc[i][0])];
            complete = s == 0;
            s = 1;
        }
    }
    if (!complete) {
        NOXA_LOG_S(ERROR) << "Unable to call regroup_spherical: incomplete grid (" << rows << " x " << cols
                          << ", " << n << " points)";
        return false;
    }
    // These angles describe the layout before the split and would no longer match it.
    for (const char* key : {"fieldOfViewHeightDeg", "fieldOfViewWidthDeg", "hAngleBegin", "hAngleEnd",
                            "vAngleBegin", "vAngleEnd"})
        header.remove(key);
    const int64_t half = rows / 2;
    // The fill value n is no valid point. Completeness guarantees that each entry is replaced
    // below.
    std::vector<size_t> order(static_cast<size_t>(n), static_cast<size_t>(n));
    std::vector<Vec2ui>& index = row_col_index();
    for (size_t i = 0; i < index.size(); ++i) {
        const int64_t r = index[i][0], c = index[i][1];
        // With 4 rows and 3 columns, half is 2: rows 1 and 0 of column c become rows 0 and 1 of
        // column c, and rows 2 and 3 become rows 0 and 1 of column c + 3.
        const int64_t nr = r < half ? half - r - 1 : r - half;
        const int64_t nc = r < half ? c : c + cols;
        // The index is rewritten while the points are still at their old places, so that i is
        // valid both here and as the source in order.
        index[i] = Vec2ui(unsigned(nr), unsigned(nc));
        order[size_t(nc * half + nr)] = i;
    }
    permute(order);
    NOXA_LOG_S(INFO) << "regroup_spherical: " << watch.elapsed_ms();
    // Half the rows and twice the columns leave the product, and so the point count, unchanged.
    header.setInt("numRows", half);
    header.setInt("numColumns", 2 * cols);
    return true;
}

// Adds the selected points to those already filtered and returns the number of all filtered
// points, not just the new ones. Without Cartesian coordinates it logs an error, marks nothing and
// still returns that number.
size_t RangeData::filter_by_selection(const SelectionOpsList& steps)
{
    std::vector<unsigned char>& status = status_bits();
    if (has(kCartesianCoords)) {
        const std::vector<Vec3f>& p = cartesian_coords();
        for (size_t i = 0; i < std::min(p.size(), status.size()); ++i)
            if (steps.is_selected(p[i]))
                status[i] |= kStatusFiltered;
    } else {
        NOXA_LOG_S(ERROR) << "filter_by_selection needs CartesianCoords";
    }
    size_t count = 0;
    for (unsigned char s : status)
        count += (s & kStatusFiltered) ? 1 : 0;
    return count;
}

} // namespace Noxa
