/*
 * Builds and draws a textured rectangle, and hands a cloud's colour table and projected images to
 * a shader program. Textures reach the shader by unit index: bind_texture_set puts the image
 * stacks on their units, and the uniform setters tell the samplers which units to read. All calls
 * need a current GL context.
 */
#include <GL/glew.h>

#include "gl/OpenGL/DrawUtils.h"

#include "gl/OpenGL/GLSL.h"

#include <algorithm>
#include <cstdio>

namespace Noxa {

void create_quad(Quad& quad, bool, float x0, float y0, float x1, float y1)
{
    // Fresh names for both objects mean that no attribute state of an earlier rectangle survives a
    // repeated call.
    quad.vao.destroy();
    quad.buffer.destroy();
    // Corners 0, 1, 2 and 0, 2, 3 form the two triangles, both counter-clockwise when x0 < x1 and
    // y0 < y1.
    const double corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
    float vertices[6 * 4];
    for (int i = 0; i < 6; ++i) {
        const double x = corners[i][0], y = corners[i][1];
        vertices[4 * i + 0] = static_cast<float>(x);
        vertices[4 * i + 1] = static_cast<float>(y);
        // Maps clip space to texture space: x = -1 gives u = 0, x = 0 gives 0.5 and x = 1 gives 1.
        vertices[4 * i + 2] = static_cast<float>(x * 0.5 + 0.5);
        vertices[4 * i + 3] = static_cast<float>(y * 0.5 + 0.5);
    }
    // A record is four floats, 16 bytes, with u and v starting after the two position floats at
    // byte 8.
    upload_float_records(quad.buffer, quad.vao, vertices, sizeof(vertices), 16, {{0, 2, 0}, {1, 2, 8}});
}

void draw_quad(Quad& quad)
{
    quad.vao.create();
    glBindVertexArray(quad.vao.id);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindVertexArray(0);
}

namespace {

int32_t unit_index(const std::shared_ptr<Texture>& texture)
{
    // A sampler uniform takes the index of a unit, not its enum: GL_TEXTURE3 becomes 3. A missing
    // texture gives -1.
    return texture ? static_cast<int32_t>(texture->unit) - GL_TEXTURE0 : -1;
}

} // namespace

void bind_texture_set(const ProjectedImageSet& images)
{
    // Clamping keeps the loop inside the fixed array whatever count the set carries.
    const int n = std::clamp(images.num_image_stacks, 0, ProjectedImageSet::kMaxImageStacks);
    for (int i = 0; i < n; ++i) {
        const std::shared_ptr<Texture>& texture = images.image_stacks[i];
        if (texture)
            texture->bind();
    }
}

void set_color_table_uniforms(const ColorTable& table, GLSL::Program& program)
{
    program.set_uniform1i("SplatColorTable", unit_index(table.texture));
    program.set_uniform1i("SplatColorTableSize", table.num_entries);
}

void set_image_stack_uniforms(const ProjectedImageSet& images, GLSL::Program& program)
{
    for (int i = 0; i < ProjectedImageSet::kMaxImageStacks; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "ImageStack%01d", i);
        program.set_uniform1i(name, unit_index(images.image_stacks[i]));
    }
    program.set_uniform1i("ProjectionsSampler", unit_index(images.projections));
    program.set_uniform1i("nxMatrices", images.matrices_x);
    program.set_uniform1i("nyMatrices", images.matrices_y);
    program.set_uniform1i("nTiles", images.tile_count);
    program.set_uniform1i("nTilesPerTexture", images.tiles_x * images.tiles_y);
    program.set_uniform1i("nxTiles", images.tiles_x);
    program.set_uniform1i("nyTiles", images.tiles_y);
    program.set_uniform1i("TileWidth", images.tile_width);
    program.set_uniform1i("TileHeight", images.tile_height);
    program.set_uniform1i("LayerWidth", images.layer_width);
    program.set_uniform1i("LayerHeight", images.layer_height);
    program.set_uniform1i("NImageStacks", images.num_image_stacks);
    program.set_uniform1i("NLayerPerStack", images.layers_per_stack);
    program.set_uniform1i("TexFormat", images.texture_format);
}

} // namespace Noxa
