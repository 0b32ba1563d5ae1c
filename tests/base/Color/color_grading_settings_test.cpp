/*
 * Checks the colour grading chain one stage at a time, mostly starting from settings that leave a
 * colour unchanged, so that a deviation comes from the stage just set. The setters change state
 * kept in the settings object, and apply reads that state together with the operator picked by
 * current_operator_index. Further tests feed random colours to check the output range and to
 * compare serial with parallel evaluation.
 */
#include "base/Color/ColorGradingSettings.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <random>

using namespace Noxa;

namespace {

// The weights sum to about 0.99996, so the luminance of a grey is very slightly below its channel
// value.
double lum(const Vec3f& c)
{
    return 0.21258623078559555 * c[0] + 0.7151703037034108 * c[1] + 0.07220049864333623 * c[2];
}

// Settings whose operator is the identity: TOGamma with gamma 1.
ColorGradingSettings identity_settings()
{
    ColorGradingSettings s;
    // The index has to be set first, since current_operator() follows it; otherwise the next line
    // would change the default ReinhardExtended operator.
    s.current_operator_index = s.operator_index("Gamma");
    s.current_operator()->parameters[0].value = 1.0f;
    return s;
}

} // namespace

TEST(ColorGradingSettings, DefaultsAndOperators)
{
    ColorGradingSettings s;
    EXPECT_EQ(s.current_operator_index, 1);
    EXPECT_EQ(s.current_operator()->name, QString("ReinhardExtended"));
    EXPECT_EQ(s.operator_index("Reinhard"), 0);
    EXPECT_EQ(s.operator_index("Uncharted"), 2);
    EXPECT_EQ(s.operator_index("TOFilmic"), 4);
    // Lookup needs the full name, here with its prefix, and returns -1 when nothing matches.
    // operator_at gives a null pointer for -1, so a failed lookup can be passed on and tested
    // there.
    EXPECT_EQ(s.operator_index("Filmic"), -1);
    EXPECT_FALSE(s.operator_at(-1));
    EXPECT_FALSE(s.operator_at(5));
    EXPECT_EQ(s.lift, Vec3f(0, 0, 0));
    EXPECT_EQ(s.gain, Vec3f(1, 1, 1));
    for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(s.midtone_exponents[c], 1.0f);

    // Copies share their operators.
    ColorGradingSettings copy = s;
    // Changing an operator parameter through one copy therefore changes it for the other as well.
    EXPECT_EQ(copy.operator_at(3).get(), s.operator_at(3).get());
}

TEST(ColorGradingSettings, IdentityChain)
{
    const ColorGradingSettings s = identity_settings();
    for (float r : {0.0f, 0.1f, 0.5f, 0.9f})
        for (float b : {0.05f, 0.7f, 1.0f}) {
            const Vec3f out = s.apply(Vec3f(r, 0.3f, b));
            EXPECT_NEAR(out[0], r, 2e-5f);
            EXPECT_NEAR(out[1], 0.3f, 2e-5f);
            EXPECT_NEAR(out[2], b, 2e-5f);
        }
}

TEST(ColorGradingSettings, ExposureSaturationAndGamma)
{
    ColorGradingSettings s = identity_settings();
    s.set_exposure(1.0f);
    // Exposure acts through the white balance: 1 doubles the gains, so a blue of 0.4 becomes 0.8,
    // still below the default gain of 1 that bounds the result.
    EXPECT_EQ(s.scaled_white_balance, Vec3f(2, 2, 2));
    EXPECT_NEAR(s.apply(Vec3f(0.2f, 0.1f, 0.4f))[2], 0.8f, 2e-5f);

    // Settings persist between steps, so exposure goes back to 0 before saturation is tested. At
    // saturation 0 the three channels take the luminance, here about 0.1701 + 0.1430 + 0.0072 =
    // 0.3203.
    s.set_exposure(0.0f);
    s.set_saturation(0.0f);
    const Vec3f c(0.8f, 0.2f, 0.1f);
    const Vec3f grey = s.apply(c);
    EXPECT_NEAR(grey[0], lum(c), 2e-5);
    EXPECT_NEAR(grey[1], lum(c), 2e-5);
    EXPECT_NEAR(grey[2], lum(c), 2e-5);

    s.set_saturation(1.0f);
    s.set_gamma(2.0f);
    EXPECT_NEAR(s.apply(Vec3f(0.25f, 0.25f, 0.25f))[0], 0.5f, 2e-5f);

    s.set_white_balance(1.0f, 0.5f, 2.0f);
    s.set_gamma(1.0f);
    const Vec3f wb = s.apply(Vec3f(0.4f, 0.4f, 0.4f));
    EXPECT_NEAR(wb[1], 0.2f, 2e-5f);
    EXPECT_NEAR(wb[2], 0.8f, 2e-5f);
}

TEST(ColorGradingSettings, ResultStaysBetweenLiftAndGain)
{
    // The fixed seed repeats the same colours on each run; the range includes negative values and
    // values far above 1.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> hdr(-1.0f, 40.0f);
    ColorGradingSettings s;
    s.set_contrast(1.4f);
    s.set_shadows(0.1f);
    s.set_highlights(-0.2f);
    s.set_midtones(0.05f);
    for (int32_t op = 0; op < 5; ++op) {
        s.current_operator_index = op;
        for (int i = 0; i < 200; ++i) {
            const Vec3f out = s.apply(Vec3f(hdr(rng), hdr(rng), hdr(rng)));
            for (int c = 0; c < 3; ++c) {
                // Lift may exceed gain in a channel, so the bounds are sorted first; 1e-6 allows
                // for rounding.
                EXPECT_GE(out[c], std::min(s.lift[c], s.gain[c]) - 1e-6f);
                EXPECT_LE(out[c], std::max(s.lift[c], s.gain[c]) + 1e-6f);
            }
        }
    }
    // An invalid operator index leaves the tone-mapping step out instead of crashing.
    s.current_operator_index = 17;
    const Vec3f out = s.apply(Vec3f(0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(std::isfinite(out[0]));
}

TEST(ColorGradingSettings, SameResultOnOneAndAllThreads)
{
    ColorGradingSettings s;
    s.current_operator_index = s.operator_index("Reinhard");
    s.set_exposure(1.02f);
    s.set_saturation(1.05f);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> hdr(0.0f, 8.0f);
    std::vector<Vec3f> in(20000);
    for (Vec3f& c : in)
        c = Vec3f(hdr(rng), hdr(rng), hdr(rng));

    // Both vectors get their full size up front, so threads write to separate elements and need no
    // lock.
    std::vector<Vec3f> serial(in.size()), parallel(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        serial[i] = s.apply(in[i]);
#pragma omp parallel for num_threads(4)
    for (long i = 0; i < long(in.size()); ++i)
        parallel[size_t(i)] = s.apply(in[size_t(i)]);
    // The comparison is exact: a result may depend on its input and the settings, but not on the
    // thread or on the order of evaluation.
    EXPECT_EQ(serial, parallel);
}
