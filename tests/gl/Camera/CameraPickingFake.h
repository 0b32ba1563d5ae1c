#pragma once
// A pick buffer for the camera modifier tests: it answers with what the test sets and records
// where it was asked.

#include "gl/Camera/PickingSource.h"

#include <vector>

namespace Noxa {
namespace Test {

class FakePicking : public IconPickingSource
{
public:
    void pick(float x, float y) override { picks.push_back(Vec2f(x, y)); }
    int32_t picked_object_id() const override { return hit ? object_id : -1; }
    int32_t picked_primitive_index() const override { return hit ? primitive : -1; }
    bool picked_position(Vec3f& p) const override
    {
        if (hit)
            p = position;
        return hit;
    }
    bool picked_normal(Vec3f& n) const override
    {
        if (hit)
            n = normal;
        return hit;
    }
    bool picked_icon_point(Vec3d& p) const override
    {
        if (hit)
            p = icon_point;
        return hit;
    }

    bool hit = false;
    int32_t object_id = 0;
    int32_t primitive = 0;
    Vec3f position{0.f, 0.f, 0.f};
    Vec3f normal{0.f, 0.f, 1.f};
    Vec3d icon_point{0.0, 0.0, 0.0};
    std::vector<Vec2f> picks;
};

} // namespace Test
} // namespace Noxa
