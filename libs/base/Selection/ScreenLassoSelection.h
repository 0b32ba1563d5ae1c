#pragma once

#include "base/Geometry/PolygonBuilding.h"
#include "base/Selection/SelectionBase.h"

#include <array>

namespace Noxa {

// A lasso drawn in a window: the points whose projection falls in the polygon and within the clip volume
// at the time it was drawn.
class ScreenLassoSelection : public SelectionBase
{
public:
    Polygon2D polygon;              // window pixels, origin at the bottom left
    std::array<float, 16> matrix{}; // local frame to clip space, column by column
    int width = 0;                  // viewport size in pixels
    int height = 0;
    Polygon2D device_polygon; // polygon in normalised device coordinates, derived

    ScreenLassoSelection(const Polygon2D& polygon, const std::array<float, 16>& matrix, int width, int height,
                         bool inside, uint32_t op);
    ScreenLassoSelection(bool inside, uint32_t op);

    // A viewport without area contains nothing.
    bool contains(const Vec3f& p) const override;
    void from_json(const QJsonObject& object) override;
    void to_json(QJsonObject& object) const override;
    std::shared_ptr<SelectionBase> clone() const override
    {
        return std::make_shared<ScreenLassoSelection>(*this);
    }

    // Rebuilds the device polygon from polygon, width and height.
    void update_device_polygon();
};

} // namespace Noxa
