#include "base/GLTypes/PackNormal.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Noxa;

TEST(PackNormal, KnownDirections)
{
    struct Case
    {
        Vec3f normal;
        int azimuth, polar;
    };
    const Case cases[] = {
        {{0, 0, 1}, 0, 0},      {{0, 0, -1}, 0, 255},       {{1, 0, 0}, 0, 128}, {{0, 1, 0}, 64, 128},
        {{0, -1, 0}, 191, 128}, {{0, 0, 0}, 128, 255},      // a normal that was never estimated
        {{0, 0, 5}, 0, 0},                                  // the length does not matter
        {{-3, 0, 0}, 128, 128}, {{1, -1e-4f, 0}, 255, 128}, // y slightly below zero: near 2 pi, not near 0
    };
    for (const Case& c : cases) {
        unsigned char a = 1, p = 1;
        pack_normal(c.normal, a, p);
        EXPECT_EQ(int(a), c.azimuth) << c.normal;
        EXPECT_EQ(int(p), c.polar) << c.normal;
    }
}

TEST(PackNormal, UnpackIsCloseToTheDirection)
{
    const Vec3f dirs[] = {{0.3f, -0.5f, 0.81f}, {-0.9f, 0.1f, -0.4f}, {0.0f, 0.6f, -0.8f}, {1, 1, 1}};
    for (const Vec3f& d : dirs) {
        unsigned char a, p;
        pack_normal(d, a, p);
        const Vec3f u = unpack_normal(a, p);
        EXPECT_NEAR(u.norm(), 1.0f, 1e-5f);
        // One byte step is 2 pi / 255 in azimuth and pi / 255 in polar angle.
        EXPECT_GT(dot(u, d.normalized()), std::cos(0.03f)) << d;
    }
}
