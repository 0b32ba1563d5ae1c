#include "gl/Camera/ClipRange.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Noxa {

namespace {

// Far reaches this much beyond the farthest corner, for splats that stick out of their points' box.
constexpr double kFarMargin = 1.05;

// The eight corners of a box in eye space. View x pose is formed in double, where the large
// translations of a georeferenced pose and of the camera cancel.
std::array<Eigen::Vector4d, 8> eye_corners(const Eigen::Matrix4d& view, const ContentBox& box)
{
    const Eigen::Matrix4d to_eye = view * Eigen::Map<const Eigen::Matrix4d>(box.pose.data());
    std::array<Eigen::Vector4d, 8> corners;
    for (int i = 0; i < 8; ++i) {
        const Eigen::Vector4d p((i & 1) ? box.max[0] : box.min[0], (i & 2) ? box.max[1] : box.min[1],
                                (i & 4) ? box.max[2] : box.min[2], 1.0);
        Eigen::Vector4d e = to_eye * p;
        if (e[3] != 0.0 && e[3] != 1.0)
            e /= e[3];
        corners[size_t(i)] = e;
    }
    return corners;
}

// True when all corners lie outside one of the side planes (|x| <= w, |y| <= w in clip space), or
// all behind the camera. The side planes pass through the eye, so their near and far do not matter.
bool outside_view(const Eigen::Matrix4d& projection, const std::array<Eigen::Vector4d, 8>& eye)
{
    int left = 0, right = 0, bottom = 0, top = 0, behind = 0;
    for (const Eigen::Vector4d& e : eye) {
        const Eigen::Vector4d c = projection * Eigen::Vector4d(e[0], e[1], e[2], 1.0);
        left += c[0] < -c[3];
        right += c[0] > c[3];
        bottom += c[1] < -c[3];
        top += c[1] > c[3];
        behind += e[2] >= 0.0;
    }
    return left == 8 || right == 8 || bottom == 8 || top == 8 || behind == 8;
}

// The near plane the boxes in view ask for (the nearest wins) and their farthest corner.
struct Reach
{
    double near_plane = std::numeric_limits<double>::infinity();
    double farthest = 0.0;

    bool any() const { return std::isfinite(near_plane); }

    void add(const Eigen::Matrix4d& view, const Eigen::Matrix4d& projection, const ContentBox& box)
    {
        const std::array<Eigen::Vector4d, 8> eye = eye_corners(view, box);
        if (outside_view(projection, eye))
            return;
        double nearest_corner = std::numeric_limits<double>::infinity();
        double farthest_corner = 0.0;
        for (const Eigen::Vector4d& e : eye) {
            const double depth = -e[2];
            nearest_corner = std::min(nearest_corner, depth);
            farthest_corner = std::max(farthest_corner, depth);
        }
        if (!std::isfinite(nearest_corner) || !std::isfinite(farthest_corner) || !(farthest_corner > 0.0))
            return;
        const double wanted =
            std::max(0.5 * std::max(nearest_corner, 0.0), ClipRange::kNearShare * farthest_corner);
        near_plane = std::min(near_plane, wanted);
        farthest = std::max(farthest, farthest_corner);
    }
};

// A little beyond the farthest corner, within the depth buffer's range of the near plane.
double far_for(double near_plane, double farthest)
{
    const double far_plane = std::min(kFarMargin * farthest, ClipRange::kMaxRatio * near_plane);
    return std::max(far_plane, 2.0 * near_plane);
}

} // namespace

bool fit_clip_range(const Eigen::Matrix4d& view, const Eigen::Matrix4d& projection,
                    const std::vector<ContentBox>& boxes, ClipRange& out)
{
    Reach content, markers;
    for (const ContentBox& box : boxes)
        (box.marker ? markers : content).add(view, projection, box);
    if (!content.any())
        std::swap(content, markers);
    if (!content.any())
        return false;
    double near_plane = std::max(content.near_plane, ClipRange::kMinNear);
    double farthest = content.farthest;
    if (markers.any()) {
        // The far plane the content needs stays within range of the near plane.
        const double content_far = far_for(near_plane, content.farthest);
        near_plane = std::min(near_plane, std::max(markers.near_plane, content_far / ClipRange::kMaxRatio));
        near_plane = std::max(near_plane, ClipRange::kMinNear);
        farthest = std::max(farthest, markers.farthest);
    }
    out.near_plane = near_plane;
    out.far_plane = far_for(near_plane, farthest);
    return true;
}

} // namespace Noxa
