/*
 * Flattens the polygon into its own plane, classifies each corner as convex or reflex, and picks
 * the cheaper method that fits. With at most one reflex corner a fan is enough; otherwise corners
 * are linked into a ring and ears are cut until three remain. The ring and the list of reflex
 * corners share the same entries, so each cut has to keep both in step.
 */
#include "base/Geometry/Triangulator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Noxa {

bool Triangulator::is_reflex(const Vec2f& a, const Vec2f& b, const Vec2f& c)
{
    // The sign of the cross product at b, for counter-clockwise input: (0,0), (1,0), (1,1) gives
    // 1, a convex corner. Collinear corners give 0 and count as convex.
    return (c[0] - b[0]) * (a[1] - b[1]) - (a[0] - b[0]) * (c[1] - b[1]) < 0.0f;
}

Triangulator::Triangulator(const std::vector<Vec3f>& polygon)
{
    const int n = int(polygon.size());
    point_count = n;
    if (n < 3)
        return;
    // A triangle needs no plane, so `projected` stays empty here.
    if (n == 3) {
        indices = {0, 1, 2};
        triangle_count = 1;
        remaining = 0;
        convex = true;
        status = OK;
        return;
    }
    project_to_plane(polygon);
    // Stays 0 when no corner is reflex, so a convex polygon is fanned from its first corner.
    int last_reflex = 0;
    const std::vector<bool> reflex = find_reflex_corners(last_reflex);
    convex = reflex_count == 0;
    if (reflex_count <= 1)
        fan_from(last_reflex);
    else
        cut_ears(reflex);
}

void Triangulator::project_to_plane(const std::vector<Vec3f>& polygon)
{
    const int n = int(polygon.size());
    // Newell's normal; it turns with the corner order, so the projection is counter-clockwise.
    Vec3f normal(0.0f);
    for (int i = 0; i < n; ++i) {
        const Vec3f& p = polygon[i];
        const Vec3f& q = polygon[(i + 1) % n];
        normal[0] += (p[1] - q[1]) * (p[2] + q[2]);
        normal[1] += (p[2] - q[2]) * (p[0] + q[0]);
        normal[2] += (p[0] - q[0]) * (p[1] + q[1]);
    }
    normal.normalize_cond();

    Vec3f u(1.0f, 0.0f, 0.0f);
    // The x axis serves unless it is nearly parallel to the normal, where projecting it into the
    // plane would leave almost nothing. Random directions are then drawn until one is far enough
    // from the normal and not close to zero length.
    while (std::fabs(u | normal) > 0.95f || u.sqrnorm() < 0.001f) {
        for (int k = 0; k < 3; ++k)
            u[k] = float(std::rand()) / 32767.0f * 2.0f - 1.0f;
        u.normalize_cond();
    }
    // Removing the part along the normal puts u into the plane; v = normal x u then completes a
    // right-handed frame, which keeps the turning direction.
    u = u - (u | normal) * normal;
    u.normalize_cond();
    const Vec3f v = normal % u;

    projected.resize(n);
    for (int i = 0; i < n; ++i)
        projected[i] = Vec2f(u | polygon[i], v | polygon[i]);
}

std::vector<bool> Triangulator::find_reflex_corners(int& last_reflex)
{
    const int n = int(projected.size());
    std::vector<bool> reflex(n, false);
    for (int i = 0; i < n; ++i) {
        reflex[i] = is_reflex(projected[(i - 1 + n) % n], projected[i], projected[(i + 1) % n]);
        if (reflex[i]) {
            ++reflex_count;
            last_reflex = i;
        }
    }
    return reflex;
}

void Triangulator::fan_from(int apex)
{
    // A single reflex corner sees every other corner: fan from it.
    const int n = int(projected.size());
    indices.reserve(size_t(3) * (n - 2));
    // With n = 5 and apex 3 this emits (3,4,0), (3,0,1) and (3,1,2).
    for (int k = 0; k < n - 2; ++k)
        emit_triangle(apex, (apex + k + 1) % n, (apex + k + 2) % n);
    triangle_count = n - 2;
    remaining = 0;
    status = OK;
}

void Triangulator::cut_ears(const std::vector<bool>& reflex)
{
    const int n = int(projected.size());
    status = OK;
    triangle_count = 0;
    // Sized once before any address is taken: prev, next and m_reflex point into this vector, and
    // a reallocation would leave them dangling.
    m_ring.resize(n);
    for (int i = 0; i < n; ++i) {
        Corner& c = m_ring[i];
        c.index = uint32_t(i);
        c.reflex = reflex[i];
        c.pos = projected[i];
        c.prev = &m_ring[(i - 1 + n) % n];
        c.next = &m_ring[(i + 1) % n];
        if (c.reflex)
            m_reflex.push_back(&c);
    }
    indices.reserve(size_t(3) * (n - 2));
    remaining = n;

    Corner* b = &m_ring[0];
    int misses = 0;
    while (remaining > 3) {
        Corner* next = b->next;
        // A successful cut restarts the count of misses, because removing a corner can turn its
        // neighbours into ears.
        if (is_ear(b)) {
            cut(b);
            misses = 0;
        } else if (++misses > remaining) {
            // A full turn without an ear: the polygon is not simple. Cut anyway and say so.
            cut(b);
            status = FORCED_CUT;
            misses = 0;
        }
        b = next;
    }
    emit_triangle(b->prev->index, b->index, b->next->index);
    ++triangle_count;
}

bool Triangulator::is_ear(const Corner* b) const
{
    if (b->reflex)
        return false;
    const Corner* a = b->prev;
    const Corner* c = b->next;
    const Vec2f& A = a->pos;
    const Vec2f& B = b->pos;
    const Vec2f& C = c->pos;
    // Testing the reflex corners is enough: if a simple polygon reaches into the triangle, at
    // least one of them lies in it.
    for (const Corner* p : m_reflex) {
        if (p == a || p == c)
            continue;
        const Vec2f& P = p->pos;
        // P is inside when it lies left of or on all three edges, so a corner that merely touches
        // the border also blocks the ear.
        if ((A[1] - B[1]) * (P[0] - B[0]) - (P[1] - B[1]) * (A[0] - B[0]) >= 0.0f &&
            (B[1] - C[1]) * (P[0] - C[0]) - (P[1] - C[1]) * (B[0] - C[0]) >= 0.0f &&
            (C[1] - A[1]) * (P[0] - A[0]) - (C[0] - A[0]) * (P[1] - A[1]) >= 0.0f)
            return false;
    }
    return true;
}

void Triangulator::cut(Corner* b)
{
    Corner* a = b->prev;
    Corner* c = b->next;
    emit_triangle(a->index, b->index, c->index);
    a->next = c;
    c->prev = a;
    if (b->reflex) { // only a forced cut removes a reflex corner
        b->reflex = false;
        m_reflex.remove(b);
    }
    // Must follow the relinking, since the test reads the new neighbours.
    update(a);
    update(c);
    --remaining;
    ++triangle_count;
}

void Triangulator::update(Corner* c)
{
    // Cutting an ear only narrows the angles beside it, so a convex corner stays convex and needs
    // no new test.
    if (!c->reflex)
        return;
    if (!is_reflex(c->prev->pos, c->pos, c->next->pos)) {
        c->reflex = false;
        m_reflex.remove(c);
    }
}

void Triangulator::emit_triangle(uint32_t a, uint32_t b, uint32_t c)
{
    indices.push_back(a);
    indices.push_back(b);
    indices.push_back(c);
}

} // namespace Noxa
