/*
 * Turns a draw-mode name into GL passes over a list of splat clouds. draw() updates the clouds'
 * visibility, looks the name up in kModes and hands the row to a single pass or to the blended
 * sequence of depth, accumulation and normalize; both send clouds through draw_cloud, which sets
 * uniforms and lets the cloud's manager issue the calls. The passes share GL state that outlives a
 * call, above all the depth mask, which normalize_pass leaves off and clear_fbo turns on again, so
 * clear_fbo belongs before each frame's blended draw. Until Initialize has run, drawing and
 * clearing return at once.
 */
#include <GL/glew.h>

#include "gl/OpenGL/SplatRenderer.h"

#include "base/Utils/ColorConversion.h"
#include "gl/OpenGL/ClipPlanes.h"
#include "gl/OpenGL/GL.h"
#include "gl/OpenGL/GLSL.h"
#include "gl/OpenGL/ProgramBinding.h"
#include "gl/OpenGL/RenderMatrices.h"
#include "gl/OpenGL/SplatLODManager.h"
#include "gl/OpenGL/SplatRenderObject.h"
#include "gl/OpenGL/ViewState.h"

#include <iostream>

namespace Noxa {

// Programs of a mode draw through the cloud's manager with these extra steps.
enum class SplatRenderer::Extra {
    None,
    PointSize,  // glPointSize and "PointSize" from the cloud's point size
    ColorTable, // the cloud's colour-table texture bound for its draw
    Textured,   // the cloud's projected images bound; clouds without them are not drawn
    Depth,      // one draw buffer, cleared to the far distance; level 0, no occlusion queries
};

// A row holds pointers to members, not programs, so the table can be constant and still reach
// whatever program the renderer holds at draw time, through this->*mode.program.
struct SplatRenderer::Mode
{
    // Compared exactly, case and spaces included. It is also the key under which a missing program
    // is reported once.
    const char* name;
    std::shared_ptr<GLSL::Program> SplatRenderer::*program;
    // Passed on to the manager's render(); its letters have to agree with the attribute locations
    // that program_rows() gives the program.
    const char* layout;
    // Applied by draw_single_pass alone: the forward path and the blended passes switch program
    // point size on whatever the row says.
    int program_point_size; // 1 on, 0 off
    Extra extra;
    // The blended modes: the accumulation pass's program and layout (the first program draws depth).
    std::shared_ptr<GLSL::Program> SplatRenderer::*second = nullptr;
    // Null together with `second` in the single-pass rows; draw() takes a non-null `second` as the
    // sign of a blended mode.
    const char* second_layout = nullptr;
};

namespace {

using Mode = SplatRenderer::Mode;
using R = SplatRenderer;

// Rows that leave out the last two fields are single-pass. In a blended row the extra step applies
// to both cloud passes, so a textured cloud without projections is skipped in the depth pass as
// well as in the accumulation.
const Mode kModes[] = {
    {"Points", &R::points, "pcs", 0, R::Extra::PointSize},
    {"Points Simple Shaded", &R::points_simple_shaded, "pns", 0, R::Extra::PointSize},
    {"Points One Color", &R::points_one_color, "ps", 1, R::Extra::PointSize},
    {"Billboards", &R::billboard, "pncsl", 1, R::Extra::None},
    {"Billboards Spheremap", &R::billboard_spheremap, "pncs", 1, R::Extra::None},
    {"Billboards Simple Shaded", &R::billboard_simple_shaded, "pncsl", 1, R::Extra::None},
    {"Billboards Color Table Simple Shaded", &R::billboard_color_table_simple_shaded, "pnisl", 1,
     R::Extra::ColorTable},
    {"Billboards One Color", &R::billboard_one_color, "pnls", 1, R::Extra::None},
    {"Billboards Textured", &R::billboard_pass2_tex, "pnisl", 1, R::Extra::Textured},
    {"Billboard Depth", &R::billboard_depth, "pnls", 1, R::Extra::Depth},
    {"Billboards Blend", &R::billboard_depth, "pnls", 1, R::Extra::None, &R::billboard, "pncsl"},
    {"Billboards Textured Blend", &R::billboard_pass1, "pnisl", 1, R::Extra::Textured,
     &R::billboard_pass2_tex, "pnisl"},
};

// Linear scan of the table. The result points into static storage and stays valid; an unknown name
// gives null, which draw() reports.
const Mode* find_mode(const std::string& name)
{
    for (const Mode& mode : kModes)
        if (name == mode.name)
            return &mode;
    return nullptr;
}

const std::vector<const char*> kColorOutputs = {"FragDataColor", "FragDataNormal"};

// In load order. The pick program reads no colour (its point ids are vertex ids), and the textured
// depth pass no index: neither binds the location it would not use.
const std::vector<ProgramRow<SplatRenderer>>& program_rows()
{
    // Built on the first call and kept. Locations follow the layout strings of kModes: for "pncsl"
    // billboard has Center 0, Normal 1, Color 2, Status 3 and ClipLine 4, while for "pnls"
    // billboard_depth has ClipLine 2 and Status 3. Changing one side alone would feed an attribute
    // the wrong data.
    static const std::vector<ProgramRow<SplatRenderer>> rows = {
        {&R::points_simple_shaded,
         {"points_simple_shaded", {{0, "Center"}, {1, "Normal"}, {2, "Status"}}, kColorOutputs}},
        {&R::points, {"points", {{0, "Center"}, {1, "Color"}, {2, "Status"}}, kColorOutputs}},
        {&R::points_one_color, {"points_one_color", {{0, "Center"}, {1, "Status"}}, {"FragDataColor"}}},
        {&R::billboard,
         {"billboard",
          {{0, "Center"}, {1, "Normal"}, {2, "Color"}, {3, "Status"}, {4, "ClipLine"}},
          kColorOutputs}},
        {&R::billboard_spheremap,
         {"billboard_spheremap", {{0, "Center"}, {1, "Normal"}, {2, "Color"}, {3, "Status"}}, kColorOutputs}},
        {&R::billboard_simple_shaded,
         {"billboard_simple_shaded",
          {{0, "Center"}, {1, "Normal"}, {2, "Color"}, {3, "Status"}, {4, "ClipLine"}},
          kColorOutputs}},
        {&R::billboard_color_table_simple_shaded,
         {"billboard_color_table_simple_shaded",
          {{0, "Center"}, {1, "Normal"}, {2, "Index"}, {3, "Status"}, {4, "ClipLine"}},
          kColorOutputs}},
        {&R::billboard_one_color,
         {"billboard_one_color",
          {{0, "Center"}, {1, "Normal"}, {2, "ClipLine"}, {3, "Status"}},
          kColorOutputs}},
        {&R::billboard_depth,
         {"billboard_depth", {{0, "Center"}, {1, "Normal"}, {2, "ClipLine"}, {3, "Status"}}, {}}},
        {&R::billboard_pick,
         {"billboard_pick",
          {{0, "Center"}, {1, "Normal"}, {3, "Status"}},
          {"FragDataColorPoint", "FragDataColorCloud"}}},
        {&R::billboard_pass1,
         {"billboard_pass1", {{0, "Center"}, {1, "Normal"}, {3, "Status"}, {4, "ClipLine"}}, {}}},
        {&R::billboard_pass2_tex,
         {"billboard_pass2_tex",
          {{0, "Center"}, {1, "Normal"}, {2, "Index"}, {3, "Status"}, {4, "ClipLine"}},
          kColorOutputs}},
        {&R::normalize, {"normalize", {{0, "Vertex"}, {1, "TexCoord"}}, kColorOutputs}},
    };
    return rows;
}

// Uniform names made once: they are set for every cloud of every frame.
const std::string kModelView = "ModelView";
const std::string kModelViewProjection = "ModelViewProjection";
const std::string kRadiusBaseFactor = "RadiusBaseFactor";
const std::string kBackfaceCulling = "BackfaceCulling";
const std::string kSplatClipping = "SplatClipping";
const std::string kVisualizeNormals = "VisualizeNormals";
const std::string kPointColor = "PointColor";
const std::string kFading = "Fading";
const std::string kHighlightStatus = "HighlightStatus";
const std::string kDepthOffset = "DepthOffset";
const std::string kRadiusDistanceScaling = "RadiusDistanceScaling";
const std::string kPointSize = "PointSize";
const std::string kColorCloudId = "ColorCloudId";

// Fragment output 0 goes to attachment 0 and output 1 to attachment 1. The depth mode passes a
// count of 1 and so uses the first entry alone.
const GLenum kTwoBuffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};

// Clears switches of a manager's stops for one draw and restores them.
class StopsOverride
{
public:
    // Both old values are saved before either switch is cleared, and a false flag leaves its
    // switch alone. Overrides can therefore nest: the inner one saves and restores the already
    // cleared value, and the outer one then brings back the original. The manager has to outlive
    // the object.
    StopsOverride(SplatLODManager& manager, bool clear_occlusion, bool clear_ring)
        : m_stops(manager.stops()), m_occlusion(m_stops.occlusion_switch), m_ring(m_stops.ring_switch)
    {
        if (clear_occlusion)
            m_stops.occlusion_switch = false;
        if (clear_ring)
            m_stops.ring_switch = false;
    }
    ~StopsOverride()
    {
        m_stops.occlusion_switch = m_occlusion;
        m_stops.ring_switch = m_ring;
    }

private:
    // Must stay declared before the two saved values, which are initialised by reading through it.
    LODStops& m_stops;
    bool m_occlusion, m_ring;
};

} // namespace

