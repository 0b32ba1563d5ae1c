// Poses, lenses and culling planes of the camera.

#include "gl/Camera/GLCamera.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>

using namespace Noxa;

namespace {

// Checks the camera's lens, pose, stereo eyes and projection modes, and the culling planes
// extracted from a view-projection matrix. Poses come from a helper that builds world-to-object
// matrices, and a second helper sends a world point through the view matrix and then the
// projection, so lens and pose are tested together. Expected values are worked out in double from
// closed formulas rather than read back from the camera where possible. The tests share no
// objects, so they can run in any order.
constexpr double kPi = 3.14159265358979323846;

// The half angle in radians is degrees * pi / 360; its tangent is divided by width over height and
// turned back into a full angle in degrees. For 80 degrees at aspect 2, tan 40 = 0.839 becomes
// 0.420, which gives about 45.5 degrees.
double vertical_fov(double horizontal_deg, double aspect)
{
    return 2.0 * std::atan(std::tan(horizontal_deg * kPi / 360.0) / aspect) * 180.0 / kPi;
}

// World-to-object matrix of a rigid pose: rotation about `axis` by `degrees`, then translation.
Eigen::Matrix4d rigid(const Eigen::Vector3d& axis, double degrees, const Eigen::Vector3d& translation)
{
    // The translation is added after the rotation, in object axes, so it is not the object's
    // position. The position is minus the transposed rotation times the translation: no rotation
    // with (0, 0, -10) puts the object at (0, 0, 10).
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.block<3, 3>(0, 0) = Eigen::AngleAxisd(degrees * kPi / 180.0, axis.normalized()).toRotationMatrix();
    m.block<3, 1>(0, 3) = translation;
    return m;
}

// The result is not divided by w. Orthographic callers can compare it directly because w stays 1;
// perspective callers must divide first.
Eigen::Vector4d clip_of(const GLCamera& camera, const Eigen::Vector3d& world)
{
    return camera.projectionMatrix() * camera.viewMatrix() *
           Eigen::Vector4d(world.x(), world.y(), world.z(), 1.0);
}

} // namespace

