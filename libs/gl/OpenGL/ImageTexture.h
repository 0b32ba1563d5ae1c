#pragma once
// Upload of an 8-bit image (mesh textures, text glyphs) as an sRGB texture with mipmaps.

#include <cstdint>
#include <vector>

namespace Noxa {

class Texture2D;

// Makes the texture's unit active and binds it; uploads `rgba` (width x height, bottom row first)
// as level 0 in GL_SRGB8_ALPHA8 when it is not empty; sets 8x anisotropic filtering where the
// driver has the extension, trilinear minification, linear magnification and repeat wrapping;
// derives the mipmaps of an uploaded image and unbinds.
void upload_srgb_texture(const Texture2D& texture, int32_t width, int32_t height,
                         const std::vector<uint8_t>& rgba);

} // namespace Noxa