// These are the names that program_rows() lists, so the two lists have to change together.
SplatRenderer::SplatRenderer()
{
    for (const char* name :
         {"points", "points_simple_shaded", "points_one_color", "billboard", "billboard_spheremap",
          "billboard_simple_shaded", "billboard_one_color", "billboard_color_table_simple_shaded",
          "billboard_depth", "billboard_pick", "billboard_pass1", "billboard_pass2_tex", "normalize"})
        add_shader(name, true);
}

SplatRenderer::~SplatRenderer() = default;

// The order matters: the layers must exist before create_fbos reads their texture ids, and the
// initialized flag comes last because the drawing methods test it. The two pick layers reuse
// texture units 1 and 2 of colour and normal; normalize_pass samples only depth, colour and
// normal, which sit on units of their own.
void SplatRenderer::Initialize()
{
    std::cout << "SplatRenderer::Initialize\n";
    load_shaders();
    m_layer_depth = m_layers.add_layer(GL_TEXTURE0, TextureLayers::LAYER_DEPTH);
    m_layer_color = m_layers.add_layer(GL_TEXTURE1, TextureLayers::LAYER_COLOR);
    m_layer_normal = m_layers.add_layer(GL_TEXTURE2, TextureLayers::LAYER_NORMAL);
    m_layer_pick_a = m_layers.add_layer(GL_TEXTURE1, TextureLayers::LAYER_ID);
    m_layer_pick_b = m_layers.add_layer(GL_TEXTURE2, TextureLayers::LAYER_ID);
    create_fbos();
    create_quad(m_quad, true, -1.f, -1.f, 1.f, 1.f);
    set_initialized(true);
}

