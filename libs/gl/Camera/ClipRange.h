#pragma once
// Near and far planes fitted to what a perspective camera sees. A single range for the whole
// scene fails when the scene is large and the camera close to a small part of it: a project that
// holds scans a thousand kilometres apart gets a near plane hundreds of metres ahead of the camera,
// and a scan the camera stands in front of is cut away whole. The fit looks only at the content in
// view and gives the nearest of it the priority.

#include "base/Utils/MatrixUtils.h"
#include "base/Utils/VectorTypes.h"

#include <Eigen/Core>

#include <array>
#include <vector>

namespace Noxa {

// A box of drawn content: its corners in its own frame and that frame's pose (column-major, object
// to world). The pose may lie far from the world origin; the fit works in double.
struct ContentBox
{
    Vec3d min{0.0, 0.0, 0.0};
    Vec3d max{0.0, 0.0, 0.0};
    std::array<double, 16> pose = kIdentity4<double>;
    // A marker (a scan-position icon): drawn at the same size on screen at any distance, so it
    // has no extent of its own to protect. It is kept in front of the near plane only as far as
    // that does not cut the content in view.
    bool marker = false;
};

struct ClipRange
{
    // The largest far / near the depth buffer resolves well (as near = size / 1000 and far = size * 10
    // give for a scene of one size).
    static constexpr double kMaxRatio = 1e4;
    // A box's near plane lies no closer than this share of its farthest corner's distance (as near =
    // size / 1000 for a scene of one size).
    static constexpr double kNearShare = 1e-3;
    // No near plane comes closer than this (scene units).
    static constexpr double kMinNear = 1e-4;

    double near_plane = 0.0;
    double far_plane = 0.0;
};

// The range for the boxes of which some part lies inside the view's four side planes, in front of
// the camera: `view` is world to eye (the camera looks along -z), `projection` a perspective
// projection (its near and far do not matter here). Every box in view asks for a near plane at half
// the distance of its nearest corner, but no closer than kNearShare of its farthest corner's (the
// camera stands inside a scan's box most of the time); the nearest such plane wins. Far reaches a little
// beyond the farthest corner in view, but never beyond kMaxRatio times near: content that far behind the near
// content is a speck in the picture anyway. Markers ask for their near plane the same way, but never
// one so close that the far plane the other content in view needs falls out of range: a marker
// closer than that is cut instead. Markers alone in view count as content. False, and `out`
// unchanged, when no box is in view.
bool fit_clip_range(const Eigen::Matrix4d& view, const Eigen::Matrix4d& projection,
                    const std::vector<ContentBox>& boxes, ClipRange& out);

} // namespace Noxa
