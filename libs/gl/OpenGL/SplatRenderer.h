#pragma once
// Draws the splat clouds (SplatRenderObject) by draw-mode name. The mode chooses the program and
// GL state; each cloud's level-of-detail manager issues the draw calls:
//
//   mode                                      program(s)                              layout
//   "Points"                                  points                                  "pcs"
//   "Points Simple Shaded"                    points_simple_shaded                    "pns"
//   "Points One Color"                        points_one_color                        "ps"
//   "Billboards"                              billboard                               "pncsl"
//   "Billboards Spheremap"                    billboard_spheremap                     "pncs"
//   "Billboards Simple Shaded"                billboard_simple_shaded                 "pncsl"
//   "Billboards Color Table Simple Shaded"    billboard_color_table_simple_shaded     "pnisl"
//   "Billboards One Color"                    billboard_one_color                     "pnls"
//   "Billboards Textured"                     billboard_pass2_tex                     "pnisl"
//   "Billboard Depth"                         billboard_depth                         "pnls"
//   "Billboards Blend"                        billboard_depth, billboard, normalize   "pnls", "pncsl"
//   "Billboards Textured Blend"               billboard_pass1, billboard_pass2_tex,   "pnisl"
//                                             normalize
//
// Without a target only "Points" and "Points One Color" draw (into the bound frame buffer). The
// blended modes draw the depth of the nearest splats into the renderer's own target, add up the
// colours and normals of the splats near that depth, and divide by the summed weights into the
// caller's target (normalize_pass). Per frame:
//
//   renderer.clear_fbo();
//   renderer.draw("Billboards Blend", clouds, &target, view);
//   renderer.draw_pick(cloud, &pick_target, view); // per cloud, into the cleared pick target
//
// A mode whose program is not loaded draws nothing (one message per mode).

#include "base/Utils/VectorTypes.h"
#include "gl/OpenGL/DrawUtils.h"
#include "gl/OpenGL/GLResources.h"
#include "gl/OpenGL/Renderer.h"
#include "gl/OpenGL/TextureLayers.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Noxa {

struct SplatRenderObject;

class SplatRenderer : public Renderer
{
public:
    SplatRenderer();
    ~SplatRenderer() override;

    void Initialize() override;
    void load_shaders() override;
    void resize(int32_t width, int32_t height) override;

    // Draws all clouds with one mode into `target` (null: forward into the bound frame buffer).
    void draw(const std::string& mode, const std::vector<SplatRenderObject*>& clouds, FBO* target,
              const ViewState& view);
    // One cloud's pick ids into `target`: point index into attachment 0, cloud id into attachment 1.
    void draw_pick(SplatRenderObject* cloud, FBO* target, const ViewState& view);
    // Clears the renderer's own target (colour 0, depth 1). Nothing before Initialize.
    void clear_fbo();

    void set_backface_culling(bool on) { BackfaceCulling = on; }
    void set_splat_clipping(bool on) { SplatClipping = on; }
    void set_blend_depth_offset(float offset) { m_blend_depth_offset = offset; }
    void set_highlight_status(int status) { HighlightStatus = status; }
    void set_radius_base_factor(float factor) { RadiusBaseFactor = factor; }

    float blend_depth_offset() const { return m_blend_depth_offset; }
    uint32_t default_point_size() const { return m_default_point_size; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    FBO& splat_target() { return m_splat_fbo; }
    PickFBO& pick_target() { return m_pick_fbo; }
    TextureLayers& layers() { return m_layers; }
    uint32_t layer_depth() const { return m_layer_depth; }
    uint32_t layer_color() const { return m_layer_color; }
    uint32_t layer_normal() const { return m_layer_normal; }

    bool BackfaceCulling = false;
    bool VisualizeNormals = false;
    bool SplatClipping = false;
    float RadiusBaseFactor = 0.15f;
    int32_t Fading = 0;
    int32_t HighlightStatus = 0;

    std::shared_ptr<GLSL::Program> points;
    std::shared_ptr<GLSL::Program> points_simple_shaded;
    std::shared_ptr<GLSL::Program> points_one_color;
    std::shared_ptr<GLSL::Program> billboard;
    std::shared_ptr<GLSL::Program> billboard_spheremap;
    std::shared_ptr<GLSL::Program> billboard_simple_shaded;
    std::shared_ptr<GLSL::Program> billboard_color_table_simple_shaded;
    std::shared_ptr<GLSL::Program> billboard_one_color;
    std::shared_ptr<GLSL::Program> billboard_depth;
    std::shared_ptr<GLSL::Program> billboard_pick;
    std::shared_ptr<GLSL::Program> billboard_pass1;
    std::shared_ptr<GLSL::Program> billboard_pass2_tex;
    std::shared_ptr<GLSL::Program> normalize;

    // One row of the mode table, and the steps a mode adds to the per-cloud draw.
    struct Mode;
    enum class Extra;

private:
    void set_uniforms(const std::shared_ptr<GLSL::Program>& program, const SplatRenderObject& cloud,
                      const ViewState& view, bool depth_pass);
    // The per-cloud step: uniforms, the mode's extra bindings, the manager's draw, release.
    void draw_cloud(const std::shared_ptr<GLSL::Program>& program, const char* layout, Extra extra,
                    SplatRenderObject& cloud, const ViewState& view, bool reuse, bool depth_pass);
    void draw_single_pass(const Mode& mode, const std::vector<SplatRenderObject*>& clouds, FBO* target,
                          const ViewState& view);
    void draw_blended(const Mode& mode, const std::vector<SplatRenderObject*>& clouds, FBO* target,
                      const ViewState& view);
    void normalize_pass(FBO* target);
    void create_fbos();
    // False (with one message per mode) when a program of the mode is not loaded.
    bool programs_loaded(const Mode& mode);

    int32_t m_width = -1;
    int32_t m_height = -1;
    float m_blend_depth_offset = 0.00149012f;
    uint32_t m_default_point_size = 1;
    Quad m_quad;
    FBO m_splat_fbo;
    PickFBO m_pick_fbo;
    TextureLayers m_layers;
    uint32_t m_layer_depth = 0, m_layer_color = 0, m_layer_normal = 0, m_layer_pick_a = 0, m_layer_pick_b = 0;
    std::set<std::string> m_reported_modes;
};

} // namespace Noxa
