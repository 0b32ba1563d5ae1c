/*
 * Manages a list of 2D textures that are resized together. add_layer creates a texture without
 * storage and returns its position in the list as a handle, resize allocates storage for the whole
 * list, and get_layer_data reads an id layer back to the CPU. A layer added after a resize gets no
 * storage from this class until the next one.
 */
#include <GL/glew.h>

#include "gl/OpenGL/TextureLayers.h"

#include "gl/OpenGL/GL.h"
#include "gl/OpenGL/GLResources.h"

#include <iostream>

namespace Noxa {

namespace {

struct Storage
{
    GLint internal_format;
    GLenum format;
    GLenum type;
};

// Chooses the texel format; a type without a case of its own gets the half-float colour format.
Storage storage_of(uint32_t type)
{
    switch (type) {
    case TextureLayers::LAYER_FLOAT:
        return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    case TextureLayers::LAYER_ID:
        return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureLayers::LAYER_DEPTH:
        return {GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_FLOAT};
    case TextureLayers::LAYER_COLOR:
    case TextureLayers::LAYER_NORMAL:
    default:
        return {GL_RGBA16F, GL_RGBA, GL_FLOAT};
    }
}

} // namespace

uint32_t TextureLayers::add_layer(uint32_t unit, uint32_t type)
{
    auto texture = std::make_shared<Texture2D>(unit);
    texture->create();
    texture->bind();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // Relies on the enum order: types 0 to 3 are clamped, while depth (4) keeps GL's default
    // wrapping.
    if (type < LAYER_DEPTH) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // One mip level: the layers are render targets, never minified through mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    m_layers.push_back({type, texture});
    // Handles stay valid because layers are only ever appended.
    return static_cast<uint32_t>(m_layers.size() - 1);
}

void TextureLayers::forget_names()
{
    // The id is cleared on the shared texture itself, so other owners of the pointer see 0 as
    // well.
    for (Layer& layer : m_layers)
        layer.texture->id = 0;
}

bool TextureLayers::resize(uint32_t width, uint32_t height)
{
    if (!has_current_context("TextureLayers::resize"))
        return false;
    for (const Layer& layer : m_layers) {
        const Storage s = storage_of(layer.type);
        layer.texture->bind();
        // Replaces any earlier storage: the old contents are lost and the new ones undefined until
        // something is drawn.
        glTexImage2D(GL_TEXTURE_2D, 0, s.internal_format, static_cast<GLsizei>(width),
                     static_cast<GLsizei>(height), 0, s.format, s.type, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // get_layer_data sizes its output from these, so they must match the allocated storage.
    m_width = width;
    m_height = height;
    return true;
}

bool TextureLayers::is_id_layer(uint32_t handle) const
{
    return handle < m_layers.size() && m_layers[handle].type == LAYER_ID;
}

bool TextureLayers::get_layer_data(uint32_t handle, std::vector<uint8_t>& out)
{
    if (handle >= m_layers.size()) {
        std::cerr << "get_layer_data: invalid layer handle " << handle << std::endl;
        return false;
    }
    if (!has_current_context("TextureLayers::get_layer_data"))
        return false;
    const Layer& layer = m_layers[handle];
    layer.texture->bind();
    if (layer.type != LAYER_ID) {
        std::cerr << "get_layer_data: incompatible input type" << std::endl;
        glBindTexture(GL_TEXTURE_2D, 0);
        return false;
    }
    // Widened before multiplying to avoid 32-bit overflow; 1920 x 1080 takes 8294400 bytes.
    out.resize(static_cast<size_t>(m_width) * m_height * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

void TextureLayers::get_pick_images(uint32_t handle_a, uint32_t handle_b, std::vector<uint8_t>& out_a,
                                    std::vector<uint8_t>& out_b)
{
    // Both handles are checked first, so that one bad handle leaves both outputs untouched.
    if (!is_id_layer(handle_a) || !is_id_layer(handle_b)) {
        std::cerr << "Unable to get pick image: Handle invalid" << std::endl;
        return;
    }
    get_layer_data(handle_a, out_a);
    get_layer_data(handle_b, out_b);
}

} // namespace Noxa
