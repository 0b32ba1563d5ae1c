#pragma once
// A pinhole camera placed in the site. A point (X, Y, Z) in the camera frame (x right, y down,
// z forward) appears at image point (u, v) = (fx X / Z + cx, fy Y / Z + cy); pixel (x, y) is centred
// on image point (x, y), row 0 at the top.

#include <Eigen/Core>

namespace Noxa {
namespace Scene {

struct Ray
{
    Eigen::Vector3d origin;
    Eigen::Vector3d direction; // unit length
};

struct PinholeCamera
{
    int width = 0;
    int height = 0;
    double fx = 1.0, fy = 1.0, cx = 0.0, cy = 0.0;
    Eigen::Matrix4d camera_to_site = Eigen::Matrix4d::Identity();

    // The ray through image point (u, v), in site coordinates.
    Ray ray(double u, double v) const;
    // The image point of a site point; false when the point is not in front of the camera.
    bool project(const Eigen::Vector3d& site_point, double& u, double& v) const;
};

// The camera-to-parent pose of a camera at `position` looking horizontally at heading `heading_deg`
// (counter-clockwise about z from the parent's x axis), raised by `pitch_deg`, image rows running
// downwards.
Eigen::Matrix4d look_pose(double heading_deg, double pitch_deg, const Eigen::Vector3d& position);

} // namespace Scene
} // namespace Noxa