void SplatRenderer::load_shaders()
{
    load_bound_programs(*this, "SplatRenderer", program_rows());
    std::cout << "Shader Loaded..." << std::endl;
}

namespace {

// A target of the renderer: the shared depth layer and two colour layers, its status reported.
void build_target(FBO& fbo, uint32_t depth, uint32_t color0, uint32_t color1, const char* label)
{
    fbo.create();
    fbo.attach_depth_texture(depth, GL_TEXTURE_2D);
    fbo.attach_color_texture(GL_COLOR_ATTACHMENT0, color0);
    fbo.attach_color_texture(GL_COLOR_ATTACHMENT1, color1);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo.id);
    std::cout << label;
    FBO::check_status();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

} // namespace

// Both targets attach the same depth texture, so clearing or drawing depth in one changes what the
// other tests against.
void SplatRenderer::create_fbos()
{
    std::cout << "SplatRenderer::Creating Framebuffer objects." << std::endl;
    const uint32_t depth = m_layers.texture(m_layer_depth).id;
    build_target(m_splat_fbo, depth, m_layers.texture(m_layer_color).id, m_layers.texture(m_layer_normal).id,
                 "Checking FBO splats... ");
    build_target(m_pick_fbo, depth, m_layers.texture(m_layer_pick_a).id, m_layers.texture(m_layer_pick_b).id,
                 "Checking Pick FBO... ");
}

