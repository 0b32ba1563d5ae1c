#include "base/Selection/SelectionOpsList.h"
#include "base/Selection/SphereSelection.h"
#include "base/SplatCloud/GridLookup.h"
#include "base/SplatCloud/RangeData.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <sstream>

using namespace Noxa;
using Noxa::Test::LogCapture;

namespace {

// A complete grid stored column by column; point c * rows + r looks along azimuth c * step_phi and polar
// angle 10 + r * step_theta (degrees) at range `range`.
RangeData grid_scan(int rows, int cols, float range, float step_phi, float step_theta = 1.0f)
{
    RangeData scan;
    scan.resize(size_t(rows * cols));
    scan.header.setInt("numRows", rows);
    scan.header.setInt("numColumns", cols);
    scan.add_standard(RangeData::kSphericalCoords);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r)
            scan.spherical_coords()[size_t(c * rows + r)] =
                Vec3f(range, c * step_phi, 10.0f + r * step_theta);
    scan.add_cartesian_coords();
    return scan;
}

std::vector<size_t> filtered(const RangeData& scan)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < scan.status_bits().size(); ++i)
        if (scan.status_bits()[i] & RangeData::kStatusFiltered)
            out.push_back(i);
    return out;
}

} // namespace

TEST(RangeDataFilters, SignalResponse)
{
    struct Case
    {
        const char* what;
        unsigned char status;
        float intensity;
        unsigned char mpp;
        bool filtered;
    };
    const Case cases[] = {
        {"plain", 0, 0.5f, 0, false},
        {"saturated", 0x4, 0.5f, 0, true},
        {"invalid", 0x1, 0.5f, 0, true},
        {"at minimum", 0, 0.1f, 0, true},
        {"at maximum", 0, 0.9f, 0, true},
        {"below", 0, 0.05f, 0, true},
        {"NaN passes", 0, std::nanf(""), 0, false},
        {"mixed 255 of 8 bits", 0, 0.5f, 255, true},
        {"mixed 127", 0, 0.5f, 127, false},
    };
    const size_t n = sizeof(cases) / sizeof(cases[0]);
    RangeData scan;
    scan.resize(n);
    scan.add_standard(RangeData::kIntensities);
    scan.add_standard(RangeData::kMixedPixelProbabilityBits);
    scan.header.setInt("mixedPixelProbabilitySizeInBits", 8);
    for (size_t i = 0; i < n; ++i) {
        scan.status_bits()[i] = cases[i].status;
        scan.intensities()[i] = cases[i].intensity;
        scan.mixed_pixel_probability_bits()[i] = cases[i].mpp;
    }
    RangeData copy = scan;
    {
        LogCapture c;
        scan.filter_by_signal_response(0.1f, 0.9f, 0.9f);
        EXPECT_NE(c.infos().find("# invalid or saturated                    : 2"), std::string::npos);
        EXPECT_NE(c.infos().find("# intensity out of range                  : 3 (0.1, 0.9)"),
                  std::string::npos);
        EXPECT_NE(c.infos().find("# exceeded maximal mixed pixel probability: 1 (0.9)"), std::string::npos);
    }
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ((scan.status_bits()[i] & 0x2) != 0, cases[i].filtered) << cases[i].what;

    // A bit width outside 1..8 skips the mixed-pixel test with one message for the whole scan.
    copy.header.setInt("mixedPixelProbabilitySizeInBits", 12);
    LogCapture c;
    copy.filter_by_signal_response(0.1f, 0.9f, 0.9f);
    EXPECT_EQ(c.errors().find('\n'), c.errors().size() - 1);
    EXPECT_EQ(copy.status_bits()[7] & 0x2, 0);

    // Without intensities nothing is filtered by intensity.
    RangeData bare;
    bare.resize(3);
    bare.filter_by_signal_response(0.1f, 0.9f, 0.9f);
    EXPECT_TRUE(filtered(bare).empty());
}

