// Clip planes: adding (at most eight) and the eye-space form sent to the shaders.

#include "gl/OpenGL/ClipPlanes.h"
#include "support/StreamCapture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Noxa;

namespace {

struct EyeCase
{
    const char* name;
    float modelview[16];
    Vec3f point;
    Vec3f normal;
    Vec4f expected;
};

const EyeCase kEyeCases[] = {
    {"IdentityKeepsTheUnnormalisedNormal",
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
     Vec3f(0, 0, 1),
     Vec3f(0, 0, 2),
     Vec4f(0, 0, 2, -2)},
    {"TranslationMovesTheOffset",
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1},
     Vec3f(0, 0, 1),
     Vec3f(0, 0, 1),
     Vec4f(0, 0, 1, 4)},
    // Rotation by 90 degrees about z (x -> y) and a shift by (1, 2, 3): the plane x = 1 becomes y = 3.
    {"RotationTurnsTheNormal",
     {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1},
     Vec3f(1, 0, 0),
     Vec3f(1, 0, 0),
     Vec4f(0, 1, 0, -3)},
};

class EyeSpacePlanes : public ::testing::TestWithParam<EyeCase>
{
};

TEST_P(EyeSpacePlanes, AreTheImageOfThePlane)
{
    const EyeCase& c = GetParam();
    ClipPlanes planes;
    ASSERT_TRUE(planes.add(c.point, c.normal));
    const std::vector<Vec4f> eye = planes.eye_space_planes(c.modelview);
    ASSERT_EQ(eye.size(), 1u);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(eye[0][i], c.expected[i], 1e-6) << i;

    // Every transformed point of the plane lies on the eye-space plane.
    const float* m = c.modelview;
    Vec3f u = c.normal % Vec3f(0.3f, 0.5f, 0.7f);
    for (float s : {-2.f, 0.f, 3.f}) {
        const Vec3f p = c.point + u * s;
        const Vec3f q(m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12],
                      m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
                      m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]);
        EXPECT_NEAR(eye[0][0] * q[0] + eye[0][1] * q[1] + eye[0][2] * q[2] + eye[0][3], 0.0, 1e-5);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EyeSpacePlanes, ::testing::ValuesIn(kEyeCases),
                         [](const ::testing::TestParamInfo<EyeCase>& info) { return info.param.name; });

// A plane through a georeferenced point under the modelview of a camera next to it: the eye-space
// plane is the one of the same scene near the origin, to the micrometre.
TEST(ClipPlanes, FarFromTheOriginThePlaneKeepsItsOffset)
{
    const Vec3d offset(512345.0, 5412345.0, 312.0);
    std::vector<Vec4f> eye[2];
    for (int k = 0; k < 2; ++k) {
        // Turned by 90 degrees about z, the camera at (1, 2, 3) + offset.
        const Vec3d camera = Vec3d(1, 2, 3) + offset * k;
        const double modelview[16] = {0, -1, 0, 0, 1,          0,         0,          0,
                                      0, 0,  1, 0, -camera[1], camera[0], -camera[2], 1};
        ClipPlanes planes;
        ASSERT_TRUE(planes.add(Vec3d(0.5, 0.25, 0.1) + offset * k, Vec3d(0.6, 0, 0.8)));
        eye[k] = planes.eye_space_planes(modelview);
    }
    ASSERT_EQ(eye[0].size(), 1u);
    ASSERT_EQ(eye[1].size(), 1u);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(eye[1][0][i], eye[0][0][i], 1e-6) << i;
}

TEST(ClipPlanes, NinthPlaneIsRefused)
{
    ClipPlanes planes;
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(planes.add(Vec3f(float(i), 0, 0), Vec3f(1, 0, 0)));
    const std::vector<Vec4f> eight = planes.planes();

    Noxa::Test::ConsoleCapture console;
    EXPECT_FALSE(planes.add(Vec3f(0, 0, 0), Vec3f(0, 1, 0)));
    EXPECT_EQ(console.err(), "Error adding clipplane. Maximum number exceeded\n");
    EXPECT_EQ(planes.planes(), eight);
    EXPECT_EQ(eight[7], Vec4f(1, 0, 0, -7));
}

TEST(ClipPlanes, ClearKeepsTheEnabledFlag)
{
    ClipPlanes planes;
    EXPECT_TRUE(planes.enabled());
    planes.add(Vec3f(0, 0, 0), Vec3f(0, 0, 1));
    planes.set_enabled(false);
    planes.clear();
    EXPECT_TRUE(planes.planes().empty());
    EXPECT_FALSE(planes.enabled());
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_TRUE(planes.eye_space_planes(identity).empty());
}

} // namespace
