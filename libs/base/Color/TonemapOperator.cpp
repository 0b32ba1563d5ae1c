/*
 * Implements the tone curves behind one interface, each ending in a gamma step. The Reinhard and
 * filmic operators compute a new luminance and scale the colour by it, while the Uncharted
 * operator bends each channel on its own. Parameters live in a list that apply() reads by
 * position, so the order in which reset_defaults() adds them matters. The filmic operator reads
 * its curve from a precomputed copy, so update() must run after its parameters change and before
 * apply() or uniform().
 */
#include "base/Color/TonemapOperator.h"

#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace Noxa {

namespace {

// Rec. 709 luminance of a linear colour, computed in double.
double luminance_of(const Vec3f& c)
{
    return 0.21258623078559555 * double(c[0]) + 0.7151703037034108 * double(c[1]) +
           0.07220049864333623 * double(c[2]);
}

// Limits to [0, 1]; negative values and NaN become 0.
float clamp_unit(float v)
{
    if (!(v > 0.0f))
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

Vec3f clamp_unit(const Vec3f& c)
{
    return Vec3f(clamp_unit(c[0]), clamp_unit(c[1]), clamp_unit(c[2]));
}

// Raises to the reciprocal: gamma 2.2 lifts 0.5 to about 0.73, gamma 1 changes nothing.
Vec3f apply_gamma(const Vec3f& c, float gamma)
{
    const float e = float(1.0 / double(gamma));
    return Vec3f(std::pow(c[0], e), std::pow(c[1], e), std::pow(c[2], e));
}

// c * Ld / L per channel, in double, for the luminance-scaling operators.
Vec3f scale_by_luminance(const Vec3f& c, double ld, double l)
{
    return Vec3f(float(double(c[0]) * ld / l), float(double(c[1]) * ld / l), float(double(c[2]) * ld / l));
}

// With 0 as the first argument of std::max, NaN fails the comparison and comes out as 0.
float clamp01f(float v)
{
    return std::min(1.0f, std::max(0.0f, v));
}

} // namespace

// --- base
// ---------------------------------------------------------------------------------------------------

unsigned TonemapOperatorBase::uniform_count() const
{
    return unsigned(parameters.size());
}

// Names are the operator's name followed by the parameter's, such as "ReinhardGamma". An index
// past the end yields the bare operator name and no values.
void TonemapOperatorBase::uniform(unsigned k, QString& uniform_name, std::vector<float>& values) const
{
    values.clear();
    if (k >= parameters.size()) {
        uniform_name = name;
        return;
    }
    uniform_name = name + parameters[k].name;
    values.push_back(parameters[k].value);
}

// There is no rollback: parameters read before a missing member keep their new values. A member
// that is not a number reads as 0.
bool TonemapOperatorBase::from_json(const QJsonObject& object)
{
    for (TonemapParameter& p : parameters) {
        if (!object.contains(p.name))
            return false;
        p.value = float(object.value(p.name).toDouble(0.0));
    }
    return true;
}

int TonemapOperatorBase::find_parameter(const QString& parameter_name) const
{
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].name == parameter_name)
            return int(i);
    return -1;
}

void TonemapOperatorBase::add_parameter(const QString& parameter_name, float value, float minimum,
                                        float maximum)
{
    parameters.push_back(TonemapParameter{value, minimum, maximum, parameter_name});
}

float TonemapOperatorBase::gamma() const
{
    const int i = find_parameter(QStringLiteral("Gamma"));
    return i < 0 ? 1.0f : parameters[size_t(i)].value;
}

// --- Gamma and Reinhard
// -------------------------------------------------------------------------------------

TOGamma::TOGamma()
{
    name = QStringLiteral("Gamma");
    TOGamma::reset_defaults();
}

void TOGamma::reset_defaults()
{
    // Clearing first lets the defaults be restored repeatedly without adding duplicates.
    parameters.clear();
    add_parameter(QStringLiteral("Gamma"), 2.2f, 0.0f, 5.0f);
}

Vec3f TOGamma::apply(const Vec3f& color) const
{
    return apply_gamma(color, parameters[0].value);
}

TOReinhard::TOReinhard()
{
    // The TOGamma constructor has already added the "Gamma" parameter at index 0; only the name is
    // replaced.
    name = QStringLiteral("Reinhard");
}

Vec3f TOReinhard::apply(const Vec3f& color) const
{
    const double l = luminance_of(color);
    // Luminance 1 maps to 0.5 and 3 to 0.75, never quite reaching 1. A single channel of a
    // saturated colour can still exceed 1, hence the clamp before gamma.
    const double ld = l / (l + 1.0);
    // Black gives 0/0 = NaN, which the clamp turns into 0.
    return apply_gamma(clamp_unit(scale_by_luminance(color, ld, l)), parameters[0].value);
}

TOReinhardExtended::TOReinhardExtended()
{
    name = QStringLiteral("ReinhardExtended");
    TOReinhardExtended::reset_defaults();
}