TEST(RangeDataFilters, DepthDiscontinuitiesAcrossTheAzimuthWrap)
{
    for (bool cartesian : {false, true}) {
        // 6 rows x 8 columns at range 10; the last column is a foreground object at range 5.
        RangeData scan = grid_scan(6, 8, 10.0f, 45.0f, 1.0f);
        for (int r = 0; r < 6; ++r)
            scan.spherical_coords()[size_t(7 * 6 + r)][0] = 5.0f;
        scan.add_standard(RangeData::kCartesianCoords);
        scan.add_cartesian_coords();
        // A point below 0.001 range and one already filtered take no part.
        scan.spherical_coords()[size_t(3 * 6 + 2)][0] = 0.0f;
        scan.cartesian_coords()[size_t(3 * 6 + 2)] = Vec3f(0, 0, 0);
        LogCapture c;
        ASSERT_TRUE(cartesian ? scan.filter_grid_depth_discontinuities_cartesian(0.5)
                              : scan.filter_grid_depth_discontinuities(0.5));
        const std::vector<size_t> f = filtered(scan);
        // Columns 6, 7 and, across the wrap, column 0 border the jump (ratio about 0.65 seen from the far
        // side, 1.3 from the near side).
        std::vector<size_t> expected;
        for (int col : {0, 6, 7})
            for (int r = 0; r < 6; ++r)
                expected.push_back(size_t(col * 6 + r));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(f, expected) << (cartesian ? "cartesian" : "spherical");
    }
    // Refusals leave the scan alone.
    RangeData none;
    none.resize(4);
    LogCapture c;
    EXPECT_FALSE(none.filter_grid_depth_discontinuities(1.0));
    EXPECT_FALSE(none.filter_grid_depth_discontinuities_cartesian(1.0));
    RangeData incomplete = grid_scan(2, 2, 10.0f, 10.0f);
    incomplete.resize(3);
    EXPECT_FALSE(incomplete.filter_grid_depth_discontinuities(1.0));
    EXPECT_NE(c.errors().find("Need row column index to compute map"), std::string::npos);
    // With an index, positions outside the grid are left out instead of written past the map.
    incomplete.add_standard(RangeData::kRowColIndex);
    incomplete.row_col_index()[2] = Vec2ui(7, 9);
    EXPECT_TRUE(incomplete.filter_grid_depth_discontinuities(1.0));
}

// The depth filter marks the same points whether the grid is looked up in a table of every cell
// or by the points: a patch of points inside a grid of few cells, and the same patch inside a grid
// forty times as wide and high (empty around it, so that no neighbour changes).
TEST(RangeDataFilters, DepthFilterMarksTheSamePointsThroughEitherLookup)
{
    const int rows = 12, cols = 10;
    std::vector<Vec2ui> cells;
    std::vector<Vec3f> points;
    for (int c = 1; c < cols - 1; ++c)
        for (int r = 1; r < rows - 1; ++r) {
            if ((r * 7 + c * 3) % 5 == 0)
                continue; // holes
            cells.push_back(Vec2ui(unsigned(r), unsigned(c)));
            const float range = c >= 5 && r >= 4 ? 4.0f : 10.0f; // a near box in a far wall
            const float phi = float(c) * 0.02f, theta = 1.2f + float(r) * 0.02f;
            points.push_back(Vec3f(range * std::sin(theta) * std::cos(phi),
                                   range * std::sin(theta) * std::sin(phi), range * std::cos(theta)));
        }
    // A later point naming a cell takes it from the earlier one, which is then not compared at all.
    cells.push_back(cells[20]);
    points.push_back(points[20] * 0.5f);
    std::vector<std::vector<size_t>> marks;
    for (const int64_t scale : {1, 40}) {
        RangeData scan;
        scan.resize(cells.size());
        scan.header.setInt("numRows", rows * scale);
        scan.header.setInt("numColumns", cols * scale);
        scan.add_standard(RangeData::kRowColIndex);
        scan.row_col_index() = cells;
        scan.add_standard(RangeData::kCartesianCoords);
        scan.cartesian_coords() = points;
        GridLookup grid;
        ASSERT_TRUE(grid.build(scan, rows * scale, cols * scale));
        EXPECT_EQ(grid.kind(), scale == 1 ? GridLookup::Kind::Dense : GridLookup::Kind::Sparse);
        LogCapture quiet;
        ASSERT_TRUE(scan.filter_grid_depth_discontinuities_cartesian(2.0));
        marks.push_back(filtered(scan));
    }
    EXPECT_FALSE(marks[0].empty()) << "points along the box's edge are marked";
    EXPECT_LT(marks[0].size(), cells.size() / 2);
    EXPECT_EQ(marks[1], marks[0]);
    EXPECT_FALSE(std::binary_search(marks[0].begin(), marks[0].end(), size_t(20)));
    EXPECT_TRUE(std::binary_search(marks[0].begin(), marks[0].end(), cells.size() - 1));
}

