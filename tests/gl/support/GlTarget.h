#pragma once
// Render targets and views for the drawing tests. Translation units that use GL include
// <GL/glew.h> first.

#include "base/Utils/VectorTypes.h"
#include "gl/OpenGL/GLResources.h"
#include "gl/OpenGL/TextureLayers.h"
#include "gl/OpenGL/ViewState.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace Noxa {
namespace Test {

// An off-screen frame buffer of w x h pixels: one colour attachment per given layer type
// (attachments 0, 1, ...), with a depth layer. Binding selects all attachments as draw buffers
// and sets the viewport.
class GlTarget
{
public:
    GlTarget(int width, int height, const std::vector<uint32_t>& color_types = {TextureLayers::LAYER_ID},
             bool with_depth = true);

    void bind() const;
    // Clears every attachment to `color` and the depth to 1, leaving the target bound.
    void clear(const Vec4f& color = Vec4f(0.f, 0.f, 0.f, 0.f)) const;
    // RGBA8 pixels of a colour attachment, bottom row first (float layers are clamped to 0..1).
    std::vector<uint8_t> pixels(int attachment = 0) const;
    // RGBA floats of a colour attachment, bottom row first.
    std::vector<float> float_pixels(int attachment = 0) const;
    const Texture2D& color_texture(int attachment) const;
    const Texture2D& depth_texture() const;

    int width, height;
    TextureLayers layers;
    FBO fbo;

private:
    std::vector<uint32_t> m_color;
    uint32_t m_depth = 0;
    bool m_has_depth;
};

// A view of a perspective camera at `eye` looking at `target`, with +z or `up` upwards.
ViewState look_at_view(const Vec3d& eye, const Vec3d& target, const Vec3d& up, double fov_y_degrees,
                       int width, int height, double near_plane = 0.1, double far_plane = 100.0);

// The synthetic room scan (make_synthetic_range_scan) seen from a corner toward the pillar.
ViewState room_corner_view(int width, int height);

// The installed (scrambled) shader folder of the build while it lives.
class InstalledShaders
{
public:
    InstalledShaders();
    ~InstalledShaders();

private:
    QString m_saved;
};

// RGBA8 pixel helpers (bottom row first).
struct Rgba
{
    uint8_t r, g, b, a;
};
Rgba pixel_at(const std::vector<uint8_t>& pixels, int width, int x, int y);
// Number of pixels whose alpha is above `alpha`.
int count_covered(const std::vector<uint8_t>& pixels, uint8_t alpha = 0);

} // namespace Test
} // namespace Noxa
