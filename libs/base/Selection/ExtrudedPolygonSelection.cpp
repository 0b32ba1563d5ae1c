/*
 * Tests points against a prism by splitting the offset from its center into a height along the
 * plane normal and two plane coordinates, which go to the 2D polygon test. The JSON form holds the
 * polygon, the frame and the height.
 */
#include "base/Selection/ExtrudedPolygonSelection.h"

#include "base/Selection/SelectionJson.h"

namespace Noxa {

ExtrudedPolygonSelection::ExtrudedPolygonSelection(bool inside_flag, uint32_t operator_code)
    : SelectionBase(ExtrudedPolygon, inside_flag, operator_code)
{
}

bool ExtrudedPolygonSelection::contains(const Vec3f& p) const
{
    const Vec3f d = p - center;
    const Vec3f n = SelectionJson::normalized_or_zero(x_axis % y_axis);
    if (n == Vec3f(0.0f, 0.0f, 0.0f))
        return false;
    const float h = d | n;
    // The default axes give +z as normal, so offset 2 accepts z from 0 to 2. A negative offset
    // accepts nothing, and NaN fails too.
    if (!(h >= 0.0f && h <= offset))
        return false;
    // The height needs no removal first, since the normal is perpendicular to both axes.
    return polygon.contains(Vec2f(d | x_axis, d | y_axis));
}

void ExtrudedPolygonSelection::from_json(const QJsonObject& object)
{
    SelectionBase::from_json(object);
    polygon = SelectionJson::read_polygon(object);
    center = SelectionJson::read_vec3(object, "cx", "cy", "cz");
    x_axis = SelectionJson::normalized_or_zero(SelectionJson::read_vec3(object, "xx", "xy", "xz"));
    y_axis = SelectionJson::normalized_or_zero(SelectionJson::read_vec3(object, "yx", "yy", "yz"));
    offset = SelectionJson::read_float(object, QStringLiteral("offset"));
}

void ExtrudedPolygonSelection::to_json(QJsonObject& object) const
{
    SelectionBase::to_json(object);
    SelectionJson::write_polygon(object, polygon);
    SelectionJson::write_vec3(object, center, "cx", "cy", "cz");
    SelectionJson::write_vec3(object, x_axis, "xx", "xy", "xz");
    SelectionJson::write_vec3(object, y_axis, "yx", "yy", "yz");
    object.insert(QLatin1String("offset"), double(offset));
}

} // namespace Noxa
