#pragma once
// Whether a cloud point lies at a border of the scanned surface: its neighbours within a radius,
// projected onto its tangent plane, lie mostly to one side of it. At a border the nearest point of
// another cloud is often not the true partner, so registration leaves such points out.

#include "base/SplatCloud/SplatDataBase.h"
#include "base/SplatCloud/SplatDataKDTree.h"

#include <cstdint>

namespace Noxa {

// Neighbours (the point included, removed points too) farther than max_plane_distance from the
// tangent plane are ignored; a point whose remaining neighbours span a box whose centre lies at
// least a tenth of the box diagonal from it is a border point.
bool is_border_point(const SplatDataBase& cloud, const SplatDataKDTreeT& tree, uint64_t i, float radius,
                     double max_plane_distance);

// The border test of the cloud point nearest to a position; true (a border) for an empty cloud.
bool is_border_position(const SplatDataBase& cloud, const SplatDataKDTreeT& tree, const Vec3f& position,
                        float radius, double max_plane_distance);

} // namespace Noxa