TEST(RangeDataFilters, CropSpherical)
{
    // 10 columns 45 degrees apart: columns 0..3 lie less than 180 degrees past column 0, K = 4, offset 3.
    RangeData scan = grid_scan(2, 10, 10.0f, 45.0f);
    {
        LogCapture c;
        ASSERT_TRUE(scan.crop_spherical());
        EXPECT_NE(c.infos().find("Crop spherical to: 4 x 2 (offset: 3)"), std::string::npos);
    }
    ASSERT_EQ(scan.num_points(), 8u);
    int64_t cols = 0;
    scan.header.getInt("numColumns", cols);
    EXPECT_EQ(cols, 4);
    for (int j = 0; j < 4; ++j)
        EXPECT_FLOAT_EQ(scan.spherical_coords()[size_t(j * 2)][1], 45.0f * (j + 3));

    RangeData wide = grid_scan(1, 2, 10.0f, 180.0f);
    ASSERT_TRUE(wide.crop_spherical());
    EXPECT_EQ(wide.num_points(), 0u);

    RangeData broken = grid_scan(2, 3, 10.0f, 10.0f);
    broken.resize(5);
    LogCapture c;
    EXPECT_FALSE(broken.crop_spherical());
    EXPECT_EQ(broken.num_points(), 5u);
}

TEST(RangeDataFilters, RegroupSpherical)
{
    RangeData scan = grid_scan(4, 2, 10.0f, 90.0f);
    scan.add_row_col_index();
    scan.add_standard(RangeData::kIntensities);
    for (size_t i = 0; i < 8; ++i)
        scan.intensities()[i] = float(i);
    scan.header.setDouble("hAngleBegin", 0.0);
    {
        LogCapture c;
        ASSERT_TRUE(scan.regroup_spherical());
    }
    std::vector<float> order(scan.intensities().begin(), scan.intensities().end());
    EXPECT_EQ(order, (std::vector<float>{1, 0, 5, 4, 2, 3, 6, 7}));
    int64_t rows = 0, cols = 0;
    scan.header.getInt("numRows", rows);
    scan.header.getInt("numColumns", cols);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(cols, 4);
    EXPECT_FALSE(scan.header.contains("hAngleBegin"));
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(scan.row_col_index()[i], Vec2ui(unsigned(i % 2), unsigned(i / 2)));

    struct Case
    {
        const char* what;
        std::function<void(RangeData&)> damage;
    };
    const Case refused[] = {
        {"odd rows", [](RangeData& s) { s.header.setInt("numRows", 3); }},
        {"no index",
         [](RangeData& s) {
             PropertyHandle h = s.handle(RangeData::kRowColIndex);
             s.remove_property(h);
         }},
        {"row outside", [](RangeData& s) { s.row_col_index()[3] = Vec2ui(4, 0); }},
        {"duplicate", [](RangeData& s) { s.row_col_index()[3] = s.row_col_index()[2]; }},
        {"missing point", [](RangeData& s) { s.resize(7); }},
    };
    for (const Case& c : refused) {
        RangeData s = grid_scan(4, 2, 10.0f, 90.0f);
        s.add_row_col_index();
        c.damage(s);
        const RangeData before = s;
        LogCapture cap;
        EXPECT_FALSE(s.regroup_spherical()) << c.what;
        EXPECT_FALSE(cap.errors().empty()) << c.what;
        EXPECT_EQ(s.header, before.header) << c.what;
        EXPECT_EQ(s.num_points(), before.num_points()) << c.what;
    }
}

TEST(RangeDataFilters, BySelection)
{
    RangeData scan = grid_scan(2, 4, 10.0f, 90.0f);
    scan.status_bits()[0] |= RangeData::kStatusFiltered;
    EXPECT_EQ(scan.filter_by_selection(SelectionOpsList()), 1u);
    SelectionOps step;
    step.timestamp = 5;
    // A sphere around the points looking along +x (azimuth 0).
    step.ops.push_back(std::make_shared<SphereSelection>(scan.cartesian_coords()[0], 0.5f, true, 0));
    SelectionOpsList list;
    list.push_back(step);
    EXPECT_EQ(scan.filter_by_selection(list), 2u);
    EXPECT_EQ(filtered(scan), (std::vector<size_t>{0, 1}));
}
