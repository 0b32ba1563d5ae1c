#pragma once
// The project's registration base plane with the objects that show it: a textured grid plane, a
// square outline with its corner points and a vertical axis line through the origin. The square
// and the axis follow the world's axes; only the grid plane lies in the (possibly tilted) plane.
//
//   base_plane.plane.set(origin, u, v, 1000, 1000);
//   base_plane.center = centre;
//   base_plane.defined = true;
//   base_plane.update();
//   base_plane.set_size(s); // stored; the next update draws with it

#include "base/Geometry/BoundedPlane.h"
#include "gl/OpenGL/LineRenderObject.h"
#include "gl/OpenGL/PlaneRenderObject.h"

#include <memory>

namespace Noxa {

class RegistrationBasePlane
{
public:
    RegistrationBasePlane();

    void set_size(double size) { this->size = size; }
    void set_highlight_first_axis(bool on);
    void set_highlight_second_axis(bool on);
    // Rebuilds the four objects; they stay empty while the plane is not defined or the size is
    // below 1e-6.
    void update();
    // The centre projected onto the plane; false (output untouched) while not defined.
    bool project_point(Vec3d& out) const;

    bool defined = false;
    bool show_plane = false;
    BoundedPlane plane;
    Vec3d center{0, 0, 0};
    bool show_axis = false;
    std::shared_ptr<PlaneRenderObject> plane_object;
    std::shared_ptr<LineRenderObject> square_object;
    std::shared_ptr<VertexRenderObject> corner_object;
    std::shared_ptr<LineRenderObject> axis_object;
    bool highlight_first = false;
    bool highlight_second = false;
    double size = 0.0;
};

} // namespace Noxa
