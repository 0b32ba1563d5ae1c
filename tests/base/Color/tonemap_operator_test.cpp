/*
 * Checks the five tone mapping operators through their common base: names, parameter lists, JSON
 * reading, uniforms and the mapping itself. An operator keeps its settings in an ordered parameter
 * list, and that order decides both indexing and how far an incomplete JSON object is read. The
 * mapping tests mostly set Gamma to 1, so results can be compared with the plain formula. TOFilmic
 * also holds a curve derived from its parameters, which has to follow them when they are read.
 */
#include "base/Color/TonemapOperator.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <cmath>
#include <memory>

using namespace Noxa;

namespace {

// Computed in double as a reference for the float operators. A grey of 3 has a luminance of about
// 2.9999, so expected values use this function and not the channel value.
double lum(const Vec3f& c)
{
    return 0.21258623078559555 * c[0] + 0.7151703037034108 * c[1] + 0.07220049864333623 * c[2];
}

// A failed ASSERT leaves just this helper, before the bad index is used; the calling test goes on.
void set_param(TonemapOperatorBase& op, const char* name, float value)
{
    const int i = op.find_parameter(QLatin1String(name));
    ASSERT_GE(i, 0) << name;
    op.parameters[size_t(i)].value = value;
}

// Black has zero luminance and so reaches the division 0/0; the larger colours go well beyond the
// displayable range.
const Vec3f kColors[] = {{0.0f, 0.0f, 0.0f}, {0.1f, 0.2f, 0.3f},    {1.0f, 1.0f, 1.0f},
                         {4.0f, 0.5f, 2.0f}, {20.0f, 30.0f, 10.0f}, {0.001f, 0.0f, 0.002f}};

} // namespace

