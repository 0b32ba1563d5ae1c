/*
 * Builds the view and projection matrices of a camera that looks along its own -z, and extracts
 * culling planes from a combined matrix. Only the horizontal field of view is stored; the vertical
 * one is derived from it and the aspect each time it is needed, so setting the aspect after
 * setFovy changes the vertical angle. Both matrices are computed afresh from the current settings
 * on each call, with nothing cached.
 */
#include "gl/Camera/GLCamera.h"

#include <cmath>

namespace Noxa {

namespace {

constexpr double kPi = 3.14159265358979323846;

double deg_to_rad(double degrees)
{
    return degrees * kPi / 180.0;
}

double rad_to_deg(double radians)
{
    return radians * 180.0 / kPi;
}

// Eye depth -n lands on -1 and -f on +1 after the divide by w. n must be above 0 and differ from
// f, or the divisions break down.
Eigen::Matrix4d frustum(double left, double right, double bottom, double top, double n, double f)
{
    Eigen::Matrix4d m = Eigen::Matrix4d::Zero();
    m(0, 0) = 2.0 * n / (right - left);
    m(0, 2) = (right + left) / (right - left);
    m(1, 1) = 2.0 * n / (top - bottom);
    m(1, 2) = (top + bottom) / (top - bottom);
    m(2, 2) = -(f + n) / (f - n);
    m(2, 3) = -2.0 * f * n / (f - n);
    // Makes clip w equal to -z, the distance ahead of the eye.
    m(3, 2) = -1.0;
    return m;
}

Eigen::Matrix4d orthographic(double left, double right, double bottom, double top, double n, double f)
{
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m(0, 0) = 2.0 / (right - left);
    m(1, 1) = 2.0 / (top - bottom);
    m(2, 2) = -2.0 / (f - n);
    m(0, 3) = -(right + left) / (right - left);
    m(1, 3) = -(top + bottom) / (top - bottom);
    m(2, 3) = -(f + n) / (f - n);
    return m;
}

} // namespace

GLCamera::GLCamera() : m_custom_projection(Eigen::Matrix4d::Identity())
{
}

void GLCamera::viewport(int& width, int& height) const
{
    width = m_viewport_width;
    height = m_viewport_height;
}

void GLCamera::setViewport(int width, int height)
{
    m_viewport_width = width;
    m_viewport_height = height;
}

void GLCamera::setOrthographicSize(double width, double height)
{
    m_ortho_width = width;
    m_ortho_height = height;
}

Eigen::Matrix4d GLCamera::viewMatrix() const
{
    // The eye number only switches stereo on; the eye flag picks the side.
    if (m_eye != 1 && m_eye != 2)
        return transform();
    double offset = 0.5 * m_eye_separation;
    if (m_eye_flag == 0)
        offset = -offset;
    // The rotation stays as it is, so both eyes look in parallel, and only the translation is
    // recomputed for the shifted eye point.
    const Vec3d eye_point = m_position + axis(0) * offset;
    Eigen::Matrix4d m = m_rotation;
    for (int i = 0; i < 3; ++i)
        m(i, 3) = -(axis(i) | eye_point);
    return m;
}

Eigen::Matrix4d GLCamera::projectionMatrix() const
{
    const double n = m_near;
    const double f = m_far;
    switch (m_projection_mode) {
    case Perspective: {
        // The vertical field of view goes through float, as the value getFovy reports.
        const float fovy =
            static_cast<float>(rad_to_deg(2.0 * std::atan(std::tan(m_fov * kPi / 360.0) / m_aspect)));
        const double top = std::tan(fovy * kPi / 360.0) * n;
        const double bottom = -top;
        return frustum(m_aspect * bottom, m_aspect * top, bottom, top, n, f);
    }
    case Orthographic: {
        const double half_w = static_cast<float>(0.5 * m_ortho_width);
        const double half_h = static_cast<float>(0.5 * m_ortho_height);
        return orthographic(-half_w, half_w, -half_h, half_h, n, f);
    }
    case Custom:
        return m_custom_projection;
    default:
        return Eigen::Matrix4d::Identity();
    }
}

float GLCamera::getFovy() const
{
    return static_cast<float>(rad_to_deg(2.0 * std::atan(std::tan(deg_to_rad(0.5 * m_fov)) / m_aspect)));
}

void GLCamera::setFovy(float fovy_degrees)
{
    // With an aspect of 4/3, a horizontal 80 degrees corresponds to about 64.4 vertical: tan(40) /
    // (4/3) = 0.629, whose arctangent is 32.2.
    const float t = static_cast<float>(std::tan(deg_to_rad(0.5 * fovy_degrees)) * m_aspect);
    m_fov = static_cast<float>(rad_to_deg(2.0 * std::atan(t)));
    m_projection_mode = Perspective;
}

void frustum_planes_from_matrix(std::vector<Vec4f>& planes, const float m[16])
{
    planes.resize(6);
    auto row = [m](int k) { return Vec4f(m[k], m[4 + k], m[8 + k], m[12 + k]); };
    const Vec4f w = row(3);
    for (int i = 0; i < 3; ++i) {
        // The clip test -w <= x becomes -(w + x) <= 0, which turns the normal outwards.
        planes[2 * i] = -(w + row(i));
        planes[2 * i + 1] = -(w - row(i));
    }
    for (Vec4f& p : planes) {
        const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        // A degenerate matrix leaves its plane unscaled rather than filling it with NaN.
        if (length > 0.f)
            p /= length;
    }
}

} // namespace Noxa