TEST(GLCamera, NewCameraHasItsDefaultLens)
{
    GLCamera camera;
    int w = 0, h = 0;
    camera.viewport(w, h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    EXPECT_FLOAT_EQ(camera.fov(), 80.f);
    // tan 40 = 0.8391 divided by the default aspect of 4/3 is 0.6293, the tangent of 32.18
    // degrees, so the full vertical angle is 64.37. The 1 x 1 viewport plays no part in it.
    EXPECT_NEAR(camera.getFovy(), 64.37, 0.005);
    EXPECT_EQ(camera.projectionMode(), GLCamera::Perspective);

    const Eigen::Matrix4d p = camera.projectionMatrix();
    const double n = 0.001, f = 1000.0;
    // Starting from the reported vertical angle ties the matrix to the getter: if the two used
    // different angles, the scale checks below would fail.
    const double t = std::tan(camera.getFovy() * kPi / 360.0);
    EXPECT_NEAR(p(1, 1), 1.0 / t, 1e-6);
    EXPECT_NEAR(p(0, 0), 1.0 / (t * 4.0 / 3.0), 1e-6);
    EXPECT_NEAR(p(2, 2), -(f + n) / (f - n), 1e-9);
    EXPECT_NEAR(p(2, 3), -2.0 * f * n / (f - n), 1e-9);
    // This entry makes clip w equal to minus the view-space z, so points in front of the camera,
    // at negative z, get a positive w.
    EXPECT_EQ(p(3, 2), -1.0);
    EXPECT_EQ(p(3, 3), 0.0);
    EXPECT_TRUE(camera.viewMatrix().isApprox(Eigen::Matrix4d::Identity()));
}

TEST(GLCamera, SettingTheReportedVerticalFieldOfViewKeepsTheHorizontalOne)
{
    // Aspects below 1 make the vertical angle the larger one: 150 degrees at 0.5 gives about
    // 164.7, close to the 180 degree limit where the tangent runs off.
    const float aspects[] = {4.f / 3.f, 1.f, 2.5f, 0.5f};
    const float fovs[] = {30.f, 80.f, 100.f, 150.f};
    for (float aspect : aspects) {
        for (float fov : fovs) {
            GLCamera camera;
            camera.setAspect(aspect);
            camera.setFov(fov);
            // Leaving perspective first gives the last check its meaning: setFovy itself has to
            // switch the camera back.
            camera.setProjectionMode(GLCamera::Orthographic);
            camera.setFovy(camera.getFovy());
            EXPECT_NEAR(camera.fov(), fov, 1e-4) << "aspect " << aspect << " fov " << fov;
            EXPECT_EQ(camera.projectionMode(), GLCamera::Perspective);
        }
    }
}

TEST(GLCamera, AspectChangeKeepsTheHorizontalFieldOfView)
{
    GLCamera camera;
    camera.setAspect(2.f);
    EXPECT_FLOAT_EQ(camera.fov(), 80.f);
    EXPECT_NEAR(camera.getFovy(), vertical_fov(80.0, 2.0), 1e-4);
    EXPECT_LT(camera.getFovy(), 64.0f);

    // The projection's horizontal scale follows the unchanged horizontal field of view.
    EXPECT_NEAR(camera.projectionMatrix()(0, 0), 1.0 / std::tan(40.0 * kPi / 180.0), 1e-5);
}

TEST(GLCamera, SetTransformRoundTripsRigidPoses)
{
    struct Case
    {
        // Need not have unit length, since rigid() normalises it.
        Eigen::Vector3d axis;
        double degrees;
        Eigen::Vector3d translation;
    };
    // The identity, a quarter turn, a negative angle, a turn near 180 degrees and a skew axis, so
    // that a sign or transposition error in the inverse shows in at least one pose.
    const Case cases[] = {
        {{0, 0, 1}, 0.0, {0, 0, 0}},      {{0, 0, 1}, 90.0, {1, 2, 3}},
        {{1, 0, 0}, -45.0, {-5, 0.5, 7}}, {{1, 1, 0}, 170.0, {100, -200, 3}},
        {{0.2, -1, 3}, 33.0, {0, 0, -9}},
    };
    for (const Case& c : cases) {
        const Eigen::Matrix4d m = rigid(c.axis, c.degrees, c.translation);
        MoveableObject object;
        EXPECT_TRUE(object.setTransform(m));
        EXPECT_TRUE(object.transform().isApprox(m, 1e-12)) << c.degrees;
        // The position is the origin of the object in the world: m maps it to (0, 0, 0).
        const Vec3d p = object.position();
        EXPECT_TRUE((m * Eigen::Vector4d(p[0], p[1], p[2], 1.0)).head<3>().isZero(1e-9));
    }
}

TEST(GLCamera, SingularTransformIsRefusedAndItsTranslationBecomesThePosition)
{
    // With a zero rotation part there is no inverse and so no origin to solve for. The position is
    // then the translation column as it stands, without the rotation and sign change that a rigid
    // pose gets.
    Eigen::Matrix4d m = Eigen::Matrix4d::Zero();
    m(0, 3) = 4.0;
    m(1, 3) = 5.0;
    m(2, 3) = 6.0;
    MoveableObject object;
    EXPECT_FALSE(object.setTransform(m));
    EXPECT_EQ(object.position(), Vec3d(4, 5, 6));
}

TEST(GLCamera, StereoEyesSitHalfTheSeparationBesideTheCentre)
{
    GLCamera camera;
    camera.setTransform(rigid({0, 0, 1}, 30.0, {1, 2, 3}));
    // The camera's x axis in world coordinates, along which the eyes are moved. The turned pose
    // makes it differ from world x, so an offset along the wrong axis is noticed.
    const Vec3d x = camera.axis(0);
    struct Case
    {
        uint32_t eye, flag;
        double offset;
    };
    // Eye 0 stays in the centre whatever the flag. For eyes 1 and 2 the flag picks the side: zero
    // moves 0.032 towards -x, and a nonzero value, 1 or 7 here, moves 0.032 towards +x.
    const Case cases[] = {{0, 0, 0.0},    {0, 1, 0.0},   {1, 0, -0.032},
                          {2, 0, -0.032}, {1, 1, 0.032}, {2, 7, 0.032}};
    for (const Case& c : cases) {
        camera.setEye(c.eye);
        camera.setEyeFlag(c.flag);
        const Eigen::Matrix4d v = camera.viewMatrix();
        // position() still reports the centre after an eye is chosen; just the view matrix carries
        // the offset, so the offset is added here by hand.
        const Vec3d eye = camera.position() + x * c.offset;
        const Eigen::Vector4d at_eye = v * Eigen::Vector4d(eye[0], eye[1], eye[2], 1.0);
        EXPECT_TRUE(at_eye.head<3>().isZero(1e-6)) << c.eye << "/" << c.flag;
        // Both eyes keep the centre's rotation, so their view directions stay parallel instead of
        // turning inwards.
        const Eigen::Matrix3d view_rotation = v.block<3, 3>(0, 0);
        EXPECT_TRUE(view_rotation.isApprox(camera.rotationMatrix().block<3, 3>(0, 0)));
    }
}

TEST(GLCamera, ProjectionModes)
{
    GLCamera camera;
    camera.setOrthographicSize(4.0, 2.0);
    camera.setNear(1.f);
    camera.setFar(11.f);
    camera.setProjectionMode(GLCamera::Orthographic);
    // The orthographic size is the full width and height: 4 x 2 reaches x = 2 and y = 1. The far
    // distance 11 lies at z = -11 because the camera looks down -z, so this is the (1, 1, 1)
    // corner.
    const Eigen::Vector4d corner = clip_of(camera, {2.0, 1.0, -11.0});
    EXPECT_TRUE(corner.isApprox(Eigen::Vector4d(1, 1, 1, 1)));
    EXPECT_TRUE(clip_of(camera, {-2.0, -1.0, -1.0}).isApprox(Eigen::Vector4d(-1, -1, -1, 1)));

    Eigen::Matrix4d custom = Eigen::Matrix4d::Identity() * 3.0;
    camera.setCustomProjection(custom);
    camera.setProjectionMode(GLCamera::Custom);
    EXPECT_EQ(camera.projectionMatrix(), custom);
    // 9 is none of the modes set above, and such a value falls back to the identity instead of
    // keeping the custom matrix.
    camera.setProjectionMode(9);
    EXPECT_EQ(camera.projectionMatrix(), Eigen::Matrix4d::Identity());

    // Perspective: the view direction lands in the middle, the near and far planes at -1 and 1.
    camera.setProjectionMode(GLCamera::Perspective);
    const Eigen::Vector4d at_near = clip_of(camera, {0, 0, -1});
    const Eigen::Vector4d at_far = clip_of(camera, {0, 0, -11});
    EXPECT_NEAR(at_near.z() / at_near.w(), -1.0, 1e-9);
    EXPECT_NEAR(at_far.z() / at_far.w(), 1.0, 1e-9);
}

TEST(FrustumPlanes, IdentityGivesTheUnitCube)
{
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Starts with the wrong number of planes and junk values, so the function has to resize the
    // vector and overwrite what it held.
    std::vector<Vec4f> planes(2, Vec4f(9, 9, 9, 9));
    frustum_planes_from_matrix(planes, identity);
    // The normals point outwards: (-1, 0, 0, -1) is positive for x < -1. The order is left, right,
    // bottom, top, near, far, as clip-space limits.
    const Vec4f expected[6] = {{-1, 0, 0, -1}, {1, 0, 0, -1},  {0, -1, 0, -1},
                               {0, 1, 0, -1},  {0, 0, -1, -1}, {0, 0, 1, -1}};
    ASSERT_EQ(planes.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(planes[i], expected[i]) << "plane " << i;
}

TEST(FrustumPlanes, PointsOfACameraFrustumLieInsideAndOthersOutside)
{
    GLCamera camera;
    camera.setNear(0.5f);
    camera.setFar(100.f);
    camera.setTransform(rigid({0, 0, 1}, 0.0, {0, 0, -10})); // eye at (0, 0, 10) looking down -z
    // The product is formed in double and rounded to float once. Eigen stores columns first, so
    // data() hands the matrix over column by column; a row-wise array would give wrong planes.
    const Eigen::Matrix4f vp = (camera.projectionMatrix() * camera.viewMatrix()).cast<float>();
    std::vector<Vec4f> planes;
    frustum_planes_from_matrix(planes, vp.data());

    // A positive value means outside, as the normals point outwards. The small slack lets points
    // lying on a plane count as inside despite float rounding.
    auto inside = [&planes](const Vec3f& p) {
        for (const Vec4f& plane : planes)
            if (plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3] > 1e-4f)
                return false;
        return true;
    };
    EXPECT_TRUE(inside(Vec3f(0, 0, 0)));
    EXPECT_TRUE(inside(Vec3f(3, -2, -50)));
    EXPECT_FALSE(inside(Vec3f(0, 0, 11)));   // behind the eye
    EXPECT_FALSE(inside(Vec3f(0, 0, 9.7f))); // closer than near
    EXPECT_FALSE(inside(Vec3f(0, 0, -95)));  // beyond far
    // Ten units ahead, the half width is 10 * tan 40 = 8.4, so x = 20 is well past the side plane.
    EXPECT_FALSE(inside(Vec3f(20, 0, 0)));   // beside the view
    // Unit normals make the plane value a true distance, which a test against a sphere's radius,
    // or the slack above, relies on.
    for (const Vec4f& plane : planes)
        EXPECT_NEAR(Vec3f(plane[0], plane[1], plane[2]).norm(), 1.f, 1e-5f);
}
