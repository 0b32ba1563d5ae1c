#pragma once
// A MoveableObject with a lens: its pose gives the view matrix, its lens settings the projection
// matrix that the renderers use. Fields of view are in degrees; the camera looks along its own -z.

#include "gl/Camera/MoveableObject.h"

#include <cstdint>
#include <vector>

namespace Noxa {

class GLCamera : public MoveableObject
{
public:
    enum ProjectionMode : uint32_t { Orthographic = 0, Perspective = 1, Custom = 2 };

    GLCamera();

    // Viewport in pixels; the viewer sets it on every resize.
    virtual void viewport(int& width, int& height) const;
    // World to eye. For eye 1 or 2 the eye lies half the eye separation to the side given by the
    // eye flag (left when 0), along the camera's x axis.
    virtual Eigen::Matrix4d viewMatrix() const;
    // Eye to clip, by projection mode; the eye does not change it. An unknown mode gives identity.
    virtual Eigen::Matrix4d projectionMatrix() const;

    // Vertical field of view from the horizontal one and the aspect.
    float getFovy() const;
    // Sets the horizontal field of view that gives this vertical one at the current aspect, and
    // switches to the perspective projection.
    void setFovy(float fovy_degrees);

    float fov() const { return m_fov; } // horizontal, degrees
    void setFov(float fov_degrees) { m_fov = fov_degrees; }
    float aspect() const { return m_aspect; } // width / height
    void setAspect(float aspect) { m_aspect = aspect; }
    float nearPlane() const { return m_near; }
    float farPlane() const { return m_far; }
    void setNear(float near_plane) { m_near = near_plane; }
    void setFar(float far_plane) { m_far = far_plane; }
    void setViewport(int width, int height);
    // The length the navigation speeds scale with (the scene observer sets it with the scene size
    // and lowers it to the depth of what is in view).
    double navigationScale() const { return m_navigation_scale; }
    void setNavigationScale(double scale) { m_navigation_scale = scale; }

    uint32_t projectionMode() const { return m_projection_mode; }
    void setProjectionMode(uint32_t mode) { m_projection_mode = mode; }
    // Extents of the orthographic box; set them before selecting the orthographic mode.
    void setOrthographicSize(double width, double height);
    void setCustomProjection(const Eigen::Matrix4d& m) { m_custom_projection = m; }

    uint32_t eye() const { return m_eye; } // 0 centre, 1 and 2 the stereo eyes
    void setEye(uint32_t eye) { m_eye = eye; }
    uint32_t eyeFlag() const { return m_eye_flag; } // 0 left, otherwise right
    void setEyeFlag(uint32_t flag) { m_eye_flag = flag; }
    float eyeSeparation() const { return m_eye_separation; }
    void setEyeSeparation(float separation) { m_eye_separation = separation; }

private:
    uint32_t m_projection_mode = Perspective;
    uint32_t m_eye = 0;
    uint32_t m_eye_flag = 0;
    float m_fov = 80.f;
    float m_aspect = 4.f / 3.f;
    float m_eye_separation = 0.064f;
    float m_near = 0.001f;
    float m_far = 1000.f;
    double m_navigation_scale = 100.0; // far / 10 of the default planes
    double m_ortho_width = 1.0;
    double m_ortho_height = 1.0;
    int32_t m_viewport_width = 1;
    int32_t m_viewport_height = 1;
    Eigen::Matrix4d m_custom_projection;
};

// The six culling planes (a, b, c, d) of a column-major view-projection matrix, in the order left,
// right, bottom, top, near, far. Each faces outwards and is scaled to a unit normal: a point p is
// inside the frustum when a p.x + b p.y + c p.z + d <= 0 for all six.
void frustum_planes_from_matrix(std::vector<Vec4f>& planes, const float m[16]);

} // namespace Noxa
