#pragma once
// Small readers and writers shared by the JSON forms of the selection volumes.

#include "base/Geometry/PolygonBuilding.h"
#include "base/Utils/VectorTypes.h"

#include <QJsonObject>
#include <QString>

#include <cfloat>
#include <cmath>

namespace Noxa {
namespace SelectionJson {

// A missing key or a value that is not a number reads as 0.
inline float read_float(const QJsonObject& o, const QString& key)
{
    return float(o.value(key).toDouble(0.0));
}

inline Vec3f read_vec3(const QJsonObject& o, const char* x, const char* y, const char* z)
{
    return Vec3f(read_float(o, QLatin1String(x)), read_float(o, QLatin1String(y)),
                 read_float(o, QLatin1String(z)));
}

inline void write_vec3(QJsonObject& o, const Vec3f& v, const char* x, const char* y, const char* z)
{
    o.insert(QLatin1String(x), double(v[0]));
    o.insert(QLatin1String(y), double(v[1]));
    o.insert(QLatin1String(z), double(v[2]));
}

// "polygon": array of {"x", "y"} objects; a missing array gives an empty polygon.
Polygon2D read_polygon(const QJsonObject& o);
void write_polygon(QJsonObject& o, const Polygon2D& polygon);

// Normalised copy; a zero vector stays zero. A vector already of unit length (to float precision) is kept
// as it is, so that writing and reading a volume gives back the same bits.
inline Vec3f normalized_or_zero(const Vec3f& v)
{
    const float sq = v.sqrnorm();
    if (std::fabs(sq - 1.0f) <= 4.0f * FLT_EPSILON)
        return v;
    return sq > 0.0f ? v / std::sqrt(sq) : v;
}

} // namespace SelectionJson
} // namespace Noxa
