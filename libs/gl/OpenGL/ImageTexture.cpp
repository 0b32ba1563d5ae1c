/*
 * Fills a texture object with an RGBA image and sets how it is sampled; with an empty image only
 * the sampling state changes and stored levels stay as they are.
 */
#include <GL/glew.h>

#include "gl/OpenGL/ImageTexture.h"

#include "gl/OpenGL/GLResources.h"

namespace Noxa {

void upload_srgb_texture(const Texture2D& texture, int32_t width, int32_t height,
                         const std::vector<uint8_t>& rgba)
{
    texture.bind();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1000); // render-target layers start with one
    // `rgba` must hold width * height * 4 bytes, 64 for a 4 x 4 image. With the sRGB format GL
    // converts colours to linear when sampling and leaves alpha as it is.
    if (!rgba.empty())
        glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     rgba.data());
    if (GLEW_EXT_texture_filter_anisotropic || GLEW_ARB_texture_filter_anisotropic)
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 8.f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // A texture without an image has no levels to derive.
    if (!rgba.empty())
        glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
}

} // namespace Noxa
