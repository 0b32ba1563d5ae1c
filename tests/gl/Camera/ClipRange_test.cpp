// Near and far planes fitted to the content in view: the nearest content decides near, far follows
// the farthest content within the depth buffer's range, content out of view does not count, an icon
// near the camera cuts nothing of the scans, and a scene on a national grid fits as the same scene
// at the origin.

#include "gl/Camera/ClipRange.h"
#include "gl/Camera/GLCamera.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Noxa;

namespace {

ContentBox box_at(const Vec3d& centre, double half)
{
    ContentBox box;
    box.min = Vec3d(-half, -half, -half);
    box.max = Vec3d(half, half, half);
    box.pose[12] = centre[0];
    box.pose[13] = centre[1];
    box.pose[14] = centre[2];
    return box;
}

// A scan-position icon at `at`.
ContentBox marker_at(const Vec3d& at)
{
    ContentBox box = box_at(at, 0.0);
    box.marker = true;
    return box;
}

// A camera at `eye` looking along +y (z up), 60 degrees vertically.
GLCamera camera_at(const Vec3d& eye)
{
    GLCamera camera;
    camera.setAspect(1.5f);
    camera.setFovy(60.f);
    camera.setPosition(eye);
    camera.setRotationMatrix(rotation_from_rows(Vec3d(1, 0, 0), Vec3d(0, 0, 1), Vec3d(0, -1, 0)));
    return camera;
}

struct Case
{
    std::string name;
    std::vector<ContentBox> boxes;
    bool fitted;
    double near_min, near_max, far_min, far_max;
};

// Each case from a camera at the origin looking along +y, and the same scene and camera on a
// national grid.
void expect_ranges(const std::vector<Case>& cases)
{
    const Vec3d offsets[] = {Vec3d(0, 0, 0), Vec3d(637000.0, 849000.0, 312.0)};
    for (const Vec3d& offset : offsets) {
        const GLCamera camera = camera_at(offset);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (offset.norm() > 0 ? " on a national grid" : ""));
            std::vector<ContentBox> boxes = c.boxes;
            for (ContentBox& box : boxes)
                for (int k = 0; k < 3; ++k)
                    box.pose[size_t(12 + k)] += offset[k];
            ClipRange range;
            range.near_plane = -1.0;
            ASSERT_EQ(fit_clip_range(camera.viewMatrix(), camera.projectionMatrix(), boxes, range), c.fitted);
            if (!c.fitted) {
                EXPECT_EQ(range.near_plane, -1.0) << "left as it was";
                continue;
            }
            EXPECT_GE(range.near_plane, c.near_min);
            EXPECT_LE(range.near_plane, c.near_max);
            EXPECT_GE(range.far_plane, c.far_min);
            EXPECT_LE(range.far_plane, c.far_max);
            EXPECT_LE(range.far_plane, ClipRange::kMaxRatio * range.near_plane * (1.0 + 1e-12));
        }
    }
}

TEST(ClipRange, FitsTheContentInViewWithTheNearestFirst)
{
    expect_ranges({
        {"one box ahead", {box_at(Vec3d(0, 20, 0), 5)}, true, 7.49, 7.51, 25.0, 27.0},
        // Inside a scan of 100 m: near a thousandth of the farthest corner.
        {"inside a box", {box_at(Vec3d(0, 0, 0), 50)}, true, 0.049, 0.051, 51.0, 53.0},
        // A scan 10 m ahead and another 1,000 km ahead: the near one shows whole, the far one
        // is cut (it is a speck in the picture).
        {"a near box and a far one",
         {box_at(Vec3d(0, 1e6, 0), 50), box_at(Vec3d(0, 10, 0), 1)},
         true,
         4.49,
         4.51,
         11.0,
         4.51e4},
        // Beside and behind the camera: not in view.
        {"out of view", {box_at(Vec3d(0, -30, 0), 5), box_at(Vec3d(1000, 10, 0), 5)}, false, 0, 0, 0, 0},
        {"out of view and ahead",
         {box_at(Vec3d(0, -30, 0), 5), box_at(Vec3d(0, 200, 0), 5)},
         true,
         97.0,
         98.0,
         205.0,
         216.0},
        {"nothing", {}, false, 0, 0, 0, 0},
    });
}

// A scan-position icon keeps its size on screen at any distance. Close to the camera it may pull
// near towards it only as far as the far plane still reaches the scans in view (50 to 200 m ahead,
// far a little beyond 200 m); closer than that the icon is cut, not the scans.
TEST(ClipRange, AnIconCloseToTheCameraDoesNotCutTheScansInView)
{
    const ContentBox scans[2] = {box_at(Vec3d(0, 55, 0), 5), box_at(Vec3d(0, 195, 0), 5)};
    // Near at a ten-thousandth of that far plane.
    const double lo = 0.999 * 1.05 * 200.0 / ClipRange::kMaxRatio,
                 hi = 1.001 * 1.05 * 200.0 / ClipRange::kMaxRatio;
    expect_ranges({
        {"an icon 1 cm ahead",
         {marker_at(Vec3d(0, 0.01, 0)), scans[0], scans[1]},
         true,
         lo,
         hi,
         209.9,
         210.1},
        {"an icon 1 mm ahead",
         {scans[0], marker_at(Vec3d(0, 0.001, 0)), scans[1]},
         true,
         lo,
         hi,
         209.9,
         210.1},
        {"an icon 1 cm away to the side",
         {marker_at(Vec3d(0.006, 0.008, 0)), scans[0], scans[1]},
         true,
         lo,
         hi,
         209.9,
         210.1},
        // Inside a scan of 100 m with its icon 1 cm ahead: far still reaches the scan's far side.
        {"inside a scan, its icon 1 cm ahead",
         {box_at(Vec3d(0, 0, 0), 50), marker_at(Vec3d(0, 0.01, 0))},
         true,
         0.0052,
         0.0053,
         52.4,
         52.6},
        // Far enough not to cut the scans: near stays in front of the icon.
        {"an icon 2 m ahead",
         {scans[0], scans[1], marker_at(Vec3d(0, 2, 0))},
         true,
         0.99,
         1.01,
         209.9,
         210.1},
        {"an icon beyond the scan",
         {box_at(Vec3d(0, 10, 0), 1), marker_at(Vec3d(0, 1000, 0))},
         true,
         4.49,
         4.51,
         1049.0,
         1051.0},
        {"an icon alone", {marker_at(Vec3d(0, 10, 0))}, true, 4.99, 5.01, 10.4, 10.6},
        {"an icon behind the camera",
         {marker_at(Vec3d(0, -0.01, 0)), scans[0]},
         true,
         24.9,
         25.1,
         62.9,
         63.1},
        {"an icon out of view alone", {marker_at(Vec3d(0, -0.01, 0))}, false, 0, 0, 0, 0},
    });
}

TEST(ClipRange, NearNeverComesCloserThanItsFloor)
{
    const GLCamera camera = camera_at(Vec3d(0, 0, 0));
    ClipRange range;
    ASSERT_TRUE(fit_clip_range(camera.viewMatrix(), camera.projectionMatrix(), {box_at(Vec3d(0, 0, 0), 1e-3)},
                               range));
    EXPECT_DOUBLE_EQ(range.near_plane, ClipRange::kMinNear);
    EXPECT_GT(range.far_plane, range.near_plane);
}

} // namespace
