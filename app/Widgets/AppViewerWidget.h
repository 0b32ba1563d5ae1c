#pragma once
// The application's one viewer, hosted by the QGLViewerWidget of the main window. It draws the
// loaded scans and the overlays of the interaction modes, and routes input:
//
//   event                          first                      then                          camera stack
//   key press / release            camera stack (View mode)   picker; active mode unless    View mode only
//                                                             already handled
//   move                           picker                     active mode (+ overlay build) exactly right or
//   middle left press / release           picker                     active mode (+ overlay build) never
//   right or middle press/release  camera stack               pick buffer on release        always
//   wheel                          Alt: active mode radius; Control: splat-size offset      neither held
//
// The viewer runs in Pick mode (mouse tracking on). Frames are drawn in two stages: the scans
// (splats with ambient occlusion) and the scan-position icons are rendered into a cached buffer
// only when the camera pose changed or a full redraw was asked for; the overlays are drawn anew over
// that image in every frame. Code that changes what the splats or icons show ends with
// slotRedrawAll or slotRedrawSoon; code that changes what can be picked with slotUpdatePickBuffer
// or slotUpdatePickBufferSoon. The Soon slots coalesce a burst into one call 150 ms after its
// last request.

#include "app/Widgets/ViewerRecords.h"
#include "gl/Viewer/ViewerBase.h"

#include <QPointer>
#include <QTimer>

#include <array>
#include <memory>
#include <vector>

namespace Noxa {

class InteractionBase;
class Scan;
class SceneObserver;
struct ViewerTargets;

class AppViewerWidget : public ViewerBase
{
    Q_OBJECT

public:
    static constexpr int kSoonMs = 150;
    static constexpr int kMaxOffscreenWidth = 4096;
    static constexpr float kMinSplatSize = 0.01f;
    static constexpr float kMaxSplatSizeOffset = 0.02f;

    // The records are the main window's and outlive the viewer. Registers the splat-size offset as
    // the UI-bound parameter "m_splat_size_offset" of group "General" and chooses the programs the
    // splat and mesh renderers will load.
    AppViewerWidget(std::shared_ptr<SceneObserver> observer, ColorPickingPair* picking,
                    RendererSet* renderers, ViewerOverlays* overlays, InteractionPair* modes,
                    const ViewerScene& scene, QWidget* host);
    ~AppViewerWidget() override;

    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool keyPressEvent(QKeyEvent* event) override;
    bool keyReleaseEvent(QKeyEvent* event) override;

    // Base splat size in scene units; resetOffset also drops the user's offset. Redraws.
    void setSplatSize(float size, bool resetOffset);
    // 1 one colour per scan, 2 blended true colours; other values draw no splats.
    void setSplatRenderMode(int mode);
    // 0 hides the scan-position icons (and makes them unpickable); other values show them.
    void setIconRenderMode(int mode) { m_icon_render_mode = mode; }
    // Reloads the programs of every renderer (splat, screen-space, mesh, line, vertex, plane, text).
    // Without the viewer's context it changes nothing and says so on standard error.
    void reloadShaders();

    float splatSize() const { return m_splat_size; }
    float splatSizeOffset() const { return m_splat_size_offset; }
    int splatRenderMode() const { return m_splat_render_mode; }
    int iconRenderMode() const { return m_icon_render_mode; }
    bool redrawPending() const { return m_redraw_all; }
    bool isInitialized() const { return m_initialized; }
    int offscreenWidth() const { return m_offscreen_width; }
    int offscreenHeight() const { return m_offscreen_height; }
    // The running debounce timers (null when none was started or it was replaced).
    QTimer* redrawTimer() const { return m_redraw_timer; }
    QTimer* pickTimer() const { return m_pick_timer; }
    const std::shared_ptr<SceneObserver>& sceneObserver() const { return m_scene_observer; }

    // The offscreen factors for a widget size: 4096 / width on both axes above 4096 pixels of
    // width, otherwise 1, so that the offscreen buffers are never wider than 4096.
    static std::array<float, 2> offscreenScale(int width, int height);
    // Alt with the wheel: the radius after one wheel event of `delta` (120 a notch) in a scene of
    // size `sceneSize`; one event at most triples or halves it.
    static float wheelRadius(float radius, double sceneSize, int delta);
    // Control with the wheel: the splat-size offset after one event, kept so that the drawn size
    // stays between 0.01 and the base size + 0.02.
    static float wheelSplatOffset(float offset, float splatSize, int delta);

public slots:
    void slotUpdatePickBuffer();
    void slotUpdatePickBufferSoon();
    void slotUpdatePickerRenderObjects();
    void slotRedrawAll();
    void slotRedrawSoon();

private slots:
    void slotReleaseGL();

private:
    // The scans that take part in a frame: shown and loaded, in list order.
    std::vector<Scan*> participatingScans() const;
    // Hands the scans' boxes (and their origins as markers while icons show) to the scene observer,
    // whose next update fits the near and far planes to them.
    void setObserverContent(const std::vector<Scan*>& scans);
    void resizeOffscreen(int width, int height);
    // Replaces the timer with a new single-shot one of kSoonMs calling `slot`, and starts it.
    void restartSoon(QPointer<QTimer>& timer, void (AppViewerWidget::*slot)());
    unsigned hostFramebuffer() const;
    void watchContext();
    void takeFocus();
    // Camera stack first (View mode only), then the picker, then the active mode unless handled.
    bool routeKey(QKeyEvent* event, bool (SceneObserver::*camera)(QKeyEvent*),
                  bool (InteractionBase::*mode)(const QKeyEvent*));
    void wheelAlt(int delta);

    // Frame stages (AppViewerFrame.cpp).
    void createTargets();
    void renderCachedScene(const std::vector<Scan*>& scans, const float background[3]);
    void drawBasePlane();
    void drawModeOverlays();
    void drawModeMeshesLinesAndTexts();
    void drawMarkerAndCorrespondences(const std::vector<Scan*>& scans);
    void presentFrame();

    std::unique_ptr<ViewerTargets> m_targets; // frame buffers and texture layers; GL names
    std::shared_ptr<SceneObserver> m_scene_observer;
    ColorPickingPair* m_picking;
    RendererSet* m_renderers;
    ViewerOverlays* m_overlays;
    InteractionPair* m_modes;
    ViewerScene m_scene;
    ParameterPtr m_offset_parameter;
    bool m_initialized = false;
    bool m_redraw_all = false;
    std::array<float, 2> m_offscreen_scale{{1.f, 1.f}};
    int m_offscreen_width = 0;
    int m_offscreen_height = 0;
    float m_splat_size = 0.015f;
    float m_splat_size_offset = 0.f;
    int m_splat_render_mode = 3;
    int m_icon_render_mode = 3;
    QPointer<QTimer> m_pick_timer;
    QPointer<QTimer> m_redraw_timer;
};

} // namespace Noxa
