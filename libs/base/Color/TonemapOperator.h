#pragma once
// Tone-mapping operators: map one linear high-dynamic-range colour into [0, 1] for 8-bit display.

#include "base/Utils/VectorTypes.h"

#include <QString>

#include <vector>

class QJsonObject;

namespace Noxa {

// One named operator parameter. The bounds are what a user interface offers; operators never clamp to them.
struct TonemapParameter
{
    float value = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;
    QString name;
};

class TonemapOperatorBase
{
public:
    QString name;
    std::vector<TonemapParameter> parameters;

    virtual ~TonemapOperatorBase() = default;

    // Uniforms are the named float groups a shader would receive; by default one per parameter.
    virtual unsigned uniform_count() const;
    virtual void uniform(unsigned k, QString& uniform_name, std::vector<float>& values) const;

    // Reads every parameter from the member of its name; false as soon as one is missing.
    virtual bool from_json(const QJsonObject& object);

    virtual void reset_defaults() = 0;
    virtual Vec3f apply(const Vec3f& color) const = 0;
    // Recomputes derived data after a parameter change.
    virtual void update() {}

    int find_parameter(const QString& parameter_name) const;

protected:
    void add_parameter(const QString& parameter_name, float value, float minimum, float maximum);
    // Value of the "Gamma" parameter (1 when the operator has none).
    float gamma() const;
};

class TOGamma : public TonemapOperatorBase
{
public:
    TOGamma();
    void reset_defaults() override;
    Vec3f apply(const Vec3f& color) const override;
};

class TOReinhard : public TOGamma
{
public:
    TOReinhard();
    Vec3f apply(const Vec3f& color) const override;
};

class TOReinhardExtended : public TonemapOperatorBase
{
public:
    TOReinhardExtended();
    void reset_defaults() override;
    Vec3f apply(const Vec3f& color) const override;
};

class TOUncharted : public TonemapOperatorBase
{
public:
    TOUncharted();
    void reset_defaults() override;
    Vec3f apply(const Vec3f& color) const override;
};

// One piece of the filmic curve: y = exp(lnA + B ln((x - offsetX) scaleX)) scaleY + offsetY.
struct FilmicSegment
{
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float lnA = 0.0f;
    float B = 1.0f;

    float eval(float x) const;
};

struct FilmicCurve
{
    float W = 1.0f;
    float invW = 1.0f;
    float x0 = 0.25f;
    float x1 = 0.75f;
    float y0 = 0.25f;
    float y1 = 0.75f;
    FilmicSegment segments[3]; // toe, linear part, shoulder
    FilmicSegment unused_segments[3];

    float eval(float x) const;
};

class TOFilmic : public TonemapOperatorBase
{
public:
    FilmicCurve curve;

    TOFilmic();
    unsigned uniform_count() const override;
    void uniform(unsigned k, QString& uniform_name, std::vector<float>& values) const override;
    bool from_json(const QJsonObject& object) override;
    void reset_defaults() override;
    // A colour of luminance 0 (or below) maps to black.
    Vec3f apply(const Vec3f& color) const override;
    void update() override;
};

} // namespace Noxa
