/*
 * Tests points against the half-space on one side of a plane and keeps that plane in JSON. The
 * constructor and from_json both normalise the normal.
 */
#include "base/Selection/ClipPlaneSelection.h"

#include "base/Selection/SelectionJson.h"

namespace Noxa {

ClipPlaneSelection::ClipPlaneSelection(const Vec3f& p, const Vec3f& n, bool inside_flag,
                                       uint32_t operator_code)
    : SelectionBase(ClipPlane, inside_flag, operator_code), point(p),
      normal(SelectionJson::normalized_or_zero(n))
{
}

bool ClipPlaneSelection::contains(const Vec3f& p) const
{
    // A zero normal would make the product below 0 for any finite point and so contain them all.
    if (normal == Vec3f(0.0f, 0.0f, 0.0f))
        return false;
    return ((p - point) | normal) >= 0.0f;
}

void ClipPlaneSelection::from_json(const QJsonObject& object)
{
    SelectionBase::from_json(object);
    point = SelectionJson::read_vec3(object, "px", "py", "pz");
    // Missing normal keys read as zero, which leaves a volume that contains nothing.
    normal = SelectionJson::normalized_or_zero(SelectionJson::read_vec3(object, "nx", "ny", "nz"));
}

void ClipPlaneSelection::to_json(QJsonObject& object) const
{
    SelectionBase::to_json(object);
    SelectionJson::write_vec3(object, point, "px", "py", "pz");
    SelectionJson::write_vec3(object, normal, "nx", "ny", "nz");
}

} // namespace Noxa
