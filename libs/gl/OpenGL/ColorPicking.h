#pragma once
// Colour-id picking. Every pickable object is drawn a second time into two id images: one holds
// each pixel's primitive index (point of a cloud, face of a mesh), the other its object id, both
// as RGBA8 pick colours (pick_id_to_color). After a pick-buffer refresh the viewer hands the
// images over; a window position then gives an (object id, primitive index) pair, and the picking
// object turns it into a world position and normal with the object and the transform it was drawn
// with:
//
//   picking.clear_objects();
//   picking.set_object(&cloud, pose, scan_id);                   // for every drawn object
//   picking.set_pick_images(width, height, primitive_ids, object_ids);
//   picking.pick(0.5f, 0.5f);                                     // window centre, y downwards
//   Vec3f position;
//   if (picking.picked_position(position)) ...
//
// The picking objects are the PickingSource of the camera modifiers; MeshColorPicking is their
// icon source.

#include "base/Geometry/MeshTypes.h"
#include "base/Utils/ColorConversion.h"
#include "base/Utils/MatrixUtils.h"
#include "base/Utils/VectorTypes.h"
#include "gl/Camera/PickingSource.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <map>
#include <vector>

namespace Noxa {

class SplatData;

template <class T, class Source = PickingSource> class ObjectPrimitiveColorPickingBaseT : public Source
{
public:
    struct Record
    {
        const T* object = nullptr; // not owned
        std::array<double, 16> transform = kIdentity4<double>;
    };

    ~ObjectPrimitiveColorPickingBaseT() override = default;

    // World position (in double, and narrowed to float) and normal of the picked primitive; false
    // (output unchanged) when the picked object has no record or the primitive index is out of range.
    bool picked_position_d(Vec3d& out) const override = 0;
    bool picked_position(Vec3f& out) const override
    {
        Vec3d p;
        if (!picked_position_d(p))
            return false;
        out = Vec3f(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
        return true;
    }
    bool picked_normal(Vec3f& out) const override = 0;
    // The number of pickable primitives of an object.
    virtual uint64_t primitive_count(const T& object) const = 0;

    // Creates or replaces the record of `id` (with a warning when one exists).
    void set_object(const T* object, const double transform[16], int32_t id)
    {
        auto it = m_objects.find(id);
        if (it != m_objects.end())
            std::cerr << "WARNING: SelectionSphere: overwriting existing splat data ptr" << std::endl;
        Record& record = m_objects[id];
        record.object = object;
        std::copy(transform, transform + 16, record.transform.begin());
    }
    void clear_objects() { m_objects.clear(); }
    const std::map<int32_t, Record>& objects() const { return m_objects; }

    // Takes copies of the two id images (width x height x 4 bytes each, bottom row first).
    void set_pick_images(int64_t width, int64_t height, const std::vector<uint8_t>& primitive_ids,
                         const std::vector<uint8_t>& object_ids)
    {
        m_width = width;
        m_height = height;
        m_primitive_image = primitive_ids;
        m_object_image = object_ids;
    }

    // Decodes the pixel under a window position (x, y in [0, 1], y downwards) into the picked
    // primitive index and object id; both -1 outside the images or where nothing was drawn.
    void pick(float x, float y) override
    {
        const int64_t px = static_cast<int64_t>(std::lround(static_cast<double>(m_width) * x));
        const int64_t py = static_cast<int64_t>(std::lround(static_cast<double>(m_height) * y));
        m_picked_primitive = -1;
        m_picked_object = -1;
        if (px < 0 || py < 0 || px >= m_width || py >= m_height)
            return;
        const size_t offset = static_cast<size_t>(((m_height - 1 - py) * m_width + px) * 4);
        if (offset + 4 > m_primitive_image.size() || offset + 4 > m_object_image.size())
            return; // images that do not match their size hold nothing to pick
        decode(m_primitive_image, offset, m_picked_primitive);
        decode(m_object_image, offset, m_picked_object);
    }

    int32_t picked_primitive_index() const override { return m_picked_primitive; }
    int32_t picked_object_id() const override { return m_picked_object; }
    // For callers that decode positions themselves.
    void set_picked(int32_t object_id, int32_t primitive)
    {
        m_picked_object = object_id;
        m_picked_primitive = primitive;
    }
    int64_t width() const { return m_width; }
    int64_t height() const { return m_height; }

protected:
    // The picked object's record when the primitive index is within its primitive count.
    const Record* picked_record() const
    {
        auto it = m_objects.find(m_picked_object);
        if (it == m_objects.end() || !it->second.object || m_picked_primitive < 0)
            return nullptr;
        if (static_cast<uint64_t>(m_picked_primitive) >= primitive_count(*it->second.object))
            return nullptr;
        return &it->second;
    }

    // M x (p, 1) in double, divided by w unless w is 0.
    static Vec3d transform_position_d(const std::array<double, 16>& m, const Vec3d& p)
    {
        double r[4];
        for (int row = 0; row < 4; ++row)
            r[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
        const double w = r[3] == 0.0 ? 1.0 : r[3];
        return Vec3d(r[0] / w, r[1] / w, r[2] / w);
    }
    // The upper-left 3 x 3 part times n, in double, not renormalised.
    static Vec3f transform_direction(const std::array<double, 16>& m, const Vec3d& n)
    {
        double r[3];
        for (int row = 0; row < 3; ++row)
            r[row] = m[row] * n[0] + m[4 + row] * n[1] + m[8 + row] * n[2];
        return Vec3f(static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2]));
    }

private:
    static void decode(const std::vector<uint8_t>& image, size_t offset, int32_t& id)
    {
        int value = -1;
        pick_color_to_id(image[offset], image[offset + 1], image[offset + 2], image[offset + 3], value);
        id = value;
    }

    std::map<int32_t, Record> m_objects;
    int32_t m_picked_primitive = -1;
    int32_t m_picked_object = -1;
    int64_t m_width = 0;
    int64_t m_height = 0;
    std::vector<uint8_t> m_primitive_image;
    std::vector<uint8_t> m_object_image;
};

// Picking of the scans' clouds: primitives are points.
class SplatCloudColorPicking : public ObjectPrimitiveColorPickingBaseT<SplatData>
{
public:
    bool picked_position_d(Vec3d& out) const override;
    // False also for a cloud without normals.
    bool picked_normal(Vec3f& out) const override;
    uint64_t primitive_count(const SplatData& cloud) const override;
};

// Picking of meshes: primitives are faces.
class MeshColorPicking : public ObjectPrimitiveColorPickingBaseT<TriMeshd, IconPickingSource>
{
public:
    // The vertex that the picked face's own halfedge points to, through the object's transform.
    bool picked_icon_point(Vec3d& point) const override;
    // The centroid of the picked face's corners, transformed.
    bool picked_position_d(Vec3d& out) const override;
    // The face normal from its first three corners ((0, 0, 0) for a degenerate face), transformed.
    bool picked_normal(Vec3f& out) const override;
    uint64_t primitive_count(const TriMeshd& mesh) const override;
};

} // namespace Noxa
