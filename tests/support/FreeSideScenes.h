#pragma once
// Scenes of flat faces sampled on a lattice, each point with the normal of the side it can be seen
// from (the free space), for tests and benchmarks of normal orientation. z is up. The noise is
// along the face's normal; results depend only on the arguments.

#include "base/SplatCloud/SplatData.h"

#include <cstdint>
#include <vector>

namespace Noxa {
namespace Test {

class FreeSideScene
{
public:
    explicit FreeSideScene(float spacing, float noise = 0.002f, uint64_t seed = 1);

    // How a box is held: it stands on what is below it (its underside and what lies under it are
    // unseen), hangs from what is above it (its top and what lies over it are unseen), or hovers
    // on a stand too thin to be scanned (every face seen).
    enum class Support { Stands, Hangs, Hovers };

    // The rectangle origin + a u + b v (a, b in 0..1), seen from the side of `free_side`.
    void add_face(const Vec3f& origin, const Vec3f& u, const Vec3f& v, const Vec3f& free_side);
    // The faces of the box [lo, hi] that can be seen from outside.
    void add_box(const Vec3f& lo, const Vec3f& hi, Support support = Support::Stands);
    // The inside of the box [lo, hi]: floor, ceiling and four walls, as in a room.
    void add_room(const Vec3f& lo, const Vec3f& hi);
    // Level ground over [lo, hi] (at lo's height) seen from above.
    void add_ground(const Vec3f& lo, const Vec3f& hi);

    const std::vector<Vec3f>& points() const { return m_points; }
    // The normal of the free side of each point's face.
    const std::vector<Vec3f>& free_sides() const { return m_free; }

    // The points in a cloud (no normals).
    void load(SplatData& cloud) const;

private:
    // Whether the point of a level face lies where a box stands or hangs.
    bool hidden(const Vec3f& p, const Vec3f& free_side) const;

    float m_spacing, m_noise;
    uint64_t m_seed;
    uint64_t m_drawn = 0; // noise values drawn
    std::vector<Vec3f> m_points, m_free;
    struct Footprint
    {
        float x0, y0, x1, y1, z;
    };
    std::vector<Footprint> m_footprints; // where boxes hide the level faces they touch
};

// Of the cloud's non-zero normals, how many point away from the free side of their point (the
// cloud's points are the scene's, in order).
size_t count_wrong_side(const SplatData& cloud, const FreeSideScene& scene);

} // namespace Test
} // namespace Noxa