// Negative sizes reach the layers as 0. When the layers report false, the stored size stays as it
// was; that size feeds the pixel count in draw() and the viewport in draw_pick.
void SplatRenderer::resize(int32_t width, int32_t height)
{
    if (!m_layers.resize(uint32_t(width > 0 ? width : 0), uint32_t(height > 0 ? height : 0)))
        return;
    m_width = width;
    m_height = height;
}

void SplatRenderer::clear_fbo()
{
    if (!is_initialized())
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, m_splat_fbo.id);
    glClearColor(0.f, 0.f, 0.f, 0.f);
    // glClear obeys the depth mask, and normalize_pass leaves it off. Without this line the depth
    // of the last blended draw would survive, and the next depth pass could not write. The colours
    // must start at zero because the accumulation adds to them.
    glDepthMask(GL_TRUE);
    glDrawBuffers(2, kTwoBuffers);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Leaves the program bound on success, so that callers can set further uniforms; they release it
// after the draw.
void SplatRenderer::set_uniforms(const std::shared_ptr<GLSL::Program>& program,
                                 const SplatRenderObject& cloud, const ViewState& view, bool depth_pass)
{
    if (!is_initialized() || !program || !program->bind())
        return;
    set_common_uniforms(program, view);
    const ObjectMatrices m = object_matrices(view, cloud);
    program->set_uniform_matrix4fv(kModelView, m.model_view, false);
    program->set_uniform_matrix4fv(kModelViewProjection, m.model_view_projection, false);

    program->set_uniform1f(kRadiusBaseFactor, RadiusBaseFactor);
    program->set_uniform1i(kBackfaceCulling, BackfaceCulling ? 1 : 0);
    program->set_uniform1i(kSplatClipping, SplatClipping ? 1 : 0);
    program->set_uniform1i(kVisualizeNormals, VisualizeNormals ? 1 : 0);
    program->set_uniform4fv(kPointColor, cloud.color);
    program->set_uniform1i(kFading, Fading);
    program->set_uniform1i(kHighlightStatus, HighlightStatus);
    // The depth pass subtracts the blend offset, the accumulation pass does not, and the
    // difference is the margin within which splats are blended. With a cloud offset of 0.01 and
    // the default 0.00149012, the depth pass gets 0.00850988 and the accumulation 0.01.
    program->set_uniform1f(kDepthOffset,
                           depth_pass ? cloud.depth_offset - m_blend_depth_offset : cloud.depth_offset);
    program->set_uniform1f(kRadiusDistanceScaling, cloud.radius_distance_scaling);
    if (cloud.projected_images)
        set_image_stack_uniforms(*cloud.projected_images, *program);
    if (cloud.color_table)
        set_color_table_uniforms(*cloud.color_table, *program);
    if (ClipPlanes* planes = clip_planes())
        planes->set_uniforms(program, view);
}

