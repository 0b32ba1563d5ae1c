#include "base/SplatCloud/GridFilter.h"
#include "registration/PointCloudReg.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

using namespace Noxa;
using namespace Noxa::Test;

namespace {

// A square patch of the plane z = 0 with normals +z: (2n + 1)^2 points at the given spacing. A
// verbose cloud reports every k-d tree build on standard output.
std::shared_ptr<SplatData> plane_patch(int n, float spacing, bool verbose = false)
{
    auto cloud = std::make_shared<SplatData>(verbose);
    cloud->add_normals();
    cloud->add_status_bits();
    cloud->resize(size_t(2 * n + 1) * size_t(2 * n + 1));
    size_t k = 0;
    for (int i = -n; i <= n; ++i)
        for (int j = -n; j <= n; ++j, ++k) {
            cloud->set_point(k, Vec3f(float(i) * spacing, float(j) * spacing, 0.0f));
            cloud->set_normal(k, Vec3f(0, 0, 1));
        }
    return cloud;
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

} // namespace

TEST(RegCloudPrepare, CloudWithoutDataIsRefusedWithAMessage)
{
    for (const bool border : {true, false}) {
        RegistrationParameters p(0.01);
        p.enable_border_criterion = border;
        RegCloud cloud(7);
        cloud.probing_samples = {1, 2, 3};
        StreamCapture err(std::cerr);
        EXPECT_FALSE(cloud.prepare(p)) << border;
        EXPECT_NE(err.text().find("Unable to prepare scan 7 for registration"), std::string::npos)
            << err.text();
        // Nothing of an earlier preparation survives to be searched.
        EXPECT_TRUE(cloud.probing_samples.empty());
        EXPECT_TRUE(cloud.proximity_grid.empty());
        EXPECT_FALSE(cloud.has_kdtree());
    }
}

// The border test of the sample selection needs the tree; it is the tree the run then uses, not
// built a second time. Without the border test the tree is built at the end.
TEST(RegCloudPrepare, KdTreeIsBuiltOnce)
{
    for (const bool border : {true, false}) {
        RegistrationParameters p(0.01);
        p.enable_border_criterion = border;
        p.radius_border_criterion = 0.05;
        p.max_allowed_plane_distance_border = 0.005;
        RegCloud cloud(0);
        cloud.data = plane_patch(40, 0.01f, true);
        StreamCapture out(std::cout);
        cloud.data->build_kdtree(10); // a tree from before: prepare replaces it
        out.reset();
        ASSERT_TRUE(cloud.prepare(p));
        EXPECT_EQ(count(out.text(), "building kd-tree"), 1u) << "border " << border << "\n" << out.text();
        EXPECT_TRUE(cloud.has_kdtree());
        EXPECT_FALSE(cloud.probing_samples.empty());
        EXPECT_FALSE(cloud.proximity_grid.empty());
    }
}

TEST(RegCloudPrepare, EmptyCloudHasNoSamplesAndTriesOneTree)
{
    RegistrationParameters p(0.01);
    RegCloud cloud(0);
    cloud.data = std::make_shared<SplatData>();
    cloud.data->add_normals();
    StreamCapture err(std::cerr);
    EXPECT_TRUE(cloud.prepare(p));
    EXPECT_TRUE(cloud.probing_samples.empty());
    EXPECT_TRUE(cloud.proximity_grid.empty());
    EXPECT_FALSE(cloud.has_kdtree());
    EXPECT_EQ(count(err.text(), "Failed to build kd-tree"), 1u) << err.text();
}

// The selection halves its cell until it has 1500 candidates, at most three times; a verbose
// preparation reports each refinement, a quiet one prints nothing.
TEST(RegCloudPrepare, SampleSelectionRefinesTheCell)
{
    struct Case
    {
        int half_width;       // of the patch, in 1 cm points
        double cell;          // probing cell
        std::string messages; // of a verbose preparation
    };
    const Case cases[] = {
        {40, 0.01, ""}, // 6561 cells of 1 cm at once
        {40, 0.08, "Refined probing candidates (1)\nRefined probing candidates (2)\n"}, // 0.02: 1681
        {10, 0.08,
         "Refined probing candidates (1)\nRefined probing candidates (2)\nRefined probing candidates (3)\n"},
    };
    for (const Case& c : cases) {
        RegistrationParameters p(0.01);
        p.enable_border_criterion = false;
        p.probing_cell_size = c.cell;
        for (const bool verbose : {true, false}) {
            RegCloud cloud(0);
            cloud.data = plane_patch(c.half_width, 0.01f);
            StreamCapture out(std::cout);
            ASSERT_TRUE(cloud.prepare(p, verbose));
            EXPECT_EQ(out.text(), verbose ? c.messages : "") << c.cell;
            // Without the border test the samples are the last selection's candidates.
            const int refinements = int(count(c.messages, "\n"));
            std::vector<int> last;
            GridFilter::select_representatives_per_cell(*cloud.data, c.cell / double(1 << refinements), last,
                                                        false);
            EXPECT_EQ(cloud.probing_samples, std::vector<int32_t>(last.begin(), last.end())) << c.cell;
        }
    }
}
