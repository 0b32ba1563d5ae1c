// The screen-space renderer's fixed numbers: the SSAO kernel and noise, the SSAO target size and
// the aspect-fitted output viewport. No GL.

#include "gl/OpenGL/ScreenSpaceRenderer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Noxa;

namespace {

TEST(ScreenSpaceRendererTest, KernelStartsWithTheFirstDrawsOfTheSeededTwister)
{
    std::vector<Vec3f> kernel, noise;
    ScreenSpaceRenderer::make_ssao_kernel(kernel, noise);
    ASSERT_EQ(kernel.size(), 64u);
    ASSERT_EQ(noise.size(), 64u);
    // The first four outputs of MT19937 with seed 5489, taken as z, y, x and the length.
    const double d = 4294967296.0;
    const double z = 3499211612.0 / d, y = 581869302.0 / d, x = 3890346734.0 / d, s = 3586334585.0 / d;
    const double v[3] = {2 * x - 1, 2 * y - 1, z};
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(kernel[0][i], v[i] / n * s * 0.1, 1e-6) << i; // t = 0: scale 0.1

    for (int i = 0; i < 64; ++i) {
        const float t = i / 64.f;
        EXPECT_GE(kernel[i][2], 0.f) << i; // the hemisphere around +z
        EXPECT_LE(kernel[i].norm(), 0.1f + 0.9f * t * t + 1e-6f) << i;
        EXPECT_EQ(noise[i][2], 0.f) << i;
        EXPECT_LE(std::fabs(noise[i][0]), 1.f);
        EXPECT_LE(std::fabs(noise[i][1]), 1.f);
    }
    // The same from run to run and object to object.
    ScreenSpaceRenderer a, b;
    EXPECT_EQ(a.kernel(), b.kernel());
    EXPECT_EQ(a.noise(), b.noise());
    EXPECT_EQ(a.kernel(), kernel);
}

TEST(ScreenSpaceRendererTest, AspectFitViewport)
{
    struct Case
    {
        int w1, h1, w2, h2;
        std::array<int32_t, 4> viewport;
    };
    const Case cases[] = {
        {400, 400, 2, 1, {0, 100, 400, 200}},    // wider image: bars above and below
        {400, 400, 1, 2, {100, 0, 200, 400}},    // taller image: bars left and right
        {640, 480, 1280, 960, {0, 0, 640, 480}}, // same ratio
        {1001, 600, 1001, 600, {0, 0, 1001, 600}},
        {801, 400, 1, 1, {200, 0, 400, 400}},     // (801 - 400) / 2 in integer division
        {300, 200, 1000, 333, {0, 50, 300, 100}}, // height trunc(300 / 3.003 + 0.5) = 100
        {400, 0, 2, 1, {0, 0, 400, 0}},           // an empty target or image: the whole target
        {400, 400, 0, 0, {0, 0, 400, 400}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScreenSpaceRenderer::aspect_fit_viewport(c.w1, c.h1, c.w2, c.h2), c.viewport)
            << c.w1 << "x" << c.h1 << " <- " << c.w2 << "x" << c.h2;
}

TEST(ScreenSpaceRendererTest, SsaoSizeAndScale)
{
    EXPECT_EQ(ScreenSpaceRenderer::ssao_size(1001, 600, 0.5f), (std::array<int32_t, 2>{501, 300}));
    EXPECT_EQ(ScreenSpaceRenderer::ssao_size(1001, 600, 1.f), (std::array<int32_t, 2>{1001, 600}));
    EXPECT_EQ(ScreenSpaceRenderer::ssao_size(3, 3, 0.25f), (std::array<int32_t, 2>{1, 1}));

    ScreenSpaceRenderer renderer;
    EXPECT_EQ(renderer.ssao_scale(), 1.f);
    renderer.set_ssao_scale(0.5f);
    renderer.set_ssao_scale(0.f); // ignored
    EXPECT_EQ(renderer.ssao_scale(), 0.5f);
}

} // namespace
