#pragma once
// Cuts one simple planar polygon, given by its corners in 3D, into triangles (ear cutting in the
// polygon's own plane; fans for polygons with at most one reflex corner). All work happens in the
// constructor; the result is read from the fields.

#include "base/Utils/VectorTypes.h"

#include <cstdint>
#include <list>
#include <vector>

namespace Noxa {

class Triangulator
{
public:
    enum Status { NOTHING_DONE = -1, OK = 0, FORCED_CUT = 1 };

    explicit Triangulator(const std::vector<Vec3f>& polygon);
    virtual ~Triangulator() = default;

    int32_t point_count = 0;
    int32_t remaining = 0;
    int32_t triangle_count = 0;
    int32_t reflex_count = 0;
    // -1 fewer than 3 corners, 0 triangulated, 1 at least one ear was forced (the polygon may
    // not be simple and the triangles may overlap).
    int32_t status = NOTHING_DONE;
    bool convex = false;

    std::vector<Vec2f> projected;
    // Three corner indices per triangle, facing the same way as the polygon.
    std::vector<uint32_t> indices;

private:
    struct Corner
    {
        uint32_t index = 0;
        bool reflex = false;
        Vec2f pos;
        Corner* prev = nullptr;
        Corner* next = nullptr;
    };

    // Fills `projected`: the corners in a 2D frame of the polygon's plane, turning counter-clockwise.
    void project_to_plane(const std::vector<Vec3f>& polygon);
    // Marks the reflex corners of `projected`, counts them and gives the last one's index.
    std::vector<bool> find_reflex_corners(int& last_reflex);
    // Triangles of a fan from corner `apex` (a polygon with at most one reflex corner).
    void fan_from(int apex);
    // Ear cutting of a polygon with two or more reflex corners.
    void cut_ears(const std::vector<bool>& reflex);
    static bool is_reflex(const Vec2f& a, const Vec2f& b, const Vec2f& c);
    bool is_ear(const Corner* b) const;
    void cut(Corner* b);
    void update(Corner* c);
    void emit_triangle(uint32_t a, uint32_t b, uint32_t c);

    std::vector<Corner> m_ring;
    std::list<Corner*> m_reflex;
};

} // namespace Noxa