// `reuse` goes straight to the manager and is set for the accumulation pass, which must repeat the
// cells of the depth pass. `depth_pass` selects the shifted depth offset and keeps occlusion
// queries available to the first textured pass.
void SplatRenderer::draw_cloud(const std::shared_ptr<GLSL::Program>& program, const char* layout, Extra extra,
                               SplatRenderObject& cloud, const ViewState& view, bool reuse, bool depth_pass)
{
    SplatLODManager* manager = cloud.lod_manager.get();
    if (!program || !manager)
        return;
    const bool textured = extra == Extra::Textured;
    if (textured && (!cloud.projected_images || !cloud.projected_images->projections))
        return; // the textured programs sample the cloud's images: nothing to draw without them
    set_uniforms(program, cloud, view, depth_pass);
    const Texture* table = nullptr;
    switch (extra) {
    // The size is given twice because GL ignores glPointSize while GL_PROGRAM_POINT_SIZE is
    // enabled; the shader then needs the uniform.
    case Extra::PointSize: {
        const uint32_t size =
            cloud.point_size == SplatRenderObject::kPointSizeUnset ? m_default_point_size : cloud.point_size;
        glPointSize(float(size));
        program->set_uniform1f(kPointSize, float(size));
        break;
    }
    case Extra::ColorTable:
        // Unlike the textured case, a cloud without a table is still drawn, just with no table
        // bound.
        if (cloud.color_table && cloud.color_table->texture) {
            table = cloud.color_table->texture.get();
            table->bind();
        }
        break;
    case Extra::Textured:
        cloud.projected_images->projections->bind();
        bind_texture_set(*cloud.projected_images);
        // Binding the image set may leave another texture unit active; later code expects unit 0.
        glActiveTexture(GL_TEXTURE0);
        break;
    default:
        break;
    }
    {
        // The depth target and the textured single pass draw every cell in the frustum.
        const bool no_queries = extra == Extra::Depth || (textured && !depth_pass && !reuse);
        // "Billboard Depth" clears both switches and "Billboards Textured" the occlusion switch
        // alone. The blended modes clear neither here: their depth pass keeps the manager's
        // settings, and their second pass already runs under the override in draw_blended. The
        // enclosing block restores the switches as soon as render() returns.
        StopsOverride override(*manager, no_queries, extra == Extra::Depth);
        manager->render(layout, view, cloud, program, reuse);
    }
    if (table) {
        table->unbind();
        glActiveTexture(GL_TEXTURE0);
    }
    GLSL::Program::release();
}

// A blended mode also needs normalize, since its sums are unusable without the final division.
// insert().second is true only for a name not seen before, which limits the message to one per
// mode.
bool SplatRenderer::programs_loaded(const Mode& mode)
{
    const bool loaded = (this->*mode.program) && (!mode.second || ((this->*mode.second) && normalize));
    if (!loaded && m_reported_modes.insert(mode.name).second)
        std::cerr << "SplatRenderer: the programs of draw mode " << mode.name << " are not loaded"
                  << std::endl;
    return loaded;
}

