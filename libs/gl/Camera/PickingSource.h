#pragma once
// What the camera modifiers ask of a colour-id picking object (the pick buffers of the scans and
// of the scan-position icons). A pick reads the buffers at a normalised viewer position; ids are
// -1 when nothing is picked there.

#include "base/Utils/VectorTypes.h"

#include <cstdint>

namespace Noxa {

class PickingSource
{
public:
    virtual ~PickingSource() = default;

    // Picks at (x, y), both in [0, 1] with y downward; (-1, -1) forgets the cursor.
    virtual void pick(float x, float y) = 0;
    virtual int32_t picked_object_id() const = 0;
    virtual int32_t picked_primitive_index() const = 0;
    // The picked point and its normal in world coordinates; false when nothing is picked.
    virtual bool picked_position(Vec3f& position) const = 0;
    virtual bool picked_normal(Vec3f& normal) const = 0;
    // The picked point in double: a georeferenced scene lies millions of metres from the origin,
    // where a float is half a metre coarse. This default widens the float position.
    virtual bool picked_position_d(Vec3d& position) const
    {
        Vec3f p;
        if (!picked_position(p))
            return false;
        position = Vec3d(p[0], p[1], p[2]);
        return true;
    }

    bool has_pick() const { return picked_object_id() >= 0 && picked_primitive_index() >= 0; }
};

// The pick buffer of the scan-position icons.
class IconPickingSource : public PickingSource
{
public:
    // The point of the picked icon: the vertex that the picked face's halfedge points to, through
    // the icon's transform. False when the picked object has no icon mesh or the primitive is not
    // one of its faces.
    virtual bool picked_icon_point(Vec3d& point) const = 0;
};

} // namespace Noxa
