#pragma once

#include "base/Geometry/Polygon2D.h"
#include "base/Selection/SelectionBase.h"

namespace Noxa {

// A prism: a polygon in the plane through center spanned by x_axis and y_axis, extruded by offset along the
// plane normal. Parallel axes (no normal) contain nothing.
class ExtrudedPolygonSelection : public SelectionBase
{
public:
    Polygon2D polygon; // plane coordinates
    Vec3f center{0.0f, 0.0f, 0.0f};
    Vec3f x_axis{1.0f, 0.0f, 0.0f};
    Vec3f y_axis{0.0f, 1.0f, 0.0f};
    float offset = 0.0f;

    ExtrudedPolygonSelection(bool inside, uint32_t op);

    bool contains(const Vec3f& p) const override;
    void from_json(const QJsonObject& object) override;
    void to_json(QJsonObject& object) const override;
    std::shared_ptr<SelectionBase> clone() const override
    {
        return std::make_shared<ExtrudedPolygonSelection>(*this);
    }
};

} // namespace Noxa