void SplatRenderer::draw(const std::string& mode_name, const std::vector<SplatRenderObject*>& clouds,
                         FBO* target, const ViewState& view)
{
    if (!is_initialized())
        return;
    // Additive blending for the accumulation pass: two fragments of 0.25 and 0.5 on a cleared
    // pixel leave 0.75. It has no effect while GL_BLEND is disabled.
    glBlendFunc(GL_ONE, GL_ONE);
    // Undoes the 1 that an earlier draw_blended left behind; set_uniforms hands the value to every
    // program.
    Fading = 0;
    glDepthFunc(GL_LEQUAL);
    // Set ahead of the early returns below, so the flag matches this call even when there is
    // nothing to draw.
    set_forward_rendering(target == nullptr ? 1 : 0);
    if (clouds.empty())
        return;
    int64_t points = 0;
    const uint32_t pixels = uint32_t(m_width) * uint32_t(m_height);
    for (SplatRenderObject* cloud : clouds) {
        SplatLODManager* manager = cloud ? cloud->lod_manager.get() : nullptr;
        if (!manager || manager->point_count() == 0)
            continue;
        points += int32_t(manager->point_count());
        // Runs for each cloud that has points before any cloud is drawn, and before the mode is
        // checked, so an unsupported mode still updates visibility.
        manager->update_visibility(pixels, view.query_index);
    }
    // The sum serves only this test: if no cloud has points, neither the mode lookup nor the
    // normalize pass runs.
    if (points < 1)
        return;

    const Mode* mode = find_mode(mode_name);
    // The forward path binds no frame buffer and sets neither depth test nor blending; those stay
    // as the caller left them.
    if (!target) {
        if (!mode || (mode_name != "Points One Color" && mode_name != "Points")) {
            std::cerr << "Unsupported draw mode: " << mode_name << std::endl;
            return;
        }
        if (!programs_loaded(*mode))
            return;
        glEnable(GL_PROGRAM_POINT_SIZE);
        for (SplatRenderObject* cloud : clouds)
            if (cloud)
                draw_cloud(this->*mode->program, mode->layout, Extra::PointSize, *cloud, view, false, false);
        return;
    }
    if (!mode) {
        std::cerr << "Unsupported draw mode" << std::endl;
        return;
    }
    if (!programs_loaded(*mode))
        return;
    if (mode->second)
        draw_blended(*mode, clouds, target, view);
    else
        draw_single_pass(*mode, clouds, target, view);
}

