#pragma once

#include "base/Selection/SelectionBase.h"

namespace Noxa {

// Points within a radius of a centre, the surface included.
class SphereSelection : public SelectionBase
{
public:
    Vec3f center;
    float radius = 0.0f;
    float radius_squared = 0.0f; // always radius * radius

    SphereSelection(const Vec3f& center, float radius, bool inside, uint32_t op);

    bool contains(const Vec3f& p) const override { return (p - center).sqrnorm() <= radius_squared; }
    void from_json(const QJsonObject& object) override;
    void to_json(QJsonObject& object) const override;
    std::shared_ptr<SelectionBase> clone() const override { return std::make_shared<SphereSelection>(*this); }
};

} // namespace Noxa
