/*
 * Stores a sphere selection's centre and radius as JSON and restores them, with the base class
 * handling the shared fields first.
 */
#include "base/Selection/SphereSelection.h"

#include "base/Selection/SelectionJson.h"

namespace Noxa {

SphereSelection::SphereSelection(const Vec3f& c, float r, bool inside_flag, uint32_t operator_code)
    : SelectionBase(Sphere, inside_flag, operator_code), center(c), radius(r), radius_squared(r * r)
{
}

void SphereSelection::from_json(const QJsonObject& object)
{
    SelectionBase::from_json(object);
    center = SelectionJson::read_vec3(object, "cx", "cy", "cz");
    radius = SelectionJson::read_float(object, QStringLiteral("r"));
    // contains() compares against this square alone, so a load must refresh it; r = 3 gives 9.
    radius_squared = radius * radius;
}

void SphereSelection::to_json(QJsonObject& object) const
{
    SelectionBase::to_json(object);
    SelectionJson::write_vec3(object, center, "cx", "cy", "cz");
    object.insert(QLatin1String("r"), double(radius));
}

} // namespace Noxa