// draw() has already ruled out a null target. Only the depth mode clears it; the others draw over
// its present contents, and frame buffer 0 is bound afterwards, not the one bound before.
void SplatRenderer::draw_single_pass(const Mode& mode, const std::vector<SplatRenderObject*>& clouds,
                                     FBO* target, const ViewState& view)
{
    glBindFramebuffer(GL_FRAMEBUFFER, target->id);
    glDrawBuffers(mode.extra == Extra::Depth ? 1 : 2, kTwoBuffers);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    if (mode.program_point_size)
        glEnable(GL_PROGRAM_POINT_SIZE);
    else
        glDisable(GL_PROGRAM_POINT_SIZE);
    if (mode.extra == Extra::Depth) {
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glClearDepth(1.0);
        const float far_distance = view.far_plane;
        // Pixels that no splat covers then read as the far distance instead of 0, which would look
        // like a surface at the eye. With one draw buffer selected, the clear touches attachment 0
        // and depth only.
        glClearColor(far_distance, far_distance, far_distance, far_distance);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    for (SplatRenderObject* cloud : clouds)
        if (cloud)
            draw_cloud(this->*mode.program, mode.layout, mode.extra, *cloud, view, false, false);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Works in three steps: depth only, weighted sums, then division into `target`. The first two
// share the renderer's own target, which clear_fbo must have emptied beforehand.
void SplatRenderer::draw_blended(const Mode& mode, const std::vector<SplatRenderObject*>& clouds, FBO* target,
                                 const ViewState& view)
{
    // Billboards need their program's point size, whatever the caller left.
    glEnable(GL_PROGRAM_POINT_SIZE);
    // Depth of the nearest splats, pushed back by the blend depth offset.
    glBindFramebuffer(GL_FRAMEBUFFER, m_splat_fbo.id);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    // This pass is to leave nothing but depth. The draw-buffer choice is stored in the frame
    // buffer object and the colour mask in the context, so both have to be set back before the
    // accumulation.
    glDrawBuffer(GL_NONE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    for (SplatRenderObject* cloud : clouds)
        if (cloud)
            draw_cloud(this->*mode.program, mode.layout, mode.extra, *cloud, view, false, true);

    // Colours and normals of the splats in front of that depth, summed with their weights; the same
    // cells and levels as the depth pass, without occlusion queries.
    glDrawBuffers(2, kTwoBuffers);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_BLEND);
    // Depth is still tested against the first pass but no longer written; otherwise a near splat
    // would shut out those just behind it that belong in the sum.
    glDepthMask(GL_FALSE);
    // Reaches the shaders through set_uniforms, so it has to be set before the loop; the next
    // draw() resets it.
    Fading = 1;
    for (SplatRenderObject* cloud : clouds) {
        if (!cloud || !cloud->lod_manager)
            continue;
        // The manager is dereferenced here, ahead of draw_cloud's own null check, hence the test
        // above. The override lasts for this cloud's draw.
        StopsOverride override(*cloud->lod_manager, true, false);
        draw_cloud(this->*mode.second, mode.second_layout, mode.extra, *cloud, view, true, false);
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    normalize_pass(target);
}

// `target` must not be the renderer's own splat target: its textures are sampled here, and GL
// leaves reading a texture that is being drawn to undefined.
void SplatRenderer::normalize_pass(FBO* target)
{
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    // GL writes no depth while the depth test is disabled, so the test stays on and GL_ALWAYS lets
    // the quad pass whatever depth the target holds.
    glDepthFunc(GL_ALWAYS);
    glBindFramebuffer(GL_FRAMEBUFFER, target->id);
    const Texture& color = m_layers.texture(m_layer_color);
    const Texture& normal = m_layers.texture(m_layer_normal);
    const Texture& depth = m_layers.texture(m_layer_depth);
    color.bind();
    normal.bind();
    depth.bind();
    glDrawBuffers(2, kTwoBuffers);
    if (normalize && normalize->bind()) {
        // Sampler uniforms take a unit index, not the GL enum: GL_TEXTURE1 - GL_TEXTURE0 gives 1.
        normalize->set_uniform1i("ColorTex", int32_t(color.unit - GL_TEXTURE0));
        normalize->set_uniform1i("NormalTex", int32_t(normal.unit - GL_TEXTURE0));
        normalize->set_uniform1i("DepthTex", int32_t(depth.unit - GL_TEXTURE0));
        draw_quad(m_quad);
        GLSL::Program::release();
    }
    glActiveTexture(GL_TEXTURE0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Depth writes stay off after the pass; code that draws depth next has to enable them itself,
    // as clear_fbo and draw_pick do.
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_LEQUAL);
}

// Does not clear `target`, so several clouds can be picked into it one after another, with the
// depth test keeping the nearest. The caller clears it before the first.
void SplatRenderer::draw_pick(SplatRenderObject* cloud, FBO* target, const ViewState& view)
{
    if (!is_initialized() || !cloud || !cloud->lod_manager || !target || !billboard_pick)
        return;
    // Sets up its own context, viewport and state instead of relying on a preceding draw();
    // without a current context it draws nothing.
    if (!make_registered_context_current("SplatRenderer::draw_pick"))
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, target->id);
    glViewport(0, 0, m_width, m_height);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glDrawBuffers(2, kTwoBuffers);
    glEnable(GL_DEPTH_TEST);
    // Ids must arrive unmixed; blending would add two of them into a third that belongs to no
    // cloud or point.
    glDisable(GL_BLEND);
    glDepthFunc(GL_LEQUAL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_PROGRAM_POINT_SIZE);
    set_uniforms(billboard_pick, *cloud, view, false);
    uint8_t r = 0, g = 0, b = 0, a = 0;
    pick_id_to_color(cloud->id, r, g, b, a);
    // Scales each id byte to the 0 to 1 range: 128 becomes 128 / 255 = 0.50196, which an 8-bit
    // normalised channel rounds back to 128. It follows set_uniforms, which binds the program.
    billboard_pick->set_uniform4fv(kColorCloudId, Vec4f(r / 255.f, g / 255.f, b / 255.f, a / 255.f));
    cloud->lod_manager->render("pick", view, *cloud, billboard_pick, false);
    GLSL::Program::release();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

} // namespace Noxa
