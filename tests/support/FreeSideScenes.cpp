/*
 * Samples flat rectangles on a lattice into two parallel arrays, positions and free-side normals,
 * against which a cloud's normals can be checked. Boxes, rooms and ground all go through add_face,
 * which skips points covered by a box's footprint; add_box also drops such points added earlier,
 * so a floor may come before or after its box. count_wrong_side compares by index and so relies on
 * the order load hands over.
 */
#include "support/FreeSideScenes.h"

#include "platform/scene/Noise.h"

#include <algorithm>
#include <cmath>

namespace Noxa {
namespace Test {

FreeSideScene::FreeSideScene(float spacing, float noise, uint64_t seed)
    : m_spacing(spacing), m_noise(noise), m_seed(seed)
{
}

bool FreeSideScene::hidden(const Vec3f& p, const Vec3f& free_side) const
{
    // Walls have z 0 here and are never hidden.
    if (std::abs(free_side[2]) < 1.f)
        return false;
    return std::any_of(m_footprints.begin(), m_footprints.end(), [&](const Footprint& f) {
        // Strict bounds keep points on the footprint's outline; the height tolerance leaves room
        // for noise.
        return p[0] > f.x0 && p[0] < f.x1 && p[1] > f.y0 && p[1] < f.y1 && std::abs(p[2] - f.z) < m_spacing;
    });
}

void FreeSideScene::add_face(const Vec3f& origin, const Vec3f& u, const Vec3f& v, const Vec3f& free_side)
{
    // At least one step, with both ends sampled: length 1 at spacing 0.3 gives 3 steps, 4 points.
    const int nu = std::max(1, int(std::lround(u.norm() / m_spacing)));
    const int nv = std::max(1, int(std::lround(v.norm() / m_spacing)));
    for (int i = 0; i <= nu; ++i)
        for (int j = 0; j <= nv; ++j) {
            // Drawn before the hidden test, so a skipped point still uses up its number and later
            // points keep their noise.
            const float e = float(m_noise * Scene::gaussian(m_seed, m_drawn++));
            const Vec3f p = origin + u * (float(i) / float(nu)) + v * (float(j) / float(nv)) + free_side * e;
            if (hidden(p, free_side))
                continue;
            m_points.push_back(p);
            m_free.push_back(free_side);
        }
}

void FreeSideScene::add_box(const Vec3f& lo, const Vec3f& hi, Support support)
{
    const Vec3f d = hi - lo;
    const Vec3f ex(d[0], 0, 0), ey(0, d[1], 0), ez(0, 0, d[2]);
    if (support != Support::Hovers) {
        m_footprints.push_back({lo[0], lo[1], hi[0], hi[1], support == Support::Stands ? lo[2] : hi[2]});
        // what was added before and lies under or over the box
        size_t kept = 0;
        // Compacts both arrays in place; kept never passes i, so no unread entry is overwritten.
        for (size_t i = 0; i < m_points.size(); ++i)
            if (!hidden(m_points[i], m_free[i])) {
                m_points[kept] = m_points[i];
                m_free[kept] = m_free[i];
                ++kept;
            }
        m_points.resize(kept);
        m_free.resize(kept);
    }
    if (support != Support::Hangs)
        add_face(lo + ez, ex, ey, Vec3f(0, 0, 1));
    if (support != Support::Stands)
        add_face(lo, ex, ey, Vec3f(0, 0, -1));
    add_face(lo, ex, ez, Vec3f(0, -1, 0));
    add_face(lo + ey, ex, ez, Vec3f(0, 1, 0));
    add_face(lo, ey, ez, Vec3f(-1, 0, 0));
    add_face(lo + ex, ey, ez, Vec3f(1, 0, 0));
}

void FreeSideScene::add_room(const Vec3f& lo, const Vec3f& hi)
{
    const Vec3f d = hi - lo;
    const Vec3f ex(d[0], 0, 0), ey(0, d[1], 0), ez(0, 0, d[2]);
    // Normals point inwards, opposite to add_box's.
    add_face(lo, ex, ey, Vec3f(0, 0, 1));
    add_face(lo + ez, ex, ey, Vec3f(0, 0, -1));
    add_face(lo, ex, ez, Vec3f(0, 1, 0));
    add_face(lo + ey, ex, ez, Vec3f(0, -1, 0));
    add_face(lo, ey, ez, Vec3f(1, 0, 0));
    add_face(lo + ex, ey, ez, Vec3f(-1, 0, 0));
}

void FreeSideScene::add_ground(const Vec3f& lo, const Vec3f& hi)
{
    add_face(lo, Vec3f(hi[0] - lo[0], 0, 0), Vec3f(0, hi[1] - lo[1], 0), Vec3f(0, 0, 1));
}

void FreeSideScene::load(SplatData& cloud) const
{
    cloud.resize(m_points.size());
    cloud.points() = m_points;
}

size_t count_wrong_side(const SplatData& cloud, const FreeSideScene& scene)
{
    size_t wrong = 0;
    // A zero normal gives 0 and is not counted.
    for (size_t i = 0; i < scene.points().size(); ++i)
        if ((cloud.normal(i) | scene.free_sides()[i]) < 0.f)
            ++wrong;
    return wrong;
}

} // namespace Test
} // namespace Noxa
