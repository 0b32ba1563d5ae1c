/*
 * Reads and writes the JSON members common to the selection volumes, and the polygon array used by
 * the kinds that have an outline. Derived volumes call the base from_json and to_json first, then
 * handle their own keys.
 */
#include "base/Selection/SelectionBase.h"

#include "base/Selection/SelectionJson.h"

#include <QJsonArray>

namespace Noxa {

void SelectionBase::from_json(const QJsonObject& object)
{
    // A missing key gives false, although a newly made volume usually starts with true.
    inside = object.value(QLatin1String("inside")).toBool(false);
    const QJsonValue op_value = object.value(QLatin1String("operator"));
    // Only the exact string "union" gives Union; a missing key or another value gives
    // Intersection.
    op = op_value.isString() && op_value.toString() == QLatin1String("union") ? Union : Intersection;
}

void SelectionBase::to_json(QJsonObject& object) const
{
    object.insert(QLatin1String("inside"), inside);
    // Any code other than Union is written as "intersection", matching how apply treats it.
    object.insert(QLatin1String("operator"),
                  op == Union ? QStringLiteral("union") : QStringLiteral("intersection"));
    object.insert(QLatin1String("type"), int(m_type));
}

namespace SelectionJson {

Polygon2D read_polygon(const QJsonObject& o)
{
    Polygon2D polygon;
    polygon_reset(polygon);
    const QJsonArray array = o.value(QLatin1String("polygon")).toArray();
    for (const QJsonValue& entry : array) {
        // An entry that is not an object still adds a vertex, at (0, 0).
        const QJsonObject vertex = entry.toObject();
        polygon_add_point(
            polygon, Vec2f(read_float(vertex, QStringLiteral("x")), read_float(vertex, QStringLiteral("y"))));
    }
    return polygon;
}

void write_polygon(QJsonObject& o, const Polygon2D& polygon)
{
    QJsonArray array;
    for (const Vec2f& p : polygon.points) {
        QJsonObject vertex;
        vertex.insert(QLatin1String("x"), double(p[0]));
        vertex.insert(QLatin1String("y"), double(p[1]));
        array.append(vertex);
    }
    o.insert(QLatin1String("polygon"), array);
}

} // namespace SelectionJson

} // namespace Noxa
