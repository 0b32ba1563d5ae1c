/*
 * Runs the full-screen passes by drawing one quad with a different program and target each time.
 * Initialize creates the programs, textures, frame buffers and quad; resize then gives the targets
 * their storage, so both must run before a pass. ssao renders into its target and blurs it by
 * alternating with a second texture, while the copy, FXAA and gamma passes go through draw_copy.
 * Passes change GL state such as depth test, blending and viewport without restoring it, so the
 * caller sets what it needs afterwards.
 */
#include <GL/glew.h>

#include "gl/OpenGL/ScreenSpaceRenderer.h"

#include "base/Utils/MatrixUtils.h"
#include "gl/OpenGL/GL.h"
#include "gl/OpenGL/GLSL.h"
#include "gl/OpenGL/ProgramBinding.h"
#include "gl/OpenGL/Renderer.h"
#include "gl/OpenGL/ViewState.h"

#include <cmath>
#include <iostream>
#include <random>

namespace Noxa {

namespace {

// Gives the texture new storage with undefined contents. The texture object stays the same, so a
// frame buffer it is attached to needs no new attachment after a resize.
void allocate(const Texture2D& texture, int32_t width, int32_t height)
{
    texture.bind();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Selects the target and its first colour attachment but leaves the viewport alone; callers set it
// where they need another one.
void bind_target(const FBO& target)
{
    glBindFramebuffer(GL_FRAMEBUFFER, target.id);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
}

} // namespace

// Fixes the texture unit of each texture. The SSAO target and the noise can share unit 3 because
// ssao samples only the noise and the blur samples only the target. Normals and depth passed to
// ssao must therefore sit on other units, or binding the noise would displace them.
ScreenSpaceRenderer::ScreenSpaceRenderer()
    : m_normalmapping_result(GL_TEXTURE2), m_ssao_target(GL_TEXTURE3), m_ssao_blur(GL_TEXTURE4),
      m_ssao_noise(GL_TEXTURE3)
{
    make_ssao_kernel(m_kernel, m_noise);
}

ScreenSpaceRenderer::~ScreenSpaceRenderer() = default;

void ScreenSpaceRenderer::make_ssao_kernel(std::vector<Vec3f>& kernel, std::vector<Vec3f>& noise)
{
    // The standard fixes the output of mt19937 for a given seed, so the kernel and noise are the
    // same on every platform. One generator feeds both: an extra draw in the kernel loop would
    // change all the noise too.
    std::mt19937 generator(5489u);
    // Divides by 2^32 to map the 32-bit output to 0..1; the largest outputs round up to exactly 1
    // in float.
    auto draw = [&generator]() { return static_cast<float>(generator()) / 4294967296.0f; };
    kernel.clear();
    for (int i = 0; i < 64; ++i) {
        // Drawn in separate statements because the evaluation order of function arguments is
        // unspecified, and the order decides which number becomes which axis.
        const float z = draw();
        const float y = draw();
        const float x = draw();
        // x and y cover -1..1 but z only 0..1, which keeps the samples in the upper hemisphere.
        Vec3f sample(2.f * x - 1.f, 2.f * y - 1.f, z);
        sample.normalize_cond();
        sample *= draw();
        const float t = static_cast<float>(i) / 64.f;
        // Packs the samples towards the origin, as the factor grows with the square of the index:
        // 0.1 for i = 0, 0.325 for i = 32 and about 0.97 for i = 63.
        sample *= 0.1f + 0.9f * t * t;
        kernel.push_back(sample);
    }
    noise.clear();
    for (int i = 0; i < 64; ++i) {
        const float y = draw();
        const float x = draw();
        noise.emplace_back(2.f * x - 1.f, 2.f * y - 1.f, 0.f);
    }
}

// Rounds to the nearest pixel for positive sizes: 1921 x 1081 at scale 0.5 gives 961 x 541.
std::array<int32_t, 2> ScreenSpaceRenderer::ssao_size(int32_t width, int32_t height, float scale)
{
    return {static_cast<int32_t>(static_cast<float>(width) * scale + 0.5f),
            static_cast<int32_t>(static_cast<float>(height) * scale + 0.5f)};
}

std::array<int32_t, 4> ScreenSpaceRenderer::aspect_fit_viewport(int32_t w1, int32_t h1, int32_t w2,
                                                                int32_t h2)
{
    // An empty target or image has no aspect ratio: the whole target.
    if (w1 <= 0 || h1 <= 0 || w2 <= 0 || h2 <= 0)
        return {0, 0, w1, h1};
    const double a1 = static_cast<double>(w1) / h1;
    const double a2 = static_cast<double>(w2) / h2;
    if (std::fabs(a1 - a2) < 1e-10)
        return {0, 0, w1, h1};
    // The image is relatively wider than the target, so it takes the full width with bars above
    // and below: 2000 x 1000 into 1000 x 1000 gives {0, 250, 1000, 500}.
    if (a2 > a1) {
        const int32_t h = static_cast<int32_t>(w1 / a2 + 0.5);
        return {0, (h1 - h) / 2, w1, h};
    }
    // The image is relatively narrower, so it takes the full height with bars left and right: 500
    // x 500 into 1000 x 500 gives {250, 0, 500, 500}.
    const int32_t w = static_cast<int32_t>(h1 * a2 + 0.5);
    return {(w1 - w) / 2, 0, w, h1};
}

void ScreenSpaceRenderer::Initialize()
{
    std::cout << "ScreenSpaceRenderer::Initialize" << std::endl;
    load_shaders();
    // The textures need their ids before the loop below can attach them; their storage follows in
    // resize.
    create_textures();
    const std::pair<FBO*, Texture2D*> targets[3] = {{&m_normalmapping_fbo, &m_normalmapping_result},
                                                    {&m_ssao_fbo, &m_ssao_target},
                                                    {&m_ssao_blur_fbo, &m_ssao_blur}};
    for (const auto& t : targets) {
        t.first->create();
        t.first->attach_color_texture(GL_COLOR_ATTACHMENT0, t.second->id);
        glBindFramebuffer(GL_FRAMEBUFFER, t.first->id);
        std::cout << "Checking normalmapping Result FBO... ";
        FBO::check_status();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    create_quad(m_quad, true, -1.f, -1.f, 1.f, 1.f);
}

void ScreenSpaceRenderer::load_shaders()
{
    // All seven programs share one interface, so a shader added to this table must use attribute 0
    // "Vertex", attribute 1 "TexCoord" and the output "FragColor".
    const std::pair<std::shared_ptr<GLSL::Program>*, const char*> programs[7] = {
        {&quad_program, "quad"},      {&blur, "blur"},         {&fxaa, "fxaa"},
        {&nm_ssao, "nm_ssao"},        {&ssao_program, "ssao"}, {&reflections, "reflections"},
        {&transformer, "transformer"}};
    for (const auto& p : programs)
        load_bound_program(*p.first, "PostProcess",
                           {p.second, {{0, "Vertex"}, {1, "TexCoord"}}, {"FragColor"}});
    std::cout << "Shader Loaded..." << std::endl;
}

void ScreenSpaceRenderer::create_textures()
{
    for (Texture2D* t : {&m_normalmapping_result, &m_ssao_target, &m_ssao_blur}) {
        t->create();
        glBindTexture(GL_TEXTURE_2D, t->id);
        // GL's default minification filter expects mipmaps, which these textures do not have, so
        // it must be replaced for them to be sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Clamping keeps filters that read past the border from picking up pixels of the opposite
        // edge.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    m_ssao_noise.create();
    glBindTexture(GL_TEXTURE_2D, m_ssao_noise.id);
    // Nearest filtering returns the stored vectors unmixed, and the repeat lets the small tile
    // cover the whole screen.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT);
    // 8 x 8 texels take exactly the 64 noise vectors, so this size and the count in
    // make_ssao_kernel must change together. The float format keeps their negative components.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB32F, 8, 8, 0, GL_RGB, GL_FLOAT, m_noise.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

void ScreenSpaceRenderer::resize(int32_t width, int32_t height)
{
    // GL calls need a current context; returning here keeps the stored size in step with the
    // allocated textures.
    if (!has_current_context("ScreenSpaceRenderer::resize"))
        return;
    allocate(m_normalmapping_result, width, height);
    m_width = width;
    m_height = height;
    const std::array<int32_t, 2> size = ssao_size(width, height, m_ssao_scale);
    allocate(m_ssao_target, size[0], size[1]);
    allocate(m_ssao_blur, size[0], size[1]);
}

void ScreenSpaceRenderer::set_ssao_scale(float scale)
{
    if (scale != 0.f)
        m_ssao_scale = scale;
}

void ScreenSpaceRenderer::bind_sampler(GLSL::Program& program, const char* sampler, const Texture2D& texture)
{
    texture.bind();
    // A sampler uniform takes the unit's index, not its enum: GL_TEXTURE3 becomes 3.
    program.set_uniform1i(sampler, static_cast<int32_t>(texture.unit) - GL_TEXTURE0);
}

const Texture2D& ScreenSpaceRenderer::ssao(float radius, const Texture2D& normals, const Texture2D& depth,
                                           const ViewState& view)
{
    const std::array<int32_t, 2> size = ssao_size(m_width, m_height, m_ssao_scale);
    bind_target(m_ssao_fbo);
    glClearColor(0.f, 0.f, 0.f, 0.f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The quad has to reach every pixel and replace its value, so depth testing and blending are
    // off. They are still off on return, as are depth writes.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glViewport(0, 0, size[0], size[1]);
    if (ssao_program && ssao_program->bind()) {
        Renderer::set_common_uniforms(ssao_program, view);
        bind_sampler(*ssao_program, "TextureDepths", depth);
        bind_sampler(*ssao_program, "TextureNormals", normals);
        bind_sampler(*ssao_program, "TextureNoise", m_ssao_noise);
        ssao_program->set_uniform3fv_array("samples", m_kernel);
        ssao_program->set_uniform2fv("SSAOSize",
                                     Vec2f(static_cast<float>(size[0]), static_cast<float>(size[1])));
        ssao_program->set_uniform1f("ssaoRadius", radius);
        draw_quad(m_quad);
        GLSL::Program::release();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The blur sets no viewport of its own and relies on the one set above.
    blur_ssao();
    // The blur's last draw goes into this texture, so it holds the final result. It is a member,
    // and the next call overwrites it.
    return m_ssao_target;
}

void ScreenSpaceRenderer::blur_ssao()
{
    if (!blur || !blur->bind())
        return;
    const std::array<int32_t, 2> size = ssao_size(m_width, m_height, m_ssao_scale);
    // One texel in texture coordinates along the blur axis, for example 1/960 for a width of 960.
    const Vec4f horizontal(1.f / static_cast<float>(size[0]), 0.f, 0.f, 0.f);
    const Vec4f vertical(0.f, 1.f / static_cast<float>(size[1]), 0.f, 0.f);
    // Each round blurs horizontally from the target into the second texture, then vertically back.
    // Two textures are needed because GL does not define sampling from the texture being rendered
    // to, and the even number of draws ends in the SSAO target.
    for (int pass = 0; pass < 3; ++pass) {
        bind_target(m_ssao_blur_fbo);
        bind_sampler(*blur, "Texture", m_ssao_target);
        blur->set_uniform4fv("uDirection", horizontal);
        draw_quad(m_quad);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        bind_target(m_ssao_fbo);
        bind_sampler(*blur, "Texture", m_ssao_blur);
        blur->set_uniform4fv("uDirection", vertical);
        draw_quad(m_quad);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    GLSL::Program::release();
}

// Draws into whatever frame buffer and viewport are current, so callers set both first. Without a
// usable program nothing is drawn.
void ScreenSpaceRenderer::draw_copy(const Texture2D& texture, float alpha, int32_t copy_depth, int32_t gamma)
{
    if (!quad_program || !quad_program->bind())
        return;
    // The quad spans -1..1 on both axes, so the identity makes it fill the viewport.
    quad_program->set_uniform_matrix4fv("ModelViewProjection", kIdentity4<float>.data());
    bind_sampler(*quad_program, "Texture", texture);
    quad_program->set_uniform1f("alpha", alpha);
    quad_program->set_uniform1i("copyDepth", copy_depth);
    quad_program->set_uniform1i("GammaCorrection", gamma);
    draw_quad(m_quad);
    GLSL::Program::release();
}

void ScreenSpaceRenderer::copy_texture(const FBO& target, int32_t width, int32_t height,
                                       const Texture2D& texture, float alpha)
{
    bind_target(target);
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, width, height);
    draw_copy(texture, alpha, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void ScreenSpaceRenderer::copy_with_depth(const FBO& target, int32_t width, int32_t height,
                                          const Texture2D& color, const Texture2D& depth, float alpha)
{
    bind_target(target);
    glViewport(0, 0, width, height);
    // Uniform values belong to the program and the texture stays bound to its unit, so this
    // setting survives the release and still holds when draw_copy binds the program again. Colour
    // and depth must be on different units, since draw_copy binds the colour texture afterwards.
    if (quad_program && quad_program->bind()) {
        bind_sampler(*quad_program, "DepthTexture", depth);
        GLSL::Program::release();
    }
    // The depth test stays as the caller left it, and GL writes depth only while that test is
    // enabled.
    draw_copy(color, alpha, 1, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void ScreenSpaceRenderer::apply_fxaa(int32_t width, int32_t height, const FBO& target,
                                     const Texture2D& source, const FBO& work, const Texture2D& work_texture,
                                     int32_t perform_fxaa)
{
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    // FXAA reads from this copy, not from the source, so the source may be the texture attached to
    // the target.
    bind_target(work);
    draw_copy(source, 1.f, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!fxaa || !fxaa->bind())
        return;
    bind_target(target);
    // Width and height only give the size of one texel here; both draws use the caller's viewport.
    fxaa->set_uniform2fv("texcoordOffset",
                         Vec2f(1.f / static_cast<float>(width), 1.f / static_cast<float>(height)));
    bind_sampler(*fxaa, "Texture", work_texture);
    fxaa->set_uniform1i("PerformFXAA", perform_fxaa);
    draw_quad(m_quad);
    GLSL::Program::release();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void ScreenSpaceRenderer::gamma_correction(int32_t w1, int32_t h1, int32_t w2, int32_t h2,
                                           const Texture2D& texture, float alpha, int32_t gamma)
{
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    const std::array<int32_t, 4> v = aspect_fit_viewport(w1, h1, w2, h2);
    // Nothing is cleared here, so the bars beside the fitted image keep what the frame buffer held
    // before.
    glViewport(v[0], v[1], v[2], v[3]);
    draw_copy(texture, alpha, 0, gamma);
}

} // namespace Noxa