void TOReinhardExtended::reset_defaults()
{
    parameters.clear();
    add_parameter(QStringLiteral("Gamma"), 2.2f, 0.0f, 5.0f);
    add_parameter(QStringLiteral("Lwhite"), 1.0f, 0.0f, 30.0f);
}

Vec3f TOReinhardExtended::apply(const Vec3f& color) const
{
    const TonemapParameter& white = parameters[1];
    // The slider's maximum means "no white point": plain Reinhard.
    const double lw = white.value == white.maximum ? 1e20 : double(white.value);
    const double l = luminance_of(color);
    // Luminance lw maps exactly to 1: for lw = 4 and l = 4 this is 1.25 * 4 / 5. At the default
    // white point of 1 the formula reduces to ld = l, so only the clamp and gamma act. With 1e20
    // the l / (lw * lw) term vanishes; its square needs double, as it would overflow a float.
    const double ld = (1.0 + l / (lw * lw)) * l / (1.0 + l);
    return apply_gamma(clamp_unit(scale_by_luminance(color, ld, l)), parameters[0].value);
}

// --- Uncharted
// ----------------------------------------------------------------------------------------------

TOUncharted::TOUncharted()
{
    name = QStringLiteral("Uncharted");
    TOUncharted::reset_defaults();
}

void TOUncharted::reset_defaults()
{
    parameters.clear();
    add_parameter(QStringLiteral("Gamma"), 2.2f, 0.0f, 5.0f);
    add_parameter(QStringLiteral("A"), 0.22f, 0.0f, 1.0f);
    add_parameter(QStringLiteral("B"), 0.3f, 0.0f, 1.0f);
    add_parameter(QStringLiteral("C"), 0.1f, 0.0f, 1.0f);
    add_parameter(QStringLiteral("D"), 0.2f, 0.0f, 1.0f);
    add_parameter(QStringLiteral("E"), 0.01f, 0.0f, 1.0f);
    add_parameter(QStringLiteral("F"), 0.3f, 0.0f, 1.0f);
    add_parameter(QStringLiteral("W"), 11.2f, 0.0f, 20.0f);
}

Vec3f TOUncharted::apply(const Vec3f& color) const
{
    const float A = parameters[1].value, B = parameters[2].value, C = parameters[3].value;
    const float D = parameters[4].value, E = parameters[5].value, F = parameters[6].value;
    const float W = parameters[7].value;
    // Subtracting E / F makes h(0) zero, so black stays black.
    auto h = [&](float x) { return (x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F) - E / F; };
    // Dividing by the curve's value at W makes an input of W come out as 1.
    const float hw = h(W);
    const Vec3f mapped(h(color[0]) / hw, h(color[1]) / hw, h(color[2]) / hw);
    return apply_gamma(clamp_unit(mapped), parameters[0].value);
}

// --- Filmic
// -------------------------------------------------------------------------------------------------

float FilmicSegment::eval(float x) const
{
    // Evaluates A * xs^B through logarithms. For xs at or below 0, where the logarithm has no
    // finite value, the power counts as 0 and the result is offsetY.
    const float xs = (x - offsetX) * scaleX;
    const float ys = xs > 0.0f ? std::exp(lnA + B * std::log(xs)) : 0.0f;
    return ys * scaleY + offsetY;
}

float FilmicCurve::eval(float x) const
{
    // x is already divided by W. A value equal to x0 belongs to the linear part, one equal to x1
    // to the shoulder.
    const int i = x < x0 ? 0 : (x < x1 ? 1 : 2);
    return segments[i].eval(x);
}

TOFilmic::TOFilmic()
{
    name = QStringLiteral("TOFilmic");
    TOFilmic::reset_defaults();
    TOFilmic::update();
}

// Restores the parameters only; the curve stays as it was until update() is called.
void TOFilmic::reset_defaults()
{
    parameters.clear();
    add_parameter(QStringLiteral("ToeStrength"), 0.0f, 0.0f, 1.0f);
    add_parameter(QStringLiteral("ToeLength"), 0.5f, 0.0f, 1.0f);
    add_parameter(QStringLiteral("ShoulderStrength"), 0.0f, 0.0f, 10.0f);
    add_parameter(QStringLiteral("ShoulderLength"), 0.5f, 0.0f, 1.0f);
    add_parameter(QStringLiteral("ShoulderAngle"), 0.0f, 0.0f, 1.0f);
    add_parameter(QStringLiteral("Gamma"), 1.0f, 0.0f, 4.0f);
}

unsigned TOFilmic::uniform_count() const
{
    return 2;
}

void TOFilmic::uniform(unsigned k, QString& uniform_name, std::vector<float>& values) const
{
    // Group 0 packs 24 floats: six for each of the three segments, then six for the curve. A
    // receiver depends on this order.
    values.clear();
    if (k == 0) {
        uniform_name = name + QStringLiteral("Parameter");
        for (const FilmicSegment& s : curve.segments) {
            values.insert(values.end(), {s.offsetX, s.offsetY, s.scaleX, s.scaleY, s.lnA, s.B});
        }
        values.insert(values.end(), {curve.W, curve.invW, curve.x0, curve.x1, curve.y0, curve.y1});
    } else {
        uniform_name = name + QStringLiteral("Gamma");
        values.push_back(gamma());
    }
}

