/*
 * Turns host widget events into camera moves, interaction mode calls and redraw requests, and owns
 * the offscreen sizes and debounce timers behind them. Input goes to the scene observer, the
 * picker or the active mode; whatever changes the cached scene image sets m_redraw_all or marks
 * the observer changed, while overlay changes only ask the host for an update. Pick images depend
 * on the camera, so a finished right or middle drag rebuilds them at once and plain wheel turns
 * rebuild them after a delay. GL objects live in m_targets and are released through slotReleaseGL,
 * either when the context is about to go or from the destructor, whichever comes first.
 */
#include "app/Widgets/AppViewerWidget.h"

#include "app/Control/InteractionBase.h"
#include "app/Data/ScanPtrVec.h"
#include "app/Widgets/ViewerTargets.h"
#include "gl/Camera/SceneObserver.h"
#include "gl/OpenGL/GL.h"
#include "gl/OpenGL/MeshRenderer.h"
#include "gl/OpenGL/OverlayRenderers.h"
#include "gl/OpenGL/ScreenSpaceRenderer.h"
#include "gl/OpenGL/SelectionSphere.h"
#include "gl/OpenGL/SplatRenderer.h"
#include "gl/OpenGL/TextRenderer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace Noxa {

namespace {

// The constructor disables every program and then enables those listed here, so a draw path that
// needs another splat program needs its name in this list too.
const char* const kSplatPrograms[] = {"points",
                                      "points_one_color",
                                      "billboard_color_table_simple_shaded",
                                      "billboard",
                                      "billboard_one_color",
                                      "billboard_depth",
                                      "billboard_pick",
                                      "normalize"};
const char* const kMeshPrograms[] = {"deferred_mesh_textured", "deferred_textured_screen_icon",
                                     "deferred_mesh",          "forward_mesh",
                                     "mesh_triangle_pick",     "mesh_screen_icon_pick"};

// Alt turns a vertical wheel into a horizontal one on some platforms: take whichever axis moved.
int wheel_delta(const QWheelEvent* event)
{
    const QPoint d = event->angleDelta();
    // The vertical axis wins when both moved; an event with no movement on either axis gives 0,
    // which leaves the radius or offset step at zero.
    return d.y() != 0 ? d.y() : d.x();
}

} // namespace

AppViewerWidget::AppViewerWidget(std::shared_ptr<SceneObserver> observer, ColorPickingPair* picking,
                                 RendererSet* renderers, ViewerOverlays* overlays, InteractionPair* modes,
                                 const ViewerScene& scene, QWidget* host)
    : ViewerBase(host), m_scene_observer(std::move(observer)), m_picking(picking), m_renderers(renderers),
      m_overlays(overlays), m_modes(modes), m_scene(scene)
{
    // The parameter holds a pointer to m_splat_size_offset, so the UI can change the value
    // directly. Without a parameter list nothing is registered and m_offset_parameter stays null,
    // which the destructor checks.
    if (m_scene.parameters)
        m_offset_parameter =
            addParameter(*m_scene.parameters, &m_splat_size_offset, "m_splat_size_offset", "General");
    setMouseMode(Pick);
    m_renderers->splat->set_all_shaders_enabled(false);
    for (const char* name : kSplatPrograms)
        m_renderers->splat->add_shader(name, true);
    m_renderers->mesh->set_all_shaders_enabled(false);
    for (const char* name : kMeshPrograms)
        m_renderers->mesh->add_shader(name, true);
}

AppViewerWidget::~AppViewerWidget()
{
    delete m_pick_timer.data();
    delete m_redraw_timer.data();
    // The parameter points into this object: it must not outlive it in the project's list.
    if (m_scene.parameters && m_offset_parameter) {
        ParameterList& list = *m_scene.parameters;
        list.erase(std::remove(list.begin(), list.end(), m_offset_parameter), list.end());
    }
    m_scene_observer.reset();
    slotReleaseGL();
}

