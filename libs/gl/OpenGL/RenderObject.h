#pragma once
// The plain-data base of every drawable object. Renderers read these fields as uniforms and let
// the object issue its own draw call; they never own geometry. Derived objects start with this
// part, so a pointer to any render object is a pointer to its RenderObject:
//
//   auto lines = std::make_shared<LineRenderObject>();
//   lines->color = Vec4f(1.f, 0.f, 0.f, 1.f);
//   lines->add_vertices(records);          // uploads
//   line_renderer.bind("lines", view);
//   line_renderer.draw(*lines, view);
//   line_renderer.release();
//
// GL-free header.

#include "base/Utils/MatrixUtils.h"
#include "base/Utils/VectorTypes.h"

#include <array>
#include <cstdint>
#include <vector>

class QImage;

namespace Noxa {

struct RenderObject
{
    // Model matrix, column-major (translation in transform[12..14]).
    std::array<double, 16> transform = kIdentity4<double>;
    Vec4f color{1.f, 1.f, 1.f, 1.f};           // "BaseColor" / "PointColor"
    Vec4f secondary_color{1.f, 1.f, 1.f, 1.f}; // "SecondaryBaseColor"
    int32_t id = 0;                            // pick id of the object
    bool visible = true;                       // the viewer draws the object only while set
    float depth_offset = 0.f;                  // "DepthOffset"

    // The transform as floats, same column-major order.
    void transform_float(float out[16]) const;
};

// Sets the object's transform to a translation to `anchor`. Geometry far from the world origin is
// held in floats relative to an anchor nearby, which the transform carries in double.
void place_at(RenderObject& object, const Vec3d& anchor);

// Element-wise conversion of a column-major 4 x 4 matrix, same storage order.
void matrix4f_to_matrix4d(const float in[16], double out[16]);

// The image as bottom-up RGBA8 bytes (rows from the image's bottom row to its top, each pixel
// r, g, b, a), as glTexImage2D expects. `out` is replaced.
void image_to_rgba_bytes(const QImage& image, std::vector<uint8_t>& out);

} // namespace Noxa
