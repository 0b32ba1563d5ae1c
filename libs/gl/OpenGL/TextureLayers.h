#pragma once
// The render-target textures of one user (splat renderer, viewer, text objects): a list of typed
// 2D texture layers that are resized together. Id layers (8-bit RGBA) can be read back whole.

#include <cstdint>
#include <memory>
#include <vector>

namespace Noxa {

class Texture2D;

class TextureLayers
{
public:
    enum LayerType : uint32_t {
        LAYER_COLOR = 0,  // GL_RGBA16F
        LAYER_FLOAT = 1,  // GL_RGBA32F
        LAYER_ID = 2,     // GL_RGBA8: object and primitive ids for picking
        LAYER_NORMAL = 3, // GL_RGBA16F
        LAYER_DEPTH = 4,  // GL_DEPTH_COMPONENT32
    };

    struct Layer
    {
        uint32_t type;
        std::shared_ptr<Texture2D> texture;
    };

    // Creates a texture on `unit` (GL_TEXTUREn) with linear filters (and clamp-to-edge wrapping
    // below the depth type); storage comes with the next resize. Returns the layer's handle.
    uint32_t add_layer(uint32_t unit, uint32_t type);

    // With a context current: allocates every layer at width x height. Without one: a message,
    // false, nothing changed.
    bool resize(uint32_t width, uint32_t height);

    // With a context current: reads an id layer (width x height x 4 bytes, bottom row first). Any
    // other layer type: "get_layer_data: incompatible input type", false, `out` unchanged.
    bool get_layer_data(uint32_t handle, std::vector<uint8_t>& out);

    // Reads both id layers, or neither ("Unable to get pick image: Handle invalid").
    void get_pick_images(uint32_t handle_a, uint32_t handle_b, std::vector<uint8_t>& out_a,
                         std::vector<uint8_t>& out_b);

    // For a context that is gone: drops the texture names, so that destruction issues no GL call.
    void forget_names();

    const std::vector<Layer>& layers() const { return m_layers; }
    const Texture2D& texture(uint32_t handle) const { return *m_layers.at(handle).texture; }
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }

private:
    bool is_id_layer(uint32_t handle) const;

    std::vector<Layer> m_layers;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

} // namespace Noxa