// Can run twice, from the context's aboutToBeDestroyed signal and again from the destructor: the
// first run resets m_targets, and the second returns at once.
void AppViewerWidget::slotReleaseGL()
{
    if (!m_targets)
        return;
    // Without the context the names went with it (or, with another one current, would name that
    // one's objects): only the host objects are released then.
    if (!make_registered_context_current("AppViewerWidget::slotReleaseGL"))
        m_targets->forgetNames();
    m_targets.reset();
}

std::array<float, 2> AppViewerWidget::offscreenScale(int width, int height)
{
    // The height check also keeps the division below away from zero.
    if (width <= kMaxOffscreenWidth || height <= 0)
        return {{1.f, 1.f}};
    const double w = width, h = height;
    // Both factors come to 4096 / width, which keeps the aspect ratio: a 8192 x 2000 widget gives
    // 0.5 and 0.5, so 4096 x 1000 offscreen.
    return {{float(kMaxOffscreenWidth / w), float(kMaxOffscreenWidth / ((w / h) * h))}};
}

// One notch (120) moves the radius by 0.2 % of the scene size: 0.2 in a scene of size 100. When
// that step is larger than the radius itself, it is replaced by one relative to the radius, so
// that 0.05 becomes 0.15 on a forward notch and 0.025 on a backward one instead of going negative.
float AppViewerWidget::wheelRadius(float radius, double sceneSize, int delta)
{
    float step = float(sceneSize * 0.0020000000949949026 * delta / 120.0);
    if (std::fabs(step) > radius)
        step = step > 0.f ? 2.f * radius : -radius / 2.f;
    return radius + step;
}

float AppViewerWidget::wheelSplatOffset(float offset, float splatSize, int delta)
{
    const float step = float(double(float(delta) * 0.002f) / 120.0);
    // The lower bound depends on the base size, because offset and base are added for drawing:
    // with a base of 0.015 the offset stays within -0.005 and 0.02. One notch changes it by 0.002.
    return std::clamp(offset + step, kMinSplatSize - splatSize, kMaxSplatSizeOffset);
}

// The pointers are borrowed from the scan list, so use the result within the current call and
// don't keep it. Null entries are skipped, and a missing list gives an empty result.
std::vector<Scan*> AppViewerWidget::participatingScans() const
{
    std::vector<Scan*> out;
    if (!m_scene.scans)
        return out;
    const ScanPtrVec& scans = *m_scene.scans;
    for (size_t i = 0; i < scans.size(); ++i)
        if (scans[i] && scans.isShown(int(i)) && scans[i]->isCloudLoaded())
            out.push_back(scans[i].get());
    return out;
}

void AppViewerWidget::setObserverContent(const std::vector<Scan*>& scans)
{
    std::vector<ContentBox> boxes;
    // Each scan adds at most two boxes, its points and its icon marker.
    boxes.reserve(2 * scans.size());
    for (const Scan* scan : scans) {
        ContentBox box;
        box.pose = scan->transform;
        // A scan without a local box adds no point box, but its icon marker can still follow.
        if (scan->localBox(box.min, box.max))
            boxes.push_back(box);
        if (m_icon_render_mode != 0) {
            // The icon at the scan's origin, which need not lie in its points' box. It keeps its
            // size on screen at any distance: close to the camera it must not cut the scans away.
            box.min = box.max = Vec3d(0.0, 0.0, 0.0);
            box.marker = true;
            boxes.push_back(box);
        }
    }
    m_scene_observer->setContent(std::move(boxes));
}

// Needs the viewer's context to be current, otherwise nothing is connected. The direct connection
// runs slotReleaseGL inside the signal, before the context is destroyed.
void AppViewerWidget::watchContext()
{
    // The host deletes its context before its children: release the GL names while it still lives.
    if (QOpenGLContext* context = QOpenGLContext::currentContext())
        connect(context, &QOpenGLContext::aboutToBeDestroyed, this, &AppViewerWidget::slotReleaseGL,
                Qt::DirectConnection);
}

unsigned AppViewerWidget::hostFramebuffer() const
{
    // QOpenGLWidget draws into a frame buffer object of its own rather than into 0, so the final
    // image has to be bound to that one.
    const auto* widget = qobject_cast<const QOpenGLWidget*>(m_host);
    return widget ? widget->defaultFramebufferObject() : 0u;
}

