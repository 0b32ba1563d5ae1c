#pragma once
// Small drawing helpers shared by the renderers: the full-screen quad and the uniforms of a
// cloud's colour table and projected images.

#include "gl/OpenGL/GLResources.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Noxa {

namespace GLSL {
class Program;
}

// Two triangles over a rectangle: six vertices (x, y, u, v); attribute 0 is the position,
// attribute 1 the texture coordinate.
struct Quad
{
    ArrayBuffer buffer;
    VertexArrayObject vao;
};

// (Re)creates the quad's buffer and vertex array over the rectangle (x0, y0) - (x1, y1), with
// u = x / 2 + 1/2 and v = y / 2 + 1/2. The texture-coordinate flag is kept for callers; the
// vertices always carry them.
void create_quad(Quad& quad, bool texture_coordinates, float x0, float y0, float x1, float y1);
// Draws the quad's six vertices (an empty vertex array when it was never created).
void draw_quad(Quad& quad);

// A cloud's colour table: a texture on its unit and its number of entries.
struct ColorTable
{
    std::shared_ptr<Texture> texture;
    int32_t num_entries = 0;
};

// The images projected onto a cloud: a texture of projection matrices and up to four image
// stacks with their tiling.
struct ProjectedImageSet
{
    static constexpr int kMaxImageStacks = 4;

    std::shared_ptr<Texture> projections;
    std::array<std::shared_ptr<Texture>, kMaxImageStacks> image_stacks;
    int32_t tile_width = 0;
    int32_t tile_height = 0;
    int32_t tiles_x = 0;
    int32_t tiles_y = 0;
    int32_t tile_count = 0;
    int32_t matrices_x = 0;
    int32_t matrices_y = 0;
    int32_t reserved = 0;
    int32_t layer_width = 0;
    int32_t layer_height = 0;
    int32_t num_image_stacks = 0;
    int32_t layers_per_stack = 0;
    int32_t texture_format = 0;
};

// Binds the first num_image_stacks (at most four) image-stack textures to their units.
void bind_texture_set(const ProjectedImageSet& images);
// "SplatColorTable" (texture unit index) and "SplatColorTableSize".
void set_color_table_uniforms(const ColorTable& table, GLSL::Program& program);
// "ImageStack0".."ImageStack3", "ProjectionsSampler" and the tiling integers.
void set_image_stack_uniforms(const ProjectedImageSet& images, GLSL::Program& program);

} // namespace Noxa