TEST(TonemapOperator, NamesAndDefaultParameters)
{
    struct Case
    {
        std::shared_ptr<TonemapOperatorBase> op;
        const char* name;
        std::vector<std::pair<const char*, float>> params;
    };
    const Case cases[] = {
        {std::make_shared<TOGamma>(), "Gamma", {{"Gamma", 2.2f}}},
        {std::make_shared<TOReinhard>(), "Reinhard", {{"Gamma", 2.2f}}},
        {std::make_shared<TOReinhardExtended>(), "ReinhardExtended", {{"Gamma", 2.2f}, {"Lwhite", 1.0f}}},
        {std::make_shared<TOUncharted>(),
         "Uncharted",
         {{"Gamma", 2.2f},
          {"A", 0.22f},
          {"B", 0.3f},
          {"C", 0.1f},
          {"D", 0.2f},
          {"E", 0.01f},
          {"F", 0.3f},
          {"W", 11.2f}}},
        {std::make_shared<TOFilmic>(),
         "TOFilmic",
         {{"ToeStrength", 0.0f},
          {"ToeLength", 0.5f},
          {"ShoulderStrength", 0.0f},
          {"ShoulderLength", 0.5f},
          {"ShoulderAngle", 0.0f},
          {"Gamma", 1.0f}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.op->name, QString(c.name));
        // reset_defaults after a change restores the same list.
        c.op->parameters[0].value = 4.0f;
        // The extra entry shows that reset_defaults rebuilds the list and does not merely restore
        // values.
        c.op->parameters.push_back(TonemapParameter{1, 0, 1, "Extra"});
        c.op->reset_defaults();
        // This must be an ASSERT, since the loop below indexes the operator's list by the expected
        // size.
        ASSERT_EQ(c.op->parameters.size(), c.params.size()) << c.name;
        for (size_t i = 0; i < c.params.size(); ++i) {
            EXPECT_EQ(c.op->parameters[i].name, QString(c.params[i].first)) << c.name;
            EXPECT_EQ(c.op->parameters[i].value, c.params[i].second) << c.name;
        }
    }
    TOUncharted u;
    EXPECT_EQ(u.find_parameter("W"), 7);
    // Parameter lookup is case-sensitive and returns -1 when nothing matches.
    EXPECT_EQ(u.find_parameter("w"), -1);
}

TEST(TonemapOperator, GammaAndReinhard)
{
    TOGamma g;
    const Vec3f out = g.apply(Vec3f(0.25f, 1.0f, 4.0f));
    EXPECT_FLOAT_EQ(out[0], std::pow(0.25f, float(1.0 / 2.2f)));
    EXPECT_FLOAT_EQ(out[1], 1.0f);
    set_param(g, "Gamma", 1.0f);
    // TOGamma does not clamp at 1: with gamma 1 a channel of 7 stays 7.
    EXPECT_EQ(g.apply(Vec3f(0.3f, 7.0f, 0.0f)), Vec3f(0.3f, 7.0f, 0.0f));

    TOReinhard r;
    set_param(r, "Gamma", 1.0f);
    EXPECT_EQ(r.apply(Vec3f(0, 0, 0)), Vec3f(0, 0, 0)); // 0/0 clamps to 0
    // Channels are scaled by Ld / L with Ld = L / (L + 1).
    const Vec3f grey = r.apply(Vec3f(3, 3, 3));
    // The scale Ld / L reduces to 1 / (L + 1), so the grey becomes 3 / 3.9999, about 0.75.
    EXPECT_NEAR(grey[0], 3.0 / (lum(Vec3f(3, 3, 3)) + 1.0), 1e-6);
    for (const Vec3f& c : kColors) {
        const Vec3f o = r.apply(c);
        for (int i = 0; i < 3; ++i) {
            // Scaling by luminance alone can exceed 1: (4, 0.5, 2) has L of about 1.35, so red
            // would be 4 / 2.35 = 1.7 and needs the clamp.
            EXPECT_GE(o[i], 0.0f);
            EXPECT_LE(o[i], 1.0f);
        }
    }
    // Negative and NaN channels clamp to 0.
    const Vec3f odd = r.apply(Vec3f(-1.0f, 2.0f, std::nanf("")));
    // The NaN channel makes the luminance NaN and with it the common scale, so the clamp has to
    // turn NaN into 0 as well.
    EXPECT_EQ(odd[0], 0.0f);
    EXPECT_EQ(odd[2], 0.0f);
}

TEST(TonemapOperator, ReinhardExtendedAtMaximumWhiteIsReinhard)
{
    // The extended formula would still add the factor 1 + L / 900 at Lwhite 30. Exact equality
    // therefore requires that this term is dropped at that value.
    TOReinhard plain;
    TOReinhardExtended ext;
    set_param(ext, "Lwhite", 30.0f);
    for (const Vec3f& c : kColors)
        EXPECT_EQ(ext.apply(c), plain.apply(c));
    set_param(ext, "Lwhite", 29.99f);
    // Just below 30 the term is back. L is about 0.121, so the factor is roughly 1.000135, small
    // but visible in an exact comparison.
    EXPECT_NE(ext.apply(Vec3f(0.2f, 0.1f, 0.1f)), plain.apply(Vec3f(0.2f, 0.1f, 0.1f)));
    // Ld = (1 + L / Lwhite^2) L / (1 + L).
    set_param(ext, "Lwhite", 4.0f);
    set_param(ext, "Gamma", 1.0f);
    const Vec3f c(1.0f, 0.5f, 0.25f);
    // With l of about 0.588, ld is 1.0368 * 0.588 / 1.588 = 0.384. Red is 1, so it comes out as ld
    // / l, about 0.653, and blue as a quarter of that.
    const double l = lum(c);
    const double ld = (1.0 + l / 16.0) * l / (1.0 + l);
    EXPECT_NEAR(ext.apply(c)[0], ld / l, 1e-6);
    EXPECT_NEAR(ext.apply(c)[2], 0.25 * ld / l, 1e-6);
}

TEST(TonemapOperator, UnchartedMapsZeroToZeroAndWhiteToOne)
{
    TOUncharted u;
    set_param(u, "Gamma", 1.0f);
    const Vec3f zero = u.apply(Vec3f(0, 0, 0));
    EXPECT_NEAR(zero[0], 0.0f, 1e-6f);
    // 11.2 is the default W, the input that is mapped to 1; brighter input is clamped there.
    const Vec3f w = u.apply(Vec3f(11.2f, 11.2f, 11.2f));
    EXPECT_FLOAT_EQ(w[1], 1.0f);
    const Vec3f above = u.apply(Vec3f(50, 50, 50));
    EXPECT_EQ(above[2], 1.0f);
}

TEST(TonemapOperator, FilmicDefaultsEndAtOne)
{
    TOFilmic f;
    // With toe and shoulder strength 0 the curve is the straight line y = x up to W = 1.
    EXPECT_FLOAT_EQ(f.curve.W, 1.0f);
    for (float x : {0.0f, 0.05f, 0.3f, 0.7f, 1.0f})
        EXPECT_NEAR(f.curve.eval(x), x, 1e-5f) << x;
    const Vec3f c(0.5f, 1.2f, 0.9f);
    // Scaled so that the luminance equals W. Green is then about 1.17, so clamping the channels to
    // 1 would lower the luminance and fail the check.
    const Vec3f scaled = c * float(f.curve.W / lum(c));
    EXPECT_NEAR(lum(f.apply(scaled)), 1.0, 1e-5);
    EXPECT_EQ(f.apply(Vec3f(0, 0, 0)), Vec3f(0, 0, 0));

    // A stronger shoulder still ends at 1 at W and rises monotonically.
    QJsonObject o{{"ToeStrength", 0.3},    {"ToeLength", 0.4},     {"ShoulderStrength", 2.0},
                  {"ShoulderLength", 0.6}, {"ShoulderAngle", 0.5}, {"Gamma", 1.0}};
    ASSERT_TRUE(f.from_json(o));
    EXPECT_FLOAT_EQ(f.curve.W, f.curve.x0 * f.curve.W + (1.0f - f.curve.y0) + 3.0f);
    // The curve takes its input as a fraction of W, so 1.0 here stands for W itself.
    EXPECT_NEAR(f.curve.eval(1.0f), 1.0f, 1e-5f);
    float prev = -1.0f;
    for (int i = 0; i <= 100; ++i) {
        const float y = f.curve.eval(i / 100.0f);
        EXPECT_GE(y, prev - 1e-6f) << i;
        prev = y;
    }
}

TEST(TonemapOperator, FromJson)
{
    TOReinhardExtended ext;
    // Returning false does not mean unchanged: members are read in list order, earlier values stay
    // set and the missing one keeps its old value.
    EXPECT_FALSE(ext.from_json(QJsonObject{{"Gamma", 1.5}}));
    EXPECT_EQ(ext.parameters[0].value, 1.5f); // read before the missing member
    EXPECT_EQ(ext.parameters[1].value, 1.0f);
    // Unknown members are ignored, and a value of the wrong type does not make the call fail.
    EXPECT_TRUE(ext.from_json(QJsonObject{{"Gamma", "text"}, {"Lwhite", 12.5}, {"Other", 3}}));
    EXPECT_EQ(ext.parameters[0].value, 0.0f); // not a number reads as 0
    EXPECT_EQ(ext.parameters[1].value, 12.5f);

    TOFilmic f;
    // Reading stops at the missing ShoulderLength and returns false, yet the curve must already
    // match the strengths that were read.
    const float old_w = f.curve.W;
    EXPECT_FALSE(
        f.from_json(QJsonObject{{"ToeStrength", 0.2}, {"ToeLength", 0.5}, {"ShoulderStrength", 1.0}}));
    EXPECT_NE(f.curve.W, old_w); // the curve follows the values read
}

TEST(TonemapOperator, Uniforms)
{
    QString name;
    // Two stale entries show that uniform replaces the vector and does not append to it.
    std::vector<float> values{9, 9};
    TOGamma g;
    ASSERT_EQ(g.uniform_count(), 1u);
    g.uniform(0, name, values);
    // A uniform's name is the operator name followed by the parameter name, hence the doubled
    // word.
    EXPECT_EQ(name, QString("GammaGamma"));
    EXPECT_EQ(values, std::vector<float>{2.2f});

    TOReinhardExtended ext;
    ASSERT_EQ(ext.uniform_count(), 2u);
    ext.uniform(1, name, values);
    EXPECT_EQ(name, QString("ReinhardExtendedLwhite"));
    EXPECT_EQ(values, std::vector<float>{1.0f});

    TOFilmic f;
    // Six parameters become two uniforms: the derived curve packed into 24 floats, and gamma.
    ASSERT_EQ(f.uniform_count(), 2u);
    f.uniform(0, name, values);
    EXPECT_EQ(name, QString("TOFilmicParameter"));
    ASSERT_EQ(values.size(), 24u);
    // The array starts with three segments of six floats. The shoulder is segment 2, so its
    // element 2 is at 6 * 2 + 2 = 14; W follows the segments at 3 * 6 = 18.
    EXPECT_EQ(values[6 * 2 + 2], -1.0f); // shoulder scaleX
    EXPECT_EQ(values[18], f.curve.W);
    EXPECT_EQ(values[23], f.curve.y1);
    f.uniform(1, name, values);
    EXPECT_EQ(name, QString("TOFilmicGamma"));
    EXPECT_EQ(values, std::vector<float>{1.0f});
}
