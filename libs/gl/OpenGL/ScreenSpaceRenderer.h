#pragma once
// The full-screen passes after the scene passes: screen-space ambient occlusion from the deferred
// depth and normals with a separable blur, texture copies with or without depth, FXAA, and the
// final copy into the window with optional gamma correction, fitted to the image's aspect ratio.
// Every pass draws the full-screen quad with one program of group "PostProcess".
//
//   ScreenSpaceRenderer post;
//   post.Initialize();                      // with the viewer's context current
//   post.resize(w, h);
//   const Texture2D& ao = post.ssao(0.5f, normals, depth, view);
//   post.copy_texture(target, w, h, ao, 1.f);

#include "base/Utils/VectorTypes.h"
#include "gl/OpenGL/DrawUtils.h"
#include "gl/OpenGL/GLResources.h"

#include <array>
#include <memory>
#include <vector>

namespace Noxa {

namespace GLSL {
class Program;
}
struct ViewState;

class ScreenSpaceRenderer
{
public:
    ScreenSpaceRenderer();
    ~ScreenSpaceRenderer();
    ScreenSpaceRenderer(const ScreenSpaceRenderer&) = delete;
    ScreenSpaceRenderer& operator=(const ScreenSpaceRenderer&) = delete;

    void Initialize();
    void load_shaders();
    // With a context current: allocates the targets (SSAO ones at the SSAO size). Without one: a
    // message and nothing changed.
    void resize(int32_t width, int32_t height);
    // Takes effect at the next resize; 0 is ignored.
    void set_ssao_scale(float scale);

    // The blurred visibility (1 - occlusion, in all channels) in the SSAO target, at the SSAO size.
    const Texture2D& ssao(float radius, const Texture2D& normals, const Texture2D& depth,
                          const ViewState& view);
    void copy_texture(const FBO& target, int32_t width, int32_t height, const Texture2D& texture,
                      float alpha);
    void copy_with_depth(const FBO& target, int32_t width, int32_t height, const Texture2D& color,
                         const Texture2D& depth, float alpha);
    void apply_fxaa(int32_t width, int32_t height, const FBO& target, const Texture2D& source,
                    const FBO& work, const Texture2D& work_texture, int32_t perform_fxaa);
    // Draws into the bound frame buffer, in the viewport that fits a w2 x h2 image into w1 x h1.
    void gamma_correction(int32_t w1, int32_t h1, int32_t w2, int32_t h2, const Texture2D& texture,
                          float alpha, int32_t gamma);

    // (x, y, width, height) of a w2 x h2 image fitted into w1 x h1, centred.
    static std::array<int32_t, 4> aspect_fit_viewport(int32_t w1, int32_t h1, int32_t w2, int32_t h2);
    // trunc(size x scale + 0.5) per axis, in float.
    static std::array<int32_t, 2> ssao_size(int32_t width, int32_t height, float scale);
    // The fixed-seed SSAO kernel (64 hemisphere samples) and noise (64 vectors in the xy plane).
    static void make_ssao_kernel(std::vector<Vec3f>& kernel, std::vector<Vec3f>& noise);

    const std::vector<Vec3f>& kernel() const { return m_kernel; }
    const std::vector<Vec3f>& noise() const { return m_noise; }
    float ssao_scale() const { return m_ssao_scale; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    const Texture2D& ssao_texture() const { return m_ssao_target; }
    const Texture2D& ssao_blur_texture() const { return m_ssao_blur; }

    std::shared_ptr<GLSL::Program> quad_program, blur, fxaa, nm_ssao, ssao_program, reflections, transformer;

private:
    void create_textures();
    void blur_ssao();
    // Binds the texture on its unit and sets `sampler` to the unit's index.
    static void bind_sampler(GLSL::Program& program, const char* sampler, const Texture2D& texture);
    // Program "quad" with "ModelViewProjection" = identity: "Texture", "alpha", "copyDepth".
    void draw_copy(const Texture2D& texture, float alpha, int32_t copy_depth, int32_t gamma);

    Quad m_quad;
    Texture2D m_normalmapping_result;
    Texture2D m_ssao_target;
    Texture2D m_ssao_blur;
    Texture2D m_ssao_noise;
    FBO m_normalmapping_fbo;
    FBO m_ssao_fbo;
    FBO m_ssao_blur_fbo;
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::vector<Vec3f> m_kernel;
    std::vector<Vec3f> m_noise;
    float m_ssao_scale = 1.f;
};

} // namespace Noxa
