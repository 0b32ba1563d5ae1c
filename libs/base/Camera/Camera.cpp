/*
 * Converts a camera to and from JSON and compares two cameras within a tolerance. The version and
 * name sit at the top level, and the pinhole values and distortion coefficients in a nested
 * object. Reading and writing share the key names and mode strings, so a change to one side needs
 * the same change on the other. Both return false on failure.
 */
#include "base/Camera/Camera.h"

#include <QJsonArray>

#include <cmath>
#include <iostream>

namespace Noxa {

namespace {

QJsonArray to_array(const std::vector<double>& values)
{
    QJsonArray a;
    for (double v : values)
        a.append(v);
    return a;
}

// An entry that is not a number becomes 0.0, so later coefficients keep their positions. A value
// that is not an array adds nothing.
void append_values(const QJsonValue& value, std::vector<double>& out)
{
    for (const QJsonValue& v : value.toArray())
        out.push_back(v.toDouble(0.0));
}

} // namespace

bool Camera::toJson(QJsonObject& out) const
{
    out["version"] = 0;
    out["name"] = name;
    QJsonObject model;
    model["nx"] = nx;
    model["ny"] = ny;
    model["fx"] = fx;
    model["fy"] = fy;
    model["cx"] = cx;
    model["cy"] = cy;
    QString mode;
    if (distortion_model == RadiusSquared)
        mode = "RadiusSquared";
    else if (distortion_model == RadiusATAN)
        mode = "RadiusATAN";
    else {
        // The version and name are already in out here, so a caller must not use it after a false
        // return.
        std::cerr << "Could not get mode string for distortion model" << std::endl;
        return false;
    }
    model["distortionModel"] = mode;
    model["radialParameter"] = to_array(radial);
    model["tangentialParameter"] = to_array(tangential);
    out["PinholeModel"] = model;
    return true;
}

bool Camera::fromJson(const QJsonObject& in)
{
    if (!in.contains("version") || !in.contains("name"))
        return false;
    if (in["version"].toInt() != 0) {
        std::cerr << "Unsupported version." << std::endl;
        return false;
    }
    name = in["name"].toString();
    if (!in.contains("PinholeModel")) {
        std::cerr << "Unspecified camera model." << std::endl;
        return false;
    }
    const QJsonObject model = in["PinholeModel"].toObject();
    // All six keys are checked before any is read, so a missing one leaves the numeric fields
    // untouched.
    for (const char* key : {"nx", "ny", "fx", "fy", "cx", "cy"})
        if (!model.contains(key))
            return false;
    nx = model["nx"].toInt();
    ny = model["ny"].toInt();
    fx = model["fx"].toDouble();
    fy = model["fy"].toDouble();
    cx = model["cx"].toDouble();
    cy = model["cy"].toDouble();
    // append_values only adds, so coefficients from an earlier load must be cleared first.
    radial.clear();
    tangential.clear();
    distortion_model = NoDistortion;
    if (model.contains("distortionModel")) {
        const QString mode = model["distortionModel"].toString();
        if (mode == "RadiusSquared")
            distortion_model = RadiusSquared;
        else if (mode == "RadiusATAN")
            distortion_model = RadiusATAN;
        else
            return true;
        // Reached only with a known mode; an unknown one has already returned true, with
        // NoDistortion and empty lists.
        if (model.contains("radialParameter"))
            append_values(model["radialParameter"], radial);
        if (model.contains("tangentialParameter"))
            append_values(model["tangentialParameter"], tangential);
    }
    return true;
}

bool Camera::isEqual(const Camera& other, double tolerance) const
{
    if (nx != other.nx || ny != other.ny)
        return false;
    // The negated comparison makes a NaN count as different. The difference must be strictly below
    // the tolerance, so the tolerance has to be positive.
    if (!(std::fabs(fx - other.fx) < tolerance) || !(std::fabs(fy - other.fy) < tolerance) ||
        !(std::fabs(cx - other.cx) < tolerance) || !(std::fabs(cy - other.cy) < tolerance))
        return false;
    // Equal sizes are what allow the loops below to index both cameras with one counter.
    if (tangential.size() != other.tangential.size() || radial.size() != other.radial.size())
        return false;
    for (size_t i = 0; i < tangential.size(); ++i)
        if (!(std::fabs(tangential[i] - other.tangential[i]) <= tolerance))
            return false;
    for (size_t i = 0; i < radial.size(); ++i)
        if (!(std::fabs(radial[i] - other.radial[i]) <= tolerance))
            return false;
    return true;
}

} // namespace Noxa