bool TOFilmic::from_json(const QJsonObject& object)
{
    const bool ok = TonemapOperatorBase::from_json(object);
    update(); // values read before a missing member still take effect
    return ok;
}

Vec3f TOFilmic::apply(const Vec3f& color) const
{
    const double l = luminance_of(color);
    // The negated test also sends NaN to black, and it keeps the division by l below away from
    // zero.
    if (!(l > 0.0))
        return Vec3f(0.0f, 0.0f, 0.0f);
    const float y = curve.eval(float(l) * curve.invW);
    const float s = float(double(y) / l);
    return apply_gamma(color * s, parameters[5].value); // "Gamma"
}

// Builds three power curves that meet at (x0, y0) and (x1, y1) with the same slope. The default
// parameters give W = 1, slope 1 and exponent 1 throughout, so the curve is y = x up to 1 and
// stays at 1 beyond.
void TOFilmic::update()
{
    auto param = [this](const char* n) {
        const int i = find_parameter(QLatin1String(n));
        return i < 0 ? 0.0f : parameters[size_t(i)].value;
    };
    // Direct values from the user values.
    const float toe_length = std::pow(clamp01f(param("ToeLength")), 2.2f);
    const float toe_strength = clamp01f(param("ToeStrength"));
    const float angle = clamp01f(param("ShoulderAngle"));
    // The lower limit keeps the shoulder from having zero width, which would put zeros into the
    // logarithms below.
    const float shoulder_length = std::max(1e-5f, clamp01f(param("ShoulderLength")));
    const float strength = std::max(0.0f, param("ShoulderStrength"));

    const float x0 = 0.5f * toe_length;
    const float y0 = (1.0f - toe_strength) * x0;
    const float r = 1.0f - y0;
    const float x1 = x0 + (1.0f - shoulder_length) * r;
    const float y1 = y0 + (1.0f - shoulder_length) * r;
    // W is the input luminance that reaches white. With ToeStrength 0, x0 + r is 1, so strength 0
    // gives W = 1 and strength 1 gives W = 2.
    const float W = x0 + r + std::pow(2.0f, strength) - 1.0f;
    // The overshoot moves the shoulder's end point beyond white, so the curve is still rising when
    // it gets there.
    const float overshoot_x = 2.0f * W * angle * strength;
    const float overshoot_y = 0.5f * angle * strength;

    // The curve, normalised to x in [0, 1].
    FilmicCurve c;
    c.W = W;
    c.invW = 1.0f / W;
    const float x0n = x0 / W, x1n = x1 / W, overshoot_xn = overshoot_x / W;
    c.x0 = x0n;
    c.x1 = x1n;
    c.y0 = y0;
    c.y1 = y1;

    // x0 and x1 coincide when ShoulderLength is 1; the fixed slope then avoids 0 / 0. Otherwise
    // the slope equals W, because the linear part has slope 1 before x is divided by W.
    const float m = x1n == x0n ? 1.0f : (y1 - y0) / (x1n - x0n);
    const float b = y0 - m * x0n;

    FilmicSegment& linear = c.segments[1];
    // The line m * x + b written as a power curve with exponent 1, so that eval() can treat all
    // segments alike.
    linear.offsetX = -b / m;
    linear.offsetY = 0.0f;
    linear.scaleX = linear.scaleY = 1.0f;
    linear.lnA = std::log(m);
    linear.B = 1.0f;

    FilmicSegment& toe = c.segments[0];
    toe.offsetX = toe.offsetY = 0.0f;
    toe.scaleX = toe.scaleY = 1.0f;
    // A * x^B has slope B * y0 / x0 at the join; setting that equal to m gives B, and passing
    // through (x0, y0) gives lnA.
    toe.B = m * x0n / y0;
    toe.lnA = std::log(y0) - toe.B * std::log(x0n);

    FilmicSegment& shoulder = c.segments[2];
    // The shoulder is the toe's construction mirrored: sx and sy are the distances from the join
    // back to the end point, and the scales of -1 flip both axes.
    const float sx = 1.0f + overshoot_xn - x1n;
    const float sy = 1.0f + overshoot_y - y1;
    shoulder.B = m * sx / sy;
    shoulder.lnA = std::log(sy) - shoulder.B * std::log(sx);
    shoulder.offsetX = 1.0f + overshoot_xn;
    shoulder.offsetY = 1.0f + overshoot_y;
    shoulder.scaleX = shoulder.scaleY = -1.0f;

    // Make the shoulder end exactly at 1.
    const float inv_v = 1.0f / shoulder.eval(1.0f);
    // One common factor for all segments keeps them joined at x0 and x1.
    for (FilmicSegment& s : c.segments) {
        s.offsetY *= inv_v;
        s.scaleY *= inv_v;
    }
    curve = c;
}

} // namespace Noxa
