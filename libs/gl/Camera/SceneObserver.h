#pragma once
// The viewer's eye on the scene: the renderers' view state, the camera, the rig and the current
// camera and rig modifiers. Input goes to the rig modifier first and to the camera modifier after
// it; once per frame update() refreshes the view state from the camera.

#include "gl/Camera/ClipRange.h"
#include "gl/Camera/ModifierBase.h"
#include "gl/OpenGL/ViewState.h"

#include <QObject>

#include <memory>
#include <vector>

namespace Noxa {

class SceneObserver : public QObject
{
    Q_OBJECT

public:
    SceneObserver();
    ~SceneObserver() override;

    // A key the rig modifier consumes never reaches the camera modifier. False without modifiers.
    bool keyPress(QKeyEvent* event);
    bool keyRelease(QKeyEvent* event);
    // Passed to the rig modifier, then to the camera modifier.
    void mousePress(QMouseEvent* event, int width, int height);
    void mouseMove(QMouseEvent* event, int width, int height);
    void mouseRelease(QMouseEvent* event, int width, int height);
    void wheel(QWheelEvent* event);

    // True, with one signalPoseChanged, when either modifier changed the pose. Keeps the flags.
    bool pollChanged();
    void clearChanged();
    // Marks both modifiers changed, so that the next poll reports a change.
    void markChanged();

    // Detaches the current camera modifier and attaches the new one (which must not be empty).
    bool setCameraModifier(std::shared_ptr<CameraModifierBase> modifier);
    bool setRigModifier(std::shared_ptr<RigModifierBase> modifier);
    const std::shared_ptr<CameraModifierBase>& cameraModifier() const { return m_camera_modifier; }
    const std::shared_ptr<RigModifierBase>& rigModifier() const { return m_rig_modifier; }

    // Near = size / 1000 and far = size * 10; the modifiers' speeds follow the size. These planes
    // hold while no content is set or none of it is in view.
    void setSceneSize(float size);
    double sceneSize() const { return m_scene_size; }
    // Back to the state before any scene: size 1, the camera's default planes (0.001 and 1000) and
    // navigation scale, no content. For a project closed, created or opened.
    void resetScene();

    // What the next frames draw. Each update fits the camera's near and far planes to the part of
    // it in view (fit_clip_range) and lowers the navigation scale to that far plane, so that a
    // camera close to a small scan of a large scene neither cuts the scan away nor moves in
    // kilometres. An empty list returns to the scene size's planes.
    void setContent(std::vector<ContentBox> boxes) { m_content = std::move(boxes); }
    const std::vector<ContentBox>& content() const { return m_content; }

    // The per-frame update: modifiers, the planes fitted to the content, then the view state from
    // the camera and the rig.
    void update(double dt);

    ViewState* viewState() { return &m_view_state; }
    const ViewState* viewState() const { return &m_view_state; }

    std::shared_ptr<GLCamera> camera;
    std::shared_ptr<MoveableObject> rig;

signals:
    void signalPoseChanged();

private:
    void setAllChanged(bool changed);
    void fitClipPlanes();

    ViewState m_view_state;
    std::shared_ptr<CameraModifierBase> m_camera_modifier;
    std::shared_ptr<RigModifierBase> m_rig_modifier;
    double m_scene_size = 1.0;
    // The planes and navigation scale of the scene size (the camera's defaults before any).
    float m_scene_near = 0.001f;
    float m_scene_far = 1000.f;
    double m_scene_navigation = 100.0;
    std::vector<ContentBox> m_content;
};

} // namespace Noxa