void AppViewerWidget::resizeGL(int width, int height)
{
    ViewerBase::resizeGL(width, height);
    m_offscreen_scale = offscreenScale(width, height);
    m_offscreen_width = int(float(width) * m_offscreen_scale[0]);
    m_offscreen_height = int(float(height) * m_offscreen_scale[1]);
    resizeOffscreen(m_offscreen_width, m_offscreen_height);
    // Four bytes per pixel; clamping before the cast keeps a negative size from turning into a
    // huge allocation.
    const size_t bytes = size_t(std::max(m_offscreen_width, 0)) * size_t(std::max(m_offscreen_height, 0)) * 4;
    const std::vector<uint8_t> zeros(bytes, 0);
    // The old pick images no longer fit the new size. Zero ids mean that nothing can be picked
    // until slotUpdatePickBuffer runs again, which this method does not request.
    m_picking->splats->set_pick_images(m_offscreen_width, m_offscreen_height, zeros, zeros);
    m_picking->icons->set_pick_images(m_offscreen_width, m_offscreen_height, zeros, zeros);
    m_scene_observer->markChanged();
    m_host->update();
}

void AppViewerWidget::setSplatSize(float size, bool resetOffset)
{
    m_splat_size = size;
    if (resetOffset)
        m_splat_size_offset = 0.f;
    m_redraw_all = true;
    m_host->update();
}

// Marks the observer changed so that the cached scene is drawn again, but unlike setSplatSize
// makes no update call on the host itself.
void AppViewerWidget::setSplatRenderMode(int mode)
{
    m_splat_render_mode = mode;
    m_scene_observer->markChanged();
}

void AppViewerWidget::reloadShaders()
{
    // Without the viewer's context the programs would be rebuilt empty: keep the loaded ones.
    if (!make_registered_context_current("AppViewerWidget::reloadShaders"))
        return;
    m_renderers->splat->load_shaders();
    m_renderers->screenSpace->load_shaders();
    m_renderers->mesh->load_shaders();
    m_renderers->line->load_shaders();
    m_renderers->vertex->load_shaders();
    m_renderers->plane->load_shaders();
    m_renderers->text->load_shaders();
    m_redraw_all = true;
    m_host->update();
}

void AppViewerWidget::slotRedrawAll()
{
    m_redraw_all = true;
    m_host->update();
}

// Deleting the running timer cancels its pending call, so each request restarts the wait: requests
// at 0, 100 and 200 ms lead to one call at about 350 ms. The QPointer turns null on deletion, and
// deleting null on the first request does nothing.
void AppViewerWidget::restartSoon(QPointer<QTimer>& timer, void (AppViewerWidget::*slot)())
{
    delete timer.data();
    timer = new QTimer(this);
    timer->setInterval(kSoonMs);
    timer->setSingleShot(true);
    connect(timer.data(), &QTimer::timeout, this, slot);
    timer->start();
}

void AppViewerWidget::slotRedrawSoon()
{
    restartSoon(m_redraw_timer, &AppViewerWidget::slotRedrawAll);
}

void AppViewerWidget::slotUpdatePickBufferSoon()
{
    restartSoon(m_pick_timer, &AppViewerWidget::slotUpdatePickBuffer);
}

void AppViewerWidget::slotUpdatePickerRenderObjects()
{
    if (!m_modes->active)
        return;
    // The host is updated only when the build reports true.
    if (build_mode_overlays(m_overlays->interaction, *m_modes->active))
        m_host->update();
}

bool AppViewerWidget::keyPressEvent(QKeyEvent* event)
{
    return routeKey(event, &SceneObserver::keyPress, &InteractionBase::handleKeyPress);
}

bool AppViewerWidget::keyReleaseEvent(QKeyEvent* event)
{
    return routeKey(event, &SceneObserver::keyRelease, &InteractionBase::handleKeyRelease);
}

