// The application viewer's GL side: render targets, resizes and the frame. A frame redoes the
// cached scene (splats, ambient occlusion, icons) only when the camera pose changed or a full
// redraw was asked for, then composes the overlays over it and shows the result in the host.
#include <GL/glew.h>

#include "app/Data/Scan.h"
#include "app/Widgets/AppViewerWidget.h"
#include "app/Widgets/ViewerTargets.h"
#include "base/Color/ColorScheme.h"
#include "base/Utils/ColorConversion.h"
#include "gl/Camera/SceneObserver.h"
#include "gl/OpenGL/GL.h"
#include "gl/OpenGL/MeshRenderObject.h"
#include "gl/OpenGL/MeshRenderer.h"
#include "gl/OpenGL/OverlayRenderers.h"
#include "gl/OpenGL/PlaneRenderObject.h"
#include "gl/OpenGL/RegistrationBasePlane.h"
#include "gl/OpenGL/ScreenSpaceRenderer.h"
#include "gl/OpenGL/SelectionSphere.h"
#include "gl/OpenGL/SplatRenderer.h"
#include "gl/OpenGL/TextRenderObject.h"
#include "gl/OpenGL/TextRenderer.h"
#include "platform/log/Log.h"

#include <algorithm>
#include <iostream>

namespace Noxa {

namespace {

// Goes both to set_ssao_scale() at start-up and to the ssao() call of the cached scene, so the two
// stay in step.
constexpr float kAmbientOcclusionScale = 0.5f;

// Ordinary transparency: the source counts by its alpha, the destination by the rest. Other steps
// switch to multiplying blend functions, so this is called again before drawing that needs the
// ordinary one.
void blend_normal()
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// OpenGL writes depth only while the depth test is enabled, so with test off nothing is written
// whatever the mask says. The mask also governs glClear on the depth buffer.
void set_depth(bool test, bool write)
{
    if (test)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    glDepthMask(write ? GL_TRUE : GL_FALSE);
}

void check_target(const char* message, const FBO& fbo)
{
    glBindFramebuffer(GL_FRAMEBUFFER, fbo.id);
    std::cout << message;
    FBO::check_status();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Hidden parts of a line set first (faint), then the visible ones.
void draw_lines_both_ways(LineRenderer& renderer, LineRenderObject& lines, const ViewState& view)
{
    // GL_GEQUAL lets through only what lies at or behind the stored depth, which gives the hidden
    // parts at alpha 0.2; GL_LEQUAL then draws the visible parts in full white. The caller must
    // have bound the line program and enabled the depth test. GL_LEQUAL stays set afterwards, as
    // the other overlays expect.
    glDepthFunc(GL_GEQUAL);
    lines.dash_distance = -1.f;
    lines.color = Vec4f(1.f, 1.f, 1.f, 0.2f);
    renderer.draw(lines, view);
    glDepthFunc(GL_LEQUAL);
    lines.color = Vec4f(1.f, 1.f, 1.f, 1.f);
    renderer.draw(lines, view);
}

} // namespace

// Registers the textures of four framebuffers, gives them storage and attaches them. deferred
// holds the cached scene with its normals and depth, left the frame being composed, offscreen is
// the second target handed to the FXAA pass, and pick holds primitive and object ids. Texture
// units repeat between the framebuffers, because each has its own set of textures.
ViewerTargets::ViewerTargets(int width, int height)
{
    deferredDepth = layers.add_layer(GL_TEXTURE0, TextureLayers::LAYER_DEPTH);
    deferredColor = layers.add_layer(GL_TEXTURE1, TextureLayers::LAYER_COLOR);
    deferredNormal = layers.add_layer(GL_TEXTURE2, TextureLayers::LAYER_NORMAL);
    leftDepth = layers.add_layer(GL_TEXTURE0, TextureLayers::LAYER_DEPTH);
    leftColor = layers.add_layer(GL_TEXTURE1, TextureLayers::LAYER_COLOR);
    offscreenColor = layers.add_layer(GL_TEXTURE1, TextureLayers::LAYER_COLOR);
    pickDepth = layers.add_layer(GL_TEXTURE0, TextureLayers::LAYER_DEPTH);
    pickPrimitive = layers.add_layer(GL_TEXTURE1, TextureLayers::LAYER_ID);
    pickObject = layers.add_layer(GL_TEXTURE2, TextureLayers::LAYER_ID);
    // Storage first, so that the status checks below see complete buffers.
    layers.resize(uint32_t(std::max(width, 1)), uint32_t(std::max(height, 1)));

    deferred.create();
    deferred.attach_depth_texture(texture(deferredDepth).id, GL_TEXTURE_2D);
    deferred.attach_color_texture(GL_COLOR_ATTACHMENT1, texture(deferredNormal).id);
    deferred.attach_color_texture(GL_COLOR_ATTACHMENT0, texture(deferredColor).id);
    check_target("Checking FBO deferre... ", deferred);
    left.create();
    left.attach_depth_texture(texture(leftDepth).id, GL_TEXTURE_2D);
    left.attach_color_texture(GL_COLOR_ATTACHMENT0, texture(leftColor).id);
    check_target("Checking Left Offscreen FBO... ", left);
    offscreen.create();
    offscreen.attach_color_texture(GL_COLOR_ATTACHMENT0, texture(offscreenColor).id);
    check_target("Checking Offscreen FBO... ", offscreen);
    pick.create();
    pick.attach_depth_texture(texture(pickDepth).id, GL_TEXTURE_2D);
    pick.attach_color_texture(GL_COLOR_ATTACHMENT0, texture(pickPrimitive).id);
    pick.attach_color_texture(GL_COLOR_ATTACHMENT1, texture(pickObject).id);
    check_target("Checking Pick FBO... ", pick);
}

void ViewerTargets::forgetNames()
{
    layers.forget_names();
    // The names are set to 0 without a GL delete call here. The cast gives the list a single
    // element type, since pick is of a type derived from FBO.
    for (FBO* fbo : {&deferred, &left, &offscreen, static_cast<FBO*>(&pick)})
        fbo->id = 0;
}

// Sets up the renderers, the targets and the overlay objects. m_initialized is set last, so
// paintGL() and resizeOffscreen() return early until everything they use exists.
void AppViewerWidget::initializeGL()
{
    RendererSet& r = *m_renderers;
    r.splat->Initialize();
    r.mesh->Initialize();
    r.screenSpace->Initialize();
    r.screenSpace->set_ssao_scale(kAmbientOcclusionScale);
    r.line->Initialize();
    r.vertex->Initialize();
    r.plane->Initialize();
    r.text->initialize();
    m_targets = std::make_unique<ViewerTargets>(m_offscreen_width, m_offscreen_height);
    m_overlays->interaction.selection_sphere->initialize();
    VertexRenderObject& marker = *m_overlays->targetMarker;
    const Vec3f c = ColorScheme::to_float(colorScheme().fixed[ColorScheme::TargetMarker]);
    marker.color = Vec4f(c[0], c[1], c[2], 0.8f);
    marker.depth_offset = 0.05f;
    marker.visible = false;
    watchContext();
    m_initialized = true;
}

// Brings the camera, the layers and the screen-sized renderers to a new size. Both values must be
// positive: the height divides the aspect, and a negative value would become a huge one in the
// unsigned cast for the layers.
void AppViewerWidget::resizeOffscreen(int width, int height)
{
    if (!m_initialized)
        return;
    m_scene_observer->camera->setViewport(width, height);
    // The casts force a float division: 1600 x 900 gives about 1.78, where integers would give 1.
    m_scene_observer->camera->setAspect(float(width) / float(height));
    GLint max_dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, max_dims);
    if (width > max_dims[0] || height > max_dims[1]) {
        NOXA_LOG_S(ERROR) << "Maximum Viewport size exceeded: " << width << " x " << height << " > "
                          << max_dims[0] << " x " << max_dims[1];
    }
    m_targets->layers.resize(uint32_t(width), uint32_t(height));
    m_renderers->screenSpace->resize(width, height);
    m_renderers->splat->resize(width, height);
    std::cout << "QGLViewerWidget: OffScreen size updated: " << width << " x " << height << std::endl;
    // Reallocated layers hold nothing: the cached scene must be drawn again.
    m_redraw_all = true;
    slotUpdatePickBufferSoon();
}

// Draws one frame: clear left, refresh deferred if needed, copy the cached image with its depth
// into left, draw the overlays there and present the result. Because the overlays go into left and
// not into deferred, a changed marker or drag plane does not need the scans drawn again.
void AppViewerWidget::paintGL()
{
    if (!m_initialized)
        return;
    // The background is converted to linear values because presentFrame() applies gamma correction
    // at the end; the sRGB value would be encoded twice and come out too bright.
    const Vec3f bg = srgb_to_linear(ColorScheme::to_float(colorScheme().fixed[ColorScheme::Background]));
    const std::vector<Scan*> scans = participatingScans();
    setObserverContent(scans);
    m_scene_observer->update(0.0);
    m_renderers->splat->set_radius_base_factor(m_splat_size + m_splat_size_offset);
    glViewport(0, 0, m_offscreen_width, m_offscreen_height);
    glClearDepth(1.0);
    // glClear respects the depth mask, and the previous frame ended with depth writes off. Without
    // this line the depth clear below could have no effect.
    glDepthMask(GL_TRUE);
    glBindFramebuffer(GL_FRAMEBUFFER, m_targets->left.id);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glClearColor(bg[0], bg[1], bg[2], 0.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    const float background[3] = {bg[0], bg[1], bg[2]};
    // pollChanged() stands first so that it is called in each frame; the other way round, a set
    // m_redraw_all would skip it.
    if (m_scene_observer->pollChanged() || m_redraw_all)
        renderCachedScene(scans, background);

    // Composition: the cached image with its depth, then the overlays drawn into it.
    const int w = m_offscreen_width, h = m_offscreen_height;
    // The depth test has to be on for the copy, since otherwise no depth would be written and the
    // overlays would have nothing to be tested against. GL_LEQUAL lets background pixels at depth
    // 1.0 pass against the cleared value of 1.0, which GL_LESS would reject.
    set_depth(true, true);
    glDepthFunc(GL_LEQUAL);
    blend_normal();
    m_renderers->screenSpace->copy_with_depth(m_targets->left, w, h,
                                              m_targets->texture(m_targets->deferredColor),
                                              m_targets->texture(m_targets->deferredDepth), 1.f);
    glViewport(0, 0, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, m_targets->left.id);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    // Overlays are tested against the scene but write no depth, so that transparent ones do not
    // cut holes into each other. The flat mesh of the mode overlays is the exception and turns
    // writing on for itself.
    set_depth(true, false);
    glDepthFunc(GL_LEQUAL);
    blend_normal();
    drawBasePlane();
    drawModeOverlays();
    drawMarkerAndCorrespondences(scans);
    presentFrame();
}

// Redraws the deferred target: clear, splats, occlusion, icons. It resets both triggers,
// m_redraw_all at the start and the observer's change at the end, so later frames reuse the image
// until one of them is set again.
void AppViewerWidget::renderCachedScene(const std::vector<Scan*>& scans, const float background[3])
{
    const ViewState& view = *m_scene_observer->viewState();
    m_redraw_all = false;
    set_depth(true, true);
    glBindFramebuffer(GL_FRAMEBUFFER, m_targets->deferred.id);
    // glClear uses one clear colour for all selected draw buffers, so the attachments are cleared
    // one after the other: normals to zero, colour to the opaque background.
    glDrawBuffer(GL_COLOR_ATTACHMENT1);
    glClearColor(0.f, 0.f, 0.f, 0.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glClearColor(background[0], background[1], background[2], 1.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    if (!scans.empty() && m_splat_render_mode != 0) {
        SplatRenderer& splat = *m_renderers->splat;
        splat.clear_fbo();
        splat.set_highlight_status(4);
        // Mode 0 does not get here; a value other than 1 or 2 passes an empty name to draw().
        const char* mode = m_splat_render_mode == 1   ? "Billboards One Color"
                           : m_splat_render_mode == 2 ? "Billboards Blend"
                                                      : "";
        // Copying the range converts each Scan pointer to a SplatRenderObject pointer. The list
        // owns nothing.
        const std::vector<SplatRenderObject*> clouds(scans.begin(), scans.end());
        splat.draw(mode, clouds, &m_targets->deferred, view);
        splat.set_highlight_status(0);
        const Texture2D& occlusion = m_renderers->screenSpace->ssao(
            kAmbientOcclusionScale, m_targets->texture(m_targets->deferredNormal),
            m_targets->texture(m_targets->deferredDepth), view);
        glEnable(GL_BLEND);
        // The result is the destination times the source alpha, so the occlusion image can only
        // darken: alpha 0.6 leaves 60 percent of the colour, alpha 1 leaves it unchanged. This
        // step needs the normals and depth the splats have just written, and it comes before the
        // icons so that they are not darkened.
        glBlendFunc(GL_ZERO, GL_SRC_ALPHA);
        m_renderers->screenSpace->copy_texture(m_targets->deferred, m_offscreen_width, m_offscreen_height,
                                               occlusion, 1.f);
    }
    if (m_icon_render_mode != 0) {
        std::vector<std::shared_ptr<MeshRenderObject>> icons;
        // A scan may have no icon; a null pointer is left out, so the loops below can use each
        // entry unchecked.
        for (Scan* scan : scans)
            if (std::shared_ptr<MeshRenderObject> icon = scan->iconRenderObject())
                icons.push_back(icon);
        glViewport(0, 0, m_offscreen_width, m_offscreen_height);
        glBindFramebuffer(GL_FRAMEBUFFER, m_targets->deferred.id);
        // The order matters: fragment output 0 goes to the colour attachment and output 1 to the
        // normals.
        const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        glDrawBuffers(2, buffers);
        blend_normal();
        MeshRenderer& mesh = *m_renderers->mesh;
        mesh.set_forward_rendering(0);
        mesh.bind("textured_screen_icon", view);
        // Faint through the scans first, then solid where they are in front.
        set_depth(false, false);
        for (const auto& icon : icons) {
            icon->color[3] = 0.05f;
            mesh.draw(icon, view);
        }
        // The second pass writes depth. The icons thereby become part of the cached depth, and the
        // overlays composed later are hidden behind them as they are behind the scans.
        set_depth(true, true);
        for (const auto& icon : icons) {
            icon->color[3] = 0.95f;
            mesh.draw(icon, view);
        }
        mesh.release();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // Cleared only after the last use of the view, so that the pose just drawn counts as the known
    // one.
    m_scene_observer->clearChanged();
}

// Draws the registration base plane while it is being dragged: plane, outline and corners for a
// horizontal drag, the axis for a vertical one. Nothing is drawn before the plane is defined.
void AppViewerWidget::drawBasePlane()
{
    RegistrationBasePlane* base = m_scene.basePlane;
    if (!base || !base->defined)
        return;
    const ViewState& view = *m_scene_observer->viewState();
    ClipPlanes& clip = m_overlays->clipPlanes;
    const bool clip_enabled = clip.enabled();
    // Clipping is switched off so that the clip planes do not cut the helper shapes, and the
    // earlier state is put back at the end. A return added in between would have to restore it
    // too.
    clip.set_enabled(false);
    PlaneRenderer& planes = *m_renderers->plane;
    LineRenderer& lines = *m_renderers->line;
    if (base->horizontal_drag && base->plane_object && base->plane_object->visible) {
        PlaneRenderObject& plane = *base->plane_object;
        // The first pass ignores depth and lays a white veil of 5 percent over the whole plane,
        // even where scans cover it. The second pass tests depth and adds a dark tint of 15
        // percent only where the plane is not hidden.
        glDisable(GL_DEPTH_TEST);
        planes.bind("plane", view);
        plane.color = Vec4f(1.f, 1.f, 1.f, 0.05f);
        planes.draw(plane, view);
        m_targets->texture(m_targets->deferredDepth).bind();
        m_targets->texture(m_targets->deferredNormal).bind();
        plane.color = Vec4f(0.1f, 0.1f, 0.1f, 0.15f);
        planes.bind("plane", view);
        plane.depth_offset = 0.f;
        glEnable(GL_DEPTH_TEST);
        planes.draw(plane, view);
        m_targets->texture(m_targets->deferredDepth).unbind();
        m_targets->texture(m_targets->deferredNormal).unbind();
        planes.release();
        if (base->square_object) {
            lines.bind("lines", view);
            glEnable(GL_DEPTH_TEST);
            draw_lines_both_ways(lines, *base->square_object, view);
            lines.release();
        }
        if (base->corner_object) {
            m_renderers->vertex->bind("vertex", view);
            m_renderers->vertex->draw(*base->corner_object, view);
            m_renderers->vertex->release();
        }
    }
    if (base->vertical_drag && base->axis_object && base->axis_object->visible) {
        lines.bind("lines", view);
        draw_lines_both_ways(lines, *base->axis_object, view);
        lines.release();
    }
    clip.set_enabled(clip_enabled);
}

// Draws the two planes of the active mode, then its meshes, lines and labels. plane_2 is drawn
// twice, at alpha 0.4 through everything and then opaque where it is in front, so its hidden part
// stays visible but weaker.
void AppViewerWidget::drawModeOverlays()
{
    if (!m_modes->active)
        return;
    const ViewState& view = *m_scene_observer->viewState();
    InteractionOverlays& o = m_overlays->interaction;
    PlaneRenderer& planes = *m_renderers->plane;
    glDisable(GL_DEPTH_TEST);
    planes.bind("plane", view);
    o.plane_1->color = Vec4f(1.f, 1.f, 1.f, 0.1f);
    planes.draw(*o.plane_1, view);
    // This colour is not for the plane_2 draws that follow; it takes effect in the depth-clamped
    // draw of plane_1 further down.
    o.plane_1->color = Vec4f(1.f, 1.f, 1.f, 1.f);
    o.plane_2->color = Vec4f(1.f, 1.f, 1.f, 0.4f);
    planes.draw(*o.plane_2, view);
    glEnable(GL_DEPTH_TEST);
    o.plane_2->color = Vec4f(1.f, 1.f, 1.f, 1.f);
    planes.draw(*o.plane_2, view);
    glDisable(GL_DEPTH_TEST);
    m_targets->texture(m_targets->deferredDepth).bind();
    m_targets->texture(m_targets->deferredNormal).bind();
    planes.bind("plane_depth_clamped", view);
    o.plane_1->depth_offset = 0.f;
    planes.draw(*o.plane_1, view);
    m_targets->texture(m_targets->deferredDepth).unbind();
    m_targets->texture(m_targets->deferredNormal).unbind();
    // The plane passes end with the depth test off; the flat mesh and the lines need it again.
    glEnable(GL_DEPTH_TEST);
    planes.release();
    drawModeMeshesLinesAndTexts();
}

void AppViewerWidget::drawModeMeshesLinesAndTexts()
{
    const ViewState& view = *m_scene_observer->viewState();
    InteractionOverlays& o = m_overlays->interaction;
    // The flat mesh multiplies what lies below by its colour; forward, as the buffer has one colour.
    MeshRenderer& mesh = *m_renderers->mesh;
    glEnable(GL_BLEND);
    glBlendFunc(GL_ZERO, GL_SRC_COLOR);
    // The flat mesh writes depth, so the lines drawn after it are split into hidden and visible
    // parts by this mesh as well as by the scans.
    set_depth(true, true);
    // Both sides of the mesh are drawn and told apart by colour. The renderer is shared with the
    // icons and the smooth meshes, so both switches are put back after the draw.
    mesh.CullFaces = 0;
    mesh.ColorCodeFrontAndBack = true;
    mesh.set_forward_rendering(1);
    mesh.bind("flat", view);
    mesh.draw(o.mesh_1, view);
    mesh.ColorCodeFrontAndBack = false;
    mesh.CullFaces = 1;
    mesh.release();

    // Back to the state paintGL() set for overlays: no depth writes and ordinary transparency
    // instead of multiplication.
    glDepthMask(GL_FALSE);
    blend_normal();
    LineRenderer& lines = *m_renderers->line;
    lines.bind("lines", view);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_GEQUAL);
    // The hidden pass uses the scaling divided by 1.5, for example 1.0 for a stored 1.5. The
    // stored value is put back before the visible pass; without that it would shrink with each
    // frame.
    const float scaling = o.line_set_1->scaling;
    o.line_set_1->scaling = scaling / 1.5f;
    o.line_set_1->dash_distance = 0.1f;
    o.line_set_1->color = Vec4f(1.f, 1.f, 1.f, 0.5f);
    lines.draw(*o.line_set_1, view);
    o.line_set_2->color = Vec4f(1.f, 1.f, 1.f, 0.5f);
    lines.draw(*o.line_set_2, view);
    // From here on only the parts in front pass. This also resets the depth function for mesh_2
    // and for the marker and correspondences drawn later.
    glDepthFunc(GL_LEQUAL);
    o.line_set_1->scaling = scaling;
    o.line_set_1->dash_distance = -1.f;
    o.line_set_1->color = Vec4f(1.f, 1.f, 1.f, 1.f);
    lines.draw(*o.line_set_1, view);
    o.line_set_2->color = Vec4f(1.f, 1.f, 1.f, 1.f);
    lines.draw(*o.line_set_2, view);
    lines.release();

    // Points, labels and the selection sphere are drawn without a depth test, so they stay visible
    // through the scans. Only mesh_2, after the test is enabled again, can be hidden.
    glDisable(GL_DEPTH_TEST);
    m_renderers->vertex->bind("vertex", view);
    m_renderers->vertex->draw(*o.point_set, view);
    m_renderers->vertex->release();
    TextRenderer& text = *m_renderers->text;
    text.bind();
    for (const auto& label : o.text_list)
        text.draw(label, view);
    text.release();
    mesh.set_forward_rendering(1);
    mesh.bind("smooth", view);
    if (o.selection_sphere->visible)
        mesh.draw(o.selection_sphere, view);
    glEnable(GL_DEPTH_TEST);
    mesh.draw(o.mesh_2, view);
    mesh.release();
}

// Draws the target marker and the correspondences of the scans that show them. Points and lines
// are drawn in separate loops, so each program is bound at most once, and not at all when there is
// nothing to draw.
void AppViewerWidget::drawMarkerAndCorrespondences(const std::vector<Scan*>& scans)
{
    const ViewState& view = *m_scene_observer->viewState();
    // The pointers refer to members of the scans and are used only within this call.
    std::vector<CorrespondenceLines*> correspondences;
    for (Scan* scan : scans)
        if (scan->correspondenceLines.show)
            correspondences.push_back(&scan->correspondenceLines);
    glEnable(GL_DEPTH_TEST);
    VertexRenderObject& marker = *m_overlays->targetMarker;
    if (marker.visible || !correspondences.empty()) {
        VertexRenderer& vertices = *m_renderers->vertex;
        vertices.bind("vertex", view);
        if (marker.visible)
            vertices.draw(marker, view);
        for (CorrespondenceLines* c : correspondences)
            vertices.draw(*c->points, view);
        vertices.release();
    }
    if (!correspondences.empty()) {
        LineRenderer& lines = *m_renderers->line;
        lines.bind("lines", view);
        for (CorrespondenceLines* c : correspondences)
            lines.draw(*c->lines, view);
        lines.release();
    }
}

// Finishes the frame: FXAA on the composed image, then gamma correction into the host's
// framebuffer. Gamma correction comes last because the blending before it works on linear values.
void AppViewerWidget::presentFrame()
{
    const int w = m_offscreen_width, h = m_offscreen_height;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    set_depth(false, false);
    blend_normal();
    glViewport(0, 0, w, h);
    ScreenSpaceRenderer& post = *m_renderers->screenSpace;
    post.apply_fxaa(w, h, m_targets->left, m_targets->texture(m_targets->leftColor), m_targets->offscreen,
                    m_targets->texture(m_targets->offscreenColor), 0);
    // The host's target need not be framebuffer 0, so its name is asked for in each frame.
    glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer());
    // The final pass is expected to cover the whole view; a pixel it misses shows up red.
    glClearColor(1.f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    // This pass gets the widget's size, whereas the passes before it use the offscreen size, so
    // the two may differ.
    post.gamma_correction(m_width, m_height, m_width, m_height, m_targets->texture(m_targets->leftColor), 1.f,
                          0);
}

} // namespace Noxa
