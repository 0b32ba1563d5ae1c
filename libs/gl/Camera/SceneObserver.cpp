/*
 * Routes viewer input to the two modifiers and turns the resulting camera and rig poses into the
 * matrices that renderers read. Each update() lets the modifiers move the poses, fits the clip
 * planes to the new pose and only then fills the view state. The changed flags live in the
 * modifiers; this class merely reads, sets or clears both together. The scene size supplies the
 * planes and navigation scale to fall back on whenever no fit to the content is possible.
 */
#include "gl/Camera/SceneObserver.h"

#include <algorithm>
#include <cassert>

namespace Noxa {

SceneObserver::SceneObserver() : camera(std::make_shared<GLCamera>()), rig(std::make_shared<MoveableObject>())
{
}

SceneObserver::~SceneObserver()
{
    // The modifiers are released before the rig and camera they are attached to.
    m_rig_modifier.reset();
    m_camera_modifier.reset();
    rig.reset();
    camera.reset();
}

bool SceneObserver::keyPress(QKeyEvent* event)
{
    if (m_rig_modifier && m_rig_modifier->keyPress(event))
        return true;
    return m_camera_modifier ? m_camera_modifier->keyPress(event) : false;
}

bool SceneObserver::keyRelease(QKeyEvent* event)
{
    if (m_rig_modifier && m_rig_modifier->keyRelease(event))
        return true;
    return m_camera_modifier ? m_camera_modifier->keyRelease(event) : false;
}

void SceneObserver::mousePress(QMouseEvent* event, int width, int height)
{
    if (m_rig_modifier)
        m_rig_modifier->mousePress(event, width, height);
    if (m_camera_modifier)
        m_camera_modifier->mousePress(event, width, height);
}

void SceneObserver::mouseMove(QMouseEvent* event, int width, int height)
{
    if (m_rig_modifier)
        m_rig_modifier->mouseMove(event, width, height);
    if (m_camera_modifier)
        m_camera_modifier->mouseMove(event, width, height);
}

void SceneObserver::mouseRelease(QMouseEvent* event, int width, int height)
{
    if (m_rig_modifier)
        m_rig_modifier->mouseRelease(event, width, height);
    if (m_camera_modifier)
        m_camera_modifier->mouseRelease(event, width, height);
}

void SceneObserver::wheel(QWheelEvent* event)
{
    if (m_rig_modifier)
        m_rig_modifier->wheel(event);
    if (m_camera_modifier)
        m_camera_modifier->wheel(event);
}

bool SceneObserver::pollChanged()
{
    const bool rig_changed = m_rig_modifier && m_rig_modifier->changed();
    const bool camera_changed = m_camera_modifier && m_camera_modifier->changed();
    if (!rig_changed && !camera_changed)
        return false;
    // The flags stay set, so further polls emit again until the flags are cleared.
    emit signalPoseChanged();
    return true;
}

void SceneObserver::clearChanged()
{
    setAllChanged(false);
}

void SceneObserver::markChanged()
{
    setAllChanged(true);
}

void SceneObserver::setAllChanged(bool changed)
{
    if (m_rig_modifier)
        m_rig_modifier->setChanged(changed);
    if (m_camera_modifier)
        m_camera_modifier->setChanged(changed);
}

bool SceneObserver::setCameraModifier(std::shared_ptr<CameraModifierBase> modifier)
{
    assert(modifier);
    // The old modifier lets go of the camera before the new one attaches, so the two do not hold
    // it together.
    if (m_camera_modifier)
        m_camera_modifier->detach();
    // Installed before attaching, so the new modifier remains current even when attach() returns
    // false.
    m_camera_modifier = std::move(modifier);
    return m_camera_modifier->attach(camera);
}

bool SceneObserver::setRigModifier(std::shared_ptr<RigModifierBase> modifier)
{
    assert(modifier);
    if (m_rig_modifier)
        m_rig_modifier->detach();
    // As with the camera modifier, a false result from attach() does not bring the previous
    // modifier back.
    m_rig_modifier = std::move(modifier);
    return m_rig_modifier->attach(rig);
}

void SceneObserver::setSceneSize(float size)
{
    // Kept in members as well as in the camera, because fitClipPlanes() overwrites the camera's
    // values. A size of 200 gives near 0.2, far 2000 and navigation scale 200.
    m_scene_near = static_cast<float>(size * 0.001);
    m_scene_far = static_cast<float>(size * 10.0);
    m_scene_navigation = size;
    camera->setNear(m_scene_near);
    camera->setFar(m_scene_far);
    camera->setNavigationScale(m_scene_navigation);
    m_scene_size = size;
}

void SceneObserver::resetScene()
{
    // A temporary camera supplies the values, so they follow GLCamera's defaults without being
    // repeated here.
    const GLCamera defaults;
    m_scene_size = 1.0;
    m_scene_near = defaults.nearPlane();
    m_scene_far = defaults.farPlane();
    m_scene_navigation = defaults.navigationScale();
    m_content.clear();
    camera->setNear(m_scene_near);
    camera->setFar(m_scene_far);
    camera->setNavigationScale(m_scene_navigation);
}

void SceneObserver::fitClipPlanes()
{
    ClipRange range;
    // The checks run in order, so the fit is tried only for a perspective camera with content; its
    // false result also leads to the fallback below.
    if (camera->projectionMode() == GLCamera::Perspective && !m_content.empty() &&
        fit_clip_range(camera->viewMatrix() * rig->transform(), camera->projectionMatrix(), m_content,
                       range)) {
        camera->setNear(static_cast<float>(range.near_plane));
        camera->setFar(static_cast<float>(range.far_plane));
        // The scene size caps the scale: with 5000, a fitted far plane of 40 gives 40, while one
        // of 9000 leaves 5000.
        camera->setNavigationScale(std::min(m_scene_navigation, range.far_plane));
        return;
    }
    // Written on every call without a fit, so that planes fitted in an earlier frame do not
    // linger.
    camera->setNear(m_scene_near);
    camera->setFar(m_scene_far);
    camera->setNavigationScale(m_scene_navigation);
}

void SceneObserver::update(double dt)
{
    if (m_rig_modifier)
        m_rig_modifier->update(dt);
    if (m_camera_modifier)
        m_camera_modifier->update(dt);
    // Must follow the modifiers, since the fit depends on the pose, and precede the projection
    // read below, so that the matrix and the near and far values passed on belong together.
    fitClipPlanes();

    int width = 0, height = 0;
    camera->viewport(width, height);
    const Eigen::Matrix4d projection = camera->projectionMatrix();
    // World points pass through the rig first and the camera second.
    const Eigen::Matrix4d modelview = camera->viewMatrix() * rig->transform();
    m_view_state.set_matrices(modelview.data(), projection.data(), width, height, camera->nearPlane(),
                              camera->farPlane(), camera->fov(), camera->getFovy(),
                              camera->eyeFlag() != 0 ? 1 : 0);
}

} // namespace Noxa