// The two member pointers let press and release share one routing order. The picker sees every key
// and its result is dropped, so it can neither block the active mode nor mark the event as
// handled.
bool AppViewerWidget::routeKey(QKeyEvent* event, bool (SceneObserver::*camera)(QKeyEvent*),
                               bool (InteractionBase::*mode)(const QKeyEvent*))
{
    bool handled = false;
    if (m_mouse_mode == View)
        handled = (m_scene_observer.get()->*camera)(event);
    if (m_modes->picker)
        (m_modes->picker->*mode)(event);
    if (m_modes->active && !handled)
        handled = (m_modes->active->*mode)(event);
    m_host->update();
    return handled;
}

void AppViewerWidget::mouseMoveEvent(QMouseEvent* event)
{
    // Modes receive positions as fractions of the widget size, so x = 200 in an 800 pixel wide
    // widget becomes 0.25. The minimum of 1 avoids dividing by zero before the first resize.
    const float x = float(event->pos().x()) / float(std::max(m_width, 1));
    const float y = float(event->pos().y()) / float(std::max(m_height, 1));
    if (m_modes->picker)
        m_modes->picker->mouseMove(x, y);
    if (m_modes->active) {
        m_modes->active->mouseMove(x, y);
        slotUpdatePickerRenderObjects();
    }
    const Qt::MouseButtons buttons = event->buttons();
    // Compares the whole button set, so the camera does not move while a second button is held as
    // well.
    if (buttons == Qt::RightButton || buttons == Qt::MiddleButton)
        m_scene_observer->mouseMove(event, m_width, m_height);
    // Key events go to the focused widget; moving the mouse over the viewer is enough for the keys
    // to work there.
    takeFocus();
    m_host->update();
}

void AppViewerWidget::takeFocus()
{
    if (QApplication::focusWidget() != m_host)
        m_host->setFocus(Qt::OtherFocusReason);
}

void AppViewerWidget::mousePressEvent(QMouseEvent* event)
{
    switch (event->button()) {
    case Qt::LeftButton:
        if (m_modes->picker)
            m_modes->picker->mousePress(event);
        if (m_modes->active) {
            m_modes->active->mousePress(event);
            slotUpdatePickerRenderObjects();
        }
        break;
    case Qt::RightButton:
    case Qt::MiddleButton:
        m_scene_observer->mousePress(event, m_width, m_height);
        break;
    default:
        break;
    }
}

void AppViewerWidget::mouseReleaseEvent(QMouseEvent* event)
{
    switch (event->button()) {
    case Qt::LeftButton:
        if (m_modes->picker)
            m_modes->picker->mouseRelease(event);
        if (m_modes->active) {
            m_modes->active->mouseRelease(event);
            slotUpdatePickerRenderObjects();
        }
        break;
    case Qt::RightButton:
    case Qt::MiddleButton:
        m_scene_observer->mouseRelease(event, m_width, m_height);
        // The camera may have moved during the drag, and moves don't refresh the pick images, so
        // they are rebuilt here for the final view.
        slotUpdatePickBuffer();
        m_host->update();
        break;
    default:
        break;
    }
}

void AppViewerWidget::wheelEvent(QWheelEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const int delta = wheel_delta(event);
    // Alt is tested first, so Alt and Control together change the radius.
    if (modifiers & Qt::AltModifier) {
        wheelAlt(delta);
    } else if (modifiers & Qt::ControlModifier) {
        m_splat_size_offset = wheelSplatOffset(m_splat_size_offset, m_splat_size, delta);
        m_redraw_all = true;
        m_host->update();
    } else {
        m_scene_observer->wheel(event);
        m_host->update();
        // A wheel has no release event to mark its end, so the costly pick rendering waits until
        // the turning pauses.
        slotUpdatePickBufferSoon();
    }
    event->accept();
}

void AppViewerWidget::wheelAlt(int delta)
{
    InteractionBase* mode = m_modes->active;
    if (!mode)
        return;
    mode->setRadius(wheelRadius(float(mode->radius()), m_scene_observer->sceneSize(), delta));
    // The sphere takes the radius read back from the mode, not the requested one, so the two
    // agree.
    m_overlays->interaction.selection_sphere->set_radius(float(mode->radius()));
    m_host->update();
}

} // namespace Noxa
